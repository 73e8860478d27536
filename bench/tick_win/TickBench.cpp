// Ticks 1,000 gliding instances of the real plugin 10,000 times through its
// table, beside the floor: the same number of bare calls through the host's
// table that a moving Tick makes (two ControllerOut calls).
//   wine bench_tick.exe [instances] [ticks] [burst]
#include <windows.h>

#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "platform/host/HostCore.h"

namespace {

volatile QPInt Sink;
void QP_STDCALL CountingControllerOut(THostObject*, QPInt Tag, QPInt Index, QPInt Value) { Sink = Sink + Value; }

double Seconds(LARGE_INTEGER A, LARGE_INTEGER B, LARGE_INTEGER F) { return double(B.QuadPart - A.QuadPart) / F.QuadPart; }

}  // namespace

int main(int argc, char** argv) {
  const int instances = argc > 1 ? std::atoi(argv[1]) : 1000;
  const int ticks = argc > 2 ? std::atoi(argv[2]) : 10000;
  // Ticks each instance this many times in a row: separates the cost of
  // reaching an instance from the cost of the tick itself.
  const int burst = argc > 3 ? std::max(1, std::atoi(argv[3])) : 1;
  TVelmoraHost host;
  if (!host.LoadPlugin(ExecutableFolder() + L"QuorviPlug.dll")) {
    std::fprintf(stderr, "%s\n", host.Library().Error().c_str());
    return 1;
  }
  host.SetRecording(false);
  // A lean host table for the measurement: ControllerOut does only a sum.
  static THostOps ops = *host.Object()->Ops;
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
    host.NoteOn(p, 71, 2.0f);  // 1 s glides at 1,920 ticks per second: moving all the run
    plugs.push_back(p);
  }
  const THostOps* original = host.Object()->Ops;
  host.Object()->Ops = &ops;

  LARGE_INTEGER f, a, b, c;
  QueryPerformanceFrequency(&f);
  QueryPerformanceCounter(&a);
  for (int t = 0; t < ticks; t += burst)
    for (TPlugObject* p : plugs)
      for (int b = 0; b < burst; ++b) p->Ops->Tick(p);
  QueryPerformanceCounter(&b);
  THostObject* h = host.Object();
  for (int t = 0; t < ticks; ++t)
    for (int i = 0; i < instances; ++i) {
      h->Ops->ControllerOut(h, i, 0, t);
      h->Ops->ControllerOut(h, i, 1, t);
    }
  QueryPerformanceCounter(&c);
  // What any per-instance work pays with this many instances: reading the two
  // cache lines of each instance's prefix that a Tick needs at the least.
  LARGE_INTEGER d;
  for (int t = 0; t < ticks; ++t)
    for (TPlugObject* p : plugs) {
      h->Ops->ControllerOut(p->Host, p->HostTag, 0, t);
      h->Ops->ControllerOut(p->Host, p->HostTag, 1, t);
    }
  QueryPerformanceCounter(&d);
  host.Object()->Ops = original;

  const double calls = double(instances) * ticks;
  const double tickNs = Seconds(a, b, f) / calls * 1e9;
  const double floorNs = Seconds(b, c, f) / calls * 1e9;
  std::printf("%d instances x %d ticks\n", instances, ticks);
  std::printf("  Tick (two outputs moving)   %7.2f ns\n", tickNs);
  std::printf("  floor: two bare host calls  %7.2f ns\n", floorNs);
  const double touchNs = Seconds(c, d, f) / calls * 1e9;
  std::printf("  ratio                       %7.2f (goal: at most 2)\n", tickNs / floorNs);
  std::printf("  floor reading each instance %7.2f ns, ratio %.2f\n", touchNs, tickNs / touchNs);
  for (TPlugObject* p : plugs) host.DestroyInstance(p);
  return 0;
}
