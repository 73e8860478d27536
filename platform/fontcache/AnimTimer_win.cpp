// The shared animation clock of the library: one TAnimClock driven by a
// timer-queue timer that only posts a message to a hidden message-only window
// made on the thread that first acquires the clock, so that every procedure
// runs on that (user-interface) thread. At most one tick message is on its way
// at a time; late ticks are made up through the steps due, not by queuing.

#include <windows.h>

#include <atomic>

#include "platform/fontcache/AnimClock.h"

namespace {

constexpr UINT kTickMessage = WM_APP + 0x3A1;
constexpr wchar_t kWindowClass[] = L"TSharedAnimClockWindow";

struct TClockState {
  TSharedAnimTimer Object{};
  TAnimClock Clock;
  int32_t References = 0;
  HWND Window = nullptr;
  DWORD Thread = 0;
  HANDLE Timer = nullptr;
  // Tick messages carry the generation of the timer that posted them, so a
  // message left over from a stopped timer does nothing.
  std::atomic<uint32_t> Generation{0};
  std::atomic<bool> Pending{false};
  int64_t Frequency = 1;

  // Unloaded with a client still holding the clock: the timer must not call
  // into code that is gone. No waiting here, under the loader lock and perhaps
  // with the timer thread already ended by the process exit.
  ~TClockState() {
    if (Timer) DeleteTimerQueueTimer(nullptr, Timer, nullptr);
  }
};

TClockState& State() {
  static TClockState S;
  return S;
}

HINSTANCE ThisModule() {
  HMODULE M = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&ThisModule), &M);
  return M;
}

int64_t NowUs() {
  LARGE_INTEGER C;
  QueryPerformanceCounter(&C);
  const int64_t F = State().Frequency;
  return C.QuadPart / F * 1000000 + C.QuadPart % F * 1000000 / F;
}

VOID CALLBACK TimerProc(PVOID, BOOLEAN) {
  TClockState& S = State();
  if (S.Pending.exchange(true)) return;
  if (!PostMessageW(S.Window, kTickMessage, S.Generation.load(), 0)) S.Pending = false;
}

void StopTimer() {
  TClockState& S = State();
  if (!S.Timer) return;
  // Waits for a running timer procedure; afterwards nothing posts any more.
  DeleteTimerQueueTimer(nullptr, S.Timer, INVALID_HANDLE_VALUE);
  S.Timer = nullptr;
  ++S.Generation;
  S.Pending = false;
}

bool StartTimer() {
  TClockState& S = State();
  if (S.Timer) return true;
  if (!S.Window) return false;
  ++S.Generation;
  S.Pending = false;
  S.Clock.Resync(NowUs());
  const DWORD Ms = DWORD(S.Clock.Interval());
  HANDLE H = nullptr;
  if (!CreateTimerQueueTimer(&H, nullptr, TimerProc, nullptr, Ms, Ms, WT_EXECUTEINTIMERTHREAD)) return false;
  S.Timer = H;
  return true;
}

void StopWhenIdle() {
  if (State().Clock.Count() == 0) StopTimer();
}

LRESULT CALLBACK ClockWindowProc(HWND Wnd, UINT Msg, WPARAM WParam, LPARAM LParam) {
  if (Msg == kTickMessage) {
    TClockState& S = State();
    // Cleared first so that ticks go on inside a modal loop run by a procedure.
    S.Pending = false;
    if (uint32_t(WParam) == S.Generation.load() && S.Timer) {
      S.Clock.Tick(NowUs());
      StopWhenIdle();
    }
    return 0;
  }
  return DefWindowProcW(Wnd, Msg, WParam, LParam);
}

bool MakeWindow() {
  TClockState& S = State();
  const HINSTANCE Inst = ThisModule();
  WNDCLASSW Wc{};
  if (GetClassInfoW(Inst, kWindowClass, &Wc) && Wc.lpfnWndProc != ClockWindowProc) UnregisterClassW(kWindowClass, Inst);
  if (!GetClassInfoW(Inst, kWindowClass, &Wc)) {
    Wc = WNDCLASSW{};
    Wc.lpfnWndProc = ClockWindowProc;
    Wc.hInstance = Inst;
    Wc.lpszClassName = kWindowClass;
    if (!RegisterClassW(&Wc)) return false;
  }
  S.Window = CreateWindowExW(0, kWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, Inst, nullptr);
  S.Thread = GetCurrentThreadId();
  return S.Window != nullptr;
}

void DestroyClock() {
  TClockState& S = State();
  StopTimer();
  S.Clock.Clear();
  if (S.Window) {
    DestroyWindow(S.Window);
    S.Window = nullptr;
  }
  UnregisterClassW(kWindowClass, ThisModule());
}

// --- Operations; nothing may throw across the boundary ---

int32_t QV_ANIMCALL OpAdd(TSharedAnimTimer*, TAnimProc Proc, void* Obj) {
  try {
    TClockState& S = State();
    const int32_t R = S.Clock.Add(Proc, Obj);
    if (R == ANIM_ADD_ADDED && !StartTimer()) {
      S.Clock.Remove(Proc, Obj);
      return ANIM_ADD_FAILED;
    }
    return R;
  } catch (...) {
    return ANIM_ADD_FAILED;
  }
}

int32_t QV_ANIMCALL OpRemove(TSharedAnimTimer*, TAnimProc Proc, void* Obj) {
  const bool R = State().Clock.Remove(Proc, Obj);
  StopWhenIdle();
  return R ? 1 : 0;
}

void QV_ANIMCALL OpRemoveAll(TSharedAnimTimer*, void* Obj) {
  State().Clock.RemoveAll(Obj);
  StopWhenIdle();
}

int32_t QV_ANIMCALL OpInterval(TSharedAnimTimer*) { return State().Clock.Interval(); }

void QV_ANIMCALL OpSetInterval(TSharedAnimTimer*, int32_t Ms) {
  TClockState& S = State();
  S.Clock.SetInterval(Ms);
  if (S.Timer) {
    const DWORD P = DWORD(S.Clock.Interval());
    ChangeTimerQueueTimer(nullptr, S.Timer, P, P);
  }
}

int32_t QV_ANIMCALL OpStepsDue(TSharedAnimTimer*) { return State().Clock.StepsDue(); }

void QV_ANIMCALL OpFormShown(TSharedAnimTimer*) { State().Clock.Resync(NowUs()); }

void QV_ANIMCALL OpRelease(TSharedAnimTimer*) {
  TClockState& S = State();
  if (S.References <= 0) return;
  if (--S.References == 0) DestroyClock();
}

const TSharedAnimTimerOps kOps = {OpAdd, OpRemove, OpRemoveAll, OpInterval, OpSetInterval, OpStepsDue, OpFormShown,
                                  OpRelease};

}  // namespace

extern "C" __declspec(dllexport) TSharedAnimTimer* QV_ANIMCALL AcquireSharedAnimTimer() {
  try {
    TClockState& S = State();
    if (S.References == 0) {
      LARGE_INTEGER F;
      S.Frequency = QueryPerformanceFrequency(&F) && F.QuadPart > 0 ? F.QuadPart : 1;
      S.Object.Ops = &kOps;
      // Without its window the clock still answers; Add then fails.
      if (!MakeWindow()) DestroyClock();
    }
    ++S.References;
    return &S.Object;
  } catch (...) {
    return nullptr;
  }
}
