// Component timers ticking under the real timer queue, the repeat timer, the
// animation interval and the shared clock bound from the library. Waits are
// on conditions with generous timeouts; no test depends on how fast ticks come.
#include "toolkit/QuickTimers.h"

#include <gtest/gtest.h>
#include "tests/support/MessageLoopSupport.h"
#include <mmsystem.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <new>
#include <vector>

#include "toolkit/QuickDispMetrics.h"
#include "graphics/SharedLibrary.h"

namespace {


// The tests run timers against the real hidden window and message queue. A timer thread posts
// ticks and the test's own thread dispatches them, so a handler runs only while the test pumps
// messages. TRecorder is the usual handler, DrainQueue inspects ticks without running them, and
// the fixture shuts the timers down and restores DisplayQueries after each test. Later tests fake
// the composition timing and bind the shared animation clock. PumpFor waits on a condition that is
// never true, so it dispatches messages for the full time.
void PumpFor(DWORD Ms) { PumpUntil([] { return false; }, Ms); }

// Counts the ticks of a handler and remembers what it saw.
struct TRecorder {
  int Ticks = 0;
  void* Sender = nullptr;
  DWORD Thread = 0;
  // Collected during the tick, because a timer's overflow reads 0 again outside its handler.
  std::vector<int32_t> Overflows;
  std::function<void(TRecorder&)> Extra;
  // The event holds this recorder's address, so the recorder must stay where it is while ticks can
  // be dispatched to it.
  TTimerEvent Event() { return {Tick, this}; }
  static void Tick(void* Data, void* Sender) {
    auto& R = *static_cast<TRecorder*>(Data);
    ++R.Ticks;
    R.Sender = Sender;
    R.Thread = GetCurrentThreadId();
    R.Overflows.push_back(static_cast<TQuickBaseTimer*>(Sender)->Overflow());
    // Runs last, because it may destroy the timer that is ticking; nothing after it uses Sender.
    if (R.Extra) R.Extra(R);
  }
};

// Tick messages of the hidden window still queued, taken out of the queue.
struct TQueued {
  std::vector<std::pair<WPARAM, LPARAM>> Ticks;
  bool Quit = false;
  WPARAM QuitCode = 0;
};
// Empties the whole queue. Ticks of the hidden window are recorded instead of dispatched, so no
// handler runs, while other messages go their normal way. PeekMessageW also returns nonzero for
// WM_QUIT, so the loop goes on past it.
TQueued DrainQueue() {
  TQueued Q;
  MSG M;
  while (PeekMessageW(&M, nullptr, 0, 0, PM_REMOVE)) {
    if (M.message == WM_QUIT) {
      Q.Quit = true;
      Q.QuitCode = M.wParam;
    } else if (M.message == kTimerTickMessage && M.hwnd == TimerWindow()) {
      Q.Ticks.emplace_back(M.wParam, M.lParam);
    } else {
      DispatchMessageW(&M);
    }
  }
  return Q;
}

class QuickTimers : public ::testing::Test {
protected:
  void SetUp() override {
    Saved = DisplayQueries;
    MainThread = GetCurrentThreadId();
  }
  void TearDown() override {
    // The timers are shut down before the query table is swapped back, since the timer thread can
    // call into that table.
    FinalizeQuickTimers();
    DisplayQueries = Saved;
    SetAnimationInterval(16);
  }
  TDisplayQueries Saved{};
  // Static so that lambdas without captures, used as display queries, can compare against it.
  static inline DWORD MainThread = 0;
};

TEST_F(QuickTimers, ATimerTicksOnTheWindowThreadWithItselfAsSender) {
  TQuickTimer T;
  TRecorder R;
  T.OnTimer = R.Event();
  T.SetInterval(10);
  T.SetEnabled(true);
  ASSERT_TRUE(T.Enabled());
  EXPECT_TRUE(PumpUntil([&] { return R.Ticks >= 3; }));
  EXPECT_EQ(R.Sender, &T);
  EXPECT_EQ(R.Thread, GetCurrentThreadId());
  // Other test processes have theirs too: find this process's message-only one.
  HWND Found = nullptr;
  // Message-only windows are found only below HWND_MESSAGE. Each search goes on after the last
  // window found, and the assignment ends the loop when none is left.
  for (HWND W = nullptr; (W = FindWindowExW(HWND_MESSAGE, W, kTimerWindowClass, nullptr));) {
    DWORD Pid = 0;
    GetWindowThreadProcessId(W, &Pid);
    if (Pid == GetCurrentProcessId()) Found = W;
  }
  EXPECT_EQ(Found, TimerWindow());
  T.SetEnabled(false);
  const int Ticks = R.Ticks;
  // Ten intervals' worth of pumping would deliver a late tick if one were still on its way.
  PumpFor(100);
  EXPECT_EQ(R.Ticks, Ticks) << "nothing after Enabled became false";
}

TEST_F(QuickTimers, PropertiesAndAnIntervalOnADisabledTimer) {
  TQuickTimer T;
  EXPECT_EQ(T.Interval(), 100);
  EXPECT_EQ(T.Resolution(), -1);
  EXPECT_EQ(T.RequestedResolution(), -1);
  EXPECT_EQ(T.Mode(), QT_Normal);
  EXPECT_FALSE(T.Enabled());
  EXPECT_FALSE(T.NoOverflow());
  T.SetInterval(30);
  EXPECT_EQ(T.Interval(), 30);
  EXPECT_FALSE(T.Enabled());
  EXPECT_EQ(TimerWindow(), nullptr) << "storing the interval starts nothing";
  // An interval of 0 or less can be stored, but the timer then refuses to become enabled.
  for (int32_t Bad : {0, -5}) {
    T.SetInterval(Bad);
    T.SetEnabled(true);
    EXPECT_FALSE(T.Enabled()) << Bad;
  }
}

TEST_F(QuickTimers, ASlowHandlerOfACountingTimerLearnsTheSkippedTicks) {
  TQuickTimer T;
  T.SetNoOverflow(true);
  T.SetInterval(5);
  TRecorder R;
  // Both start with values that fail the checks below, so a handler that never ran cannot pass.
  int32_t SkippedWhileSlow = -1;
  bool QueuedWhileSlow = true;
  R.Extra = [&](TRecorder& Rec) {
    // Only the first tick is slow. While the handler holds this thread no message is dispatched,
    // so the timer thread can only count the ticks it skips.
    if (Rec.Ticks != 1) return;
    // Slow: stay until the timer thread has skipped a few ticks.
    const ULONGLONG End = GetTickCount64() + kGenerousMs;
    while (T.SkippedTicks() < 3 && GetTickCount64() < End) Sleep(5);
    SkippedWhileSlow = T.SkippedTicks();
    MSG M;
    // Looks without removing: a tick queued now would mean that a second one was posted while the
    // first was still being handled.
    QueuedWhileSlow = PeekMessageW(&M, TimerWindow(), kTimerTickMessage, kTimerTickMessage, PM_NOREMOVE);
  };
  T.OnTimer = R.Event();
  T.SetEnabled(true);
  ASSERT_TRUE(PumpUntil([&] { return R.Ticks >= 2; }));
  T.SetEnabled(false);
  EXPECT_GE(SkippedWhileSlow, 3);
  EXPECT_FALSE(QueuedWhileSlow) << "a pending tick holds back every further one";
  EXPECT_EQ(R.Overflows[0], 0);
  // At least, not exactly: more ticks can be skipped between the reading in the handler and its
  // return.
  EXPECT_GE(R.Overflows[1], SkippedWhileSlow) << "the next tick reports what it skipped";
  EXPECT_EQ(T.Overflow(), 0) << "only inside the handler";
  EXPECT_FALSE(T.Pending());
}

// Blocks the first refresh-aligned tick on the timer thread, to catch it running.
struct TBlockingTiming {
  HANDLE Entered = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::atomic<bool> Block{true};
  std::atomic<bool> Finished{false};
};
// Lets the query lambda below, which captures nothing, reach the test's local object.
TBlockingTiming* GBlocking = nullptr;

TEST_F(QuickTimers, StoppingWaitsForARunningTickAndLeavesNoTickBehind) {
  TBlockingTiming Blocking;
  GBlocking = &Blocking;
  DisplayQueries.DesktopComposition = [] { return int32_t(1); };
  DisplayQueries.CompositionTiming = [](TCompositionTiming& T) {
    // Describes a steady 60 Hz: 60 over 1 as the rate, a sixtieth of the counter's frequency as
    // the period, and the present moment as the last refresh.
    T = {60, 1, DisplayQueries.PerformanceFrequency() / 60, DisplayQueries.PerformanceCounter()};
    // Calls on the test's thread return at once and, thanks to the short circuit, do not use up
    // Block. The exchange lets just one call on the timer thread go on to wait.
    if (GetCurrentThreadId() == MainThread || !GBlocking->Block.exchange(false)) return true;
    SetEvent(GBlocking->Entered);
    // Long enough for the test to stop the timer while this call is still running. Finished is set
    // only afterwards, so it proves that stopping waited.
    Sleep(300);
    GBlocking->Finished = true;
    return false;
  };
  TQuickTimer T;
  TRecorder R;
  T.OnTimer = R.Event();
  T.SetMode(QT_Video);
  T.SetInterval(10);
  T.SetEnabled(true);
  ASSERT_TRUE(T.Enabled());
  ASSERT_EQ(WaitForSingleObject(Blocking.Entered, kGenerousMs), WAIT_OBJECT_0);
  T.SetEnabled(false);
  EXPECT_TRUE(Blocking.Finished) << "stopping returned while the tick was still running";
  const TQueued Q = DrainQueue();
  for (const auto& [Timer, Count] : Q.Ticks) EXPECT_NE(Timer, reinterpret_cast<WPARAM>(&T));
  // The test's thread never dispatched a tick, so the handler cannot have run; what matters is
  // that the queue holds none for this timer either.
  EXPECT_EQ(R.Ticks, 0);
  CloseHandle(Blocking.Entered);
  GBlocking = nullptr;
}

TEST_F(QuickTimers, StoppingPurgesOnlyItsOwnTicksAndIssuesTheQuitAgain) {
  TQuickTimer A, B;
  A.SetInterval(60000);  // running, but not ticking by itself during the test
  A.SetEnabled(true);
  ASSERT_TRUE(A.Enabled());
  const HWND W = TimerWindow();
  // B is never enabled; its address serves only to mark ticks that belong to another timer.
  const auto AP = reinterpret_cast<WPARAM>(&A), BP = reinterpret_cast<WPARAM>(&B);
  PostMessageW(W, kTimerTickMessage, AP, 0);
  PostMessageW(W, kTimerTickMessage, BP, 1);
  PostMessageW(W, kTimerTickMessage, AP, 0);
  // PeekMessageW hands out WM_QUIT whatever message range it is asked for, so removing A's ticks
  // can take the quit message along; it has to be posted again with its code 7.
  PostQuitMessage(7);
  PostMessageW(W, kTimerTickMessage, BP, 2);
  A.SetEnabled(false);
  const TQueued Q = DrainQueue();
  const std::vector<std::pair<WPARAM, LPARAM>> Expected = {{BP, 1}, {BP, 2}};
  EXPECT_EQ(Q.Ticks, Expected) << "the other timer's ticks stay, in order";
  EXPECT_TRUE(Q.Quit);
  EXPECT_EQ(Q.QuitCode, 7u);
}

TEST_F(QuickTimers, ATimerDestroyedByItsOwnHandlerIsNotTouchedAfterwards) {
  // Static storage outlives the timer, so its bytes can still be examined after the destructor has
  // run.
  alignas(TQuickTimer) static unsigned char Storage[sizeof(TQuickTimer)];
  auto* T = new (Storage) TQuickTimer;
  bool Destroyed = false;
  TRecorder R;
  R.Extra = [&](TRecorder&) {
    T->~TQuickTimer();
    // After this fill a write into the dead timer changes a byte; the loop at the end looks for
    // one, after more pumping has given late ticks their chance.
    std::memset(Storage, 0xAB, sizeof(Storage));
    Destroyed = true;
  };
  T->OnTimer = R.Event();
  T->SetNoOverflow(true);
  T->SetInterval(5);
  T->SetEnabled(true);
  ASSERT_TRUE(PumpUntil([&] { return Destroyed; }));
  PumpFor(50);
  for (unsigned char Byte : Storage) ASSERT_EQ(Byte, 0xAB);
  EXPECT_EQ(R.Ticks, 1);
}

TEST_F(QuickTimers, AHandlerMayChangeItsOwnTimersInterval) {
  TQuickTimer T;
  T.SetNoOverflow(true);
  T.SetInterval(20);
  TRecorder R;
  R.Extra = [&](TRecorder& Rec) {
    // Changed once, from inside the tick it belongs to; the further ticks awaited below show that
    // the timer keeps running.
    if (Rec.Ticks == 1) T.SetInterval(7);
  };
  T.OnTimer = R.Event();
  T.SetEnabled(true);
  EXPECT_TRUE(PumpUntil([&] { return R.Ticks >= 5; }));
  EXPECT_TRUE(T.Enabled());
  EXPECT_EQ(T.Interval(), 7);
}

TEST_F(QuickTimers, LinkedTimersTickWithTheirMaster) {
  TQuickTimer Master, Linked;
  TRecorder RM, RL;
  Master.OnTimer = RM.Event();
  Linked.OnTimer = RL.Event();
  Master.SetNoOverflow(true);
  Master.SetInterval(10);
  // Linked is never enabled itself; its ticks come from its master.
  Master.LinkTimer(&Linked);
  Master.SetEnabled(true);
  EXPECT_TRUE(PumpUntil([&] { return RL.Ticks >= 3; }));
  EXPECT_EQ(RL.Sender, &Linked);
  Master.UnlinkTimer(&Linked);
  // Lets ticks already on their way arrive before the counts are read. Three more ticks of the
  // master then show that it still runs while the unlinked timer stays still.
  PumpFor(30);
  const int LinkedTicks = RL.Ticks;
  const int MasterTicks = RM.Ticks;
  EXPECT_TRUE(PumpUntil([&] { return RM.Ticks >= MasterTicks + 3; }));
  EXPECT_EQ(RL.Ticks, LinkedTicks);
}

TEST_F(QuickTimers, ATimerWindowClassLeftByOthersIsReplaced) {
  WNDCLASSW Wc{};
  // A window of this class would ignore tick messages, so the ticks awaited below prove that the
  // class was replaced.
  Wc.lpfnWndProc = DefWindowProcW;
  Wc.hInstance = GetModuleHandleW(nullptr);
  Wc.lpszClassName = kTimerWindowClass;
  ASSERT_TRUE(RegisterClassW(&Wc));
  TQuickTimer T;
  TRecorder R;
  T.OnTimer = R.Event();
  T.SetInterval(10);
  T.SetEnabled(true);
  EXPECT_TRUE(PumpUntil([&] { return R.Ticks >= 2; }));
}

TEST_F(QuickTimers, RefreshAlignedTimersTick) {
  DisplayQueries.DesktopComposition = [] { return int32_t(1); };
  DisplayQueries.CompositionTiming = [](TCompositionTiming& T) {
    T = {60, 1, DisplayQueries.PerformanceFrequency() / 60, DisplayQueries.PerformanceCounter()};
    return true;
  };
  // Only an interval measured from the composition timing is positive, so this confirms that the
  // faked timing is in use.
  ASSERT_GT(MeasureAnimationInterval(1), 0);
  TQuickTimer T;
  TRecorder R;
  T.OnTimer = R.Event();
  T.SetMode(QT_Video);
  T.SetInterval(16);
  T.SetEnabled(true);
  EXPECT_TRUE(PumpUntil([&] { return R.Ticks >= 3; }));
}

TEST_F(QuickTimers, TheRepeatTimerStopsOnlyForItsHandlerAndControl) {
  TRecorder H1, H2;
  // The repeat timer compares and passes on only the address of a control, so plain integers can
  // stand for two of them.
  int CtrlA = 0, CtrlB = 0;
  StartRepeat(10, H1.Event(), &CtrlA);
  ASSERT_TRUE(RepeatTimer());
  EXPECT_TRUE(RepeatTimer()->NoOverflow());
  EXPECT_TRUE(PumpUntil([&] { return H1.Ticks >= 2; }));
  EXPECT_EQ(H1.Sender, &CtrlA) << "the control is the sender";

  // Each of these calls is wrong in one part, the control, the handler, then the control alone,
  // and must leave the repeat running.
  StopRepeat(H1.Event(), &CtrlB);
  StopRepeat(H2.Event(), &CtrlA);
  StopRepeatFor(&CtrlB);
  EXPECT_TRUE(RepeatTimer()->Enabled());
  StopRepeat(H1.Event(), &CtrlA);
  EXPECT_FALSE(RepeatTimer()->Enabled());

  // The same timer is started again for another handler and control, with the new interval.
  StartRepeat(25, H2.Event(), &CtrlB);
  EXPECT_TRUE(RepeatTimer()->Enabled());
  EXPECT_EQ(RepeatTimer()->Interval(), 25);
  StopRepeatFor(&CtrlA);
  EXPECT_TRUE(RepeatTimer()->Enabled());
  StopRepeatFor(&CtrlB);
  EXPECT_FALSE(RepeatTimer()->Enabled());

  // A method bound twice is the same handler.
  struct TArrows {
    int Steps = 0;
    void *Sender = nullptr;
    void Repeat(void* S) {
      ++Steps;
      Sender = S;
    }
  } Arrows;
  StartRepeat(10, TimerEvent<&TArrows::Repeat>(&Arrows), &CtrlA);
  EXPECT_TRUE(PumpUntil([&] { return Arrows.Steps >= 2; }));
  EXPECT_EQ(Arrows.Sender, &CtrlA);
  // The event is built a second time here; it equals the first because it holds the same method
  // and object, so a caller need not keep the one it started with.
  StopRepeat(TimerEvent<&TArrows::Repeat>(&Arrows), &CtrlA);
  EXPECT_FALSE(RepeatTimer()->Enabled());
}

TEST_F(QuickTimers, ResolutionIsCutToTheSystemsRange) {
  TIMECAPS Caps{};
  ASSERT_EQ(timeGetDevCaps(&Caps, sizeof(Caps)), UINT(TIMERR_NOERROR));
  TQuickTimer T;
  T.SetResolution(0);
  EXPECT_EQ(T.Resolution(), 0);
  // Resolution gives back what was set, RequestedResolution what is asked of the system: 0 is
  // raised to the smallest period and INT32_MAX lowered to the largest. Only -1 passes uncut.
  EXPECT_EQ(T.RequestedResolution(), int32_t(Caps.wPeriodMin));
  T.SetResolution(INT32_MAX);
  EXPECT_EQ(T.RequestedResolution(), int32_t(Caps.wPeriodMax));
  T.SetResolution(-1);
  EXPECT_EQ(T.RequestedResolution(), -1);
  EXPECT_EQ(T.Resolution(), -1);
}

struct TFakeRefresh {
  int32_t Composition;
  bool TimingOk;
  // Used with a denominator of 1, so it is the refresh rate in Hz.
  uint32_t Num;
  int32_t ModeHz;
};
TFakeRefresh GRefresh;

TEST_F(QuickTimers, MeasureAnimationIntervalThroughTheSystemCalls) {
  DisplayQueries.DesktopComposition = [] { return GRefresh.Composition; };
  DisplayQueries.CompositionTiming = [](TCompositionTiming& T) {
    T = {GRefresh.Num, 1, 0, 0};
    return GRefresh.TimingOk;
  };
  DisplayQueries.DisplayModeFrequency = [] { return GRefresh.ModeHz; };
  struct Case {
    const char* Name;
    TFakeRefresh Refresh;
    int32_t Interval;
  };
  // A positive result was measured from the composition timing, a negative one comes from the
  // display mode or the default of 16. 60 Hz gives 1000 / 60, cut to 16. At 144 Hz two refreshes
  // take 13.9 ms, expected as 12 with composition and 13 from the mode. The 33 ms of 30 Hz are not
  // used, so that row gets the default.
  const Case Cases[] = {
      {"composited 60 Hz", {1, true, 60, 60}, 16},
      {"composited 144 Hz", {1, true, 144, 144}, 12},
      {"composited 30 Hz", {1, true, 30, 30}, -16},
      {"composition off, 144 Hz mode", {0, true, 144, 144}, -13},
      {"no composition at all, 75 Hz mode", {-1, true, 75, 75}, -13},
      {"timing unreadable", {1, false, 60, 60}, -16},
      {"mode unknown", {0, false, 0, 0}, -16},
  };
  for (const Case& C : Cases) {
    GRefresh = C.Refresh;
    EXPECT_EQ(MeasureAnimationInterval(1), C.Interval) << C.Name;
  }
}

TEST_F(QuickTimers, WineReportsNoCompositionAnd60Hz) {
  DisplayQueries = SystemDisplayQueries();
  EXPECT_EQ(MeasureAnimationInterval(1), -16);
  EXPECT_GT(PerformanceFrequency(), 0);
}

TEST_F(QuickTimers, AnimationIntervalAndDecay) {
  // An interval below 1 is raised to 1 rather than refused.
  for (int32_t Bad : {0, -5}) {
    SetAnimationInterval(Bad);
    EXPECT_EQ(AnimationInterval(), 1) << Bad;
  }
  SetAnimationInterval(16);
  EXPECT_EQ(AnimationInterval(), 16);
  // The decay is the part left after one 16 ms step when 1 % shall remain after 300 ms: exp(16 *
  // ln 0.01 / 300). A time of 0 or less leaves nothing.
  EXPECT_NEAR(GetDecay(300), 0.78222796, 1e-7);
  EXPECT_EQ(GetDecay(0), 0.0);
  EXPECT_EQ(GetDecay(-10), 0.0);
  // Assigning the variable computes nothing; it is the change of interval on the next line that
  // brings the coefficient up to date.
  SmoothingFactor = 128;
  SetAnimationInterval(8);
  EXPECT_NEAR(SmoothingCoefficient, 1 - std::exp(8 * std::log(0.01) / 137.5), 1e-7) << "follows the interval";
}

struct TClockProbe {
  int Calls = 0;
  // Calls is at least 1 when compared, so 0 means never.
  int RemoveOnCall = 0;
  int32_t MaxSteps = 0;
};
void QV_ANIMCALL ClockStep(void* Obj) {
  auto* P = static_cast<TClockProbe*>(Obj);
  ++P->Calls;
  P->MaxSteps = std::max(P->MaxSteps, AnimClockStepsDue());
  if (P->Calls == P->RemoveOnCall) {
    // Removal happens while the clock is calling this very function, and must still report that
    // the entry was there.
    EXPECT_TRUE(AnimClockRemove(ClockStep, P));
  }
}

TEST_F(QuickTimers, TheSharedClockFromTheLibrary) {
  const std::wstring Found = FindSharedLibrary(L"ZavezOvovUdeva.dll");
  ASSERT_FALSE(Found.empty()) << "the shared DLL folder holds the library";
  EXPECT_EQ(Found, SharedDllFolder() + L"ZavezOvovUdeva.dll");

  TClockProbe P;
  P.RemoveOnCall = 5;
  EXPECT_FALSE(AnimClockRemove(ClockStep, &P)) << "nothing registered, nothing acquired";
  // With true as last argument the function runs once before the call returns; without it, as for
  // Q below, the first call waits for the clock.
  EXPECT_EQ(AnimClockAdd(ClockStep, &P, true), ANIM_ADD_ADDED);
  EXPECT_EQ(P.Calls, 1) << "run once at once";
  EXPECT_EQ(AnimClockAdd(ClockStep, &P, true), ANIM_ADD_ALREADY);
  EXPECT_EQ(P.Calls, 1) << "not again when already registered";
  ASSERT_TRUE(SharedAnimTimer());

  SetAnimationInterval(9);
  EXPECT_EQ(AnimClockInterval(), 9) << "handed to the clock";
  // One of the five calls was the immediate one, so four come from the clock. The fifth removes
  // the function, and the pumping after it must add none.
  EXPECT_TRUE(PumpUntil([&] { return P.Calls >= 5; }));
  PumpFor(100);
  EXPECT_EQ(P.Calls, 5) << "removed itself while being called";
  EXPECT_FALSE(AnimClockRemove(ClockStep, &P));
  EXPECT_GE(P.MaxSteps, 1);
  // Outside a clock call the steps due read 1.
  EXPECT_EQ(AnimClockStepsDue(), 1);

  TClockProbe Q;
  EXPECT_EQ(AnimClockAdd(ClockStep, &Q), ANIM_ADD_ADDED);
  EXPECT_EQ(Q.Calls, 0);
  // Removes by object alone, so the following removal by function and object finds nothing.
  AnimClockRemoveAll(&Q);
  EXPECT_FALSE(AnimClockRemove(ClockStep, &Q));
  AnimClockFormShown();

  ReleaseSharedAnimTimer();
  EXPECT_EQ(AnimClockStepsDue(), 1);
  // Once the clock is released, its interval is answered from the module's own setting.
  EXPECT_EQ(AnimClockInterval(), AnimationInterval());
}

}  // namespace
