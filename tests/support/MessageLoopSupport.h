#pragma once
#include <gtest/gtest.h>
#include <windows.h>

#include <functional>

// Message-loop helpers of the tests under wine, for programs with or without
// the framework.

constexpr DWORD kGenerousMs = 20000;

// Runs this thread's messages until Done or the timeout; true when Done.
inline bool PumpUntil(const std::function<bool()>& Done, DWORD TimeoutMs = kGenerousMs) {
  const ULONGLONG End = GetTickCount64() + TimeoutMs;
  while (!Done()) {
    if (GetTickCount64() > End) return false;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    MSG M;
    while (PeekMessageW(&M, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&M);
  }
  return true;
}

// Under wine the first window of a process starts the desktop process; on a
// loaded machine that can take longer than window creation waits. Programs
// that make windows wait for the desktop before any test, so that no test sees
// its start-up.
class TDesktopReady : public ::testing::Environment {
public:
  void SetUp() override {
    for (int attempt = 0; attempt < 120; ++attempt) {
      HWND h = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
      if (h) {
        DestroyWindow(h);
        return;
      }
      Sleep(500);
    }
    FAIL() << "no desktop to make windows on";
  }
};
