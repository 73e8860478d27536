#pragma once
#include <cstddef>
#include <cstdint>

// The shared animation clock as it crosses the library boundary: an object
// whose first field points to a table of operations, called like COM methods
// (stdcall, object first). One clock serves every client in the process; its
// procedures run on the thread that acquired it, never on a timer thread.
// This header is the whole contract; clients bind "AcquireSharedAnimTimer" by name.

#if defined(_WIN32)
#define QV_ANIMCALL __stdcall
#else
#define QV_ANIMCALL
#endif

extern "C" {

// Called with the registered object on every tick until removed.
typedef void(QV_ANIMCALL* TAnimProc)(void* Obj);

struct TSharedAnimTimer;

// Results of Add.
enum : int32_t { ANIM_ADD_FAILED = 0, ANIM_ADD_ADDED = 1, ANIM_ADD_ALREADY = 2 };

struct TSharedAnimTimerOps {
  int32_t(QV_ANIMCALL* Add)(TSharedAnimTimer* Self, TAnimProc Proc, void* Obj);
  // Nonzero when the pair was registered and is now removed.
  int32_t(QV_ANIMCALL* Remove)(TSharedAnimTimer* Self, TAnimProc Proc, void* Obj);
  void(QV_ANIMCALL* RemoveAll)(TSharedAnimTimer* Self, void* Obj);
  int32_t(QV_ANIMCALL* Interval)(TSharedAnimTimer* Self);
  void(QV_ANIMCALL* SetInterval)(TSharedAnimTimer* Self, int32_t Ms);
  // Steps to apply in the tick being run (more than 1 when it came late); 1 outside a tick.
  int32_t(QV_ANIMCALL* StepsDue)(TSharedAnimTimer* Self);
  // A form became visible: the time spent showing it is not counted as late ticks.
  void(QV_ANIMCALL* FormShown)(TSharedAnimTimer* Self);
  // Gives back one acquisition; the last one stops the clock and forgets every registration.
  void(QV_ANIMCALL* Release)(TSharedAnimTimer* Self);
};

struct TSharedAnimTimer {
  const TSharedAnimTimerOps* Ops;
};

typedef TSharedAnimTimer*(QV_ANIMCALL* TAcquireSharedAnimTimer)();

}  // extern "C"

inline constexpr const char* kAcquireSharedAnimTimerName = "AcquireSharedAnimTimer";

#if defined(_WIN32) && !defined(_WIN64)
static_assert(sizeof(TSharedAnimTimerOps) == 32);
static_assert(offsetof(TSharedAnimTimerOps, Add) == 0);
static_assert(offsetof(TSharedAnimTimerOps, Remove) == 4);
static_assert(offsetof(TSharedAnimTimerOps, RemoveAll) == 8);
static_assert(offsetof(TSharedAnimTimerOps, Interval) == 12);
static_assert(offsetof(TSharedAnimTimerOps, SetInterval) == 16);
static_assert(offsetof(TSharedAnimTimerOps, StepsDue) == 20);
static_assert(offsetof(TSharedAnimTimerOps, FormShown) == 24);
static_assert(offsetof(TSharedAnimTimerOps, Release) == 28);
static_assert(sizeof(TSharedAnimTimer) == 4);
#endif
