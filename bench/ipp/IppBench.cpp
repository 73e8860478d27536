#include "platform/dsp/IppInternal.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#ifdef QV_HAVE_PIXMAN
#include <pixman.h>
#endif
#ifdef QV_HAVE_CAIRO
#include <cairo.h>
#endif
#ifdef QV_HAVE_AGG
#include <agg_renderer_base.h>
#include <agg_blur.h>
#include <agg_pixfmt_rgba.h>
#include <agg_rendering_buffer.h>
#endif

// Throughput of the primitives on 32-bit images at the two sizes that
// matter (a full-HD screen, an editor-sized bitmap), each beside its closest
// peer and the memory floors. Items are pixels; bytes are the bytes written.
//
//   cmake --preset bench && cmake --build build/bench && build/bench/bin/ipp_bench

namespace {

struct TBitmap {
  int W, H, Step;
  std::vector<uint32_t> Px;
  TBitmap(int w, int h, uint32_t seed, bool premultiplied = true) : W(w), H(h), Step(w * 4), Px(size_t(w) * h) {
    std::mt19937 rng(seed);
    for (auto& p : Px) {
      uint32_t a = rng() & 0xFF, v = rng();
      uint32_t r = (v >> 16) & 0xFF, g = (v >> 8) & 0xFF, b = v & 0xFF;
      if (premultiplied) r = r * a / 255, g = g * a / 255, b = b * a / 255;
      p = a << 24 | r << 16 | g << 8 | b;
    }
  }
  Ipp8u* Bytes() { return reinterpret_cast<Ipp8u*>(Px.data()); }
  IppiSize Size() const { return {W, H}; }
};

void Count(benchmark::State& st, int w, int h) {
  st.SetItemsProcessed(int64_t(st.iterations()) * w * h);
  st.SetBytesProcessed(int64_t(st.iterations()) * w * h * 4);
}

#define QV_SIZES(b) b->Args({1920, 1080})->Args({558, 232})

// --- Floors ---
void Floor_memset(benchmark::State& st) {
  TBitmap d(int(st.range(0)), int(st.range(1)), 1);
  for (auto _ : st) {
    std::memset(d.Px.data(), 0x5A, d.Px.size() * 4);
    benchmark::ClobberMemory();
  }
  Count(st, d.W, d.H);
}
void Floor_memcpy(benchmark::State& st) {
  TBitmap s(int(st.range(0)), int(st.range(1)), 1), d(s.W, s.H, 2);
  for (auto _ : st) {
    std::memcpy(d.Px.data(), s.Px.data(), d.Px.size() * 4);
    benchmark::ClobberMemory();
  }
  Count(st, d.W, d.H);
}
QV_SIZES(BENCHMARK(Floor_memset));
QV_SIZES(BENCHMARK(Floor_memcpy));

// --- Fills and copies ---
void Ipp_Set32sRows(benchmark::State& st) {
  TBitmap d(int(st.range(0)), int(st.range(1)), 1);
  for (auto _ : st) {
    for (int y = 0; y < d.H; ++y) ippsSet_32s(int32_t(0xFF336699), reinterpret_cast<Ipp32s*>(d.Px.data()) + y * d.W, d.W);
    benchmark::ClobberMemory();
  }
  Count(st, d.W, d.H);
}
void Ipp_Copy_C4R(benchmark::State& st) {
  TBitmap s(int(st.range(0)), int(st.range(1)), 1), d(s.W, s.H, 2);
  for (auto _ : st) {
    ippiCopy_8u_C4R(s.Bytes(), s.Step, d.Bytes(), d.Step, s.Size());
    benchmark::ClobberMemory();
  }
  Count(st, d.W, d.H);
}
void Ipp_OrC_AlphaOpaqueRows(benchmark::State& st) {
  TBitmap d(int(st.range(0)), int(st.range(1)), 1);
  for (auto _ : st) {
    for (int y = 0; y < d.H; ++y) ippsOrC_32u_I(0xFF000000u, d.Px.data() + y * d.W, d.W);
    benchmark::ClobberMemory();
  }
  Count(st, d.W, d.H);
}
QV_SIZES(BENCHMARK(Ipp_Set32sRows));
QV_SIZES(BENCHMARK(Ipp_Copy_C4R));
QV_SIZES(BENCHMARK(Ipp_OrC_AlphaOpaqueRows));

// --- Constant-alpha composition (a cross-fade: A at alpha a over opaque B) ---
// range(3): the second image's alpha; 255 is the common case (16-bit path),
// anything else the general one.
void Ipp_AlphaCompC_Over(benchmark::State& st) {
  TBitmap a(int(st.range(0)), int(st.range(1)), 1), b(a.W, a.H, 2);
  const Ipp8u alpha = Ipp8u(st.range(2)), alpha2 = Ipp8u(st.range(3));
  for (auto _ : st) {
    ippiAlphaCompC_8u_C4R(a.Bytes(), a.Step, alpha, b.Bytes(), b.Step, alpha2, b.Bytes(), b.Step, a.Size(),
                          ippAlphaOver);
    benchmark::ClobberMemory();
  }
  Count(st, a.W, a.H);
}
BENCHMARK(Ipp_AlphaCompC_Over)
    ->Args({1920, 1080, 128, 255})
    ->Args({558, 232, 128, 255})
    ->Args({558, 232, 255, 255})
    ->Args({558, 232, 128, 200});

// --- Premultiply ---
void Ipp_AlphaPremul(benchmark::State& st) {
  TBitmap src(int(st.range(0)), int(st.range(1)), 1, false), d = src;
  // Premultiplying again costs the same: the alphas do not change.
  for (auto _ : st) {
    ippiAlphaPremul_8u_AC4IR(d.Bytes(), d.Step, d.Size());
    benchmark::ClobberMemory();
  }
  Count(st, d.W, d.H);
}
QV_SIZES(BENCHMARK(Ipp_AlphaPremul));

// --- Saturating add of a constant ---
void Ipp_AddC_C4(benchmark::State& st) {
  TBitmap d(int(st.range(0)), int(st.range(1)), 1);
  const Ipp8u v[4] = {1, 1, 1, 1};
  for (auto _ : st) {
    ippiAddC_8u_C4IRSfs(v, d.Bytes(), d.Step, d.Size(), 0);
    benchmark::ClobberMemory();
  }
  Count(st, d.W, d.H);
}
QV_SIZES(BENCHMARK(Ipp_AddC_C4));

// --- Box blur in place, mask n x n centred, over the interior ---
void Ipp_FilterBox(benchmark::State& st) {
  TBitmap d(int(st.range(0)), int(st.range(1)), 1);
  const int m = int(st.range(2)), r = m / 2;
  for (auto _ : st) {
    ippiFilterBox_8u_C4IR(d.Bytes() + (r * d.W + r) * 4, d.Step, {d.W - 2 * r, d.H - 2 * r}, {m, m}, {r, r});
    benchmark::ClobberMemory();
  }
  Count(st, d.W, d.H);
}
BENCHMARK(Ipp_FilterBox)->Args({1920, 1080, 5})->Args({558, 232, 5})->Args({1920, 1080, 9})->Args({558, 232, 9});

// --- Resize by a factor (range(2) / 100), whole image ---
// The work buffer is kept from call to call, so the tables built by the
// first call are found again; with range(4) set, its first bytes are
// cleared before each call, which makes every call build them (what a
// caller that passes a new buffer each time gets).
void Ipp_Resize(benchmark::State& st) {
  TBitmap s(int(st.range(0)), int(st.range(1)), 1);
  const double f = double(st.range(2)) / 100;
  const int method = int(st.range(3));
  const bool rebuild = st.range(4) != 0;
  const int dw = int(s.W * f + 0.5), dh = int(s.H * f + 0.5);
  TBitmap d(dw, dh, 2);
  int size = 0;
  ippiResizeGetBufSize({0, 0, s.W, s.H}, {0, 0, dw, dh}, 4, method, &size);
  std::vector<Ipp8u> buf(static_cast<size_t>(size));
  for (auto _ : st) {
    if (rebuild) std::memset(buf.data(), 0, std::min<size_t>(buf.size(), 256));
    ippiResizeSqrPixel_8u_C4R(s.Bytes(), s.Size(), s.Step, {0, 0, s.W, s.H}, d.Bytes(), d.Step, {0, 0, dw, dh}, f, f,
                              0, 0, method, buf.data());
    benchmark::ClobberMemory();
  }
  Count(st, dw, dh);  // destination pixels
}
BENCHMARK(Ipp_Resize)
    ->ArgNames({"w", "h", "pct", "method", "rebuild"})
    ->Args({1920, 1080, 50, IPPI_INTER_SUPER, 0})
    ->Args({1920, 1080, 50, IPPI_INTER_LANCZOS, 0})
    ->Args({1920, 1080, 200, IPPI_INTER_LANCZOS, 0})
    ->Args({1920, 1080, 200, IPPI_INTER_LANCZOS, 1})
    ->Args({1920, 1080, 200, IPPI_INTER_LINEAR, 0})
    ->Args({1920, 1080, 200, IPPI_INTER_NN, 0})
    ->Args({558, 232, 50, IPPI_INTER_SUPER, 0})
    ->Args({558, 232, 50, IPPI_INTER_LANCZOS, 0})
    ->Args({558, 232, 200, IPPI_INTER_LANCZOS, 0})
    ->Args({558, 232, 200, IPPI_INTER_LANCZOS, 1})
    ->Args({558, 232, 200, IPPI_INTER_LINEAR, 0});

// The two passes of scaling by two (Lanczos) alone, rows in cache: the
// horizontal two-phase kernel over one source row, and the vertical
// kernel over six rows into two output rows (1: exact row pairs, 2:
// mirrored sums; a source width of 128 keeps the rows in L1). Items are output
// pixels of the final image each pass's share stands for (a source row
// feeds two output rows), so that the two rates add up like the resize:
// 1 / total = 1 / horizontal + 1 / vertical.
void Ipp_ResizePass(benchmark::State& st) {
  const int w = int(st.range(0)), pass = int(st.range(1));
  if (!qv_ipp::CpuHasAvx2()) {
    st.SkipWithError("no AVX2");
    return;
  }
  qv_ipp::TPhases16 ph;
  const int16_t a[6] = {-233, 1763, 14268, 745, -214, 55};  // about the weights of the 0.75 phase
  for (int t = 0; t < 6; ++t) ph.A[t] = a[t], ph.B[t] = a[5 - t];
  ph.Round = qv_ipp::IppResizeBiasedRound;
  qv_ipp::TMirror16 mirror;
  qv_ipp::MirrorWeights(ph.A, mirror);
  const int groups = w / 2 - 3, lanes = 16 * groups;
  TBitmap src(w, 8, 1);
  std::vector<std::vector<int16_t>> rows(12, std::vector<int16_t>(static_cast<size_t>(lanes)));
  std::mt19937 rng(3);
  for (auto& r : rows)
    for (auto& v : r) v = int16_t(int(rng() % 16000) - 400);
  std::vector<uint8_t> outA(static_cast<size_t>(lanes)), outB(static_cast<size_t>(lanes));
  int k = 0;
  for (auto _ : st) {
    if (pass == 0) {
      qv_ipp::ResampleRowPhasesC4Avx2(src.Bytes() + size_t(k % 8) * src.Step, ph, groups, rows[size_t(k % 12)].data());
    } else {
      const int16_t* r[6];
      for (int t = 0; t < 6; ++t) r[t] = rows[size_t((k + t) % 12)].data();
      if (pass == 1) qv_ipp::VerticalPair16Avx2(r, ph.A, ph.B, size_t(lanes), outA.data(), outB.data(), false, 0);
      else qv_ipp::VerticalMirror16Avx2(r, mirror, size_t(lanes), outA.data(), outB.data());
    }
    ++k;
    benchmark::ClobberMemory();
  }
  st.SetItemsProcessed(int64_t(st.iterations()) * 2 * 4 * groups);  // two output rows of 4 groups pixels
}
BENCHMARK(Ipp_ResizePass)->ArgNames({"srcw", "vertical"})->ArgsProduct({{1920, 558, 128}, {0, 1, 2}});

// Scaling a whole image by two (Lanczos) with both passes as the resize
// runs them, a new ring row then a mirrored row pair, but every row pair
// written to the same two rows, which stay cached: the resize without the
// cost of writing its image to memory, the floor that the kernels set.
// Items are output pixels, as for Ipp_Resize.
void Ipp_ResizeKernels(benchmark::State& st) {
  if (!qv_ipp::CpuHasAvx2()) {
    st.SkipWithError("no AVX2");
    return;
  }
  TBitmap s(int(st.range(0)), int(st.range(1)), 1);
  qv_ipp::TPhases16 ph;
  const int16_t a[6] = {-233, 1763, 14268, 745, -214, 55};  // about the weights of the 0.75 phase
  for (int t = 0; t < 6; ++t) ph.A[t] = a[t], ph.B[t] = a[5 - t];
  ph.Round = qv_ipp::IppMirrorRowRound, ph.Shift = qv_ipp::IppMirrorRowShift;
  qv_ipp::TMirror16 mirror;
  qv_ipp::MirrorWeights(ph.A, mirror);
  const int groups = s.W / 2 - 3, dh = 2 * s.H;
  const size_t lanes = size_t(s.W) * 8;  // an output row (2 w pixels) of 16-bit values
  // The ring as the resize lays it out: slots five cache lines apart
  // beyond their rows, so that they do not meet in the same cache sets.
  const size_t slot = lanes + 160;
  std::vector<int16_t> ring(6 * slot);
  auto row = [&](int k) { return ring.data() + size_t(k % 6) * slot; };
  std::vector<uint8_t> outA(lanes), outB(lanes);
  for (auto _ : st) {
    for (int y = 0; y < 5; ++y) qv_ipp::ResampleRowPhasesC4Avx2(s.Bytes() + size_t(y) * s.Step, ph, groups, row(y));
    for (int j = 0; j < dh / 2; ++j) {
      const int sy = std::min(j + 5, s.H - 1);
      qv_ipp::ResampleRowPhasesC4Avx2(s.Bytes() + size_t(sy) * s.Step, ph, groups, row(j + 5));
      const int16_t* r[6];
      for (int t = 0; t < 6; ++t) r[t] = row(j + t);
      qv_ipp::VerticalMirror16Avx2(r, mirror, lanes, outA.data(), outB.data());
    }
    benchmark::ClobberMemory();
  }
  Count(st, 2 * s.W, dh);
}
BENCHMARK(Ipp_ResizeKernels)->ArgNames({"w", "h"})->Args({1920, 1080})->Args({558, 232});

// --- Float vectors (a row of disk coverage) ---
void Ipp_FloatRow(benchmark::State& st) {
  const int n = 1024;
  std::vector<float> x(n), y(n);
  ippsVectorSlope_32f(x.data(), n, -300.5f, 0.61f);
  for (auto _ : st) {
    ippsSqr_32f(x.data(), y.data(), n);
    ippsAddC_32f_I(100.0f, y.data(), n);
    ippsSqrt_32f_A11(y.data(), y.data(), n);
    ippsSubCRev_32f_I(300.0f, y.data(), n);
    ippsThreshold_GT_32f_I(y.data(), n, 1.0f);
    benchmark::DoNotOptimize(y.data());
  }
  st.SetItemsProcessed(int64_t(st.iterations()) * n);
}
BENCHMARK(Ipp_FloatRow);

void Ipp_AtanExpRow(benchmark::State& st) {
  const int n = 1024;
  std::vector<float> x(n), y(n);
  ippsVectorSlope_32f(x.data(), n, -5.0f, 0.01f);
  for (auto _ : st) {
    ippsAtan_32f_A11(x.data(), y.data(), n);
    ippsExp_32f_A11(x.data(), y.data(), n);
    benchmark::DoNotOptimize(y.data());
  }
  st.SetItemsProcessed(int64_t(st.iterations()) * n);
}
BENCHMARK(Ipp_AtanExpRow);

#ifdef QV_HAVE_PIXMAN
pixman_image_t* Wrap(TBitmap& b, pixman_format_code_t f = PIXMAN_a8r8g8b8) {
  return pixman_image_create_bits(f, b.W, b.H, b.Px.data(), b.Step);
}
void Pixman_Fill(benchmark::State& st) {
  TBitmap d(int(st.range(0)), int(st.range(1)), 1);
  for (auto _ : st) {
    pixman_fill(d.Px.data(), d.W, 32, 0, 0, d.W, d.H, 0xFF336699);
    benchmark::ClobberMemory();
  }
  Count(st, d.W, d.H);
}
void Pixman_CopySrc(benchmark::State& st) {
  TBitmap s(int(st.range(0)), int(st.range(1)), 1), d(s.W, s.H, 2);
  pixman_image_t *ps = Wrap(s), *pd = Wrap(d);
  for (auto _ : st) {
    pixman_image_composite32(PIXMAN_OP_SRC, ps, nullptr, pd, 0, 0, 0, 0, 0, 0, d.W, d.H);
    benchmark::ClobberMemory();
  }
  pixman_image_unref(ps), pixman_image_unref(pd);
  Count(st, d.W, d.H);
}
// The same cross-fade: an opaque source through a solid mask of alpha a.
void Pixman_OverSolidMask(benchmark::State& st) {
  TBitmap a(int(st.range(0)), int(st.range(1)), 1), b(a.W, a.H, 2);
  pixman_image_t *pa = Wrap(a, PIXMAN_x8r8g8b8), *pb = Wrap(b);
  uint16_t m = uint16_t(st.range(2) * 257);
  pixman_color_t c = {m, m, m, m};
  pixman_image_t* mask = pixman_image_create_solid_fill(&c);
  for (auto _ : st) {
    pixman_image_composite32(PIXMAN_OP_OVER, pa, mask, pb, 0, 0, 0, 0, 0, 0, a.W, a.H);
    benchmark::ClobberMemory();
  }
  pixman_image_unref(pa), pixman_image_unref(pb), pixman_image_unref(mask);
  Count(st, a.W, a.H);
}
// Per-pixel premultiplied over, for scale.
void Pixman_OverImage(benchmark::State& st) {
  TBitmap a(int(st.range(0)), int(st.range(1)), 1), b(a.W, a.H, 2);
  pixman_image_t *pa = Wrap(a), *pb = Wrap(b);
  for (auto _ : st) {
    pixman_image_composite32(PIXMAN_OP_OVER, pa, nullptr, pb, 0, 0, 0, 0, 0, 0, a.W, a.H);
    benchmark::ClobberMemory();
  }
  pixman_image_unref(pa), pixman_image_unref(pb);
  Count(st, a.W, a.H);
}
// Saturating add of a solid colour.
void Pixman_AddSolid(benchmark::State& st) {
  TBitmap d(int(st.range(0)), int(st.range(1)), 1);
  pixman_image_t* pd = Wrap(d);
  pixman_color_t c = {257, 257, 257, 257};
  pixman_image_t* solid = pixman_image_create_solid_fill(&c);
  for (auto _ : st) {
    pixman_image_composite32(PIXMAN_OP_ADD, solid, nullptr, pd, 0, 0, 0, 0, 0, 0, d.W, d.H);
    benchmark::ClobberMemory();
  }
  pixman_image_unref(pd), pixman_image_unref(solid);
  Count(st, d.W, d.H);
}
QV_SIZES(BENCHMARK(Pixman_Fill));
QV_SIZES(BENCHMARK(Pixman_CopySrc));
BENCHMARK(Pixman_OverSolidMask)->Args({1920, 1080, 128})->Args({558, 232, 128})->Args({558, 232, 255});
QV_SIZES(BENCHMARK(Pixman_OverImage));
QV_SIZES(BENCHMARK(Pixman_AddSolid));
#endif

#ifdef QV_HAVE_AGG
void Agg_Premultiply(benchmark::State& st) {
  TBitmap src(int(st.range(0)), int(st.range(1)), 1, false), d = src;
  agg::rendering_buffer rb(d.Bytes(), unsigned(d.W), unsigned(d.H), d.Step);
  agg::pixfmt_bgra32 pf(rb);
  for (auto _ : st) {
    pf.premultiply();
    benchmark::ClobberMemory();
  }
  Count(st, d.W, d.H);
}
void Agg_StackBlur(benchmark::State& st) {
  TBitmap d(int(st.range(0)), int(st.range(1)), 1);
  agg::rendering_buffer rb(d.Bytes(), unsigned(d.W), unsigned(d.H), d.Step);
  agg::pixfmt_bgra32_pre pf(rb);
  const unsigned r = unsigned(st.range(2));
  for (auto _ : st) {
    agg::stack_blur_rgba32(pf, r, r);
    benchmark::ClobberMemory();
  }
  Count(st, d.W, d.H);
}
QV_SIZES(BENCHMARK(Agg_Premultiply));
// Radius 2 and 4 span 5 and 9 pixels, the box masks above.
BENCHMARK(Agg_StackBlur)->Args({1920, 1080, 2})->Args({558, 232, 2})->Args({1920, 1080, 4})->Args({558, 232, 4});
#endif

#ifdef QV_HAVE_CAIRO
void Cairo_Scale(benchmark::State& st) {
  TBitmap s(int(st.range(0)), int(st.range(1)), 1);
  const double f = double(st.range(2)) / 100;
  const int dw = int(s.W * f + 0.5), dh = int(s.H * f + 0.5);
  cairo_surface_t* src = cairo_image_surface_create_for_data(s.Bytes(), CAIRO_FORMAT_ARGB32, s.W, s.H, s.Step);
  cairo_surface_t* dst = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, dw, dh);
  cairo_t* cr = cairo_create(dst);
  cairo_scale(cr, f, f);
  cairo_set_source_surface(cr, src, 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), cairo_filter_t(st.range(3)));
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  for (auto _ : st) {
    cairo_paint(cr);
    cairo_surface_flush(dst);
  }
  cairo_destroy(cr), cairo_surface_destroy(dst), cairo_surface_destroy(src);
  Count(st, dw, dh);
}
BENCHMARK(Cairo_Scale)
    ->ArgNames({"w", "h", "pct", "filter"})
    ->Args({1920, 1080, 50, CAIRO_FILTER_BILINEAR})
    ->Args({1920, 1080, 50, CAIRO_FILTER_BEST})
    ->Args({1920, 1080, 200, CAIRO_FILTER_BILINEAR})
    ->Args({1920, 1080, 200, CAIRO_FILTER_BEST})
    ->Args({558, 232, 50, CAIRO_FILTER_BILINEAR})
    ->Args({558, 232, 50, CAIRO_FILTER_BEST})
    ->Args({558, 232, 200, CAIRO_FILTER_BILINEAR})
    ->Args({558, 232, 200, CAIRO_FILTER_BEST});
#endif

}  // namespace

BENCHMARK_MAIN();
