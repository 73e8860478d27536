// TQuickFont's overhead over the engine: the same 43-character label measured
// and drawn (glyphs already cached) through the font object and directly.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "graphics/QuickFont.h"

namespace {

// The benchmarks share one font and one bitmap, which S() builds on first use and keeps until
// exit. Both halves of a pair start from the same text and flag value, so the gap between the
// object's call and the direct engine job is the wrapper's cost.
const String kLabel = u"The quick brown fox jumps over the lazy dog";  // 43 characters

struct Setup {
  Setup() {
    // The folders first: the first font made starts the font system.
    FontSystemSources().Folders = [] { return std::vector<String>{Utf8ToUtf16(QV_BENCH_FONTS_DIR)}; };
    FontPtr = std::make_unique<TQuickFont>();
    FontPtr->SetName(u"P_Normal");
    Bitmap = std::make_unique<TDIB>(400, 24, 32, true);
  }
  std::unique_ptr<TQuickFont> FontPtr;
  std::unique_ptr<TDIB> Bitmap;
};

Setup& S() {
  static Setup Instance;
  return Instance;
}

void MeasureThroughFont(benchmark::State& State) {
  int32_t W = 0, H = 0;
  for (auto _ : State) {
    (*S().FontPtr).Measure(kLabel, W, 0x8018, H);
    benchmark::DoNotOptimize(W);
  }
}

void MeasureDirect(benchmark::State& State) {
  TQFFont* F = (*S().FontPtr).Handle();
  for (auto _ : State) {
    TQFTextJob J;
    J.Text = kLabel.c_str();
    J.Right = J.Bottom = 11;
    // The alignment bits are cleared and the job only measures, so no pixels, clip size or stride
    // are set.
    J.Flags = (0x8018 & ~QTF_AlignMask) | QTF_Measure1 | QTF_NoDraw;
    F->Ops->TextJob(F, &J);
    benchmark::DoNotOptimize(J.CoveredRight);
  }
}

void DrawThroughTextOutF(benchmark::State& State) {
  for (auto _ : State) {
    TRectF R{0, 0, 400, 24};
    TextOutF(*S().Bitmap, (*S().FontPtr), kLabel, R, 0x8018, 0xFF000000, 256);
  }
  // 43 is the label's length, so the item rate reads as characters per second; it must follow
  // kLabel.
  State.SetItemsProcessed(State.iterations() * 43);
}

void DrawDirect(benchmark::State& State) {
  TQFFont* F = (*S().FontPtr).Handle();
  TDIB& B = *S().Bitmap;
  for (auto _ : State) {
    TQFTextJob J;
    J.Text = kLabel.c_str();
    J.Pixels = reinterpret_cast<uint32_t*>(B.TopLeft());
    // The stride equals the bitmap's width in 32-bit pixels, not its 1600 bytes; these sizes must
    // match the bitmap made in Setup.
    J.ClipWidth = 400, J.ClipHeight = 24, J.Stride = 400;
    J.Right = 400, J.Bottom = 24;
    J.Flags = 0x8018;
    F->Ops->TextJob(F, &J);
  }
  State.SetItemsProcessed(State.iterations() * 43);
}

BENCHMARK(MeasureThroughFont);
BENCHMARK(MeasureDirect);
BENCHMARK(DrawThroughTextOutF);
BENCHMARK(DrawDirect);

}  // namespace

BENCHMARK_MAIN();
