#include "platform/fontcache/AnimClock.h"

#include <algorithm>

int TAnimClock::Find(TAnimProc Proc, void* Obj) const {
  for (size_t I = 0; I < FEntries.size(); ++I)
    if (FEntries[I].Proc == Proc && FEntries[I].Obj == Obj) return int(I);
  return -1;
}

int32_t TAnimClock::Add(TAnimProc Proc, void* Obj) {
  if (!Proc) return ANIM_ADD_FAILED;
  if (Find(Proc, Obj) >= 0) return ANIM_ADD_ALREADY;
  FEntries.push_back({Proc, Obj});
  ++FLive;
  return ANIM_ADD_ADDED;
}

bool TAnimClock::Remove(TAnimProc Proc, void* Obj) {
  if (!Proc) return false;
  const int I = Find(Proc, Obj);
  if (I < 0) return false;
  // A tick may be walking the list: mark now, sweep when it is done.
  FEntries[I].Proc = nullptr;
  FEntries[I].Obj = nullptr;
  --FLive;
  FNeedSweep = true;
  if (FTickDepth == 0) Sweep();
  return true;
}

void TAnimClock::RemoveAll(void* Obj) {
  for (TEntry& E : FEntries)
    if (E.Proc && E.Obj == Obj) {
      E.Proc = nullptr;
      E.Obj = nullptr;
      --FLive;
      FNeedSweep = true;
    }
  if (FTickDepth == 0) Sweep();
}

void TAnimClock::Clear() {
  for (TEntry& E : FEntries) E = {nullptr, nullptr};
  FLive = 0;
  FNeedSweep = true;
  if (FTickDepth == 0) Sweep();
}

void TAnimClock::Sweep() {
  if (!FNeedSweep) return;
  FEntries.erase(std::remove_if(FEntries.begin(), FEntries.end(), [](const TEntry& E) { return !E.Proc; }),
                 FEntries.end());
  FNeedSweep = false;
}

int32_t TAnimClock::StepsFor(int64_t Now) {
  const int64_t Step = int64_t(FInterval) * 1000;
  const int64_t Elapsed = Now - FStepTime;
  if (Elapsed <= 0) return 0;
  // Half a step of slack so that a tick arriving a little early still counts.
  int64_t N = (Elapsed + Step / 2) / Step;
  const int64_t MaxSteps = std::max<int64_t>(1, kMaxCatchUpUs / Step);
  if (N > MaxSteps) {
    N = MaxSteps;
    FStepTime = Now;
  } else {
    FStepTime += N * Step;
  }
  return int32_t(N);
}

void TAnimClock::Tick(int64_t Now) {
  const int32_t Outer = FStepsDue;
  FStepsDue = StepsFor(Now);
  ++FTickDepth;
  // Only the entries present when the tick began; the list may grow meanwhile,
  // so index rather than iterate.
  const size_t N = FEntries.size();
  for (size_t I = 0; I < N && I < FEntries.size(); ++I) {
    const TEntry E = FEntries[I];
    if (E.Proc) E.Proc(E.Obj);
  }
  --FTickDepth;
  FStepsDue = Outer;
  if (FTickDepth == 0) Sweep();
}
