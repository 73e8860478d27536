#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "graphics/DIBmp.h"
#include "graphics/RendererBinding.h"
#include "graphics/VectorShapes.h"

// The workloads of bench/shapes without Google Benchmark, as the plugin runs
// them on Windows: a 200 x 40 frame with a vertical gradient on a 558 x 232
// bitmap (both doubled at scale 2). Run beside dir_izer2.dll:
//   wine build/windows/bin/bench_shapes_win.exe
// Prints microseconds per frame, best of five runs of about 50 ms.

namespace {

using Clock = std::chrono::steady_clock;

template <typename F>
double BestMicroseconds(F&& Work) {
  double best = 1e30;
  for (int round = 0; round < 5; ++round) {
    int iters = 0;
    const auto t0 = Clock::now();
    double elapsed;
    do {
      Work();
      ++iters;
      elapsed = std::chrono::duration<double>(Clock::now() - t0).count();
    } while (elapsed < 0.05);
    best = std::min(best, elapsed / iters);
  }
  return best * 1e6;
}

void Frame(int Scale, TBtnCornerStyle Corner, bool Outline) {
  TDispMetrics metrics;
  metrics.SetPPI(96 * Scale, 96 * Scale);
  TDIB bmp(558 * Scale, 232 * Scale, 32, true);
  std::memset(bmp.Bits(), 0x20, size_t(bmp.WidthBytes()) * bmp.Height());
  TBtnFrame f;
  const float cx = bmp.Width() / 2.0f + 0.3f, cy = bmp.Height() / 2.0f + 0.5f;
  f.X1 = cx - 100.0f * Scale, f.X2 = cx + 100.0f * Scale;
  f.Y1 = cy - 20.0f * Scale, f.Y2 = cy + 20.0f * Scale;
  for (auto& c : f.Corners) c = Corner;
  f.Metrics = &metrics;
  if (!DIBRenderer(bmp)) {
    std::printf("no renderer: dir_izer2.dll not found\n");
    return;
  }
  const double us = BestMicroseconds([&] {
    TRenderer r = DIBRenderer(bmp);
    FillShadeTable(bmp, 0xFF808080u, 0, 17.3f, -17.3f, 0.1f, 1);
    r.LinearGradient(f.X1, f.Y1, f.X1, f.Y2, 1);
    if (Outline) {
      FillShadeTable(bmp, 0xFF808080u, 0, 35.4f, -11.6f, -0.2f, 0);
      r.LinearGradient(f.X1, f.Y1, f.X1, f.Y2, 0);
      r.SetOutlineParams(1.0, 1.70710678118);
    }
    AddFramePath(f, bmp);
    r.DrawPath(Outline ? 5 : 0);
  });
  std::printf("corner %2d scale %d %-22s %8.1f us\n", int(Corner), Scale, Outline ? "gradient fill+outline" : "gradient fill", us);
  FreeDIBRenderer(bmp);
}

}  // namespace

int main() {
  for (int scale : {1, 2}) {
    Frame(scale, BC_Rounded_Medium, false);
    Frame(scale, BC_Rounded_Full, false);
    Frame(scale, BC_Pad_Soft, false);
    Frame(scale, BC_Rounded_Medium, true);
  }
  return 0;
}
