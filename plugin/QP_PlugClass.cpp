#include "plugin/QP_PlugClass.h"

#include <cstddef>

void QP_STDCALL TQuorviPlug::IdleHook() {}
QPInt QP_STDCALL TQuorviPlug::RenderEffect(QPInt, QPInt) { return 0; }
QPInt QP_STDCALL TQuorviPlug::RenderGenerator(QPInt, QPInt) { return 0; }
QPInt QP_STDCALL TQuorviPlug::VoiceEvent(uintptr_t, QPInt, QPInt, QPInt) { return 0; }
QPInt QP_STDCALL TQuorviPlug::RenderVoice(QPInt, QPInt) { return 0; }
QPInt QP_STDCALL TQuorviPlug::Absent16(QPInt, QPInt) { return 0; }
QPInt QP_STDCALL TQuorviPlug::Absent17(QPInt, QPInt) { return 0; }
QPInt QP_STDCALL TQuorviPlug::Absent18(QPInt, QPInt) { return 0; }
QPInt QP_STDCALL TQuorviPlug::Absent19(QPInt, QPInt) { return 0; }
QPInt QP_STDCALL TQuorviPlug::Absent20(QPInt, QPInt) { return 0; }

// The prefix of the C++ object must be the host's TPlugObject byte for byte.
// offsetof on a polymorphic class is a compiler extension; this one single-
// inheritance case is well defined on the target's ABI.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
struct TQuorviPlugLayout {
  static_assert(offsetof(TQuorviPlug, HostTag) == offsetof(TPlugObject, HostTag));
  static_assert(offsetof(TQuorviPlug, PlugInfo) == offsetof(TPlugObject, Info));
  static_assert(offsetof(TQuorviPlug, EditorWindow) == offsetof(TPlugObject, EditorWindow));
  static_assert(offsetof(TQuorviPlug, Unused) == offsetof(TPlugObject, Unused));
  static_assert(offsetof(TQuorviPlug, Host) == offsetof(TPlugObject, Host));
  static_assert(sizeof(TQuorviPlug) == sizeof(TPlugObject));
};
#pragma GCC diagnostic pop
