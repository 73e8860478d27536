#pragma once
#include <cstdint>
#include <vector>

#include "platform/fontcache/AnimTimer.h"

// The registrations and step accounting of the shared animation clock, apart
// from whatever drives it (AnimTimer_win.cpp drives it from a window on the
// thread that owns the user interface). Times are microseconds of a monotonic
// clock chosen by the driver.
//
// Procedures may add and remove registrations, their own included, while
// they are being called: removed entries are only marked during a tick and
// swept when the outermost tick ends; entries added during a tick first run
// on the next one.
class TAnimClock {
public:
  TAnimClock() = default;
  TAnimClock(const TAnimClock&) = delete;
  TAnimClock& operator=(const TAnimClock&) = delete;

  // --- Registrations ---
  int32_t Add(TAnimProc Proc, void* Obj);  // ANIM_ADD_FAILED / ADDED / ALREADY
  bool Remove(TAnimProc Proc, void* Obj);
  void RemoveAll(void* Obj);
  void Clear();
  int32_t Count() const { return FLive; }
  bool Contains(TAnimProc Proc, void* Obj) const { return Find(Proc, Obj) >= 0; }

  // --- Time ---
  int32_t Interval() const { return FInterval; }
  void SetInterval(int32_t Ms) { FInterval = Ms < 1 ? 1 : Ms; }
  int32_t StepsDue() const { return FStepsDue; }
  // Counts steps from Now on (the clock starts, or a pause is not to be caught up).
  void Resync(int64_t Now) { FStepTime = Now; }

  // One tick at time Now: works out the steps due and calls every procedure
  // registered when the tick began.
  void Tick(int64_t Now);

  // Steps since the last accounted step, at most the catch-up limit.
  int32_t StepsFor(int64_t Now);

  // A late tick catches up at most this much time.
  static constexpr int64_t kMaxCatchUpUs = 250000;

private:
  struct TEntry {
    TAnimProc Proc;
    void* Obj;
  };
  int Find(TAnimProc Proc, void* Obj) const;
  void Sweep();

  std::vector<TEntry> FEntries;
  int32_t FLive = 0;
  int32_t FTickDepth = 0;
  bool FNeedSweep = false;
  int32_t FInterval = 16;
  int32_t FStepsDue = 1;
  int64_t FStepTime = 0;
};
