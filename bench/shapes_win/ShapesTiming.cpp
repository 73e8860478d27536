#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "graphics/DIBmp.h"
#include "graphics/RendererBinding.h"
#include "graphics/VectorShapes.h"

// The workloads of bench/shapes and bench/agg without Google Benchmark, as the
// plugin runs them on Windows: a 200 x 40 frame with a vertical gradient on a
// 558 x 232 bitmap (both doubled at scale 2), then the renderer's own shapes
// (rounded rectangles, a linear gradient, the panel of 49 framed boxes) with
// bench/agg's geometry, and bench/shapes' panel of 28 frames, through the
// DLL's operation table. Run beside dir_izer2.dll:
//   wine build/windows/bin/bench_shapes_win.exe
// Prints microseconds per shape, best of five runs of about 50 ms.

namespace {

using Clock = std::chrono::steady_clock;

// The clock is read once a batch of drawings: under wine a reading costs
// about 60 ns, as much as a small shape.
template <typename F>
double BestMicroseconds(F&& Work) {
  constexpr int Batch = 16;
  double best = 1e30;
  for (int round = 0; round < 5; ++round) {
    int iters = 0;
    const auto t0 = Clock::now();
    double elapsed;
    do {
      for (int k = 0; k < Batch; ++k) Work();
      iters += Batch;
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

constexpr uint32_t OpaqueColor = 0xFF3080C0u, TranslucentColor = 0x993080C0u;  // 0xAABBGGRR

// bench/agg's rounded rectangles, centred on a 558 x 232 bitmap at (+0.3, +0.6).
// Moving: each drawing at another offset within the pixel (the renderer's
// corner cache then never hits), as bench/agg's _Moving runs.
void Shape(const char* Name, double W, double H, double R, uint32_t Color, double Scale, bool Moving = false) {
  TDIB bmp(558, 232, 32, true);
  std::memset(bmp.Bits(), 0x20, size_t(bmp.WidthBytes()) * bmp.Height());
  TRenderer r = DIBRenderer(bmp);
  if (!r) return;
  int i = 0;
  r.SetResolutionScale(Scale);
  const double us = BestMicroseconds([&] {
    const double cx = 558 / 2.0 + 0.3 + (Moving ? (i % 61) * (0.9 / 61) : 0);
    const double cy = 232 / 2.0 + 0.6 + (Moving ? (i % 53) * (0.9 / 53) : 0);
    ++i;
    r.SetFillColor(Color);
    r.RoundedRect(cx - W / 2, cy - H / 2, cx + W / 2, cy + H / 2, R);
  });
  r.SetResolutionScale(1);
  std::printf("%-34s %8.2f us\n", Name, us);
  FreeDIBRenderer(bmp);
}

void Gradient() {
  TDIB bmp(558, 232, 32, true);
  std::memset(bmp.Bits(), 0x20, size_t(bmp.WidthBytes()) * bmp.Height());
  TRenderer r = DIBRenderer(bmp);
  if (!r) return;
  const double cx = 558 / 2.0 + 0.3, cy = 232 / 2.0 + 0.6;
  const double us = BestMicroseconds([&] {
    int16_t* t = r.GradientTable(1);
    for (int i = 0; i < 256; ++i) {
      t[i * 4] = int16_t(i * 128);
      t[i * 4 + 1] = int16_t((255 - i) * 128);
      t[i * 4 + 2] = 64 * 128;
      t[i * 4 + 3] = 32640;
    }
    r.LinearGradient(cx - 100, cy - 20, cx + 100, cy - 20, 1);
    r.Rectangle(cx - 100, cy - 20, cx + 100, cy + 20);
  });
  std::printf("%-34s %8.2f us\n", "linear gradient 200x40", us);
  FreeDIBRenderer(bmp);
}

// bench/agg's panel: 49 rounded boxes filled translucent, then outlined.
// Moving: the whole panel at another offset within the pixel on each drawing,
// as bench/agg's PanelMoving runs.
void Panel(int Scale, bool Moving = false) {
  TDIB bmp(558 * Scale, 232 * Scale, 32, true);
  std::memset(bmp.Bits(), 0x20, size_t(bmp.WidthBytes()) * bmp.Height());
  TRenderer r = DIBRenderer(bmp);
  if (!r) return;
  struct TBox {
    double X1, Y1, X2, Y2, R;
  };
  std::vector<TBox> boxes{{2, 2, 556, 230, 6}};
  for (int row = 0; row < 4; ++row)
    for (int col = 0; col < 6; ++col) {
      double x = 8 + col * 91.5, y = 10 + row * 54.25;
      boxes.push_back({x, y, x + 84.5, y + 47.5, 4});
      boxes.push_back({x + 4, y + 20, x + 80.5, y + 43.5, 2.5});
    }
  for (TBox& b : boxes) b = {b.X1 * Scale, b.Y1 * Scale, b.X2 * Scale, b.Y2 * Scale, b.R * Scale};
  r.SetResolutionScale(Scale);
  int i = 0;
  const double us = BestMicroseconds([&] {
    const double dx = Moving ? 0.125 + 0.37 * (i % 7) : 0, dy = Moving ? 0.0625 + 0.29 * (i % 5) : 0;
    ++i;
    for (TBox b : boxes) {
      b = {b.X1 + dx, b.Y1 + dy, b.X2 + dx, b.Y2 + dy, b.R};
      r.SetFillColor(0xE0403830u);
      r.RoundedRect(b.X1, b.Y1, b.X2, b.Y2, b.R);
      r.SetLineColor(0xFF807060u);
      r.SetLineWidth(Scale);
      r.ResetPath();
      r.MoveTo(b.X1 + b.R, b.Y1);
      r.LineTo(b.X2 - b.R, b.Y1);
      r.ArcTo(b.R, b.R, 0, 0, 1, b.X2, b.Y1 + b.R);
      r.LineTo(b.X2, b.Y2 - b.R);
      r.ArcTo(b.R, b.R, 0, 0, 1, b.X2 - b.R, b.Y2);
      r.LineTo(b.X1 + b.R, b.Y2);
      r.ArcTo(b.R, b.R, 0, 0, 1, b.X1, b.Y2 - b.R);
      r.LineTo(b.X1, b.Y1 + b.R);
      r.ArcTo(b.R, b.R, 0, 0, 1, b.X1 + b.R, b.Y1);
      r.ClosePolygon();
      r.DrawPath(1);
    }
  });
  std::printf("panel 558x232 of 49 frames%s, scale %d %8.1f us\n", Moving ? " moving" : "", Scale, us);
  FreeDIBRenderer(bmp);
}

// bench/shapes' panel: 4 rows of 7 frames of 70 x 24 with mixed corners, each
// with its gradient tables, filled and outlined by the frame's band; Moving:
// every frame moved within its pixel on every drawing (nothing replayed).
void FramePanel(int Scale, bool Moving = false) {
  TDispMetrics metrics;
  metrics.SetPPI(96 * Scale, 96 * Scale);
  TDIB bmp(558 * Scale, 232 * Scale, 32, true);
  std::memset(bmp.Bits(), 0x20, size_t(bmp.WidthBytes()) * bmp.Height());
  if (!DIBRenderer(bmp)) return;
  const TBtnCornerStyle corners[] = {BC_Rounded_Medium, BC_Rounded_Full, BC_Pad_Soft, BC_Rounded_Light,
                                     BC_Drop_H,         BC_Bean,         BC_Arrow_Out_H};
  std::vector<TBtnFrame> frames;
  for (int row = 0; row < 4; ++row)
    for (int col = 0; col < 7; ++col) {
      TBtnFrame f;
      f.X1 = float((6 + col * 78) * Scale) + 0.5f;
      f.Y1 = float((10 + row * 55) * Scale) + 0.5f;
      f.X2 = f.X1 + 70.0f * Scale;
      f.Y2 = f.Y1 + 24.0f * Scale;
      for (auto& c : f.Corners) c = corners[(row + col) % 7];
      f.Metrics = &metrics;
      frames.push_back(f);
    }
  const std::vector<TBtnFrame> placed = frames;
  int shift = 0;
  const double us = BestMicroseconds([&] {
    if (Moving) {
      ++shift;
      const float dx = float(shift % 61) * (0.9f / 61), dy = float(shift % 53) * (0.9f / 53);
      for (size_t k = 0; k < frames.size(); ++k) {
        frames[k] = placed[k];
        frames[k].X1 += dx, frames[k].X2 += dx, frames[k].Y1 += dy, frames[k].Y2 += dy;
      }
    }
    for (const TBtnFrame& f : frames) {
      TRenderer r = DIBRenderer(bmp);
      FillShadeTable(bmp, 0xFF808080u, 0, 17.3f, -17.3f, 0.1f, 1);
      r.LinearGradient(f.X1, f.Y1, f.X1, f.Y2, 1);
      FillShadeTable(bmp, 0xFF808080u, 0, 35.4f, -11.6f, -0.2f, 0);
      r.LinearGradient(f.X1, f.Y1, f.X1, f.Y2, 0);
      r.SetOutlineParams(1.0, 1.70710678118);
      AddFramePath(f, bmp);
      r.DrawPath(5);
    }
  });
  std::printf("panel 558x232 of 28 mixed frames%s, scale %d %8.1f us\n", Moving ? ", moving" : "", Scale, us);
  FreeDIBRenderer(bmp);
}

// bench/shapes' 500 arrows of DrawArrow over 558 x 232 (doubled at scale 2).
void Arrows(int Scale) {
  TDIB bmp(558 * Scale, 232 * Scale, 32, true);
  std::memset(bmp.Bits(), 0x20, size_t(bmp.WidthBytes()) * bmp.Height());
  if (!DIBRenderer(bmp)) return;
  const double us = BestMicroseconds([&] {
    TRenderer r = DIBRenderer(bmp);
    uint32_t seed = 12345;
    auto next = [&] {
      seed = seed * 1664525u + 1013904223u;
      return double(seed >> 8) / double(1u << 24);
    };
    for (int i = 0; i < 500; ++i) {
      const double x = 8 + next() * (bmp.Width() - 16), y = 8 + next() * (bmp.Height() - 16);
      DrawArrow(r, 0xFFC08030u, ArrowExactSize, x, y, 8.0 * Scale, 1.0, 0.5, next() * 6.283185307179586);
    }
  });
  std::printf("500 arrows, scale %d %8.1f us\n", Scale, us);
  FreeDIBRenderer(bmp);
}

}  // namespace

// FillGradientRamp alone: the 256 entries of one table, as FillShadeTable
// fills them for bench/shapes' frames (curves 0.1 and -0.2), plain, eased
// and exponential.
void Ramp(const char* Name, float Curve, int32_t Flags) {
  int16_t table[AggGradientTableValues];
  const float start[4] = {128 * 145.3f, 128 * 145.3f, 128 * 145.3f, 32640}, change[4] = {128 * -34.6f, 128 * -34.6f,
                                                                                       128 * -34.6f, 0};
  const double us = BestMicroseconds([&] {
    FillGradientRamp(table, AggGradientEntries, start, change, Curve, Flags);
    asm volatile("" : : "r"(table) : "memory");
  });
  std::printf("%-34s %8.3f us\n", Name, us);
}

int main() {
  for (int scale : {1, 2}) {
    Frame(scale, BC_Rounded_Medium, false);
    Frame(scale, BC_Rounded_Full, false);
    Frame(scale, BC_Pad_Soft, false);
    Frame(scale, BC_Rounded_Medium, true);
  }
  Shape("rounded rect 40x20 r5 translucent", 40, 20, 5, TranslucentColor, 1);
  Shape("rounded rect 40x20 r5 opaque", 40, 20, 5, OpaqueColor, 1);
  Shape("rounded rect 80x40 r10 at scale 2", 80, 40, 10, TranslucentColor, 2);
  Shape("rounded rect 8x8 r2 opaque", 8, 8, 2, OpaqueColor, 1);
  Shape("rounded rect 200x40 r8 translucent", 200, 40, 8, TranslucentColor, 1);
  Shape("rounded rect 16x16 r4 opaque", 16, 16, 4, OpaqueColor, 1);
  Shape("rounded rect 256x64 r10 opaque", 256, 64, 10, OpaqueColor, 1);
  Shape("rounded rect 256x64 r10 translucent", 256, 64, 10, TranslucentColor, 1);
  Shape("moving 40x20 r5 translucent", 40, 20, 5, TranslucentColor, 1, true);
  Shape("moving 40x20 r5 opaque", 40, 20, 5, OpaqueColor, 1, true);
  Shape("moving 8x8 r2 opaque", 8, 8, 2, OpaqueColor, 1, true);
  Shape("moving 16x16 r4 opaque", 16, 16, 4, OpaqueColor, 1, true);
  Shape("moving 256x64 r10 opaque", 256, 64, 10, OpaqueColor, 1, true);
  Gradient();
  Ramp("gradient ramp, curve 0.1", 0.1f, 0);
  Ramp("gradient ramp, curve -0.2", -0.2f, 0);
  Ramp("gradient ramp, curve 0.1 eased", 0.1f, GradientEaseFlag);
  Ramp("gradient ramp, exponential 0.5", 0.5f, GradientExponentialFlag);
  Panel(1);
  Panel(2);
  Panel(1, true);
  Panel(2, true);
  FramePanel(1);
  FramePanel(2);
  FramePanel(1, true);
  FramePanel(2, true);
  Arrows(1);
  Arrows(2);
  return 0;
}
