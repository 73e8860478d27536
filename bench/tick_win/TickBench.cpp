// Ticks 1,000 gliding instances of the real plugin 10,000 times through its
// table, beside the floor: the same number of bare calls through the host's
// table that a moving Tick makes (two ControllerOut calls).
//   wine bench_tick.exe [instances] [ticks] [burst]
// Each figure is timed in rounds of 100 ticks of every instance and given as
// the median and the best round, so that other work on a shared machine does
// not decide it.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench/tick_win/TickTiming.h"
#include "platform/host/HostCore.h"

namespace {

volatile QPInt Sink;
long long Calls;
void QP_STDCALL CountingControllerOut(THostObject*, QPInt Tag, QPInt Index, QPInt Value) {
  Sink = Sink + Value;
  ++Calls;
}

}  // namespace

int main(int argc, char** argv) {
  const int instances = std::max(1, argc > 1 ? std::atoi(argv[1]) : 1000);
  const int ticks = std::max(RoundTicks, argc > 2 ? std::atoi(argv[2]) : 10000);
  // Ticks each instance this many times in a row: separates the cost of
  // reaching an instance from the cost of the tick itself.
  const int burst = argc > 3 ? std::max(1, std::atoi(argv[3])) : 1;
  TVelmoraHost host;
  if (!host.LoadPlugin(ExecutableFolder() + L"QuorviPlug.dll")) {
    std::fprintf(stderr, "%s\n", host.Library().Error().c_str());
    return 1;
  }
  host.SetRecording(false);
  // A lean host table for the measurement: ControllerOut only sums and counts.
  const THostOps* original = host.Object()->Ops;
  static THostOps ops = *original;
  ops.ControllerOut = &CountingControllerOut;
  std::vector<TPlugObject*> plugs;
  for (int i = 0; i < instances; ++i) {
    TPlugObject* p = host.CreateInstance();
    TVelmoraHost::SetTickResolution(p, 960);
    TVelmoraHost::SetTempo(p, 120.0f);
    TVelmoraHost::ParamOp(p, 0, 256, ParamSet);
    TVelmoraHost::ParamOp(p, 1, 256, ParamSet);
    host.NoteOn(p, 48, 0.1f);
    TVelmoraHost::Tick(p);
    plugs.push_back(p);
  }

  // The longest glide (1 s to within 1 %) ends in float after about 2.4 s,
  // 4,700 ticks: every 1,000 ticks, untimed, each instance turns to the other
  // end of the range, so that both outputs move on every timed tick.
  const int leg = 1000;
  int key = 48;
  auto turn = [&] {
    host.Object()->Ops = original;
    for (TPlugObject* p : plugs) host.NoteOff(p, key);
    host.Pump();
    key = key == 48 ? 71 : 48;
    for (TPlugObject* p : plugs) host.NoteOn(p, key, key == 48 ? 0.1f : 1.0f);
    host.Object()->Ops = &ops;
  };
  auto untimed = [](int) {};
  const TRoundNs tick = RoundsNs(ticks, instances, [&](int t0) { if (t0 % leg == 0) turn(); }, [&](int, int n) {
    for (int t = 0; t < n; t += burst)
      for (TPlugObject* p : plugs)
        for (int k = 0; k < burst; ++k) p->Ops->Tick(p);
  });
  const double callsPerTick = double(Calls) / (double(instances) * ticks);

  THostObject* h = host.Object();
  const TRoundNs floor = RoundsNs(ticks, instances, untimed, [&](int t0, int n) {
    for (int t = t0; t < t0 + n; ++t)
      for (int i = 0; i < instances; ++i) {
        h->Ops->ControllerOut(h, i, 0, t);
        h->Ops->ControllerOut(h, i, 1, t);
      }
  });
  // What any per-instance work pays with this many instances: reading the two
  // cache lines of each instance's prefix that a Tick needs at the least.
  const TRoundNs touch = RoundsNs(ticks, instances, untimed, [&](int t0, int n) {
    for (int t = t0; t < t0 + n; ++t)
      for (TPlugObject* p : plugs) {
        h->Ops->ControllerOut(p->Host, p->HostTag, 0, t);
        h->Ops->ControllerOut(p->Host, p->HostTag, 1, t);
      }
  });
  host.Object()->Ops = original;

  std::printf("%d instances x %d ticks, rounds of %d ticks   median     best\n", instances, ticks, RoundTicks);
  std::printf("  Tick (two outputs moving)            %7.2f  %7.2f ns  (%.3f host calls a tick)\n", tick.Median,
              tick.Best, callsPerTick);
  std::printf("  floor: two bare host calls           %7.2f  %7.2f ns\n", floor.Median, floor.Best);
  std::printf("  floor reading each instance          %7.2f  %7.2f ns\n", touch.Median, touch.Best);
  std::printf("  ratio to the floor                   %7.2f  %7.2f    (goal: at most 2)\n", tick.Median / floor.Median,
              tick.Best / floor.Best);
  for (TPlugObject* p : plugs) host.DestroyInstance(p);
  PrintTickAnatomy(instances, ticks);
  return 0;
}
