// Where a Tick's time goes. Stand-ins of its parts are built up one at a time
// and called through a table as the host calls a Tick; each reports through a
// host table to the same counting sink as the real figures.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "bench/tick_win/TickTiming.h"
#include "plugin/QP_Def.h"
#include "util/Rounding.h"
#include "util/X87Precision.h"

namespace {

volatile QPInt Sink;
void QP_STDCALL SumControllerOut(THostObject*, QPInt, QPInt, QPInt Value) { Sink = Sink + Value; }

struct TStandIn {
  float Current[2], Target[2];
  float Attack, Release;
  THostObject* Host;
  QPInt Tag;
};

using TStandInTick = void(QP_STDCALL*)(TStandIn*);

void Report(TStandIn* P, QPInt Index, QPInt Value) {
  THostObject* h = P->Host;
  h->Ops->ControllerOut(h, P->Tag, Index, Value);
}

// Maps 0..1 to 0..65536, so 0.5 gives 32768. The negated test also sends NaN to 0, and the
// rounding call only sees values strictly between the limits.
int32_t RoundedValue(float V) {
  const double x = double(V) * 65536.0;
  if (!(x > 0.0)) return 0;
  if (x >= 65536.0) return 65536;
  return RoundHalfEvenInRange(x);
}

int32_t Bits(float V) {
  int32_t b;
  std::memcpy(&b, &V, 4);
  return b;
}

// The calls alone: what any Tick that reports two outputs costs at the least.
void QP_STDCALL CallsOnly(TStandIn* P) {
  Report(P, 0, P->Tag);
  Report(P, 1, P->Tag);
}

template <bool Extended, bool Rounded>
void QP_STDCALL Stepping(TStandIn* P) {
  bool moved[2];
  auto step = [&] {
    for (int i = 0; i < 2; ++i) {
      const float c = P->Current[i], t = P->Target[i];
      moved[i] = c != t;
      if (!moved[i]) continue;
      // k is the share of the distance that remains: from 0 towards 1 with 0.9976, the first step
      // gives 1 + (0 - 1) * 0.9976 = 0.0024.
      const float k = c < t ? P->Attack : P->Release;
      float next;
      if constexpr (Extended) {
        const long double lt = t;
        next = float(lt + ((long double)c - lt) * k);
      } else {
        next = float(double(t) + (double(c) - double(t)) * k);
      }
      // Once a step is too small to change the float, it snaps to the target, so the next Tick
      // finds them equal and reports nothing.
      P->Current[i] = next == c ? t : next;
    }
  };
  if constexpr (Extended) {
    const TExtendedPrecision guard;
    step();
  } else {
    step();
  }
  for (int i = 0; i < 2; ++i)
    if (moved[i]) Report(P, i, Rounded ? RoundedValue(P->Current[i]) : Bits(P->Current[i]));
}

}  // namespace

void PrintTickAnatomy(int Instances, int Ticks) {
  static THostOps ops{};
  ops.ControllerOut = &SumControllerOut;
  THostObject host{};
  host.Ops = &ops;
  std::vector<TStandIn> standIns(Instances);
  const float k = 0.99760f;  // the plugin's factor at 1 s and 1,920 ticks a second
  auto restart = [&](int t0) {
    // After 1,000 steps 0.9976^1000, about 9% of the distance, is left, so both values are still
    // moving and reported when the direction turns.
    if (t0 % 1000 != 0) return;
    const bool up = (t0 / 1000) % 2 == 0;
    for (TStandIn& s : standIns)
      s = {{up ? 0.0f : 1.0f, up ? 0.1f : 1.0f}, {up ? 1.0f : 0.0f, up ? 1.0f : 0.1f}, k, k, &host, 1};
  };
  struct TPart {
    const char* Name;
    TStandInTick Tick;
  };
  static const TPart parts[] = {
      {"the three calls only", &CallsOnly},
      {"+ two steps in double", &Stepping<false, false>},
      {"+ two steps extended instead", &Stepping<true, false>},
      {"+ both values rounded exactly", &Stepping<true, true>},
  };
  const TRoundNs floor = RoundsNs(Ticks, Instances, [](int) {}, [&](int t0, int n) {
    for (int t = t0; t < t0 + n; ++t)
      for (int i = 0; i < Instances; ++i) {
        ops.ControllerOut(&host, i, 0, t);
        ops.ControllerOut(&host, i, 1, t);
      }
  });
  std::printf("Stand-ins of a Tick's parts, called as the host calls a Tick\n");
  std::printf("  floor: two bare host calls           %7.2f  %7.2f ns\n", floor.Median, floor.Best);
  for (const TPart& part : parts) {
    // Reading the pointer through a volatile hides the target, so the calls stay indirect; the
    // copy f keeps that read out of the loop.
    volatile TStandInTick tick = part.Tick;
    const TRoundNs r = RoundsNs(Ticks, Instances, restart, [&](int, int n) {
      const TStandInTick f = tick;
      for (int t = 0; t < n; ++t)
        for (TStandIn& s : standIns) f(&s);
    });
    std::printf("  %-36s %7.2f  %7.2f ns  ratio %.2f\n", part.Name, r.Median, r.Best, r.Best / floor.Best);
  }
}
