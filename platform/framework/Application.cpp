#include "platform/framework/Application.h"

TApplication& Application() {
  static TApplication app;
  return app;
}

HWND TApplication::MainWindowHandle() const {
  if (FMainWindowQuery) return FMainWindowQuery();
  return FHandle;
}

void TApplication::SetHint(const String& Value) {
  if (FHint == Value) return;
  FHint = Value;
  if (OnHint) OnHint(this);
}

bool TApplication::ProcessMessage(MSG& Msg) {
  if (!PeekMessageW(&Msg, nullptr, 0, 0, PM_REMOVE)) return false;
  if (Msg.message == WM_QUIT) {
    FTerminated = true;
    // The quit belongs to whoever runs the outer loop: leave it for them.
    PostQuitMessage(static_cast<int>(Msg.wParam));
    return true;
  }
  TranslateMessage(&Msg);
  DispatchMessageW(&Msg);
  return true;
}

void TApplication::ProcessMessages() {
  MSG msg;
  while (!FTerminated && ProcessMessage(msg)) {
  }
}

void TApplication::Idle() {
  bool done = true;
  if (OnIdle) OnIdle(this, done);
  if (done) WaitMessage();
}

void TApplication::HandleMessage() {
  MSG msg;
  if (!ProcessMessage(msg)) Idle();
}
