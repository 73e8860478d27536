/*
 * Calls the pixel primitives directly and prints one rate per workload for two image sizes. Run
 * fills two bitmaps with repeatable noise and hands each workload to BestMpx as a lambda, which
 * repeats it and returns the rate that gets printed. Most workloads write to the same bitmap b, so
 * each finds there what earlier ones left, and reordering them changes their input. The resize
 * cases write to bitmaps of their own, and the last block drives the row functions of qv_ipp with
 * weights built by hand.
 */
#include "platform/dsp/IppInternal.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

// The main workloads of ipp_bench without Google Benchmark, so that the
// product's own i686 build can be timed under wine as well:
//   i686-w64-mingw32-g++-posix -O2 -msse2 -mfpmath=sse -std=c++20 -I. bench/ipp/IppTiming.cpp \
//     build/windows/platform/dsp/libqv_dsp_core.a -static -o build/windows/ipp_timing.exe
//   wine build/windows/ipp_timing.exe
// Prints millions of pixels per second (best of several runs of ~50 ms).

namespace {

using Clock = std::chrono::steady_clock;

// Each round calls f until 50 ms have passed, at least once, and averages the time over its calls.
// The smallest average wins, which discards rounds slowed by other load. One million pixels at
// 0.002 s a call gives 500.
template <typename F>
double BestMpx(int64_t pixels, F&& f) {
  double best = 1e30;
  for (int round = 0; round < 5; ++round) {
    int iters = 0;
    auto t0 = Clock::now();
    double el;
    do {
      f();
      ++iters;
      el = std::chrono::duration<double>(Clock::now() - t0).count();
    } while (el < 0.05);
    best = std::min(best, el / iters);
  }
  return double(pixels) / best / 1e6;
}

// Rows are packed without padding: Step is the row distance in bytes, while offsets into Px count
// pixels. The alpha byte is random too, and the colours are not premultiplied by it.
struct TBitmap {
  int W, H, Step;
  std::vector<uint32_t> Px;
  TBitmap(int w, int h, uint32_t seed) : W(w), H(h), Step(w * 4), Px(size_t(w) * h) {
    std::mt19937 rng(seed);
    for (auto& p : Px) p = rng();
  }
  Ipp8u* Bytes() { return reinterpret_cast<Ipp8u*>(Px.data()); }
  IppiSize Size() const { return {W, H}; }
};

void Run(int w, int h) {
  TBitmap a(w, h, 1), b(w, h, 2);
  const int64_t px = int64_t(w) * h;
  auto line = [&](const char* name, double mpx) { std::printf("%-28s %5dx%-5d %9.1f Mpx/s\n", name, w, h, mpx); };
  line("memset (floor)", BestMpx(px, [&] { std::memset(b.Px.data(), 0x5A, size_t(px) * 4); }));
  line("memcpy (floor)", BestMpx(px, [&] { std::memcpy(b.Px.data(), a.Px.data(), size_t(px) * 4); }));
  line("ippsSet_32s rows", BestMpx(px, [&] {
         for (int y = 0; y < h; ++y) ippsSet_32s(int32_t(0xFF336699), reinterpret_cast<Ipp32s*>(b.Px.data()) + y * w, w);
       }));
  line("ippiCopy_8u_C4R", BestMpx(px, [&] { ippiCopy_8u_C4R(a.Bytes(), a.Step, b.Bytes(), b.Step, a.Size()); }));
  line("AlphaCompC Over 128/255", BestMpx(px, [&] {
         ippiAlphaCompC_8u_C4R(a.Bytes(), a.Step, 128, b.Bytes(), b.Step, 255, b.Bytes(), b.Step, a.Size(), ippAlphaOver);
       }));
  line("AlphaCompC Over 128/200", BestMpx(px, [&] {
         ippiAlphaCompC_8u_C4R(a.Bytes(), a.Step, 128, b.Bytes(), b.Step, 200, b.Bytes(), b.Step, a.Size(), ippAlphaOver);
       }));
  line("AlphaPremul_8u_AC4IR", BestMpx(px, [&] { ippiAlphaPremul_8u_AC4IR(b.Bytes(), b.Step, b.Size()); }));
  const Ipp8u one[4] = {1, 1, 1, 1};
  line("AddC_8u_C4IRSfs", BestMpx(px, [&] { ippiAddC_8u_C4IRSfs(one, b.Bytes(), b.Step, b.Size(), 0); }));
  for (int m : {5, 9}) {
    const int r = m / 2;
    line(m == 5 ? "FilterBox 5x5" : "FilterBox 9x9", BestMpx(px, [&] {
           // The mask reaches r pixels past the region, so the region starts r rows down and r
           // pixels in and loses 2 * r each way. For m = 9 at 1920x1080, r is 4 and 1912x1072
           // pixels are filtered.
           ippiFilterBox_8u_C4IR(b.Bytes() + (r * w + r) * 4, b.Step, {w - 2 * r, h - 2 * r}, {m, m}, {r, r});
         }));
  }
  struct Case { const char* name; double f; int method; };
  for (Case c : {Case{"Resize 0.5 super", 0.5, IPPI_INTER_SUPER}, {"Resize 0.5 lanczos", 0.5, IPPI_INTER_LANCZOS},
                 {"Resize 2 lanczos", 2.0, IPPI_INTER_LANCZOS}, {"Resize 2 linear", 2.0, IPPI_INTER_LINEAR}}) {
    // Adding 0.5 before the cast rounds to the nearest pixel: 558 * 0.5 + 0.5 = 279.5 becomes 279.
    const int dw = int(w * c.f + 0.5), dh = int(h * c.f + 0.5);
    TBitmap d(dw, dh, 3);
    int size = 0;
    // The work buffer must be sized with the same rectangles, channel count and method as the
    // resize call below. It is allocated out here to keep it off the clock.
    ippiResizeGetBufSize({0, 0, w, h}, {0, 0, dw, dh}, 4, c.method, &size);
    std::vector<Ipp8u> buf(static_cast<size_t>(size));
    line(c.name, BestMpx(int64_t(dw) * dh, [&] {  // destination pixels
           ippiResizeSqrPixel_8u_C4R(a.Bytes(), a.Size(), a.Step, {0, 0, w, h}, d.Bytes(), d.Step, {0, 0, dw, dh}, c.f,
                                     c.f, 0, 0, c.method, buf.data());
         }));
  }
  // The two passes of scaling by two alone, as Ipp_ResizePass: items are
  // the output pixels each pass's share stands for.
  {
    qv_ipp::TPhases16 ph;
    // The six weights add up to 16384, or 2^14, and B is A read backwards, so both phases have the
    // same gain.
    const int16_t wa[6] = {-233, 1763, 14268, 745, -214, 55};
    for (int t = 0; t < 6; ++t) ph.A[t] = wa[t], ph.B[t] = wa[5 - t];
    ph.Shift = qv_ipp::IppMirrorRowShift, ph.Round = qv_ipp::IppMirrorRowRound;
    qv_ipp::TMirror16 mirror;
    qv_ipp::MirrorWeights(ph.A, mirror);
    // A group is 16 lanes, that is 4 output pixels of 4 channels. A width of 1920 gives 957 groups
    // and 15312 lanes.
    const int groups = w / 2 - 3, lanes = 16 * groups;
    std::vector<std::vector<int16_t>> rows(7, std::vector<int16_t>(static_cast<size_t>(lanes), 4000));
    std::vector<uint8_t> outA(static_cast<size_t>(lanes)), outB(outA.size()), scratch(16 * size_t(2 * groups + 8));
    // Doubling the height makes each source row stand for two output rows, hence 2 * 4 * groups
    // per row in both passes.
    const int64_t items = 2 * 4 * int64_t(groups) * h;
    line("Resize 2 horizontal pass", BestMpx(items, [&] {
           for (int y = 0; y < h; ++y)
             qv_ipp::ResampleRowPhasesC4(a.Bytes() + size_t(y) * a.Step, ph, groups, rows[size_t(y % 7)].data(),
                                         scratch.data());
         }));
    line("Resize 2 vertical pass", BestMpx(items, [&] {
           for (int y = 0; y < h; ++y) {
             const int16_t* r[6];
             // Seven buffers for six taps keep the six pointers distinct: y = 5 picks rows 5, 6,
             // 0, 1, 2, 3.
             for (int t = 0; t < 6; ++t) r[t] = rows[size_t((y + t) % 7)].data();
             qv_ipp::VerticalMirror16(r, mirror, size_t(lanes), outA.data(), outB.data(), false);
           }
         }));
  }
}

}  // namespace

int main() {
  Run(1920, 1080);
  Run(558, 232);
  return 0;
}
