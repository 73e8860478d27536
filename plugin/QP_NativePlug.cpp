#include "plugin/QP_NativePlug.h"


#include "graphics/DIBmp.h"
#include "graphics/QuickFont.h"
#include "graphics/RendererBinding.h"
#include "platform/framework/Forms.h"
#include "platform/framework/Application.h"
#include "toolkit/QuickControls.h"
#include "toolkit/QuickDispMetrics.h"
#include "toolkit/QuickTimers.h"

namespace {
TPlugHelper* GHelper = nullptr;

// Clock procedures: the hint tracking of all open editors, and each open
// instance's EditorIdle.
void QV_ANIMCALL HintTrackingTick(void* Helper) { static_cast<TPlugHelper*>(Helper)->TrackHint(); }
void QV_ANIMCALL EditorIdleTick(void* Plugin) { static_cast<TQuorviPlugBase*>(Plugin)->EditorIdle(); }
}  // namespace

TPlugHelper* PlugHelper() { return GHelper; }

String LongHint(const String& Hint) {
  size_t bar = Hint.find(u'|');
  return bar == String::npos ? Hint : Hint.substr(bar + 1);
}

// --- TRegisteredSideIOList ---

TRegisteredSideIOList::~TRegisteredSideIOList() {
  for (int32_t i = 0; i < FItems.Count(); ++i) delete static_cast<TRegisteredSideIO*>(FItems[i]);
}

// --- TQuorviPlugBase ---

TQuorviPlugBase::TQuorviPlugBase(THostObject* AHost, QPInt Tag) {
  // 1. The prefix the host reads.
  HostTag = Tag;
  Host = AHost;
  // 2. Greet the host.
  HostDispatch(hoGreeting);
  // 3. Join the live instances.
  if (GHelper) GHelper->LivePlugins().Add(this);
  // 4. The application inside the host's process.
  TApplication& app = Application();
  app.SetMainFormOnTaskBar(true);
  HWND mainWindow = reinterpret_cast<HWND>(static_cast<uintptr_t>(static_cast<uint32_t>(HostDispatch(hoMainWindow))));
  if (GHelper) GHelper->SetHostMainWindow(mainWindow);
  app.SetMainWindowQuery([] { return GHelper ? GHelper->HostMainWindow() : nullptr; });
  app.OnHint = [](TObject*) {
    if (GHelper) GHelper->RouteHint();
  };
  if (Host) app.SetHandle(reinterpret_cast<HWND>(Host->AppWindow));
  app.SetIdleHintTracking(false);
  // 5. The path manager's handle.
  FPathManager = std::make_unique<TPathManagerWrapper>(HostDispatch(hoPathManager));
  // 6. The host's text.
  QPInt text = HostDispatch(hoHostText);
  FHostText = std::make_unique<String>(
      Utf8ToUtf16(reinterpret_cast<const char*>(static_cast<uintptr_t>(static_cast<uint32_t>(text)))));
  // 7. Side inputs and outputs.
  FSideInputs = std::make_unique<TRegisteredSideIOList>(this, TRegisteredSideIOList::Inputs, 72);
  FSideOutputs = std::make_unique<TRegisteredSideIOList>(this, TRegisteredSideIOList::Outputs, 73);
}

TQuorviPlugBase::~TQuorviPlugBase() {
  // The descendant has already freed its voices.
  EndEditorDuties();
  if (GHelper) {
    TQuickList& live = GHelper->LivePlugins();
    live.Delete(live.IndexOf(this));
  }
  FEditorForm.reset();
  FPathManager.reset();
  FSideInputs.reset();
  FSideOutputs.reset();
}

void TQuorviPlugBase::EndEditorDuties() {
  if (GHelper) GHelper->EditorClosed(this);
}

void QP_STDCALL TQuorviPlugBase::DestroyPlug() {
  BoundaryCall([&] { delete this; });
}

QPInt QP_STDCALL TQuorviPlugBase::PlugDispatch(QPInt Opcode, QPInt Index, QPInt Value) {
  return BoundaryCall<QPInt>(0, [&] { return BaseDispatch(Opcode, Index, Value); });
}

QPInt TQuorviPlugBase::BaseDispatch(QPInt Opcode, QPInt Index, QPInt Value) {
  if (Opcode == poEditor && GHelper) {
    if (Value != 0)
      GHelper->EditorOpened(this);
    else
      GHelper->EditorClosed(this);
  }
  return 0;
}

void TQuorviPlugBase::ShowHint(const String& Text) {
  if (!Host || !Host->Ops || !Host->Ops->ShowHintText) return;
  std::string utf8 = Utf16ToUtf8(Text);
  Host->Ops->ShowHintText(Host, HostTag, utf8.c_str());
}

QPInt TQuorviPlugBase::HostDispatch(QPInt Opcode, QPInt Index, QPInt Value) {
  if (!Host || !Host->Ops || !Host->Ops->HostDispatch) return 0;
  return Host->Ops->HostDispatch(Host, HostTag, Opcode, Index, Value);
}

void TQuorviPlugBase::HostParamEdited(QPInt Index, QPInt Value) {
  if (Host && Host->Ops && Host->Ops->ParamEdited) Host->Ops->ParamEdited(Host, HostTag, Index, Value);
}

void TQuorviPlugBase::HostVoiceEnded(QPInt VoiceTag, QPInt Flag) {
  if (Host && Host->Ops && Host->Ops->VoiceEnded) Host->Ops->VoiceEnded(Host, VoiceTag, Flag);
}

// --- TPlugHelper ---

TPlugHelper::TPlugHelper() = default;
TPlugHelper::~TPlugHelper() = default;

void TPlugHelper::EditorOpened(TQuorviPlugBase* Plugin) {
  if (FOpenEditors.Count() == 0) {
    FHintTracking = true;
    AnimClockAdd(&HintTrackingTick, this);
  }
  if (FOpenEditors.IndexOf(Plugin) < 0) FOpenEditors.Add(Plugin);
  AnimClockAdd(&EditorIdleTick, Plugin);
}

void TPlugHelper::EditorClosed(TQuorviPlugBase* Plugin) {
  AnimClockRemove(&EditorIdleTick, Plugin);
  int32_t i = FOpenEditors.IndexOf(Plugin);
  if (i < 0) return;
  FOpenEditors.Delete(i);
  if (FOpenEditors.Count() == 0) {
    FHintTracking = false;
    AnimClockRemove(&HintTrackingTick, this);
  }
}

void TPlugHelper::TrackHint() {
  // The control under the pointer becomes the hint control once the editor's
  // controls exist; until then there is nothing of ours to hover.
}

void TPlugHelper::RouteHint() {
  if (FOpenEditors.Count() == 0) return;
  // Without a hint control that an open editor holds, the first opened speaks.
  auto* target = static_cast<TQuorviPlugBase*>(FOpenEditors[0]);
  target->ShowHint(LongHint(Application().Hint()));
}

void TPlugHelper::Idle() {
  if (FLivePlugins.Count() == 0) return;
  static_cast<TQuorviPlugBase*>(FLivePlugins[0])->HostDispatch(hoIdle);
}

// --- Unit start-up and shut-down ---

void PlugUnitStartup() {
  if (GHelper) return;
  InitQuickControls();  // before the metrics: their start-up builds the cursors
  InitDispMetrics();
  InitQuickTimers();
  TApplication& app = Application();
  app.SetMultiThreaded(true);
  // The plugin's numbers always read with "."; util/Strings formats without
  // the locale, so the host's C and C++ locales are never touched.
  GHelper = new TPlugHelper();
  app.OnIdle = [](TObject*, bool& Done) {
    if (GHelper) GHelper->Idle();
    Done = true;
  };
}

void PlugUnitShutdown() {
  TApplication& app = Application();
  app.OnIdle = nullptr;
  app.SetHandle(nullptr);
  app.SetMainWindowQuery(nullptr);
  app.OnHint = nullptr;
  delete GHelper;
  GHelper = nullptr;
  FinalizeQuickTimers();
  FreeTempDIBs();
  FreeDIBRenderers();
  TPaletteManager::Instance().Clear();
  FinalizeQuickControls();
  FinalizeQuickFonts();
  FinalizeDispMetrics();
  FinalizeFramework();
}
