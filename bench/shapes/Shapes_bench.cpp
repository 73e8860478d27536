// A button frame as the frame painter draws it: a 200 x 40 outline with
// rounded corners, its vertical gradient table filled, filled (and outlined)
// through the bitmap's renderer, on a 558 x 232 bitmap (and both doubled for
// a scale of 2); a panel of 28 such frames with mixed corners, drawn in
// place again and again (as a toolkit repaints: the renderer's mask cache
// replays them) and moved within the pixel for every drawing (what a first
// drawing costs); and 500 arrows and 2,000 rings with their discs. Beside it
// AGG rasterises the very same segments (scanline_u8, premultiplied BGRA,
// its default flattening), handed over by a sink that takes the renderer's
// path calls.
// Run from the bench preset:
//   build/bench/bin/bench_shapes --benchmark_counters_tabular=true
// Instruction counts, steadier than wall clock on a shared machine (see
// CountInstructions below):
//   valgrind --tool=callgrind build/bench/bin/bench_shapes --count=20

#include <benchmark/benchmark.h>

#include <agg_conv_curve.h>
#include <agg_conv_stroke.h>
#include <agg_ellipse.h>
#include <agg_path_storage.h>
#include <agg_pixfmt_rgba.h>
#include <agg_rasterizer_scanline_aa.h>
#include <agg_renderer_base.h>
#include <agg_renderer_scanline.h>
#include <agg_scanline_u.h>
#include <agg_span_allocator.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "graphics/DIBmp.h"
#include "graphics/RendererBinding.h"
#include "graphics/VectorShapes.h"
#include "util/Rounding.h"

namespace {

constexpr uint32_t Base = 0xFF808080u;  // renderer colour, a mid grey
constexpr double OutlineWidth = 1.0;

struct TSetup {
  int W, H;
  TBtnFrame Frame;
  TDispMetrics Metrics;
};

// Scale 1 or 2: the bitmap, and the frame centred on it at a fractional offset.
void Prepare(TSetup& S, int Scale, TBtnCornerStyle Corner) {
  S.W = 558 * Scale;
  S.H = 232 * Scale;
  S.Metrics.SetPPI(96 * Scale, 96 * Scale);
  const float cx = S.W / 2.0f + 0.3f, cy = S.H / 2.0f + 0.5f;
  S.Frame = TBtnFrame();
  S.Frame.X1 = cx - 100.0f * Scale;
  S.Frame.X2 = cx + 100.0f * Scale;
  S.Frame.Y1 = cy - 20.0f * Scale;
  S.Frame.Y2 = cy + 20.0f * Scale;
  for (auto& c : S.Frame.Corners) c = Corner;
  S.Frame.Metrics = &S.Metrics;
}

// --- Ours: the shape code through the bitmap's renderer ---

void DrawOurs(TDIB& Bmp, const TBtnFrame& F, bool Outline) {
  TRenderer r = DIBRenderer(Bmp);
  FillShadeTable(Bmp, Base, 0, 17.3f, -17.3f, 0.1f, 1);
  r.LinearGradient(F.X1, F.Y1, F.X1, F.Y2, 1);
  if (Outline) {
    FillShadeTable(Bmp, Base, 0, 35.4f, -11.6f, -0.2f, 0);
    r.LinearGradient(F.X1, F.Y1, F.X1, F.Y2, 0);
    r.SetOutlineParams(OutlineWidth, OutlineWidth + 0.70710678118);
  }
  AddFramePath(F, Bmp);
  r.DrawPath(Outline ? 5 : 0);
}

// --- AGG: the same path, handed over segment by segment ---

struct TAgg;
struct TAggSink : TAggRenderer {
  agg::path_storage Path;
  TAgg* Target = nullptr;  // where DrawPath renders, when set
  uint32_t Fill = 0xFF000000u, Line = 0xFF000000u;
  double LineWidth = 1;
  TAggSink();
};
void SinkRender(TAggSink& S, int Mode);

TAggSink* SinkOf(TAggRenderer* S) { return static_cast<TAggSink*>(S); }
void AGG_STDCALL SinkNop(TAggRenderer*) {}
void AGG_STDCALL SinkJoin(TAggRenderer*, int32_t) {}
void AGG_STDCALL SinkReset(TAggRenderer* S) { SinkOf(S)->Path.remove_all(); }
void AGG_STDCALL SinkMove(TAggRenderer* S, double X, double Y) { SinkOf(S)->Path.move_to(X, Y); }
void AGG_STDCALL SinkLine(TAggRenderer* S, double X, double Y) { SinkOf(S)->Path.line_to(X, Y); }
void AGG_STDCALL SinkQuad(TAggRenderer* S, double A, double B, double X, double Y) {
  SinkOf(S)->Path.curve3(A, B, X, Y);
}
void AGG_STDCALL SinkCubic(TAggRenderer* S, double A, double B, double C, double D, double X, double Y) {
  SinkOf(S)->Path.curve4(A, B, C, D, X, Y);
}
void AGG_STDCALL SinkClose(TAggRenderer* S) { SinkOf(S)->Path.close_polygon(); }
void AGG_STDCALL SinkEllipse(TAggRenderer* S, double CX, double CY, double RX, double RY, int32_t Dir) {
  agg::ellipse e(CX, CY, RX, RY, 0, Dir == 0);
  SinkOf(S)->Path.concat_path(e);
}
void AGG_STDCALL SinkFill(TAggRenderer* S, uint32_t C) { SinkOf(S)->Fill = C; }
void AGG_STDCALL SinkLineColor(TAggRenderer* S, uint32_t C) { SinkOf(S)->Line = C; }
void AGG_STDCALL SinkWidth(TAggRenderer* S, double W) { SinkOf(S)->LineWidth = W; }
void AGG_STDCALL SinkDraw(TAggRenderer* S, int32_t Mode) { SinkRender(*SinkOf(S), Mode); }

TAggRendererOps SinkOps() {
  TAggRendererOps ops;
  std::memset(&ops, 0, sizeof ops);
  ops.Release = SinkNop;
  ops.ResetPath = SinkReset;
  ops.MoveTo = SinkMove;
  ops.LineTo = SinkLine;
  ops.QuadTo = SinkQuad;
  ops.CubicTo = SinkCubic;
  ops.ClosePolygon = SinkClose;
  ops.AddEllipse = SinkEllipse;
  ops.SetFillColor = SinkFill;
  ops.SetLineColor = SinkLineColor;
  ops.SetLineWidth = SinkWidth;
  ops.SetLineJoin = SinkJoin;
  ops.DrawPath = SinkDraw;
  return ops;
}
const TAggRendererOps TheSinkOps = SinkOps();
TAggSink::TAggSink() { Ops = &TheSinkOps; }

struct TAgg {
  agg::rendering_buffer Buf;
  agg::pixfmt_bgra32_pre Pf;
  agg::renderer_base<agg::pixfmt_bgra32_pre> Base;
  agg::rasterizer_scanline_aa<> Ras;
  agg::scanline_u8 Sl;
  agg::span_allocator<agg::rgba8> Alloc;
  TAggSink Sink;
  agg::rgba8 Lut[2][256];
  int16_t Table[AggGradientTableValues];
  TAgg(TDIB& Bmp) : Buf(Bmp.Bits(), Bmp.Width(), Bmp.Height(), Bmp.WidthBytes()), Pf(Buf), Base(Pf) {
    Sink.Target = this;
  }
};

agg::rgba8 AggColor(uint32_t C) {
  return agg::rgba8(C & 255, (C >> 8) & 255, (C >> 16) & 255, C >> 24).premultiply();
}

// DrawPath with AGG's default flattening: 0 fill paint, 3 line paint, 1 stroke.
void SinkRender(TAggSink& S, int Mode) {
  TAgg& A = *S.Target;
  agg::conv_curve<agg::path_storage> curve(S.Path);
  A.Ras.reset();
  if (Mode == 1) {
    agg::conv_stroke<agg::conv_curve<agg::path_storage>> stroke(curve);
    stroke.width(S.LineWidth);
    A.Ras.add_path(stroke);
  } else {
    A.Ras.add_path(curve);
  }
  agg::render_scanlines_aa_solid(A.Ras, A.Sl, A.Base, AggColor(Mode == 0 ? S.Fill : S.Line));
}

// A vertical gradient over [Y1, Y2] from a 256-entry table, per pixel.
struct TVerticalSpan {
  const agg::rgba8* Lut;
  double Y1, H;
  void prepare() {}
  void generate(agg::rgba8* Span, int, int Y, unsigned Len) {
    const double t = (Y + 0.5 - Y1) / H;
    const int k = t <= 0 ? 0 : t >= 1 ? 255 : int(t * 255 + 0.5);
    std::fill(Span, Span + Len, Lut[k]);
  }
};

// The same ramp as ours, turned into AGG's premultiplied colours.
void ShadeLut(TAgg& A, int Which, float Start, float End, float Curve) {
  const float start[4] = {float(128 + RoundHalfEven(Start)) * 128, float(128 + RoundHalfEven(Start)) * 128,
                          float(128 + RoundHalfEven(Start)) * 128, 32640};
  const float delta = (End - Start) * 128;
  const float change[4] = {delta, delta, delta, 0};
  FillGradientRamp(A.Table, 256, start, change, Curve, 0);
  for (int i = 0; i < 256; ++i) {
    auto ch = [&](int k) { return agg::int8u(std::clamp(A.Table[i * 4 + k] / 128, 0, 255)); };
    A.Lut[Which][i] = agg::rgba8(ch(0), ch(1), ch(2), ch(3)).premultiply();
  }
}

void DrawAgg(TAgg& A, const TBtnFrame& F, bool Outline, double CurveScale = 1) {
  ShadeLut(A, 1, 17.3f, -17.3f, 0.1f);
  AddFramePath(F, TRenderer(&A.Sink));
  agg::conv_curve<agg::path_storage> curve(A.Sink.Path);
  curve.approximation_scale(CurveScale);
  A.Ras.reset();
  A.Ras.add_path(curve);
  TVerticalSpan fill{A.Lut[1], F.Y1, double(F.Y2 - F.Y1)};
  agg::render_scanlines_aa(A.Ras, A.Sl, A.Base, A.Alloc, fill);
  if (Outline) {
    ShadeLut(A, 0, 35.4f, -11.6f, -0.2f);
    agg::conv_stroke<agg::conv_curve<agg::path_storage>> stroke(curve);
    stroke.width(OutlineWidth + 0.70710678118);
    stroke.line_join(agg::round_join);
    A.Ras.reset();
    A.Ras.add_path(stroke);
    TVerticalSpan line{A.Lut[0], F.Y1, double(F.Y2 - F.Y1)};
    agg::render_scanlines_aa(A.Ras, A.Sl, A.Base, A.Alloc, line);
  }
}

// --- Benchmarks ---

template <bool Ours>
void Run(benchmark::State& St, TBtnCornerStyle Corner, bool Outline) {
  TSetup s;
  Prepare(s, int(St.range(0)), Corner);
  TDIB bmp(s.W, s.H, 32, true);
  std::memset(bmp.Bits(), 0x20, size_t(bmp.WidthBytes()) * s.H);
  if constexpr (Ours) {
    for (auto _ : St) {
      DrawOurs(bmp, s.Frame, Outline);
      benchmark::ClobberMemory();
    }
    FreeDIBRenderer(bmp);
  } else {
    TAgg a(bmp);
    for (auto _ : St) {
      DrawAgg(a, s.Frame, Outline);
      benchmark::ClobberMemory();
    }
  }
  St.counters["px"] = double((s.Frame.X2 - s.Frame.X1) * (s.Frame.Y2 - s.Frame.Y1));
}

#define QV_FRAME(Name, Corner, Outline)                                          \
  void Ours_##Name(benchmark::State& S) { Run<true>(S, Corner, Outline); }     \
  void Agg_##Name(benchmark::State& S) { Run<false>(S, Corner, Outline); }     \
  BENCHMARK(Ours_##Name)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);       \
  BENCHMARK(Agg_##Name)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

QV_FRAME(Frame200x40_Medium_GradientFill, BC_Rounded_Medium, false)
QV_FRAME(Frame200x40_Full_GradientFill, BC_Rounded_Full, false)
QV_FRAME(Frame200x40_PadSoft_GradientFill, BC_Pad_Soft, false)
QV_FRAME(Frame200x40_Medium_GradientFillAndOutline, BC_Rounded_Medium, true)

// Many small shapes over the bitmap, as a keyboard strip or a knob panel
// draws them: the same calls go to the renderer or, through the sink, to AGG.
template <typename Draw>
void Scatter(int W, int H, int Count, Draw&& Each) {
  uint32_t seed = 12345;
  auto next = [&] {
    seed = seed * 1664525u + 1013904223u;
    return double(seed >> 8) / double(1u << 24);
  };
  for (int i = 0; i < Count; ++i) Each(8 + next() * (W - 16), 8 + next() * (H - 16), next() * 6.283185307179586);
}

template <bool Ours>
struct TMany {
  TDIB Bmp;
  TAgg A;
  TRenderer R;
  int Scale;
  bool Rings;
  TMany(int S, bool IsRings)
      : Bmp(558 * S, 232 * S, 32, true), A(Bmp), R(Ours ? DIBRenderer(Bmp) : TRenderer(&A.Sink)), Scale(S),
        Rings(IsRings) {
    std::memset(Bmp.Bits(), 0x20, size_t(Bmp.WidthBytes()) * Bmp.Height());
    R.SetLineColor(0xFF3080C0u);
    R.SetFillColor(0xFF202020u);
  }
  ~TMany() {
    if (Ours) FreeDIBRenderer(Bmp);
  }
  int Count() const { return Rings ? 2000 : 500; }
  void Draw() {
    Scatter(Bmp.Width(), Bmp.Height(), Count(), [&](double X, double Y, double Angle) {
      if (Rings) DrawRing(R, X, Y, 12.0 * Scale / 2, 2.0 * Scale);
      else DrawArrow(R, 0xFFC08030u, ArrowExactSize, X, Y, 8.0 * Scale, 1.0, 0.5, Angle);
    });
  }
};

template <bool Ours>
void RunMany(benchmark::State& St, bool Rings) {
  TMany<Ours> m(int(St.range(0)), Rings);
  for (auto _ : St) {
    m.Draw();
    benchmark::ClobberMemory();
  }
  St.counters["shapes"] = m.Count();
}

void Ours_Arrows500(benchmark::State& S) { RunMany<true>(S, false); }
void Agg_Arrows500(benchmark::State& S) { RunMany<false>(S, false); }
void Ours_Rings2000_R6(benchmark::State& S) { RunMany<true>(S, true); }
void Agg_Rings2000_R6(benchmark::State& S) { RunMany<false>(S, true); }
BENCHMARK(Ours_Arrows500)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);
BENCHMARK(Agg_Arrows500)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);
BENCHMARK(Ours_Rings2000_R6)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);
BENCHMARK(Agg_Rings2000_R6)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

// An editor-like panel: 4 rows of 7 buttons of 70 x 24 with mixed corners,
// each with its gradient tables, filled and outlined, over 558 x 232.
struct TPanel {
  TDispMetrics Metrics;
  TDIB Bmp;
  TAgg A;
  std::vector<TBtnFrame> Frames, Placed;
  explicit TPanel(int Scale) : Bmp(558 * Scale, 232 * Scale, 32, true), A(Bmp) {
    Metrics.SetPPI(96 * Scale, 96 * Scale);
    std::memset(Bmp.Bits(), 0x20, size_t(Bmp.WidthBytes()) * Bmp.Height());
    const TBtnCornerStyle corners[] = {BC_Rounded_Medium, BC_Rounded_Full, BC_Pad_Soft,   BC_Rounded_Light,
                                       BC_Drop_H,         BC_Bean,         BC_Arrow_Out_H};
    for (int row = 0; row < 4; ++row)
      for (int col = 0; col < 7; ++col) {
        TBtnFrame f;
        f.X1 = float((6 + col * 78) * Scale) + 0.5f;
        f.Y1 = float((10 + row * 55) * Scale) + 0.5f;
        f.X2 = f.X1 + 70.0f * Scale;
        f.Y2 = f.Y1 + 24.0f * Scale;
        for (auto& c : f.Corners) c = corners[(row + col) % 7];
        f.Metrics = &Metrics;
        Frames.push_back(f);
      }
    Placed = Frames;
  }
  // Every frame moved within its pixel, a new offset for each I (the
  // renderer's caches then never hit: what a first drawing costs).
  void Shift(int I) {
    const float dx = float(I % 61) * (0.9f / 61), dy = float(I % 53) * (0.9f / 53);
    for (size_t k = 0; k < Frames.size(); ++k) {
      Frames[k] = Placed[k];
      Frames[k].X1 += dx, Frames[k].X2 += dx, Frames[k].Y1 += dy, Frames[k].Y2 += dy;
    }
  }
  ~TPanel() { FreeDIBRenderer(Bmp); }
  template <bool Ours>
  void Draw() {
    for (const TBtnFrame& f : Frames) {
      if (Ours) DrawOurs(Bmp, f, true);
      else DrawAgg(A, f, true);
    }
  }
};

template <bool Ours, bool Moving = false>
void RunPanel(benchmark::State& St) {
  TPanel p(int(St.range(0)));
  int i = 0;
  for (auto _ : St) {
    if (Moving) p.Shift(i++);
    p.Draw<Ours>();
    benchmark::ClobberMemory();
  }
  St.counters["frames"] = double(p.Frames.size());
}
void Ours_Panel558x232(benchmark::State& S) { RunPanel<true>(S); }
void Agg_Panel558x232(benchmark::State& S) { RunPanel<false>(S); }
BENCHMARK(Ours_Panel558x232)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);
BENCHMARK(Agg_Panel558x232)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);
void Ours_Panel558x232_Moving(benchmark::State& S) { RunPanel<true, true>(S); }
void Agg_Panel558x232_Moving(benchmark::State& S) { RunPanel<false, true>(S); }
BENCHMARK(Ours_Panel558x232_Moving)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);
BENCHMARK(Agg_Panel558x232_Moving)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

// Coverage agreement: the filled outlines in opaque white on opaque black,
// AGG flattening as finely as the renderer does; the largest difference.
void Agreement(benchmark::State& St) {
  int worst = 0;
  for (TBtnCornerStyle c : {BC_Rounded_Medium, BC_Rounded_Full, BC_Pad_Soft, BC_Arrow_Out_H, BC_Bean}) {
    for (int scale : {1, 2}) {
      TSetup s;
      Prepare(s, scale, c);
      TDIB ours(s.W, s.H, 32, true), agg(s.W, s.H, 32, true);
      const size_t n = size_t(s.W) * s.H;
      std::fill_n(reinterpret_cast<uint32_t*>(ours.Bits()), n, 0xFF000000u);
      std::fill_n(reinterpret_cast<uint32_t*>(agg.Bits()), n, 0xFF000000u);
      TRenderer r = DIBRenderer(ours);
      r.SetFillColor(0xFFFFFFFFu);
      AddFramePath(s.Frame, ours);
      r.DrawPath(0);
      FreeDIBRenderer(ours);
      TAgg a(agg);
      AddFramePath(s.Frame, TRenderer(&a.Sink));
      agg::conv_curve<agg::path_storage> curve(a.Sink.Path);
      curve.approximation_scale(32);
      a.Ras.add_path(curve);
      agg::render_scanlines_aa_solid(a.Ras, a.Sl, a.Base, agg::rgba8(255, 255, 255, 255));
      int shape = 0;
      const uint32_t* p = reinterpret_cast<const uint32_t*>(ours.Bits());
      const uint32_t* q = reinterpret_cast<const uint32_t*>(agg.Bits());
      for (size_t i = 0; i < n; ++i) shape = std::max(shape, std::abs(int(p[i] & 255) - int(q[i] & 255)));
      std::printf("corner %d at scale %d: largest coverage difference from AGG %d/255\n", int(c), scale, shape);
      worst = std::max(worst, shape);
    }
  }
  for (auto _ : St) benchmark::DoNotOptimize(worst);
  St.counters["MaxDiffAgg"] = worst;
}
BENCHMARK(Agreement)->Iterations(1);

// --- Instruction counts: each workload and library in a function of its own ---
// `bench_shapes --count=N` draws the panel N times (in place, and moved
// within the pixel each time) and the arrows and rings
// N / 10 times per library and scale, with no timing; run under
//   valgrind --tool=callgrind bench_shapes --count=20
// and read each Counted<...> function's inclusive cost divided by its count.

template <bool Ours, int Scale>
[[gnu::noinline]] void CountedPanel(int N) {
  TPanel p(Scale);
  for (int I = 0; I < N; ++I) p.Draw<Ours>();
}

template <bool Ours, int Scale>
[[gnu::noinline]] void CountedPanelMoving(int N) {
  TPanel p(Scale);
  for (int I = 0; I < N; ++I) {
    p.Shift(I);
    p.Draw<Ours>();
  }
}

template <bool Ours, int Scale, bool Rings>
[[gnu::noinline]] void CountedMany(int N) {
  TMany<Ours> m(Scale, Rings);
  for (int I = 0; I < N; ++I) m.Draw();
}

void CountInstructions(int N) {
  CountedPanel<true, 1>(N);
  CountedPanel<false, 1>(N);
  CountedPanel<true, 2>(N);
  CountedPanel<false, 2>(N);
  CountedPanelMoving<true, 1>(N);
  CountedPanelMoving<false, 1>(N);
  CountedPanelMoving<true, 2>(N);
  CountedPanelMoving<false, 2>(N);
  const int M = N / 10 > 0 ? N / 10 : 1;
  CountedMany<true, 1, false>(M);
  CountedMany<false, 1, false>(M);
  CountedMany<true, 2, false>(M);
  CountedMany<false, 2, false>(M);
  CountedMany<true, 1, true>(M);
  CountedMany<false, 1, true>(M);
}

}  // namespace

int main(int Argc, char** Argv) {
  for (int I = 1; I < Argc; ++I)
    if (std::strncmp(Argv[I], "--count=", 8) == 0) {
      CountInstructions(std::atoi(Argv[I] + 8));
      return 0;
    }
  benchmark::Initialize(&Argc, Argv);
  if (benchmark::ReportUnrecognizedArguments(Argc, Argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
