// The renderer against AGG (scanline_p8, premultiplied BGRA, linear gamma) and
// cairo (image surface, ARGB32 premultiplied), same geometry, same buffers.
// Arguments: target width and height. Run from the bench preset:
//   build/bench/bin/bench_agg --benchmark_counters_tabular=true
// Instruction counts per shape and library, steadier than wall clock on a
// shared machine (see CountInstructions below):
//   valgrind --tool=callgrind build/bench/bin/bench_agg --count=100

#include <benchmark/benchmark.h>
#include <cairo.h>

#include <agg_conv_stroke.h>
#include <agg_ellipse.h>
#include <agg_path_storage.h>
#include <agg_pixfmt_rgba.h>
#include <agg_rasterizer_scanline_aa.h>
#include <agg_renderer_base.h>
#include <agg_renderer_scanline.h>
#include <agg_rounded_rect.h>
#include <agg_scanline_p.h>
#include <agg_scanline_u.h>
#include <agg_span_allocator.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/dsp/AggEngine.h"

namespace {

constexpr double Pi = 3.14159265358979323846;

// The buffer has no row padding, so the stride is W * 4 bytes wherever a renderer is attached.
// Renderers keep pointers into Px: it must not be resized while one is in use, and the target must
// be declared before them so that it is destroyed after them.
struct TTarget {
  int W, H;
  std::vector<uint32_t> Px;
  // Width is widened before the multiplication so that the pixel count is not computed in int. The
  // fill is an opaque dark grey.
  TTarget(int Width, int Height) : W(Width), H(Height), Px(size_t(Width) * Height, 0xFF202020u) {}
  uint8_t* Bytes() { return reinterpret_cast<uint8_t*>(Px.data()); }
};

// --- Shapes, each drawn centred on the target ---

enum TShape { RoundRect200, RoundRect40, RoundRect8, RoundRect80x2, RoundRect16, RoundRect256, Circle8, Circle40, Circle300, StrokeRoundRect, StrokeStar, Gradient200 };

// Two layouts share this type: for boxes, two corners and a corner radius; for the circles, X1, Y1
// is the centre, R the radius, and X2, Y2 are 0 and mean nothing.
struct TGeom {
  double X1, Y1, X2, Y2, R;
};

// A sub-pixel move of every shape, for the runs that draw each shape at a new
// offset in the pixel (the renderer's corner cache then never hits).
double GMoveX = 0, GMoveY = 0;
// Both offsets start at 0 and stay below 0.9 (60 * 0.9 / 61 = 0.885). As 61 and 53 have no common
// factor, a pair of offsets comes back after 61 * 53 = 3233 drawings; at I = 61, X is 0 again but
// Y is 8 * 0.9 / 53 = 0.136.
void MoveFor(int I) {
  GMoveX = (I % 61) * (0.9 / 61);
  GMoveY = (I % 53) * (0.9 / 53);
}

// The 0.3 and 0.6 keep edges off the pixel grid, so that they need partial coverage. On a 558 x
// 232 target the centre is (279.3, 116.6) and RoundRect40 spans 259.3 to 299.3 across.
TGeom GeomOf(TShape S, const TTarget& T) {
  double CX = T.W / 2.0 + 0.3 + GMoveX, CY = T.H / 2.0 + 0.6 + GMoveY;
  switch (S) {
    case RoundRect40: return {CX - 20, CY - 10, CX + 20, CY + 10, 5};
    case RoundRect8: return {CX - 4, CY - 4, CX + 4, CY + 4, 2};
    case RoundRect16: return {CX - 8, CY - 8, CX + 8, CY + 8, 4};
    case RoundRect256: return {CX - 128, CY - 32, CX + 128, CY + 32, 10};
    case RoundRect80x2: return {CX - 40, CY - 20, CX + 40, CY + 20, 10};  // 40 x 20 drawn at scale 2
    case Circle8: return {CX, CY, 0, 0, 8};
    case Circle40: return {CX, CY, 0, 0, 40};
    case Circle300: return {CX, CY, 0, 0, 300};
    // RoundRect200, StrokeRoundRect and Gradient200 all end here and share a 200 x 40 box; a new
    // shape without a case of its own gets it too.
    default: return {CX - 100, CY - 20, CX + 100, CY + 20, 8};
  }
}

// Ten vertices 36 degrees apart, alternating between radius 90 and 30 and starting at the top;
// heights are reduced to 0.9, so the first point is (CX, CY - 81). GMoveX and GMoveY are not
// applied, so the star would stand still in a moving run.
void StarPoints(const TTarget& T, std::vector<TAggPointD>& Out) {
  Out.clear();
  double CX = T.W / 2.0 + 0.3, CY = T.H / 2.0 + 0.6;
  for (int I = 0; I < 10; ++I) {
    double R = I % 2 ? 30 : 90, A = I * Pi / 5 - Pi / 2;
    Out.push_back({CX + R * std::cos(A), CY + R * std::sin(A) * 0.9});
  }
}

constexpr uint32_t OpaqueColor = 0xFF3080C0u;       // renderer colour 0xAABBGGRR
// Alpha 0x99 is 153 / 255 = 0.6. The colour channels are not premultiplied: AggColor does that for
// AGG, and cairo takes plain components.
constexpr uint32_t TranslucentColor = 0x993080C0u;

// --- Ours ---

void OursRoundRectPath(TAggPath& P, const TGeom& G) {
  // The outline begins just after the top left corner and goes round by the top, right, bottom and
  // left sides. Callers pass the engine's own path, which is reused between drawings, so it is
  // emptied first.
  P.Reset();
  P.MoveTo(G.X1 + G.R, G.Y1);
  P.LineTo(G.X2 - G.R, G.Y1);
  // Each arc ends exactly where the next side begins, here R below the top right corner; the last
  // one returns to the starting point before Close.
  P.ArcTo(G.R, G.R, 0, false, true, G.X2, G.Y1 + G.R);
  P.LineTo(G.X2, G.Y2 - G.R);
  P.ArcTo(G.R, G.R, 0, false, true, G.X2 - G.R, G.Y2);
  P.LineTo(G.X1 + G.R, G.Y2);
  P.ArcTo(G.R, G.R, 0, false, true, G.X1, G.Y2 - G.R);
  P.LineTo(G.X1, G.Y1 + G.R);
  P.ArcTo(G.R, G.R, 0, false, true, G.X1 + G.R, G.Y1);
  P.Close();
}

// Writes 256 entries of four values, each an 8-bit level times 128, so 255 becomes 32640 and still
// fits int16_t. Entry 0 is (0, 32640, 8192, 32640) and entry 255 is (32640, 0, 8192, 32640), the
// same ends as the cairo colour stops and the AGG table.
void SetupOursGradient(TAggEngine& E, const TGeom& G) {
  int16_t* T = E.GradientTable(1);
  for (int I = 0; I < 256; ++I) {
    T[I * 4] = int16_t(I * 128);
    T[I * 4 + 1] = int16_t((255 - I) * 128);
    T[I * 4 + 2] = 64 * 128;
    T[I * 4 + 3] = 32640;
  }
  // Both ends have the same Y, which makes the gradient run purely left to right.
  E.LinearGradient(G.X1, G.Y1, G.X2, G.Y1, 1);
}

// The engine lives through many calls, so each case sets the colour and width it needs, and the
// cases that change the scale or the join put them back.
void DrawOurs(TAggEngine& E, TShape S, const TTarget& T, uint32_t Color) {
  TGeom G = GeomOf(S, T);
  switch (S) {
    case RoundRect200:
    case RoundRect40:
    case RoundRect8:
    case RoundRect16:
    case RoundRect256:
      E.SetFillColor(Color);
      E.RoundedRect(G.X1, G.Y1, G.X2, G.Y2, G.R);
      break;
    case RoundRect80x2:
      // GeomOf already gives the 80 x 40 size in target pixels, so the box is not enlarged here;
      // DrawAgg doubles its approximation scale to match. The scale is left at 1 whatever it was
      // before, so a caller that sets its own, such as CountedCoarse, would lose it with this
      // shape.
      E.SetResolutionScale(2);
      E.SetFillColor(Color);
      E.RoundedRect(G.X1, G.Y1, G.X2, G.Y2, G.R);
      E.SetResolutionScale(1);
      break;
    case Circle8:
    case Circle40:
    case Circle300:
      E.SetFillColor(Color);
      E.Ellipse(G.X1, G.Y1, G.R, G.R);
      break;
    case StrokeRoundRect:
      E.SetLineColor(Color);
      E.SetLineWidth(1.5);
      OursRoundRectPath(E.Path(), G);
      E.DrawPath(1);
      break;
    case StrokeStar: {
      // Static, so that after the first call the vector keeps its capacity and the timed drawings
      // do not include an allocation. The points themselves are computed again on each drawing, in
      // all three libraries alike.
      static std::vector<TAggPointD> Star;
      StarPoints(T, Star);
      E.SetLineColor(Color);
      E.SetLineWidth(3);
      E.SetLineJoin(0);
      TAggPath& P = E.Path();
      P.Reset();
      P.MoveTo(Star[0].X, Star[0].Y);
      for (size_t I = 1; I < Star.size(); ++I) P.LineTo(Star[I].X, Star[I].Y);
      P.Close();
      E.DrawPath(1);
      // The mitred join of the star must not leak into later strokes: StrokeRoundRect and
      // DrawPanel set no join themselves.
      E.SetLineJoin(2);
      break;
    }
    case Gradient200:
      SetupOursGradient(E, G);
      E.Rectangle(G.X1, G.Y1, G.X2, G.Y2);
      break;
  }
}

// --- AGG ---

struct TAgg {
  // Each stage refers to the one before: the pixel format to the buffer, the base renderer to the
  // pixel format. The declaration order is therefore the construction order they need, and a
  // copied TAgg would still point into the original.
  agg::rendering_buffer Buf;
  agg::pixfmt_bgra32_pre Pf;
  agg::renderer_base<agg::pixfmt_bgra32_pre> Base;
  // Kept between drawings together with the scanline, so that their storage is reused instead of
  // being allocated anew for each shape.
  agg::rasterizer_scanline_aa<> Ras;
  agg::scanline_p8 Sl;  // packed: solid runs for covered interiors, AGG at its fastest
  explicit TAgg(TTarget& T) : Buf(T.Bytes(), T.W, T.H, T.W * 4), Pf(Buf), Base(Pf) {}
};

// Unpacks 0xAABBGGRR and premultiplies, as the pixel format blends premultiplied colours.
// 0x993080C0 has red 192, green 128, blue 48 and alpha 153, which gives roughly 115, 77 and 29.
agg::rgba8 AggColor(uint32_t C) {
  agg::rgba8 K(C & 255, (C >> 8) & 255, (C >> 16) & 255, C >> 24);
  return K.premultiply();
}

// Fine: flattening as accurate as ours (agreement check only); the timed runs
// use each library's default accuracy, which is about 30 times coarser.
void DrawAgg(TAgg& A, TShape S, const TTarget& T, uint32_t Color, bool Fine = false) {
  // AGG lets an arc deviate by 0.125 / scale pixel, so 32 gives 1/256, the same tolerance that
  // DrawCairo sets for Fine.
  const double Scale = Fine ? 32 : 1;
  TGeom G = GeomOf(S, T);
  A.Ras.reset();
  switch (S) {
    case RoundRect200:
    case RoundRect40:
    case RoundRect8:
    case RoundRect16:
    case RoundRect256:
    case RoundRect80x2: {
      agg::rounded_rect RR(G.X1, G.Y1, G.X2, G.Y2, G.R);
      // Reduces radii that do not fit the box. The radii from GeomOf all fit, so the shape stays
      // as given.
      RR.normalize_radius();
      RR.approximation_scale(S == RoundRect80x2 ? 2 * Scale : Scale);
      A.Ras.add_path(RR);
      break;
    }
    case Circle8:
    case Circle40:
    case Circle300: {
      agg::ellipse E(G.X1, G.Y1, G.R, G.R);
      E.approximation_scale(Scale);
      A.Ras.add_path(E);
      break;
    }
    case StrokeRoundRect: {
      agg::rounded_rect RR(G.X1, G.Y1, G.X2, G.Y2, G.R);
      RR.approximation_scale(Scale);
      // The stroker keeps a reference to its source and pulls vertices from it while add_path
      // runs, so the source must stay alive until then.
      agg::conv_stroke<agg::rounded_rect> St(RR);
      St.width(1.5);
      St.line_join(agg::round_join);
      A.Ras.add_path(St);
      break;
    }
    case StrokeStar: {
      static std::vector<TAggPointD> Star;
      StarPoints(T, Star);
      agg::path_storage P;
      P.move_to(Star[0].X, Star[0].Y);
      for (size_t I = 1; I < Star.size(); ++I) P.line_to(Star[I].X, Star[I].Y);
      P.close_polygon();
      agg::conv_stroke<agg::path_storage> St(P);
      St.width(3);
      St.line_join(agg::miter_join);
      A.Ras.add_path(St);
      break;
    }
    case Gradient200: {
      // A per-pixel colour span, as a linear gradient fill does it.
      A.Ras.move_to_d(G.X1, G.Y1);
      A.Ras.line_to_d(G.X2, G.Y1);
      A.Ras.line_to_d(G.X2, G.Y2);
      A.Ras.line_to_d(G.X1, G.Y2);
      // A local struct can use a static local of the enclosing function but not an automatic one,
      // so the table has to be static for TGen to read it. It is still filled on every gradient
      // drawing, as SetupOursGradient also fills its table each time. With alpha 255, plain and
      // premultiplied colours are the same.
      static agg::rgba8 Lut[256];
      for (int I = 0; I < 256; ++I) Lut[I] = agg::rgba8(I, 255 - I, 64, 255);
      struct TGen {
        double X1, W;
        void prepare() {}
        void generate(agg::rgba8* Span, int X, int, unsigned Len) {
          // Samples at pixel centres and clamps outside the box. With X1 = 179.3 and W = 200,
          // pixel 279 gives (279.5 - 179.3) / 200 = 0.501, and 0.501 * 255 + 0.5 truncates to
          // entry 128. The row is ignored, as the colour depends on X alone.
          for (unsigned I = 0; I < Len; ++I) {
            double Tt = (X + I + 0.5 - X1) / W;
            int K = Tt <= 0 ? 0 : Tt >= 1 ? 255 : int(Tt * 255 + 0.5);
            Span[I] = Lut[K];
          }
        }
      } Gen{G.X1, G.X2 - G.X1};
      agg::span_allocator<agg::rgba8> Alloc;
      agg::render_scanlines_aa(A.Ras, A.Sl, A.Base, Alloc, Gen);
      // Returns early, as the solid pass below would paint the same area again with Color, which
      // the gradient does not use.
      return;
    }
  }
  agg::render_scanlines_aa_solid(A.Ras, A.Sl, A.Base, AggColor(Color));
}

// --- cairo ---

struct TCairo {
  // The surface draws straight into the target's pixels without a copy, so the target must outlive
  // it, and code that reads the pixels must flush the surface first.
  cairo_surface_t* Surface;
  cairo_t* Cr;
  explicit TCairo(TTarget& T) {
    Surface = cairo_image_surface_create_for_data(T.Bytes(), CAIRO_FORMAT_ARGB32, T.W, T.H, T.W * 4);
    Cr = cairo_create(Surface);
  }
  // The context holds its own reference to the surface, so both have to be released before the
  // surface goes away.
  ~TCairo() {
    cairo_destroy(Cr);
    cairo_surface_destroy(Surface);
  }
};

void CairoRoundRect(cairo_t* Cr, const TGeom& G) {
  // Without this, cairo_arc would draw a line from the current point of an earlier path to the
  // first corner.
  cairo_new_path(Cr);
  // With y pointing down, growing angles turn clockwise, so this is the top right corner.
  // cairo_arc joins the current point to the start of its arc with a line, which supplies three of
  // the sides; cairo_close_path adds the left one.
  cairo_arc(Cr, G.X2 - G.R, G.Y1 + G.R, G.R, -Pi / 2, 0);
  cairo_arc(Cr, G.X2 - G.R, G.Y2 - G.R, G.R, 0, Pi / 2);
  cairo_arc(Cr, G.X1 + G.R, G.Y2 - G.R, G.R, Pi / 2, Pi);
  cairo_arc(Cr, G.X1 + G.R, G.Y1 + G.R, G.R, Pi, 3 * Pi / 2);
  cairo_close_path(Cr);
}

void DrawCairo(TCairo& C, TShape S, const TTarget& T, uint32_t Color, bool Fine = false) {
  TGeom G = GeomOf(S, T);
  cairo_t* Cr = C.Cr;
  // The tolerance stays set on the context. Agreement, which asks for Fine, makes a new context
  // for each shape, so the timed runs keep the default.
  if (Fine) cairo_set_tolerance(Cr, 1.0 / 256);
  cairo_set_source_rgba(Cr, (Color & 255) / 255.0, ((Color >> 8) & 255) / 255.0, ((Color >> 16) & 255) / 255.0,
                        (Color >> 24) / 255.0);
  switch (S) {
    case RoundRect200:
    case RoundRect40:
    case RoundRect8:
    case RoundRect16:
    case RoundRect256:
    case RoundRect80x2:
      CairoRoundRect(Cr, G);
      cairo_fill(Cr);
      break;
    case Circle8:
    case Circle40:
    case Circle300:
      cairo_new_path(Cr);
      cairo_arc(Cr, G.X1, G.Y1, G.R, 0, 2 * Pi);
      cairo_fill(Cr);
      break;
    case StrokeRoundRect:
      CairoRoundRect(Cr, G);
      cairo_set_line_width(Cr, 1.5);
      cairo_stroke(Cr);
      break;
    case StrokeStar: {
      static std::vector<TAggPointD> Star;
      StarPoints(T, Star);
      cairo_new_path(Cr);
      cairo_move_to(Cr, Star[0].X, Star[0].Y);
      for (size_t I = 1; I < Star.size(); ++I) cairo_line_to(Cr, Star[I].X, Star[I].Y);
      cairo_close_path(Cr);
      cairo_set_line_width(Cr, 3);
      cairo_set_line_join(Cr, CAIRO_LINE_JOIN_MITER);
      cairo_stroke(Cr);
      break;
    }
    case Gradient200: {
      cairo_pattern_t* P = cairo_pattern_create_linear(G.X1, 0, G.X2, 0);
      // The stops repeat the ends of the other two tables: red rises from 0 to 1, green falls from
      // 1 to 0, blue stays at 64 / 255.
      cairo_pattern_add_color_stop_rgb(P, 0, 0, 1, 64 / 255.0);
      cairo_pattern_add_color_stop_rgb(P, 1, 1, 0, 64 / 255.0);
      cairo_set_source(Cr, P);
      cairo_rectangle(Cr, G.X1, G.Y1, G.X2 - G.X1, G.Y2 - G.Y1);
      cairo_fill(Cr);
      // cairo_set_source took its own reference, so this gives up just the one held here; the
      // context keeps the pattern until its source is replaced.
      cairo_pattern_destroy(P);
      break;
    }
  }
}

// --- Benchmarks ---

template <int Who>
void Run(benchmark::State& St, TShape S, uint32_t Color) {
  // The two ranges are the width and height given with Args. The target and the renderer are built
  // outside the loop, so their set-up is not timed. The target is not cleared between iterations,
  // so translucent shapes pile up on the same pixels.
  TTarget T(int(St.range(0)), int(St.range(1)));
  // Who is 0 for this renderer, 1 for AGG and anything else for cairo. The choice is made at
  // compile time, so the timed loop has no branch for it.
  if constexpr (Who == 0) {
    TAggEngine E;
    E.Attach(T.Px.data(), T.W, T.H, T.W * 4);
    for (auto _ : St) {
      DrawOurs(E, S, T, Color);
      // Makes the compiler treat the pixels as read here, so that it cannot drop or merge the
      // writes of successive drawings.
      benchmark::ClobberMemory();
    }
  } else if constexpr (Who == 1) {
    TAgg A(T);
    for (auto _ : St) {
      DrawAgg(A, S, T, Color);
      benchmark::ClobberMemory();
    }
  } else {
    TCairo C(T);
    for (auto _ : St) {
      DrawCairo(C, S, T, Color);
      benchmark::ClobberMemory();
    }
  }
}

// The same shapes moved within the pixel on every drawing.
template <int Who>
void RunMoving(benchmark::State& St, TShape S, uint32_t Color) {
  TTarget T(int(St.range(0)), int(St.range(1)));
  // All three renderers are built on the one target, but just the one chosen by Who draws;
  // building them is outside the timed loop.
  TAggEngine E;
  E.Attach(T.Px.data(), T.W, T.H, T.W * 4);
  TAgg A(T);
  TCairo C(T);
  int I = 0;
  for (auto _ : St) {
    MoveFor(I++);
    if constexpr (Who == 0) DrawOurs(E, S, T, Color);
    else if constexpr (Who == 1) DrawAgg(A, S, T, Color);
    else DrawCairo(C, S, T, Color);
    benchmark::ClobberMemory();
  }
  // The offsets are globals that GeomOf reads, so without this reset the benchmarks that run next
  // would draw at the last offset.
  GMoveX = GMoveY = 0;
}

// Defines and registers one function per library. The moving runs use the small target alone,
// while QV_SHAPE registers two sizes.
#define QV_SHAPE_MOVING(Name, Shape, Color)                                                          \
  void Ours_##Name##_Moving(benchmark::State& S) { RunMoving<0>(S, Shape, Color); }                \
  void Agg_##Name##_Moving(benchmark::State& S) { RunMoving<1>(S, Shape, Color); }                 \
  void Cairo_##Name##_Moving(benchmark::State& S) { RunMoving<2>(S, Shape, Color); }               \
  BENCHMARK(Ours_##Name##_Moving)->Args({558, 232});                                                 \
  BENCHMARK(Agg_##Name##_Moving)->Args({558, 232});                                                  \
  BENCHMARK(Cairo_##Name##_Moving)->Args({558, 232});

#define QV_SHAPE(Name, Shape, Color)                                                                     \
  void Ours_##Name(benchmark::State& S) { Run<0>(S, Shape, Color); }                                     \
  void Agg_##Name(benchmark::State& S) { Run<1>(S, Shape, Color); }                                      \
  void Cairo_##Name(benchmark::State& S) { Run<2>(S, Shape, Color); }                                    \
  BENCHMARK(Ours_##Name)->Args({1920, 1080})->Args({558, 232});                                          \
  BENCHMARK(Agg_##Name)->Args({1920, 1080})->Args({558, 232});                                           \
  BENCHMARK(Cairo_##Name)->Args({1920, 1080})->Args({558, 232});

// The first argument becomes part of the reported name, as in Agg_RoundRect200x40_Opaque/558/232,
// so it must be unique among the shapes. The second is the TShape that GeomOf and the drawing
// functions switch on.
QV_SHAPE(RoundRect200x40_Opaque, RoundRect200, OpaqueColor)
QV_SHAPE(RoundRect200x40_Translucent, RoundRect200, TranslucentColor)
QV_SHAPE(RoundRect40x20_Translucent, RoundRect40, TranslucentColor)
QV_SHAPE(RoundRect40x20_Opaque, RoundRect40, OpaqueColor)
QV_SHAPE(RoundRect80x40_Scale2, RoundRect80x2, TranslucentColor)
QV_SHAPE(RoundRect8x8, RoundRect8, OpaqueColor)
QV_SHAPE(RoundRect16x16, RoundRect16, OpaqueColor)
QV_SHAPE(RoundRect256x64_Opaque, RoundRect256, OpaqueColor)
QV_SHAPE(RoundRect256x64_Translucent, RoundRect256, TranslucentColor)
QV_SHAPE_MOVING(RoundRect40x20_Translucent, RoundRect40, TranslucentColor)
QV_SHAPE_MOVING(RoundRect40x20_Opaque, RoundRect40, OpaqueColor)
QV_SHAPE_MOVING(RoundRect8x8, RoundRect8, OpaqueColor)
QV_SHAPE_MOVING(RoundRect16x16, RoundRect16, OpaqueColor)
QV_SHAPE_MOVING(RoundRect256x64_Opaque, RoundRect256, OpaqueColor)
QV_SHAPE(Circle8, Circle8, OpaqueColor)
QV_SHAPE(Circle40, Circle40, OpaqueColor)
QV_SHAPE(Circle300, Circle300, OpaqueColor)
QV_SHAPE(StrokeRoundRect_1_5, StrokeRoundRect, OpaqueColor)
QV_SHAPE(StrokeStar_3_Mitre, StrokeStar, OpaqueColor)
QV_SHAPE(LinearGradient200x40, Gradient200, OpaqueColor)

// --- An editor-like panel: 558 x 232 of framed boxes (filled, then outlined) ---

// Frames in panel units; Scale 2 draws the panel at twice the size.
void PanelFrames(std::vector<TGeom>& Out, double Scale) {
  // Gives 1 + 4 * 6 * 2 = 49 frames, in painting order: the panel, then each box followed by its
  // inner field. The last box ends at 8 + 5 * 91.5 + 84.5 = 550 across and 220.25 down, inside the
  // panel. The fractional steps put the boxes at different positions within the pixel.
  Out.clear();
  Out.push_back({2, 2, 556, 230, 6});  // the panel itself
  for (int Row = 0; Row < 4; ++Row)
    for (int Col = 0; Col < 6; ++Col) {
      double X = 8 + Col * 91.5, Y = 10 + Row * 54.25;
      Out.push_back({X, Y, X + 84.5, Y + 47.5, 4});
      Out.push_back({X + 4, Y + 20, X + 80.5, Y + 43.5, 2.5});  // an inner field
    }
  for (TGeom& G : Out) G = {G.X1 * Scale, G.Y1 * Scale, G.X2 * Scale, G.Y2 * Scale, G.R * Scale};
}

// T is declared before the renderers because A and C take its pixels in the initialiser list; it
// is also destroyed after them. The renderers point into this object, so a panel must not be
// copied.
struct TPanel {
  TTarget T;
  std::vector<TGeom> Frames;
  double Scale;
  TAggEngine E;
  TAgg A;
  TCairo C;
  explicit TPanel(double S) : T(int(558 * S), int(232 * S)), Scale(S), A(T), C(T) {
    PanelFrames(Frames, S);
    E.Attach(T.Px.data(), T.W, T.H, T.W * 4);
    // The frames are already scaled by PanelFrames; this tells the engine the scale, as DrawPanel
    // passes it to AGG as the approximation scale.
    E.SetResolutionScale(S);
  }
};

template <int Who>
void DrawPanel(TPanel& P) {
  // The fill is translucent, so each frame blends with what lies below it and the order of Frames
  // matters. The cairo branch spells out the same two colours as components; change them together.
  const uint32_t Fill = 0xE0403830u, Line = 0xFF807060u;
  const double Scale = P.Scale;
  for (const TGeom& G : P.Frames) {
    if constexpr (Who == 0) {
      P.E.SetFillColor(Fill);
      P.E.RoundedRect(G.X1, G.Y1, G.X2, G.Y2, G.R);
      P.E.SetLineColor(Line);
      P.E.SetLineWidth(Scale);
      OursRoundRectPath(P.E.Path(), G);
      P.E.DrawPath(1);
    } else if constexpr (Who == 1) {
      agg::rounded_rect RR(G.X1, G.Y1, G.X2, G.Y2, G.R);
      RR.normalize_radius();
      RR.approximation_scale(Scale);
      P.A.Ras.reset();
      P.A.Ras.add_path(RR);
      agg::render_scanlines_aa_solid(P.A.Ras, P.A.Sl, P.A.Base, AggColor(Fill));
      // Strokes the same rounded rectangle object that was just filled: add_path rewinds its
      // source, so the outline is generated a second time.
      agg::conv_stroke<agg::rounded_rect> Sk(RR);
      Sk.width(Scale);
      Sk.line_join(agg::round_join);
      P.A.Ras.reset();
      P.A.Ras.add_path(Sk);
      agg::render_scanlines_aa_solid(P.A.Ras, P.A.Sl, P.A.Base, AggColor(Line));
    } else {
      cairo_t* Cr = P.C.Cr;
      CairoRoundRect(Cr, G);
      cairo_set_source_rgba(Cr, 0x30 / 255.0, 0x38 / 255.0, 0x40 / 255.0, 0xE0 / 255.0);
      // Keeps the path for the stroke that follows; cairo_fill would clear it and leave nothing to
      // outline.
      cairo_fill_preserve(Cr);
      cairo_set_source_rgba(Cr, 0x60 / 255.0, 0x70 / 255.0, 0x80 / 255.0, 1);
      cairo_set_line_width(Cr, Scale);
      cairo_stroke(Cr);
    }
  }
}

template <int Who>
void RunPanel(benchmark::State& St) {
  // Here the range is the scale, 1 or 2, not a width; the target size follows from it.
  TPanel P(double(St.range(0)));
  for (auto _ : St) {
    DrawPanel<Who>(P);
    benchmark::ClobberMemory();
  }
}
// The panel moved within the pixel before every drawing (a scrolled view), so
// that no corner is drawn twice at one offset.
void ShiftPanel(TPanel& P, int I) {
  // Starts again from the unshifted frames, so the shifts do not add up and the panel does not
  // drift off the target. I = 8 gives I % 7 = 1 and I % 5 = 3, so DX = 0.495 and DY = 0.9325. The
  // shift is in target pixels, whatever the scale, and the pair repeats every 35 drawings.
  PanelFrames(P.Frames, P.Scale);
  const double DX = 0.125 + 0.37 * (I % 7), DY = 0.0625 + 0.29 * (I % 5);
  for (TGeom& G : P.Frames) G = {G.X1 + DX, G.Y1 + DY, G.X2 + DX, G.Y2 + DY, G.R};
}
template <int Who>
void RunPanelMoving(benchmark::State& St) {
  TPanel P(double(St.range(0)));
  int I = 0;
  for (auto _ : St) {
    // The frames are rebuilt inside the timed loop, so this small cost is part of the result for
    // each library alike.
    ShiftPanel(P, I++);
    DrawPanel<Who>(P);
    benchmark::ClobberMemory();
  }
}
void Ours_Panel(benchmark::State& S) { RunPanel<0>(S); }
void Agg_Panel(benchmark::State& S) { RunPanel<1>(S); }
void Cairo_Panel(benchmark::State& S) { RunPanel<2>(S); }
BENCHMARK(Ours_Panel)->Arg(1)->Arg(2);
BENCHMARK(Agg_Panel)->Arg(1)->Arg(2);
BENCHMARK(Cairo_Panel)->Arg(1)->Arg(2);
void Ours_PanelMoving(benchmark::State& S) { RunPanelMoving<0>(S); }
void Agg_PanelMoving(benchmark::State& S) { RunPanelMoving<1>(S); }
void Cairo_PanelMoving(benchmark::State& S) { RunPanelMoving<2>(S); }
BENCHMARK(Ours_PanelMoving)->Arg(1)->Arg(2);
BENCHMARK(Agg_PanelMoving)->Arg(1)->Arg(2);
BENCHMARK(Cairo_PanelMoving)->Arg(1)->Arg(2);

// Coverage agreement: white shapes on transparent black, largest alpha
// difference, with the peers flattening curves as finely as this renderer.
void Agreement(benchmark::State& St) {
  // Index 0 holds the difference from AGG and index 1 that from cairo, here over all shapes and in
  // Shape for a single one.
  int Worst[2] = {0, 0};
  for (TShape S : {RoundRect200, RoundRect40, RoundRect8, RoundRect16, RoundRect256, RoundRect80x2, Circle8, Circle40, Circle300, StrokeRoundRect}) {
    TTarget A(558, 232), B(558, 232), C(558, 232);
    // A new target is opaque, and its alpha would stay 255 whatever is drawn. From 0, an opaque
    // white shape leaves its coverage as the alpha: a half covered pixel ends near 128.
    std::fill(A.Px.begin(), A.Px.end(), 0u);
    std::fill(B.Px.begin(), B.Px.end(), 0u);
    std::fill(C.Px.begin(), C.Px.end(), 0u);
    TAggEngine E;
    E.Attach(A.Px.data(), A.W, A.H, A.W * 4);
    DrawOurs(E, S, A, 0xFFFFFFFFu);
    TAgg G(B);
    DrawAgg(G, S, B, 0xFFFFFFFFu, true);
    {
      TCairo K(C);
      DrawCairo(K, S, C, 0xFFFFFFFFu, true);
      // cairo may hold drawing back until a flush, and the comparison below reads the pixels
      // directly.
      cairo_surface_flush(K.Surface);
    }
    int Shape[2] = {0, 0};
    for (size_t I = 0; I < A.Px.size(); ++I) {
      // The top byte is alpha in all three buffers, so the order of the colour channels does not
      // matter here.
      int Ours = int(A.Px[I] >> 24);
      Shape[0] = std::max(Shape[0], std::abs(Ours - int(B.Px[I] >> 24)));
      Shape[1] = std::max(Shape[1], std::abs(Ours - int(C.Px[I] >> 24)));
    }
    std::printf("shape %d: largest alpha difference from AGG %d, from cairo %d\n", int(S), Shape[0], Shape[1]);
    Worst[0] = std::max(Worst[0], Shape[0]);
    Worst[1] = std::max(Worst[1], Shape[1]);
  }
  // The comparison is already done; the loop is there because the library expects one to run, and
  // its time says nothing about drawing. The results are the two counters.
  for (auto _ : St) benchmark::DoNotOptimize(Worst);
  St.counters["MaxDiffAgg"] = Worst[0];
  St.counters["MaxDiffCairo"] = Worst[1];
}
// With a fixed count the library does not call the function again to find a suitable number of
// iterations, which would repeat the comparison and its printed lines.
BENCHMARK(Agreement)->Iterations(1);

// --- Instruction counts: each workload and library in a function of its own ---
// `bench_agg --count=N` draws every shape N times per library at 558 x 232 and
// the panel N / 10 times, with no timing; run under
//   valgrind --tool=callgrind bench_agg --count=200
// and read each Counted<...> function's inclusive cost divided by N.

template <int Who, TShape S, bool Opaque>
[[gnu::noinline]] void Counted(TTarget& T, int N) {
  // Setting up the renderer is part of this function's cost, so the figure per drawing gets closer
  // to the true one as N grows.
  const uint32_t Color = Opaque ? OpaqueColor : TranslucentColor;
  if constexpr (Who == 0) {
    TAggEngine E;
    E.Attach(T.Px.data(), T.W, T.H, T.W * 4);
    for (int I = 0; I < N; ++I) DrawOurs(E, S, T, Color);
  } else if constexpr (Who == 1) {
    TAgg A(T);
    for (int I = 0; I < N; ++I) DrawAgg(A, S, T, Color);
  } else {
    TCairo C(T);
    for (int I = 0; I < N; ++I) DrawCairo(C, S, T, Color);
    // Finishes anything cairo still holds back, so that it is counted in this function.
    cairo_surface_flush(C.Surface);
  }
}

// Ours flattening curves as coarsely as the peers do by default (a tolerance
// of 1/8 pixel instead of 1/256): for comparison only, as the coverage is
// then further from the exact area than 2/255.
template <TShape S, bool Opaque>
[[gnu::noinline]] void CountedCoarse(TTarget& T, int N) {
  TAggEngine E;
  E.Attach(T.Px.data(), T.W, T.H, T.W * 4);
  // Dividing the scale by 32 makes the tolerance 32 times larger: 32 / 256 = 1/8 pixel. DrawOurs
  // must not change the scale for the shape S, which rules out RoundRect80x2.
  E.SetResolutionScale(1.0 / 32);
  for (int I = 0; I < N; ++I) DrawOurs(E, S, T, Opaque ? OpaqueColor : TranslucentColor);
}

// Every drawing at a new offset within the pixel.
template <int Who, TShape S, bool Opaque>
[[gnu::noinline]] void CountedMoving(TTarget& T, int N) {
  const uint32_t Color = Opaque ? OpaqueColor : TranslucentColor;
  // Each instance builds all three renderers, so the set-up of the two idle ones is counted as
  // well; a larger N makes that share smaller.
  TAggEngine E;
  E.Attach(T.Px.data(), T.W, T.H, T.W * 4);
  TAgg A(T);
  TCairo C(T);
  for (int I = 0; I < N; ++I) {
    MoveFor(I);
    if constexpr (Who == 0) DrawOurs(E, S, T, Color);
    else if constexpr (Who == 1) DrawAgg(A, S, T, Color);
    else DrawCairo(C, S, T, Color);
  }
  cairo_surface_flush(C.Surface);
  // CountInstructions draws unmoved shapes after the moving ones, and they need the offsets back
  // at 0.
  GMoveX = GMoveY = 0;
}

// The shape and the opacity are template arguments so that each combination gets its own function,
// and with it its own entry in the profile.
template <TShape S, bool Opaque>
void CountAllMoving(TTarget& T, int N) {
  CountedMoving<0, S, Opaque>(T, N);
  CountedMoving<1, S, Opaque>(T, N);
  CountedMoving<2, S, Opaque>(T, N);
}

template <TShape S, bool Opaque>
void CountAll(TTarget& T, int N) {
  Counted<0, S, Opaque>(T, N);
  Counted<1, S, Opaque>(T, N);
  Counted<2, S, Opaque>(T, N);
}

template <int Who, int Scale>
[[gnu::noinline]] void CountedPanel(int N) {
  TPanel P(Scale);
  for (int I = 0; I < N; ++I) DrawPanel<Who>(P);
  cairo_surface_flush(P.C.Surface);
}

template <int Who, int Scale>
[[gnu::noinline]] void CountedPanelMoving(int N) {
  TPanel P(Scale);
  for (int I = 0; I < N; ++I) {
    ShiftPanel(P, I);
    DrawPanel<Who>(P);
  }
  cairo_surface_flush(P.C.Surface);
}

void CountInstructions(int N) {
  // One target serves all the shape counts and is not cleared in between; the panels make their
  // own.
  TTarget T(558, 232);
  CountAll<RoundRect40, false>(T, N);
  CountAll<RoundRect40, true>(T, N);
  CountAll<RoundRect200, false>(T, N);
  CountAll<RoundRect200, true>(T, N);
  CountAll<RoundRect80x2, false>(T, N);
  CountAll<RoundRect8, true>(T, N);
  CountAll<RoundRect16, true>(T, N);
  CountAll<RoundRect256, false>(T, N);
  CountAll<RoundRect256, true>(T, N);
  CountedCoarse<RoundRect40, false>(T, N);
  CountedCoarse<RoundRect40, true>(T, N);
  CountedCoarse<RoundRect8, true>(T, N);
  CountAllMoving<RoundRect40, false>(T, N);
  CountAllMoving<RoundRect40, true>(T, N);
  CountAllMoving<RoundRect8, true>(T, N);
  CountAllMoving<RoundRect16, true>(T, N);
  CountAllMoving<RoundRect256, true>(T, N);
  CountAll<Circle40, true>(T, N);
  CountAll<StrokeRoundRect, true>(T, N);
  CountAll<Gradient200, true>(T, N);
  // At least one panel is drawn even for N below 10. The cost of the panel functions must be
  // divided by this P, not by N: with --count=200 that is 20.
  int P = N / 10 > 0 ? N / 10 : 1;
  CountedPanel<0, 1>(P);
  CountedPanel<1, 1>(P);
  CountedPanel<2, 1>(P);
  CountedPanel<0, 2>(P);
  CountedPanel<1, 2>(P);
  CountedPanel<2, 2>(P);
  CountedPanelMoving<0, 1>(P);
  CountedPanelMoving<1, 1>(P);
  CountedPanelMoving<2, 1>(P);
  CountedPanelMoving<0, 2>(P);
  CountedPanelMoving<1, 2>(P);
  CountedPanelMoving<2, 2>(P);
}

}  // namespace

// --count is looked for before the benchmark library sees the arguments, as the library would
// report it as unrecognized and the program would end with 1. Any other arguments are then
// ignored.
int main(int Argc, char** Argv) {
  for (int I = 1; I < Argc; ++I)
    if (std::strncmp(Argv[I], "--count=", 8) == 0) {
      // atoi gives 0 for text that is not a number: the shape loops then draw nothing, while each
      // panel is still drawn once.
      CountInstructions(std::atoi(Argv[I] + 8));
      return 0;
    }
  benchmark::Initialize(&Argc, Argv);
  if (benchmark::ReportUnrecognizedArguments(Argc, Argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
