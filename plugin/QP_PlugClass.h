#pragma once
#include <windows.h>
#include <objidl.h>

#include "plugin/QP_Def.h"

// The abstract plugin object. Its virtual methods are the host's operation
// table, in table order and called like COM methods (stdcall, object first),
// so the C++ vtable pointer is the table pointer at byte 0. No virtual
// destructor here: it would take table slots. The fields are the interface
// prefix the host reads (TPlugObject); concrete fields follow from byte 152.
class TQuorviPlug {
public:
  // --- Operation table, entries 1 to 20 ---
  virtual void QP_STDCALL DestroyPlug() = 0;
  virtual QPInt QP_STDCALL PlugDispatch(QPInt Opcode, QPInt Index, QPInt Value) = 0;
  virtual void QP_STDCALL IdleHook();
  virtual void QP_STDCALL StreamState(IStream* Stream, QPInt Save) = 0;
  virtual void QP_STDCALL QueryName(QPInt Section, QPInt Index, QPInt Value, char* Buffer) = 0;
  virtual QPInt QP_STDCALL HostEvent(QPInt Kind, QPInt Value, QPInt Flags) = 0;
  virtual QPInt QP_STDCALL ParamOp(QPInt Index, QPInt Value, QPInt Flags) = 0;
  // Entries this plugin does not provide answer 0 and touch nothing. Their
  // shape (two words) is the one a host would use for a buffer and a length.
  virtual QPInt QP_STDCALL RenderEffect(QPInt A, QPInt B);
  virtual QPInt QP_STDCALL RenderGenerator(QPInt A, QPInt B);
  virtual uintptr_t QP_STDCALL StartVoice(TVoiceParams* Params, QPInt VoiceTag) = 0;
  virtual void QP_STDCALL ReleaseVoice(uintptr_t Handle) = 0;
  virtual void QP_STDCALL FreeVoice(uintptr_t Handle) = 0;
  virtual QPInt QP_STDCALL VoiceEvent(uintptr_t Handle, QPInt Kind, QPInt Value, QPInt Flags);
  virtual QPInt QP_STDCALL RenderVoice(QPInt A, QPInt B);
  virtual void QP_STDCALL Tick() = 0;
  virtual QPInt QP_STDCALL Absent16(QPInt A, QPInt B);
  virtual QPInt QP_STDCALL Absent17(QPInt A, QPInt B);
  virtual QPInt QP_STDCALL Absent18(QPInt A, QPInt B);
  virtual QPInt QP_STDCALL Absent19(QPInt A, QPInt B);
  virtual QPInt QP_STDCALL Absent20(QPInt A, QPInt B);

  TPlugObject* AsObject() { return reinterpret_cast<TPlugObject*>(this); }
  static TQuorviPlug* FromObject(TPlugObject* Object) { return reinterpret_cast<TQuorviPlug*>(Object); }

protected:
  TQuorviPlug() = default;
  ~TQuorviPlug() = default;

  // --- Interface prefix ---
  QPInt HostTag = 0;
  const TQuorviPlugInfo* PlugInfo = nullptr;
  uintptr_t EditorWindow = 0;
  uint8_t Unused[132] = {};
  THostObject* Host = nullptr;

  friend struct TQuorviPlugLayout;
};

// Runs a boundary operation so that nothing thrown inside reaches the host:
// any exception gives the operation's neutral answer.
template <typename R, typename F>
R BoundaryCall(R Fallback, F&& Body) noexcept {
  try {
    return Body();
  } catch (...) {
    return Fallback;
  }
}
template <typename F>
void BoundaryCall(F&& Body) noexcept {
  try {
    Body();
  } catch (...) {
  }
}
