#pragma once
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <vector>

#include "platform/fontcache/AnimTimer.h"

// Component timers and the animation clock's client side.
//
// A TQuickTimer runs on a timer-queue timer whose procedure, on the system's
// timer thread, only posts kTimerTickMessage to one hidden message-only window
// ("TTimerWindow"); its OnTimer therefore always runs on the thread that made
// that window, the user-interface thread. Timers are made, started, stopped
// and destroyed on that thread only.
//
// Animations join the process-wide shared animation clock of the font-cache
// library (AnimClock* below), and scale their steps with GetDecay.

inline constexpr UINT kTimerTickMessage = 0x8FFC;
inline constexpr const wchar_t* kTimerWindowClass = L"TTimerWindow";

enum TQuickTimerMode : int32_t { QT_Normal, QT_Video };

// An event handler: code and object, comparable like a method pointer.
struct TTimerEvent {
  void (*Code)(void* Data, void* Sender) = nullptr;
  void* Data = nullptr;
  explicit operator bool() const { return Code != nullptr; }
  bool operator==(const TTimerEvent&) const = default;
  void operator()(void* Sender) const { Code(Data, Sender); }
};

// TimerEvent<&TForm::DoTick>(Form) binds a method void TForm::DoTick(void* Sender).
template <auto Method, class T>
TTimerEvent TimerEvent(T* Obj) {
  return {[](void* Data, void* Sender) { (static_cast<T*>(Data)->*Method)(Sender); }, Obj};
}

class TQuickBaseTimer {
public:
  TQuickBaseTimer() = default;
  TQuickBaseTimer(const TQuickBaseTimer&) = delete;
  TQuickBaseTimer& operator=(const TQuickBaseTimer&) = delete;
  virtual ~TQuickBaseTimer();

  TTimerEvent OnTimer;  // sender: the timer

  int32_t Interval() const { return FInterval; }
  // Ticks skipped before the one being handled (counting timers).
  int32_t Overflow() const { return FOverflow; }
  // Ticks skipped since the last posted one, while one is pending.
  int32_t SkippedTicks() const { return FSkipped.load(); }
  bool Pending() const { return FPending.load(); }

protected:
  friend LRESULT CALLBACK TimerWindowProc(HWND, UINT, WPARAM, LPARAM);
  friend struct TTickProcedures;

  int32_t FInterval = 100;
  std::atomic<int32_t> FSkipped{0};
  std::atomic<bool> FPending{false};
  HWND FTarget = nullptr;
  int32_t FOverflow = 0;
  // Bumped by every start, so that a handler that restarts its own timer keeps the new pending state.
  uint32_t FStarts = 0;
};

class TQuickCustomTimer : public TQuickBaseTimer {
public:
  TQuickCustomTimer();
  ~TQuickCustomTimer() override;

  // --- Properties ---
  bool Enabled() const { return FEnabled; }
  // On: true only when the system timer could be made (Interval must be above 0).
  void SetEnabled(bool On);
  // Stores, and restarts a running timer.
  void SetInterval(int32_t Ms);
  int32_t Resolution() const { return FResolution; }
  // 0 or more: that timer period (cut to the system's range) is requested; -1: none.
  void SetResolution(int32_t Ms);
  // The period actually requested from the system, -1 for none.
  int32_t RequestedResolution() const { return FRequestedResolution; }
  TQuickTimerMode Mode() const { return FMode; }
  void SetMode(TQuickTimerMode M);
  bool NoOverflow() const { return FNoOverflow; }
  void SetNoOverflow(bool On);

  // --- Linked timers: ticked with this one by the counting procedures ---
  void LinkTimer(TQuickCustomTimer* T);
  void UnlinkTimer(TQuickCustomTimer* T);

protected:
  bool Start();
  void Stop();

private:
  friend struct TTickProcedures;

  std::atomic<HANDLE> FHandle{nullptr};
  TQuickTimerMode FMode = QT_Normal;
  int32_t FResolution = -1;
  int32_t FRequestedResolution = -1;
  int64_t FVideoTicks = 0;
  bool FEnabled = false;
  bool FNoOverflow = false;
  CRITICAL_SECTION FLock;
  std::vector<TQuickCustomTimer*> FLinked;
  TQuickCustomTimer* FMaster = nullptr;
};

class TQuickTimer : public TQuickCustomTimer {};

// --- Process-wide ---

// Measures the performance-counter frequency and the animation interval.
// Runs at start-up; the functions below also run it on first use.
void InitQuickTimers();
// Stops the repeat timer, releases the animation clock, destroys the hidden window.
void FinalizeQuickTimers();
// The hidden window, made when the first timer starts; null before.
HWND TimerWindow();
int64_t PerformanceFrequency();

// --- Repeat timer (arrow and button repetition) ---
void StartRepeat(int32_t Interval, TTimerEvent Handler, void* Control);
void StopRepeat(TTimerEvent Handler, void* Control);
void StopRepeatFor(void* Control);
TQuickTimer* RepeatTimer();  // null before the first StartRepeat

// --- Animation interval and smoothing ---

// Interval of Frames display frames; positive when it came from the
// composition timing, negative when from the display mode or the default.
int32_t MeasureAnimationInterval(int32_t Frames);
int32_t AnimationInterval();
// At least 1 ms: 0 would freeze every decay and a negative interval make it grow.
void SetAnimationInterval(int32_t Ms);
// Per-tick factor leaving 1 % of a distance after TimeMs at the clock's interval; 0 for TimeMs <= 0.
double GetDecay(double TimeMs);

// --- Shared animation clock ---

// The font loading hands over the acquire function it bound; without one the
// library is loaded from the shared folders on first use.
void SetSharedAnimTimerSource(TAcquireSharedAnimTimer Acquire);
// Acquires on first use; null when the library cannot be had.
TSharedAnimTimer* SharedAnimTimer();
// Answers 0 (failed), 1 (added) or 2 (already registered); with RunNow the
// procedure also runs once at once unless it was already registered.
int32_t AnimClockAdd(TAnimProc Proc, void* Obj, bool RunNow = false);
bool AnimClockRemove(TAnimProc Proc, void* Obj);
void AnimClockRemoveAll(void* Obj);
int32_t AnimClockInterval();
int32_t AnimClockStepsDue();
void AnimClockFormShown();
void ReleaseSharedAnimTimer();
