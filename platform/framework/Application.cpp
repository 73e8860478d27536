/*
 * Takes waiting messages, offers them to OnMessage, dispatches the rest, and turns to idle work
 * when the queue is empty. HandleMessage chains ProcessMessage and Idle, while ProcessMessages
 * repeats ProcessMessage until nothing waits or a quit was met. The hint text and the hint control
 * share one changed flag, so SetHintControl has to run before SetHint, as TrackHint does.
 */
#include "platform/framework/Application.h"

#include <algorithm>

#include "platform/framework/Controls.h"

TApplication& Application() {
  // Never freed: forms and controls freed during static destruction at exit still reach it.
  static auto* app = new TApplication;
  return *app;
}

HWND TApplication::MainWindowHandle() const {
  if (FMainWindowQuery) return FMainWindowQuery();
  return FHandle;
}

void TApplication::SetHint(const String& Value) {
  if (FHint == Value && !FHintControlChanged) return;
  FHintControlChanged = false;
  FHint = Value;
  if (OnHint) OnHint(this);
}

bool TApplication::ProcessMessage(MSG& Msg) {
  if (!PeekMessageW(&Msg, nullptr, 0, 0, PM_REMOVE)) return false;
  if (Msg.message == WM_QUIT) {
    // ProcessMessages tests this flag before each turn: without it the quit posted again below
    // would be taken and posted forever.
    FTerminated = true;
    // The quit belongs to whoever runs the outer loop: leave it for them.
    PostQuitMessage(static_cast<int>(Msg.wParam));
    return true;
  }
  if (FilterMessage(Msg)) return true;
  TranslateMessage(&Msg);
  DispatchMessageW(&Msg);
  return true;
}

void TApplication::ProcessMessages() {
  MSG msg;
  while (!FTerminated && ProcessMessage(msg)) {
  }
}

TControl* TApplication::HintControl() const { return static_cast<TControl*>(FHintControl.Get()); }

void TApplication::SetHintControl(TControl* Value) {
  if (Value != HintControl()) FHintControlChanged = true;
  FHintControl.Set(Value);
}

void TApplication::CancelHint() { FHintControl.Set(nullptr); }

void TApplication::TrackHint() {
  if (GetCaptureControl()) return;
  POINT p{};
  if (!GetCursorPos(&p)) return;
  TControl* c = FindControlAtPos(TPoint{p.x, p.y}, true);
  if (!c) return;
  SetHintControl(c);
  SetHint(c->Hint());
}

void TApplication::ModalFinished(HWND Window) {
  auto it = std::find(FModalWindows.rbegin(), FModalWindows.rend(), Window);
  // The search runs backwards, so the innermost entry goes first. A reverse iterator's base lies
  // one past its element: for the last of three windows rbegin().base() is end(), and
  // std::next(it).base() is index 2, the element itself.
  if (it != FModalWindows.rend()) FModalWindows.erase(std::next(it).base());
}

bool TApplication::FilterMessage(MSG& Msg) {
  bool handled = false;
  if (OnMessage) OnMessage(Msg, handled);
  return handled;
}

bool TApplication::IdleTurn() {
  if (FIdleHintTracking) TrackHint();
  bool done = true;
  if (OnIdle) OnIdle(this, done);
  return done;
}

void TApplication::Idle() {
  if (IdleTurn()) WaitMessage();
}

void TApplication::HandleMessage() {
  MSG msg;
  if (!ProcessMessage(msg)) Idle();
}
