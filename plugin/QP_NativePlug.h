#pragma once
#include <cstddef>
#include <memory>

#include "platform/framework/Classes.h"
#include "plugin/QP_PathManager.h"
#include "plugin/QP_PlugClass.h"
#include "util/QuickLists.h"
#include "util/Strings.h"

class TQuorviPlugBase;

// A side input or output a plugin registers with the host. Nothing in this
// plugin registers any; the lists exist because the host's protocol has them.
struct TRegisteredSideIO {
  int32_t Index = 0;
  String Name;
};

class TRegisteredSideIOList {
public:
  enum TKind : int32_t { Inputs = 0, Outputs = 1 };
  TRegisteredSideIOList(TQuorviPlugBase* Plugin, TKind Kind, int32_t Code)
      : FPlugin(Plugin), FKind(Kind), FCode(Code) {}
  ~TRegisteredSideIOList();
  TRegisteredSideIOList(const TRegisteredSideIOList&) = delete;
  TRegisteredSideIOList& operator=(const TRegisteredSideIOList&) = delete;

  TQuorviPlugBase* Plugin() const { return FPlugin; }
  TKind Kind() const { return FKind; }
  int32_t Code() const { return FCode; }
  int32_t Count() const { return FItems.Count(); }

private:
  TQuickList FItems{true};  // of TRegisteredSideIO*, owned
  TQuorviPlugBase* FPlugin;
  TKind FKind;
  int32_t FCode;
};

// What every plugin of this kind needs besides its own engine: the bond to
// the host, the application settings inside a host process, host-side objects.
class TQuorviPlugBase : public TQuorviPlug {
public:
  TQuorviPlugBase(THostObject* AHost, QPInt Tag);
  virtual ~TQuorviPlugBase();


  // --- Operations the base answers ---
  void QP_STDCALL DestroyPlug() override;
  QPInt QP_STDCALL PlugDispatch(QPInt Opcode, QPInt Index, QPInt Value) override;

  // --- For descendants ---
  void ShowHint(const String& Text);
  virtual void EditorIdle() {}

  // --- Host calls, all through the host's table ---
  QPInt HostDispatch(QPInt Opcode, QPInt Index = 0, QPInt Value = 0);
  void HostParamEdited(QPInt Index, QPInt Value);
  void HostVoiceEnded(QPInt VoiceTag, QPInt Flag);
  void HostControllerOut(QPInt Index, QPInt Value) {
    if (Host && Host->Ops && Host->Ops->ControllerOut) Host->Ops->ControllerOut(Host, HostTag, Index, Value);
  }

  QPInt Tag() const { return HostTag; }
  THostObject* HostObject() const { return Host; }
  uintptr_t EditorWindowHandle() const { return EditorWindow; }
  const String& HostText() const { return *FHostText; }
  TPathManagerWrapper* PathManager() const { return FPathManager.get(); }
  TRegisteredSideIOList* SideInputs() const { return FSideInputs.get(); }
  TRegisteredSideIOList* SideOutputs() const { return FSideOutputs.get(); }

protected:
  // The base's share of the dispatcher; 0 lets the descendant's handling follow.
  QPInt BaseDispatch(QPInt Opcode, QPInt Index, QPInt Value);
  // The ending of the editor duties (also run by destruction).
  void EndEditorDuties();

  std::unique_ptr<TObject> FEditorForm;

private:
  std::unique_ptr<TPathManagerWrapper> FPathManager;
  std::unique_ptr<TRegisteredSideIOList> FSideInputs;
  std::unique_ptr<TRegisteredSideIOList> FSideOutputs;
  std::unique_ptr<String> FHostText;
};

// What all instances of the library share: one per process.
class TPlugHelper {
public:
  TPlugHelper();
  ~TPlugHelper();
  TPlugHelper(const TPlugHelper&) = delete;
  TPlugHelper& operator=(const TPlugHelper&) = delete;

  TQuickList& LivePlugins() { return FLivePlugins; }
  TQuickList& OpenEditors() { return FOpenEditors; }
  HWND HostMainWindow() const { return FHostMainWindow; }
  void SetHostMainWindow(HWND Value) { FHostMainWindow = Value; }

  void EditorOpened(TQuorviPlugBase* Plugin);
  void EditorClosed(TQuorviPlugBase* Plugin);
  bool HintTracking() const { return FHintTracking; }

  // One clock tick of hint tracking while an editor is open.
  void TrackHint();
  // Sends the application's hint to the instance whose editor holds the hint control.
  void RouteHint();
  // An idle moment of our own message loop: opcode 59 through the first live instance.
  void Idle();

private:
  TQuickList FLivePlugins{true};  // TQuorviPlugBase*, creation order
  TQuickList FOpenEditors{true};  // TQuorviPlugBase*, order of opening
  HWND FHostMainWindow = nullptr;
  bool FHintTracking = false;
};

// The process's helper; exists between unit start-up and shut-down.
TPlugHelper* PlugHelper();

// Once per process, before the first instance; and at unload.
void PlugUnitStartup();
void PlugUnitShutdown();

// The long hint: the text after the first "|", or the whole text without one.
String LongHint(const String& Hint);
