/*
 * Runs timers on the system's timer queue while their handlers execute on the thread of one hidden
 * window. A queue callback posts kTimerTickMessage with the timer's address, and TimerWindowProc
 * turns that message into an OnTimer call. FPending and FSkipped, shared by both threads, limit a
 * counting timer to one outstanding tick and count the ones left out. Because a queued message
 * holds a raw pointer, a timer must end its callbacks and purge its messages before it goes away.
 * The shared repeat timer, the animation interval and the binding to a shared animation clock
 * build on this.
 */
#include "toolkit/QuickTimers.h"

#include <mmsystem.h>

#include <algorithm>
#include <cstdlib>

#include "toolkit/QuickDispMetrics.h"
#include "graphics/SharedLibrary.h"

namespace {

HWND GTimerWindow = nullptr;
int64_t GFrequency = -1;  // -1: not measured yet
int32_t GAnimationInterval = 0;  // 0: not measured yet
TQuickTimer* GRepeatTimer = nullptr;
TTimerEvent GRepeatHandler;
void* GRepeatControl = nullptr;

TAcquireSharedAnimTimer GAcquireClock = nullptr;
HMODULE GClockLibrary = nullptr;
TSharedAnimTimer* GClock = nullptr;
bool GClockUnavailable = false;

// Handlers being run by the window procedure, innermost first, so that a timer
// destroyed by its own handler is not touched afterwards.
struct TDispatchFrame {
  TQuickBaseTimer* Timer;
  bool Alive;
  TDispatchFrame* Outer;
};
// The frames live on the stack of TimerWindowProc. They form a chain because a handler that pumps
// messages can have another tick dispatched inside it.
TDispatchFrame* GDispatching = nullptr;

HINSTANCE ThisModule() {
  HMODULE M = nullptr;
  // Finds the module that contains this code by an address within it, which in a DLL is not the
  // host program. The reference count is unchanged, so nothing has to be released.
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&ThisModule), &M);
  return M;
}

HWND EnsureTimerWindow();

// Removes Timer's tick messages from the hidden window's queue. Other timers'
// messages are taken out on the way and posted again; a quit message met on the
// way is issued again.
void PurgeTicks(TQuickBaseTimer* Timer) {
  if (!GTimerWindow) return;
  std::vector<MSG> Others;
  bool Quit = false;
  WPARAM QuitCode = 0;
  MSG M;
  while (PeekMessageW(&M, GTimerWindow, kTimerTickMessage, kTimerTickMessage, PM_REMOVE)) {
    if (M.message == WM_QUIT) {
      Quit = true;
      QuitCode = M.wParam;
    } else if (M.wParam != reinterpret_cast<WPARAM>(Timer)) {
      Others.push_back(M);
    }
  }
  // Reposting waits until the loop has ended; done inside it, the same messages would be fetched
  // again without end.
  for (const MSG& O : Others) PostMessageW(GTimerWindow, O.message, O.wParam, O.lParam);
  if (Quit) PostQuitMessage(int(QuitCode));
}

}  // namespace

// --- Tick procedures: timer thread, post only ---

struct TTickProcedures {
  static void Post(TQuickBaseTimer* T, int32_t Count) {
    PostMessageW(T->FTarget, kTimerTickMessage, reinterpret_cast<WPARAM>(T), LPARAM(Count));
  }

  // The pending flag is set before posting: set after, the handler could run
  // and clear it in between, and the timer would never post again.
  static void PostCounted(TQuickBaseTimer* T, HWND Target) {
    // If three ticks fire while one is outstanding, FSkipped reaches 3, and the next tick after
    // the handler has returned posts a Count of 3, which the handler finds in FOverflow.
    if (T->FPending.load()) {
      ++T->FSkipped;
      return;
    }
    const int32_t Count = T->FSkipped.exchange(0);
    T->FPending = true;
    // A failed post restores the count and lifts the flag; otherwise the timer would wait for a
    // message that never arrives.
    if (!PostMessageW(Target, kTimerTickMessage, reinterpret_cast<WPARAM>(T), LPARAM(Count))) {
      T->FSkipped += Count;
      T->FPending = false;
    }
  }

  // Param must be cast to the type Start passed, TQuickCustomTimer. The message then carries the
  // TQuickBaseTimer pointer that TimerWindowProc casts back to.
  static VOID CALLBACK Plain(PVOID Param, BOOLEAN) { Post(static_cast<TQuickCustomTimer*>(Param), 0); }

  static void CountingTick(TQuickCustomTimer* T) {
    PostCounted(T, T->FTarget);
    // Linked timers need not run themselves: their ticks go to the same window.
    EnterCriticalSection(&T->FLock);
    // The lock also keeps each L alive, since a linked timer's destructor has to pass through
    // UnlinkTimer, which takes the same lock.
    for (TQuickCustomTimer* L : T->FLinked) PostCounted(L, T->FTarget);
    LeaveCriticalSection(&T->FLock);
  }

  static VOID CALLBACK Counting(PVOID Param, BOOLEAN) { CountingTick(static_cast<TQuickCustomTimer*>(Param)); }

  static VOID CALLBACK Video(PVOID Param, BOOLEAN) {
    auto* T = static_cast<TQuickCustomTimer*>(Param);
    CountingTick(T);
    TCompositionTiming Timing;
    if (!DisplayQueries.CompositionTiming(Timing)) return;
    const int32_t Due = RefreshAlignedDueMs(Timing, DisplayQueries.PerformanceCounter(), PerformanceFrequency(),
                                            T->FVideoTicks, T->FInterval);
    // The handle can be null: the first tick may arrive before Start has stored it, and Stop
    // clears it before waiting for this callback.
    HANDLE H = T->FHandle.load();
    if (Due > 0 && H) ChangeTimerQueueTimer(nullptr, H, DWORD(Due), DWORD(T->FInterval));
  }
};

LRESULT CALLBACK TimerWindowProc(HWND Wnd, UINT Msg, WPARAM WParam, LPARAM LParam) {
  if (Msg != kTimerTickMessage) return DefWindowProcW(Wnd, Msg, WParam, LParam);
  auto* T = reinterpret_cast<TQuickBaseTimer*>(WParam);
  if (!T) return 0;
  T->FOverflow = int32_t(LParam);
  const uint32_t Starts = T->FStarts;
  TDispatchFrame Frame{T, true, GDispatching};
  GDispatching = &Frame;
  if (T->OnTimer) T->OnTimer(T);
  GDispatching = Frame.Outer;
  if (!Frame.Alive) return 0;
  // If the handler restarted the timer, the new run may already have a tick queued, and its
  // pending flag must stay set. Otherwise clearing it only now makes ticks that fire during the
  // handler count as skipped.
  if (T->FStarts == Starts) T->FPending = false;
  T->FOverflow = 0;
  return 0;
}

namespace {

HWND EnsureTimerWindow() {
  if (GTimerWindow) return GTimerWindow;
  const HINSTANCE Inst = ThisModule();
  WNDCLASSW Wc{};
  // A class of that name with another procedure (another copy of the toolkit
  // that left it behind) is replaced.
  if (GetClassInfoW(Inst, kTimerWindowClass, &Wc) && Wc.lpfnWndProc != TimerWindowProc)
    UnregisterClassW(kTimerWindowClass, Inst);
  if (!GetClassInfoW(Inst, kTimerWindowClass, &Wc)) {
    Wc = WNDCLASSW{};
    Wc.lpfnWndProc = TimerWindowProc;
    Wc.hInstance = Inst;
    Wc.lpszClassName = kTimerWindowClass;
    if (!RegisterClassW(&Wc)) return nullptr;
  }
  // A message-only window belongs to the thread that creates it, so handlers run on the thread
  // that first starts a timer. After a failure the next Start tries again.
  GTimerWindow = CreateWindowExW(0, kTimerWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, Inst, nullptr);
  return GTimerWindow;
}

}  // namespace

// --- TQuickBaseTimer ---

TQuickBaseTimer::~TQuickBaseTimer() {
  for (TDispatchFrame* F = GDispatching; F; F = F->Outer)
    if (F->Timer == this) F->Alive = false;
}

// --- TQuickCustomTimer ---

TQuickCustomTimer::TQuickCustomTimer() { InitializeCriticalSection(&FLock); }

TQuickCustomTimer::~TQuickCustomTimer() {
  // Out of the master's list first (under its lock), so that its timer thread
  // posts nothing for this one once it is stopped.
  if (FMaster) FMaster->UnlinkTimer(this);
  EnterCriticalSection(&FLock);
  for (TQuickCustomTimer* L : FLinked) L->FMaster = nullptr;
  FLinked.clear();
  LeaveCriticalSection(&FLock);
  // Stop waits for a running callback, and that callback may be entering FLock. It therefore runs
  // after the lock is released, or both would wait forever, and before the lock is deleted.
  Stop();
  FEnabled = false;
  SetResolution(-1);
  DeleteCriticalSection(&FLock);
}

void TQuickCustomTimer::SetEnabled(bool On) {
  if (On == FEnabled) return;
  if (On) {
    FPending = false;
    FEnabled = Start();
  } else {
    Stop();
    FEnabled = false;
  }
}

void TQuickCustomTimer::SetInterval(int32_t Ms) {
  if (Ms == FInterval) return;
  // Stop leaves FEnabled alone, so it still tells whether to restart. An interval of 0 or less
  // makes Start fail, and the timer then stays disabled until SetEnabled is called.
  Stop();
  FInterval = Ms;
  if (FEnabled) FEnabled = Start();
}

void TQuickCustomTimer::SetMode(TQuickTimerMode M) {
  if (M == FMode) return;
  FMode = M;
  if (FEnabled) FEnabled = Start();
}

void TQuickCustomTimer::SetNoOverflow(bool On) {
  if (On == FNoOverflow) return;
  FNoOverflow = On;
  if (FEnabled) FEnabled = Start();
}

void TQuickCustomTimer::SetResolution(int32_t Ms) {
  if (Ms == FResolution) return;
  // timeEndPeriod needs the same value as its timeBeginPeriod, so the clamped period is
  // remembered, not Ms. With a minimum of 1, a request for 0 is stored and later ended as 1.
  if (FRequestedResolution >= 0) {
    timeEndPeriod(UINT(FRequestedResolution));
    FRequestedResolution = -1;
  }
  FResolution = Ms;
  if (Ms < 0) return;
  UINT Period = UINT(Ms);
  TIMECAPS Caps{};
  // A failing capability query requests the value as it is.
  if (timeGetDevCaps(&Caps, sizeof(Caps)) == TIMERR_NOERROR) Period = std::clamp(Period, Caps.wPeriodMin, Caps.wPeriodMax);
  if (timeBeginPeriod(Period) == TIMERR_NOERROR) FRequestedResolution = int32_t(Period);
}

void TQuickCustomTimer::LinkTimer(TQuickCustomTimer* T) {
  // A timer has at most one master, so it appears in one list once and UnlinkTimer needs to erase
  // only one entry.
  if (!T || T == this || T->FMaster) return;
  EnterCriticalSection(&FLock);
  FLinked.push_back(T);
  T->FMaster = this;
  LeaveCriticalSection(&FLock);
}

void TQuickCustomTimer::UnlinkTimer(TQuickCustomTimer* T) {
  EnterCriticalSection(&FLock);
  const auto It = std::find(FLinked.begin(), FLinked.end(), T);
  if (It != FLinked.end()) {
    FLinked.erase(It);
    T->FMaster = nullptr;
  }
  LeaveCriticalSection(&FLock);
}

bool TQuickCustomTimer::Start() {
  if (FHandle.load()) Stop();
  ++FStarts;
  FTarget = EnsureTimerWindow();
  if (!FTarget) return false;
  FSkipped = 0;
  // An interval of 0 would make a one-shot timer of the system's; none at all is clearer.
  if (FInterval <= 0) return false;

  WAITORTIMERCALLBACK Proc = FNoOverflow ? TTickProcedures::Counting : TTickProcedures::Plain;
  // Video mode needs a working performance counter and a positive measured interval; without them
  // the counting or plain procedure chosen above is used.
  if (FMode == QT_Video && PerformanceFrequency() > 0 && MeasureAnimationInterval(1) > 0) {
    // The interval in counter ticks: at 10,000,000 ticks a second, 16 ms gives 160,000.
    FVideoTicks = PerformanceFrequency() * FInterval / 1000;
    Proc = TTickProcedures::Video;
  }
  HANDLE H = nullptr;
  if (!CreateTimerQueueTimer(&H, nullptr, Proc, this, DWORD(FInterval), DWORD(FInterval), WT_EXECUTEINTIMERTHREAD))
    return false;
  FHandle = H;
  return true;
}

void TQuickCustomTimer::Stop() {
  // Waits for a running tick procedure: nothing is posted for this timer afterwards.
  if (HANDLE H = FHandle.exchange(nullptr)) DeleteTimerQueueTimer(nullptr, H, INVALID_HANDLE_VALUE);
  // Purging follows the deletion, because a callback still running before it could post another
  // tick.
  PurgeTicks(this);
  FPending = false;
  FSkipped = 0;
}

// --- Process-wide ---

void InitQuickTimers() {
  if (GFrequency < 0) GFrequency = std::max<int64_t>(0, DisplayQueries.PerformanceFrequency());
  // A negative measurement counts by its size, and the result is at least 1, so 0 can go on
  // meaning "not measured".
  if (GAnimationInterval == 0) GAnimationInterval = std::max(1, std::abs(MeasureAnimationInterval(1)));
}

HWND TimerWindow() { return GTimerWindow; }

int64_t PerformanceFrequency() {
  if (GFrequency < 0) InitQuickTimers();
  return GFrequency;
}

void FinalizeQuickTimers() {
  // The repeat timer goes before the window whose queue it purges, and the class goes last because
  // it cannot be unregistered while a window uses it.
  delete GRepeatTimer;
  GRepeatTimer = nullptr;
  GRepeatHandler = {};
  GRepeatControl = nullptr;
  ReleaseSharedAnimTimer();
  if (GTimerWindow) {
    DestroyWindow(GTimerWindow);
    GTimerWindow = nullptr;
  }
  UnregisterClassW(kTimerWindowClass, ThisModule());
}

// --- Repeat timer ---

namespace {

void RepeatTick(void*, void*) {
  if (GRepeatHandler) GRepeatHandler(GRepeatControl);
}

}  // namespace

TQuickTimer* RepeatTimer() { return GRepeatTimer; }

void StartRepeat(int32_t Interval, TTimerEvent Handler, void* Control) {
  if (!GRepeatTimer) {
    GRepeatTimer = new TQuickTimer;
    GRepeatTimer->SetNoOverflow(true);
    GRepeatTimer->OnTimer = {RepeatTick, nullptr};
  }
  // A changed interval stops the timer and purges old ticks before the new handler is stored. With
  // the same interval, a running timer simply carries on for the new owner.
  GRepeatTimer->SetInterval(Interval);
  GRepeatHandler = Handler;
  GRepeatControl = Control;
  GRepeatTimer->SetEnabled(true);
}

void StopRepeat(TTimerEvent Handler, void* Control) {
  // Only the current owner can stop the timer, so a late call from a control that has been
  // replaced has no effect.
  if (GRepeatTimer && GRepeatHandler == Handler && GRepeatControl == Control) GRepeatTimer->SetEnabled(false);
}

void StopRepeatFor(void* Control) {
  if (GRepeatTimer && GRepeatControl == Control) GRepeatTimer->SetEnabled(false);
}

// --- Animation interval ---

int32_t MeasureAnimationInterval(int32_t Frames) {
  TCompositionTiming Timing;
  // Timing is filled only when composition is on and its query succeeds; otherwise null is passed
  // below.
  const bool Composited = DisplayQueries.DesktopComposition() == 1 && DisplayQueries.CompositionTiming(Timing);
  return AnimationIntervalFrom(Frames, Composited, Composited ? &Timing : nullptr,
                               DisplayQueries.DisplayModeFrequency());
}

int32_t AnimationInterval() {
  if (GAnimationInterval == 0) InitQuickTimers();
  return GAnimationInterval;
}

void SetAnimationInterval(int32_t Ms) {
  GAnimationInterval = std::max(1, Ms);
  if (GClock) GClock->Ops->SetInterval(GClock, GAnimationInterval);
  UpdateSmoothingCoefficient();
}

double GetDecay(double TimeMs) { return DecayFor(TimeMs, AnimClockInterval()); }

// --- Shared animation clock ---

void SetSharedAnimTimerSource(TAcquireSharedAnimTimer Acquire) {
  // A clock already acquired stays in use; the new source counts from the next acquisition.
  GAcquireClock = Acquire;
  GClockUnavailable = false;
}

TSharedAnimTimer* SharedAnimTimer() {
  if (GClock || GClockUnavailable) return GClock;
  if (!GAcquireClock) {
    if (!GClockLibrary) GClockLibrary = LoadSharedLibrary(L"ZavezOvovUdeva.dll");
    if (GClockLibrary)
      GAcquireClock = reinterpret_cast<TAcquireSharedAnimTimer>(
          reinterpret_cast<void*>(GetProcAddress(GClockLibrary, kAcquireSharedAnimTimerName)));
  }
  if (GAcquireClock) GClock = GAcquireClock();
  if (!GClock || !GClock->Ops) {
    // Not looked for again at every registration; a new source may be handed over.
    GClock = nullptr;
    GClockUnavailable = true;
    return nullptr;
  }
  GClock->Ops->SetInterval(GClock, AnimationInterval());
  return GClock;
}

int32_t AnimClockAdd(TAnimProc Proc, void* Obj, bool RunNow) {
  // With RunNow, Proc runs once even if no clock can be had, so ANIM_ADD_FAILED does not mean it
  // was not called. An existing registration is not run again.
  TSharedAnimTimer* C = Proc ? SharedAnimTimer() : nullptr;
  const int32_t R = C ? C->Ops->Add(C, Proc, Obj) : ANIM_ADD_FAILED;
  if (RunNow && Proc && R != ANIM_ADD_ALREADY) Proc(Obj);
  return R;
}

// Uses GClock directly, so that removing never acquires a clock.
bool AnimClockRemove(TAnimProc Proc, void* Obj) { return GClock && GClock->Ops->Remove(GClock, Proc, Obj) != 0; }

void AnimClockRemoveAll(void* Obj) {
  if (GClock) GClock->Ops->RemoveAll(GClock, Obj);
}

int32_t AnimClockInterval() { return GClock ? GClock->Ops->Interval(GClock) : AnimationInterval(); }

int32_t AnimClockStepsDue() { return GClock ? GClock->Ops->StepsDue(GClock) : 1; }

void AnimClockFormShown() {
  if (GClock) GClock->Ops->FormShown(GClock);
}

void ReleaseSharedAnimTimer() {
  // The clock is released while its library is still loaded, since its functions may live there.
  if (GClock) GClock->Ops->Release(GClock);
  GClock = nullptr;
  GClockUnavailable = false;
  if (GClockLibrary) {
    FreeLibrary(GClockLibrary);
    GClockLibrary = nullptr;
    // The acquire function may point into the library just freed. If no library was loaded here, a
    // source handed over is kept.
    GAcquireClock = nullptr;
  }
}
