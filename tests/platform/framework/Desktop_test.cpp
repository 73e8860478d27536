#include <gtest/gtest.h>
#include <windows.h>

namespace {

// Under wine the first window of a process starts the desktop process; on a
// loaded machine that can take longer than window creation waits. Wait for the
// desktop before any test makes windows, so that no test sees its start-up.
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

const auto* const gDesktopReady = ::testing::AddGlobalTestEnvironment(new TDesktopReady);

}  // namespace
