#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <vector>
#include <algorithm>

#include "graphics/DIBmp.h"
#include "platform/dsp/IppPrimitives.h"  // the method codes Resample takes

// The same workloads as bench/pixels, without peers (none are built for
// i686), timed with a steady clock: best of five runs of enough repetitions
// to last about 50 ms. Prints megapixels per second.
//
//   source scripts/wine-env.sh build/windows && qv_wine_prefix && wine build/windows/bin/bench_pixels.exe [name part]

namespace {

void Noise(TDIB& B, uint32_t Seed, bool Premultiplied) {
  std::mt19937 rng(Seed);
  uint32_t* p = reinterpret_cast<uint32_t*>(B.Bits());
  for (int64_t i = 0, n = int64_t(B.Width()) * B.Height(); i < n; ++i) {
    uint32_t a = rng() & 0xFF, v = rng();
    uint32_t r = (v >> 16) & 0xFF, g = (v >> 8) & 0xFF, b = v & 0xFF;
    if (Premultiplied) r = r * a / 255, g = g * a / 255, b = b * a / 255;
    p[i] = a << 24 | r << 16 | g << 8 | b;
  }
}

int64_t RoundHalfEvenFactor(int Side, double F) { return int64_t(std::nearbyint(Side * F)); }

double Seconds(const std::function<void()>& F, int Reps) {
  auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < Reps; ++i) F();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// A first argument runs only the workloads whose names contain it.
const char* Only = nullptr;

// Megapixels per second of F, which handles Pixels pixels per call.
void Report(const char* Name, int W, int H, double Pixels, const std::function<void()>& F) {
  if (Only && !std::strstr(Name, Only)) return;
  int reps = 1;
  while (Seconds(F, reps) < 0.05 && reps < (1 << 20)) reps *= 2;
  double best = 1e30;
  for (int k = 0; k < 5; ++k) best = std::min(best, Seconds(F, reps) / reps);
  std::printf("%-28s %5d x %-5d %10.1f Mpx/s\n", Name, W, H, Pixels / best / 1e6);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) Only = argv[1];
  const int sizes[2][2] = {{1920, 1080}, {558, 232}};
  for (const auto& sz : sizes) {
    const int w = sz[0], h = sz[1];
    const double n = double(w) * h;
    TDIB a(w, h, 32, true), b(w, h, 32, true), raw(w, h, 32, true);
    Noise(a, 1, true);
    Noise(b, 2, true);
    Noise(raw, 3, false);
    std::vector<uint8_t> m1(size_t(w) * h * 4), m2(size_t(w) * h * 4);
    Report("memset", w, h, n, [&] { std::memset(m1.data(), 0x5A, m1.size()); });
    Report("memcpy", w, h, n, [&] { std::memcpy(m2.data(), m1.data(), m1.size()); });
    Report("FillRect 256", w, h, n, [&] { b.FillRect(b.BoundsRect(), 0xFF336699u, 256); });
    Report("FillRect 128", w, h, n, [&] { b.FillRect(b.BoundsRect(), 0xFF336699u, 128); });
    Noise(b, 2, true);
    Report("BlendTo 256", w, h, n, [&] { a.BlendTo(b, 0, 0, a.BoundsRect(), 256); });
    Report("BlendTo 128", w, h, n, [&] { a.BlendTo(b, 0, 0, a.BoundsRect(), 128); });
    Report("Premultiply", w, h, n, [&] {
      raw.DrawTo(b, 0, 0, raw.BoundsRect());
      b.Premultiply(b.BoundsRect());
    });
    Report("DrawTo (copy, for the above)", w, h, n, [&] { raw.DrawTo(b, 0, 0, raw.BoundsRect()); });
    Report("BoxBlur 5x5", w, h, n, [&] { b.BoxBlur(b.BoundsRect(), TPoint{5, 5}, TPoint{2, 2}); });
    Report("BoxBlur 9x9", w, h, n, [&] { b.BoxBlur(b.BoundsRect(), TPoint{9, 9}, TPoint{4, 4}); });
    Report("GradientFill", w, h, n, [&] { b.GradientFill(b.BoundsRect(), 0xFF102030u, 0xFFF0E0D0u, 256); });
    for (double f : {0.5, 2.0}) {
      TDIB c;
      double outPx = double(RoundHalfEvenFactor(w, f)) * RoundHalfEvenFactor(h, f);
      Report(f < 1 ? "Rescale 0.5 (super)" : "Rescale 2 (Lanczos)", w, h, outPx, [&] {
        c.AssignDIB(&a);  // shared: Rescale reads the old image and makes a new one
        c.Rescale(0, f, f);
      });
    }
    {
      // The same resampling into a bitmap kept from call to call: Rescale
      // less its new image (allocated and first touched on every call).
      TDIB k(2 * w, 2 * h, 32, true);
      Report("Resample 2 into kept bitmap", w, h, 4.0 * n, [&] {
        k.Resample(a, a.BoundsRect(), IPPI_INTER_LANCZOS, 2, 2, 0, 0, k.BoundsRect());
      });
    }
  }
  {
    // Two bitmaps beyond the last-level cache: copies and blends from DRAM.
    const int w = 3840, h = 2160;
    const double n = double(w) * h;
    TDIB a(w, h, 32, true), b(w, h, 32, true);
    Noise(a, 1, true);
    Noise(b, 2, true);
    std::vector<uint8_t> m1(size_t(w) * h * 4), m2(size_t(w) * h * 4);
    Report("memcpy", w, h, n, [&] { std::memcpy(m2.data(), m1.data(), m1.size()); });
    Report("BlendTo 256", w, h, n, [&] { a.BlendTo(b, 0, 0, a.BoundsRect(), 256); });
    Report("BlendTo 128", w, h, n, [&] { a.BlendTo(b, 0, 0, a.BoundsRect(), 128); });
  }
  for (float r : {8.0f, 40.0f, 300.0f}) {
    const int side = int(2 * r + 4);
    TDIB d(side, side, 32, true);
    Noise(d, 4, true);
    const double box = double(2 * r + 1) * (2 * r + 1);
    Report(r < 10 ? "FillDisk r8" : r < 100 ? "FillDisk r40" : "FillDisk r300", side, side, box,
           [&] { d.FillDisk(0xFF336699u, side / 2.0f + 0.3f, side / 2.0f + 0.2f, 0, r, 0.8f); });
  }
  return 0;
}
