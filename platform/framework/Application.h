#pragma once
#include <windows.h>

#include <functional>
#include <vector>

#include "platform/framework/Classes.h"

// The process's application object. Inside a host there is no main form of
// our own: the host's windows stand in, and the plugin binds the hooks below
// (main-window query, hint and idle events) once per process.
class TControl;

enum TPopupMode : uint8_t { pmNone, pmAuto, pmExplicit };

class TApplication : public TObject {
public:
  using TIdleEvent = std::function<void(TObject* Sender, bool& Done)>;
  using TMainWindowQuery = std::function<HWND()>;
  using TMessageEvent = std::function<void(MSG& Msg, bool& Handled)>;

  // --- Windows ---
  HWND Handle() const { return FHandle; }
  void SetHandle(HWND Value) { FHandle = Value; }
  bool MainFormOnTaskBar() const { return FMainFormOnTaskBar; }
  void SetMainFormOnTaskBar(bool Value) { FMainFormOnTaskBar = Value; }
  // The window that owns our top-level windows: the query's answer when one is bound.
  HWND MainWindowHandle() const;
  void SetMainWindowQuery(TMainWindowQuery Query) { FMainWindowQuery = std::move(Query); }

  // --- Hints ---
  const String& Hint() const { return FHint; }
  // Stores the text and fires OnHint when it changed, or when the hint
  // control changed since the last hint (two editors show the same texts,
  // and the hint event routes by control).
  void SetHint(const String& Value);
  TNotifyEvent OnHint;
  // The framework's own idle-time hint tracking; off inside a plugin, which tracks hints itself.
  bool IdleHintTracking() const { return FIdleHintTracking; }
  void SetIdleHintTracking(bool Value) { FIdleHintTracking = Value; }
  // The control whose hint is the application hint; nullptr once it is freed.
  TControl* HintControl() const;
  void SetHintControl(TControl* Value);
  bool ShowHint() const { return FShowHint; }
  void SetShowHint(bool Value) { FShowHint = Value; }
  // Forgets the hint control, so that the next tracking turn starts afresh.
  void CancelHint();
  // The idle-time tracking turn: unless a control holds the mouse capture,
  // the control under the mouse (disabled ones too) becomes the hint control
  // and its hint the application hint.
  void TrackHint();

  // --- Modal state ---
  // How owned windows are chosen for forms shown while a modal form runs.
  TPopupMode ModalPopupMode() const { return FModalPopupMode; }
  void SetModalPopupMode(TPopupMode Value) { FModalPopupMode = Value; }
  int32_t ModalLevel() const { return static_cast<int32_t>(FModalWindows.size()); }
  // The window of the innermost modal form, or nullptr.
  HWND ModalWindow() const { return FModalWindows.empty() ? nullptr : FModalWindows.back(); }
  void ModalStarted(HWND Window) { FModalWindows.push_back(Window); }
  void ModalFinished(HWND Window);

  // --- Message loop ---
  TIdleEvent OnIdle;
  // Sees every message a framework loop takes, before it is dispatched.
  TMessageEvent OnMessage;
  // Dispatches one waiting message; answers false when the queue was empty.
  bool ProcessMessage(MSG& Msg);
  // Dispatches everything waiting, then returns.
  void ProcessMessages();
  // One turn of a modal loop: a message when one waits, else the idle moment and a wait.
  void HandleMessage();
  // The idle moment and, when the idle handler is done, a wait for the next message.
  void Idle();
  // The idle moment alone: hint tracking and OnIdle; answers OnIdle's Done.
  bool IdleTurn();
  // Whether OnMessage took the message (a loop then neither translates nor dispatches it).
  bool FilterMessage(MSG& Msg);
  // Set when a loop met WM_QUIT (and posted it again for the outer loop);
  // whoever finally consumes the quit clears it.
  bool Terminated() const { return FTerminated; }
  void SetTerminated(bool Value) { FTerminated = Value; }
  void SetMultiThreaded(bool Value) { FMultiThreaded = Value; }
  bool MultiThreaded() const { return FMultiThreaded; }

private:
  HWND FHandle = nullptr;
  bool FMainFormOnTaskBar = false;
  bool FIdleHintTracking = true;
  bool FTerminated = false;
  bool FMultiThreaded = false;
  bool FShowHint = true;
  TPopupMode FModalPopupMode = pmNone;
  std::vector<HWND> FModalWindows;
  String FHint;
  TMainWindowQuery FMainWindowQuery;
  TComponentRef<TComponent> FHintControl;
  bool FHintControlChanged = false;
};

// The one application object of the process.
TApplication& Application();
