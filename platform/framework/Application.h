#pragma once
#include <windows.h>

#include <functional>

#include "platform/framework/Classes.h"

// The process's application object. Inside a host there is no main form of
// our own: the host's windows stand in, and the plugin binds the hooks below
// (main-window query, hint and idle events) once per process.
class TApplication : public TObject {
public:
  using TIdleEvent = std::function<void(TObject* Sender, bool& Done)>;
  using TMainWindowQuery = std::function<HWND()>;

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
  // Stores the text and fires OnHint when it changed.
  void SetHint(const String& Value);
  TNotifyEvent OnHint;
  // The framework's own idle-time hint tracking; off inside a plugin, which tracks hints itself.
  bool IdleHintTracking() const { return FIdleHintTracking; }
  void SetIdleHintTracking(bool Value) { FIdleHintTracking = Value; }

  // --- Message loop ---
  TIdleEvent OnIdle;
  // Dispatches one waiting message; answers false when the queue was empty.
  bool ProcessMessage(MSG& Msg);
  // Dispatches everything waiting, then returns.
  void ProcessMessages();
  // One turn of a modal loop: a message when one waits, else the idle moment and a wait.
  void HandleMessage();
  void Idle();
  bool Terminated() const { return FTerminated; }
  void SetMultiThreaded(bool Value) { FMultiThreaded = Value; }
  bool MultiThreaded() const { return FMultiThreaded; }

private:
  HWND FHandle = nullptr;
  bool FMainFormOnTaskBar = false;
  bool FIdleHintTracking = true;
  bool FTerminated = false;
  bool FMultiThreaded = false;
  String FHint;
  TMainWindowQuery FMainWindowQuery;
};

// The one application object of the process.
TApplication& Application();
