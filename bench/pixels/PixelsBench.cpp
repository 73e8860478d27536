/*
 * Measures filling, blending, blurring and rescaling through TDIB, and similar work through
 * pixman, AGG and cairo where those are compiled in. A benchmark reads its size and options from
 * st.range(), prepares its inputs before the loop over st so that they stay off the clock, and
 * finally gives Count the pixels handled per iteration. The pixman and AGG peers draw straight
 * into the memory of a TBench bitmap, while cairo draws on surfaces it creates. The BENCHMARK
 * lines register the cases during static initialisation, before main runs them.
 */
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "graphics/DIBmp.h"
#include "platform/dsp/IppPrimitives.h"  // the method codes Resample takes

#ifdef QV_HAVE_PIXMAN
#include <pixman.h>
#endif
#ifdef QV_HAVE_CAIRO
#include <cairo.h>
#endif
#ifdef QV_HAVE_AGG
// agg_blur.h needs renderer_base declared first.
#include <agg_renderer_base.h>
#include <agg_blur.h>
#include <agg_ellipse.h>
#include <agg_pixfmt_rgba.h>
#include <agg_rasterizer_scanline_aa.h>
#include <agg_renderer_scanline.h>
#include <agg_rendering_buffer.h>
#include <agg_scanline_u.h>
#endif

// The TDIB pixel operations at a full-HD and an editor-sized bitmap, each
// beside its closest peer and the memory floors. Items are pixels.
//
//   cmake --preset bench && cmake --build build/bench --target pixels_bench && build/bench/bin/pixels_bench

namespace {

// Each Args call adds a separate run to the registration passed in, with the width as range(0) and
// the height as range(1).
#define QV_SIZES(b) b->Args({1920, 1080})->Args({558, 232})
// Two 3840 x 2160 bitmaps (66 MB) do not fit the last-level cache: the
// DRAM-sized case of the copies and blends.
#define QV_DRAM(b) b->Args({3840, 2160})

// The same seed gives the same pixels, so a TDIB case and its peer can start from equal input.
// Premultiplying truncates and keeps every colour channel at or below alpha: a = 128 and r = 200
// give 25600 / 255 = 100.
void Noise(uint32_t* P, size_t N, uint32_t Seed, bool Premultiplied) {
  std::mt19937 rng(Seed);
  for (size_t i = 0; i < N; ++i) {
    uint32_t a = rng() & 0xFF, v = rng();
    uint32_t r = (v >> 16) & 0xFF, g = (v >> 8) & 0xFF, b = v & 0xFF;
    if (Premultiplied) r = r * a / 255, g = g * a / 255, b = b * a / 255;
    P[i] = a << 24 | r << 16 | g << 8 | b;
  }
}

// A 32-bit bitmap filled with noise. Px() is used as W * H consecutive pixels, so the copies and
// the peer wrappers all depend on rows being exactly W * 4 bytes apart.
struct TBench {
  TDIB Bmp;
  TBench(int W, int H, uint32_t Seed, bool Premultiplied = true) : Bmp(W, H, 32, true) {
    Noise(reinterpret_cast<uint32_t*>(Bmp.Bits()), size_t(W) * H, Seed, Premultiplied);
  }
  uint32_t* Px() { return reinterpret_cast<uint32_t*>(Bmp.Bits()); }
  int W() const { return Bmp.Width(); }
  int H() const { return Bmp.Height(); }
};

// The library divides the items by the measured time, which yields pixels per second. Call it
// after the loop, when iterations() is final. The product needs 64 bits: at 1920x1080 it passes
// the 32-bit signed range after 1035 iterations.
void Count(benchmark::State& st, int64_t Pixels) { st.SetItemsProcessed(int64_t(st.iterations()) * Pixels); }

// --- Floors ---
void Floor_memset(benchmark::State& st) {
  TBench d(int(st.range(0)), int(st.range(1)), 1);
  for (auto _ : st) {
    std::memset(d.Px(), 0x5A, size_t(d.W()) * d.H() * 4);
    // Makes the compiler assume that all memory may be read here, so it cannot drop the writes of
    // an iteration as dead. The other loops over TDIB pixels need it for the same reason.
    benchmark::ClobberMemory();
  }
  Count(st, int64_t(d.W()) * d.H());
}
void Floor_memcpy(benchmark::State& st) {
  TBench s(int(st.range(0)), int(st.range(1)), 1), d(s.W(), s.H(), 2);
  for (auto _ : st) {
    std::memcpy(d.Px(), s.Px(), size_t(d.W()) * d.H() * 4);
    benchmark::ClobberMemory();
  }
  Count(st, int64_t(d.W()) * d.H());
}
QV_SIZES(BENCHMARK(Floor_memset));
QV_SIZES(BENCHMARK(Floor_memcpy));
QV_DRAM(BENCHMARK(Floor_memcpy));

// --- TDIB ---
void DIB_FillRect(benchmark::State& st) {
  TBench d(int(st.range(0)), int(st.range(1)), 1);
  const int alpha = int(st.range(2));
  for (auto _ : st) {
    d.Bmp.FillRect(d.Bmp.BoundsRect(), 0xFF336699u, alpha);
    benchmark::ClobberMemory();
  }
  Count(st, int64_t(d.W()) * d.H());
}
BENCHMARK(DIB_FillRect)->Args({1920, 1080, 256})->Args({558, 232, 256})->Args({1920, 1080, 128})->Args({558, 232, 128});

void DIB_BlendTo(benchmark::State& st) {
  TBench s(int(st.range(0)), int(st.range(1)), 1), d(s.W(), s.H(), 2);
  // Alpha goes up to 256 rather than 255; the pixman peer below runs without a mask at that value.
  // The destination is not restored between iterations, so each blend lands on the result of the
  // last.
  const int alpha = int(st.range(2));
  for (auto _ : st) {
    s.Bmp.BlendTo(d.Bmp, 0, 0, s.Bmp.BoundsRect(), alpha);
    benchmark::ClobberMemory();
  }
  Count(st, int64_t(d.W()) * d.H());
}
BENCHMARK(DIB_BlendTo)
    ->Args({1920, 1080, 256})
    ->Args({558, 232, 256})
    ->Args({3840, 2160, 256})
    ->Args({1920, 1080, 128})
    ->Args({558, 232, 128})
    ->Args({3840, 2160, 128});

// A painted layer rather than noise: runs of transparent (60 %) and opaque
// (30 %) pixels with translucent edges between them, as controls leave them.
void Layer(TBench& B) {
  std::mt19937 rng(7);
  uint32_t* p = B.Px();
  const int64_t n = int64_t(B.W()) * B.H();
  // The kind is drawn once per run of 16 pixels, and runs ignore row ends: a 558-pixel row holds
  // 34 runs and 14 pixels of the next. The min() keeps the last run inside the bitmap when the
  // pixel count is not a multiple of 16.
  for (int64_t i = 0; i < n; i += 16) {
    const uint32_t kind = rng() % 10;
    for (int64_t j = i; j < std::min(n, i + 16); ++j) {
      if (kind < 6) p[j] = 0;
      else if (kind < 9) p[j] = 0xFF000000u | (rng() & 0xFFFFFF);
      else {
        // Dividing alpha by 2, 3 and 4 keeps the pixel validly premultiplied, with no channel
        // above alpha: a = 200 gives 100, 66 and 50.
        const uint32_t a = rng() & 0xFF;
        p[j] = a << 24 | (a / 2) << 16 | (a / 3) << 8 | (a / 4);
      }
    }
  }
}
void DIB_BlendToLayer(benchmark::State& st) {
  TBench s(int(st.range(0)), int(st.range(1)), 1), d(s.W(), s.H(), 2);
  // Replaces all the noise the constructor wrote. The generator's seed is fixed, so
  // Pixman_OverLayer blends an identical layer at the same size.
  Layer(s);
  for (auto _ : st) {
    s.Bmp.BlendTo(d.Bmp, 0, 0, s.Bmp.BoundsRect(), 256);
    benchmark::ClobberMemory();
  }
  Count(st, int64_t(d.W()) * d.H());
}
QV_SIZES(BENCHMARK(DIB_BlendToLayer));

void DIB_Premultiply(benchmark::State& st) {
  TBench src(int(st.range(0)), int(st.range(1)), 1, false), d(src.W(), src.H(), 1, false);
  for (auto _ : st) {
    // Premultiply works in place, so without fresh pixels every iteration after the first would
    // start from colours already scaled by alpha. The clock stops for the copy, leaving only the
    // conversion in the result.
    st.PauseTiming();
    std::memcpy(d.Px(), src.Px(), size_t(d.W()) * d.H() * 4);
    st.ResumeTiming();
    d.Bmp.Premultiply(d.Bmp.BoundsRect());
    benchmark::ClobberMemory();
  }
  Count(st, int64_t(d.W()) * d.H());
}
QV_SIZES(BENCHMARK(DIB_Premultiply));

void DIB_BoxBlur(benchmark::State& st) {
  TBench d(int(st.range(0)), int(st.range(1)), 1);
  const int m = int(st.range(2));
  for (auto _ : st) {
    // The anchor m / 2 is the centre of an odd mask: 2 for 5x5 and 4 for 9x9. The blur is in
    // place, so iterations keep smoothing the same bitmap.
    d.Bmp.BoxBlur(d.Bmp.BoundsRect(), TPoint{m, m}, TPoint{m / 2, m / 2});
    benchmark::ClobberMemory();
  }
  Count(st, int64_t(d.W()) * d.H());
}
BENCHMARK(DIB_BoxBlur)->Args({1920, 1080, 5})->Args({558, 232, 5})->Args({1920, 1080, 9})->Args({558, 232, 9});

// Rescale of the whole bitmap (its new image included); items are output pixels.
void DIB_Rescale(benchmark::State& st) {
  TBench s(int(st.range(0)), int(st.range(1)), 1);
  // The scale arrives as a percentage because benchmark arguments are integers: 50 becomes 0.5.
  const double f = double(st.range(2)) / 100;
  const uint32_t flags = uint32_t(st.range(3));
  int64_t out = 0;
  for (auto _ : st) {
    TDIB b;
    b.AssignDIB(&s.Bmp);  // shared: Rescale reads the old image and makes a new one
    b.Rescale(flags, f, f);
    // Rescale settles the size of the new image, so the count is read from the result instead of
    // being worked out here.
    out = int64_t(b.Width()) * b.Height();
    benchmark::ClobberMemory();
  }
  Count(st, out);
}
BENCHMARK(DIB_Rescale)
    ->ArgNames({"w", "h", "pct", "flags"})
    ->Args({1920, 1080, 50, 0})
    ->Args({1920, 1080, 50, 2})
    ->Args({1920, 1080, 200, 0})
    ->Args({558, 232, 50, 0})
    ->Args({558, 232, 200, 0});

// Scaling by two into a bitmap kept between calls: Rescale less its new
// image.
void DIB_Resample2(benchmark::State& st) {
  // The destination has twice the width and height, so 1920x1080 counts 3840 * 2160 = 8,294,400
  // pixels per iteration.
  TBench s(int(st.range(0)), int(st.range(1)), 1), d(2 * s.W(), 2 * s.H(), 2);
  for (auto _ : st) {
    d.Bmp.Resample(s.Bmp, s.Bmp.BoundsRect(), IPPI_INTER_LANCZOS, 2, 2, 0, 0, d.Bmp.BoundsRect());
    benchmark::ClobberMemory();
  }
  Count(st, int64_t(d.W()) * d.H());
}
QV_SIZES(BENCHMARK(DIB_Resample2));

void DIB_GradientFill(benchmark::State& st) {
  TBench d(int(st.range(0)), int(st.range(1)), 1);
  for (auto _ : st) {
    d.Bmp.GradientFill(d.Bmp.BoundsRect(), 0xFF102030u, 0xFFF0E0D0u, 256);
    benchmark::ClobberMemory();
  }
  Count(st, int64_t(d.W()) * d.H());
}
QV_SIZES(BENCHMARK(DIB_GradientFill));

// Items are the pixels of the disk's box.
void DIB_FillDisk(benchmark::State& st) {
  const float r = float(st.range(0));
  // The side leaves a small margin around the shifted disk: r = 40 gives 84 pixels, with the right
  // edge at 42.3 + 40 = 82.3. Only the 81 x 81 box is counted, not the whole bitmap.
  const int side = int(2 * r + 4);
  TBench d(side, side, 1);
  for (auto _ : st) {
    d.Bmp.FillDisk(0xFF336699u, side / 2.0f + 0.3f, side / 2.0f + 0.2f, 0, r, 0.8f);
    benchmark::ClobberMemory();
  }
  Count(st, int64_t(2 * r + 1) * int64_t(2 * r + 1));
}
BENCHMARK(DIB_FillDisk)->Arg(8)->Arg(40)->Arg(300);

// --- Peers ---
#ifdef QV_HAVE_PIXMAN
pixman_image_t* Wrap(TBench& b) {
  // Wraps the pixels without copying them, so the TBench must outlive the image, and releasing the
  // image leaves the pixels alone. The stride here is in bytes.
  return pixman_image_create_bits(PIXMAN_a8r8g8b8, b.W(), b.H(), b.Px(), b.W() * 4);
}
void Pixman_Fill(benchmark::State& st) {
  TBench d(int(st.range(0)), int(st.range(1)), 1);
  for (auto _ : st) {
    // This stride is in 32-bit words, hence d.W() and not the d.W() * 4 that Wrap passes.
    pixman_fill(d.Px(), d.W(), 32, 0, 0, d.W(), d.H(), 0xFF336699);
    benchmark::ClobberMemory();
  }
  Count(st, int64_t(d.W()) * d.H());
}
// Solid colour over at alpha a (the peer of a translucent FillRect).
void Pixman_OverSolid(benchmark::State& st) {
  TBench d(int(st.range(0)), int(st.range(1)), 1);
  pixman_image_t* pd = Wrap(d);
  // Multiplying by 257 widens 8 bits to 16, so 255 becomes 65535 and 128 becomes 32896. An
  // argument of 256 would not fit in uint16_t and would wrap to 256, so keep it at 255 or below.
  const uint16_t a = uint16_t(st.range(2) * 257);
  // The colour channels are scaled by alpha because pixman expects premultiplied colours: 0x33 *
  // 32896 / 255 gives 6579.
  pixman_color_t c = {uint16_t(0x33 * a / 255), uint16_t(0x66 * a / 255), uint16_t(0x99 * a / 255), a};
  pixman_image_t* solid = pixman_image_create_solid_fill(&c);
  for (auto _ : st) {
    pixman_image_composite32(PIXMAN_OP_OVER, solid, nullptr, pd, 0, 0, 0, 0, 0, 0, d.W(), d.H());
    benchmark::ClobberMemory();
  }
  pixman_image_unref(pd), pixman_image_unref(solid);
  Count(st, int64_t(d.W()) * d.H());
}
// Premultiplied image over, unmasked (alpha 256) and through a solid mask (alpha 128).
void Pixman_OverImage(benchmark::State& st) {
  TBench s(int(st.range(0)), int(st.range(1)), 1), d(s.W(), s.H(), 2);
  pixman_image_t *ps = Wrap(s), *pd = Wrap(d);
  pixman_image_t* mask = nullptr;
  // Full strength uses no mask at all, which also keeps 256 out of the 16-bit conversion. A null
  // mask tells pixman to composite the source as it is.
  if (st.range(2) < 256) {
    const uint16_t m = uint16_t(st.range(2) * 257);
    pixman_color_t c = {m, m, m, m};
    mask = pixman_image_create_solid_fill(&c);
  }
  for (auto _ : st) {
    pixman_image_composite32(PIXMAN_OP_OVER, ps, mask, pd, 0, 0, 0, 0, 0, 0, d.W(), d.H());
    benchmark::ClobberMemory();
  }
  pixman_image_unref(ps), pixman_image_unref(pd);
  if (mask) pixman_image_unref(mask);
  Count(st, int64_t(d.W()) * d.H());
}
void Pixman_OverLayer(benchmark::State& st) {
  TBench s(int(st.range(0)), int(st.range(1)), 1), d(s.W(), s.H(), 2);
  Layer(s);
  pixman_image_t *ps = Wrap(s), *pd = Wrap(d);
  for (auto _ : st) {
    pixman_image_composite32(PIXMAN_OP_OVER, ps, nullptr, pd, 0, 0, 0, 0, 0, 0, d.W(), d.H());
    benchmark::ClobberMemory();
  }
  pixman_image_unref(ps), pixman_image_unref(pd);
  Count(st, int64_t(d.W()) * d.H());
}
QV_SIZES(BENCHMARK(Pixman_OverLayer));
QV_SIZES(BENCHMARK(Pixman_Fill));
BENCHMARK(Pixman_OverSolid)->Args({1920, 1080, 128})->Args({558, 232, 128});
BENCHMARK(Pixman_OverImage)
    ->Args({1920, 1080, 256})
    ->Args({558, 232, 256})
    ->Args({3840, 2160, 256})
    ->Args({1920, 1080, 128})
    ->Args({558, 232, 128})
    ->Args({3840, 2160, 128});
#endif

#ifdef QV_HAVE_AGG
void Agg_Premultiply(benchmark::State& st) {
  TBench src(int(st.range(0)), int(st.range(1)), 1, false), d(src.W(), src.H(), 1, false);
  // The buffer only refers to the memory of d, so the pixels copied in each iteration are the ones
  // pf converts.
  agg::rendering_buffer rb(d.Bmp.Bits(), unsigned(d.W()), unsigned(d.H()), d.W() * 4);
  agg::pixfmt_bgra32 pf(rb);
  for (auto _ : st) {
    st.PauseTiming();
    std::memcpy(d.Px(), src.Px(), size_t(d.W()) * d.H() * 4);
    st.ResumeTiming();
    pf.premultiply();
    benchmark::ClobberMemory();
  }
  Count(st, int64_t(d.W()) * d.H());
}
void Agg_StackBlur(benchmark::State& st) {
  TBench d(int(st.range(0)), int(st.range(1)), 1);
  agg::rendering_buffer rb(d.Bmp.Bits(), unsigned(d.W()), unsigned(d.H()), d.W() * 4);
  agg::pixfmt_bgra32_pre pf(rb);
  // A radius rather than a mask size: the blur spans 2 * r + 1 pixels.
  const unsigned r = unsigned(st.range(2));
  for (auto _ : st) {
    agg::stack_blur_rgba32(pf, r, r);
    benchmark::ClobberMemory();
  }
  Count(st, int64_t(d.W()) * d.H());
}
// An anti-aliased ellipse through AGG's scanline rasteriser: the peer of FillDisk.
void Agg_Disk(benchmark::State& st) {
  const double r = double(st.range(0));
  const int side = int(2 * r + 4);
  TBench d(side, side, 1);
  agg::rendering_buffer rb(d.Bmp.Bits(), unsigned(side), unsigned(side), side * 4);
  agg::pixfmt_bgra32_pre pf(rb);
  agg::renderer_base<agg::pixfmt_bgra32_pre> ren(pf);
  agg::rasterizer_scanline_aa<> ras;
  agg::scanline_u8 sl;
  for (auto _ : st) {
    agg::ellipse e(side / 2.0 + 0.3, side / 2.0 + 0.2, r, r);
    // Clears the outline of the previous iteration; otherwise the paths would pile up in the
    // rasteriser and each pass would have more to do. Building the ellipse and rasterising it are
    // both part of the measured time.
    ras.reset();
    ras.add_path(e);
    // An alpha of 204 is 0.8 * 255, in line with the 0.8 passed to FillDisk.
    agg::render_scanlines_aa_solid(ras, sl, ren, agg::rgba8(0x66, 0x99, 0x33, 204));
    benchmark::ClobberMemory();
  }
  Count(st, int64_t(2 * r + 1) * int64_t(2 * r + 1));
}
QV_SIZES(BENCHMARK(Agg_Premultiply));
// Radius 2 and 4 span 5 and 9 pixels, the box masks above.
BENCHMARK(Agg_StackBlur)->Args({1920, 1080, 2})->Args({558, 232, 2})->Args({1920, 1080, 4})->Args({558, 232, 4});
BENCHMARK(Agg_Disk)->Arg(8)->Arg(40)->Arg(300);
#endif

#ifdef QV_HAVE_CAIRO
void Cairo_Scale(benchmark::State& st) {
  TBench s(int(st.range(0)), int(st.range(1)), 1);
  const double f = double(st.range(2)) / 100;
  const int dw = int(s.W() * f + 0.5), dh = int(s.H() * f + 0.5);
  // The surface borrows the pixels of s, which must stay alive until src is destroyed. ARGB32
  // holds premultiplied colours, as TBench writes by default.
  cairo_surface_t* src =
      cairo_image_surface_create_for_data(s.Bmp.Bits(), CAIRO_FORMAT_ARGB32, s.W(), s.H(), s.W() * 4);
  // Created once and painted over in every iteration, so unlike DIB_Rescale the time includes no
  // allocation of the output.
  cairo_surface_t* dst = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, dw, dh);
  cairo_t* cr = cairo_create(dst);
  // Must come before the source is set, since cairo fixes a pattern to the user space in effect at
  // that moment. Scaling afterwards would leave the image at its original size.
  cairo_scale(cr, f, f);
  cairo_set_source_surface(cr, src, 0, 0);
  // The filter belongs to the current source pattern, so it has to be set after
  // cairo_set_source_surface, which installs a new one.
  cairo_pattern_set_filter(cairo_get_source(cr), cairo_filter_t(st.range(3)));
  // Replaces the destination pixels instead of blending over them, so every iteration does the
  // same work whatever the last one left.
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  for (auto _ : st) {
    cairo_paint(cr);
    // Makes cairo finish any pending drawing to the surface inside the timed loop.
    cairo_surface_flush(dst);
  }
  cairo_destroy(cr), cairo_surface_destroy(dst), cairo_surface_destroy(src);
  Count(st, int64_t(dw) * dh);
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

// A vertical linear gradient filling the surface: the peer of GradientFill (cairo does not dither).
void Cairo_Gradient(benchmark::State& st) {
  const int w = int(st.range(0)), h = int(st.range(1));
  cairo_surface_t* dst = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_t* cr = cairo_create(dst);
  // The axis runs from y = 0 to y = h at a constant x, so colour changes only from row to row. The
  // stops at 0 and 1 are the top and bottom ends.
  cairo_pattern_t* g = cairo_pattern_create_linear(0, 0, 0, h);
  cairo_pattern_add_color_stop_rgb(g, 0, 0.1, 0.12, 0.06);
  cairo_pattern_add_color_stop_rgb(g, 1, 0.94, 0.88, 0.82);
  cairo_set_source(cr, g);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  for (auto _ : st) {
    cairo_paint(cr);
    cairo_surface_flush(dst);
  }
  cairo_pattern_destroy(g), cairo_destroy(cr), cairo_surface_destroy(dst);
  Count(st, int64_t(w) * h);
}
QV_SIZES(BENCHMARK(Cairo_Gradient));
#endif

}  // namespace

// Expands to main, so it has to stay outside the unnamed namespace to be the program's entry
// point.
BENCHMARK_MAIN();
