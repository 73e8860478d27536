#pragma once
// Timing in rounds for the tick benchmark.
#include <windows.h>

#include <algorithm>
#include <vector>

constexpr int RoundTicks = 100;

struct TRoundNs {
  double Median, Best;
};

// Times Body(first tick, ticks) in rounds, each after an untimed
// Prepare(first tick); answers the median and the best round in nanoseconds
// per tick and instance.
template <typename P, typename F>
TRoundNs RoundsNs(int Ticks, int Instances, P&& Prepare, F&& Body) {
  LARGE_INTEGER f, a, b;
  QueryPerformanceFrequency(&f);
  std::vector<double> rounds;
  for (int t = 0; t < Ticks; t += RoundTicks) {
    const int n = std::min(RoundTicks, Ticks - t);
    Prepare(t);
    QueryPerformanceCounter(&a);
    Body(t, n);
    QueryPerformanceCounter(&b);
    rounds.push_back(double(b.QuadPart - a.QuadPart) / f.QuadPart * 1e9 / (double(n) * Instances));
  }
  std::sort(rounds.begin(), rounds.end());
  return {rounds[rounds.size() / 2], rounds.front()};
}

// Where a Tick's time goes: stand-ins of its parts, called as the host calls
// a Tick, beside the same bare host calls. Printed after the real figures.
void PrintTickAnatomy(int Instances, int Ticks);
