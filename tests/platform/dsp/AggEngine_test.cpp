#include "platform/dsp/AggEngine.h"

#include <gtest/gtest.h>

#include <chrono>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

namespace {

constexpr double Pi = 3.14159265358979323846;
constexpr uint32_t Guard = 0x12345678u;
constexpr uint32_t White = 0xFFFFFFFFu;

// A canvas with a guard border of one pixel all round the attached area.
struct TCanvas {
  int W, H;
  std::vector<uint32_t> Mem;
  TAggEngine E;
  TCanvas(int Width, int Height, uint32_t Fill = 0xFF000000u) : W(Width), H(Height) {
    Mem.assign(size_t(W + 2) * size_t(H + 2), Guard);
    for (int Y = 0; Y < H; ++Y)
      for (int X = 0; X < W; ++X) At(X, Y) = Fill;
    E.Attach(&At(0, 0), W, H, (W + 2) * 4);
  }
  uint32_t& At(int X, int Y) { return Mem[size_t(Y + 1) * size_t(W + 2) + size_t(X + 1)]; }
  bool GuardIntact() {
    for (int Y = -1; Y <= H; ++Y)
      for (int X = -1; X <= W; ++X)
        if ((X < 0 || Y < 0 || X >= W || Y >= H) && At(X, Y) != Guard) return false;
    return true;
  }
  int Red(int X, int Y) { return (At(X, Y) >> 16) & 255; }
};

void Rect(TAggPath& P, double X1, double Y1, double X2, double Y2, bool Clockwise = true) {
  P.Reset();
  P.MoveTo(X1, Y1);
  if (Clockwise) {
    P.LineTo(X2, Y1);
    P.LineTo(X2, Y2);
    P.LineTo(X1, Y2);
  } else {
    P.LineTo(X1, Y2);
    P.LineTo(X2, Y2);
    P.LineTo(X2, Y1);
  }
  P.Close();
}

void FillTable(int16_t* T, uint32_t (*Entry)(int)) {
  for (int I = 0; I < 256; ++I) {
    uint32_t C = Entry(I);  // renderer colour
    for (int K = 0; K < 4; ++K) T[I * 4 + K] = int16_t(((C >> (8 * K)) & 255) * 128);
  }
}

}  // namespace

// Bands of SetOutlineParams on a 20 x 20 square from (10, 10): which columns
// at the middle row are covered, for both windings of the path.
TEST(AggEngine, OutlineBandsLieOutsideInsideOrAcross) {
  struct TCase {
    double Outer, Width;
    int From, To;  // covered columns, inclusive, at the square's left side
  } Cases[] = {
      {2, 4, 8, 11},    // across: 2 outside to 2 inside
      {3, 1, 7, 7},     // outside only
      {-1, 2, 11, 12},  // inside only
      {0, -2, 8, 9},    // negative width: the band lies outside the outer offset
  };
  for (bool Cw : {true, false})
    for (const TCase& C : Cases) {
      TCanvas K(40, 40);
      K.E.SetLineColor(0xFFFFFFFFu);
      K.E.SetOutlineParams(C.Outer, C.Width);
      Rect(K.E.Path(), 10, 10, 30, 30, Cw);
      K.E.DrawPath(1);
      for (int X = 4; X < 16; ++X) {
        bool In = X >= C.From && X <= C.To;
        EXPECT_EQ(K.At(X, 20), In ? White : 0xFF000000u)
            << "outer " << C.Outer << " width " << C.Width << " column " << X << (Cw ? " cw" : " ccw");
      }
      // The right side mirrors the left.
      EXPECT_EQ(K.At(39 - C.From, 20), White);
      EXPECT_TRUE(K.GuardIntact());
    }
}

TEST(AggEngine, JoinsMitreOrRoundTheCorners) {
  struct TCase {
    int32_t Join;
    bool CornerFull;
  } Cases[] = {{0, true}, {1, true}, {2, false}};
  for (const TCase& C : Cases) {
    TCanvas K(40, 40);
    K.E.SetLineColor(White);
    K.E.SetLineJoin(C.Join);
    K.E.SetOutlineParams(2, 4);
    Rect(K.E.Path(), 10, 10, 30, 30);
    K.E.DrawPath(1);
    // Pixel (8, 8) lies in the mitre's square corner, more than 2 from (10, 10).
    EXPECT_EQ(K.At(8, 8) == White, C.CornerFull) << "join " << C.Join;
    EXPECT_EQ(K.At(9, 9), White);
  }
}

TEST(AggEngine, PlainStrokeWidthIsCentredOnThePath) {
  TCanvas K(60, 30);
  K.E.SetLineColor(White);
  K.E.SetLineWidth(3);
  K.E.Path().MoveTo(5, 10.5);
  K.E.Path().HorLineTo(50);
  K.E.DrawPath(1);
  for (int Y = 5; Y < 16; ++Y) EXPECT_EQ(K.At(30, Y), (Y >= 9 && Y <= 11) ? White : 0xFF000000u) << Y;
  EXPECT_EQ(K.At(4, 10), 0xFF000000u);  // square ends, no cap beyond the end point
  EXPECT_EQ(K.At(50, 10), 0xFF000000u);
  // NoLine stops strokes until a line paint is set again.
  K.E.SetLineColor(0xFF0000FFu);
  K.E.NoLine();
  K.E.DrawPath(1);
  EXPECT_EQ(K.At(30, 10), White);
}

TEST(AggEngine, DrawPathModesUseTheirPaints) {
  struct TCase {
    int32_t Mode;
    uint32_t Inside, Edge;
  } Cases[] = {
      {0, 0xFFFF0000u, 0xFF000000u},  // fill paint only
      {1, 0xFF000000u, 0xFF00FF00u},  // line paint only
      {3, 0xFF00FF00u, 0xFF000000u},  // filled with the line paint
      {5, 0xFFFF0000u, 0xFF00FF00u},  // fill then stroke
      {2, 0xFFFF0000u, 0xFF00FF00u},  // as 5
      {7, 0xFF000000u, 0xFF000000u},  // undefined: nothing
  };
  for (const TCase& C : Cases) {
    TCanvas K(30, 30);
    K.E.SetFillColor(0xFFFF0000u);  // blue
    K.E.SetLineColor(0xFF00FF00u);  // green
    K.E.SetOutlineParams(1, 2);
    Rect(K.E.Path(), 5, 5, 25, 25);
    K.E.DrawPath(C.Mode);
    EXPECT_EQ(K.At(15, 15), AggPix::FromColor(C.Inside)) << C.Mode;
    EXPECT_EQ(K.At(4, 15), AggPix::FromColor(C.Edge)) << C.Mode;
    EXPECT_FALSE(K.E.Path().Empty());  // the path stays current
  }
}

TEST(AggEngine, ClipBoxIsRespectedToThePixel) {
  struct TCase {
    TAggBox Clip;
  } Cases[] = {{{5, 3, 15, 17}}, {{-10, -10, 4, 50}}, {{25, 25, 40, 40}}, {{7, 7, 7, 9}}};
  for (const TCase& C : Cases) {
    TCanvas K(20, 20);
    K.E.SetClipBox(C.Clip.Left, C.Clip.Top, C.Clip.Right, C.Clip.Bottom);
    K.E.SetFillColor(White);
    K.E.Ellipse(10, 10, 40, 40);
    K.E.Rectangle(-1e9, -1e9, 1e9, 1e9);
    for (int Y = 0; Y < 20; ++Y)
      for (int X = 0; X < 20; ++X) {
        bool In = X >= C.Clip.Left && X < C.Clip.Right && Y >= C.Clip.Top && Y < C.Clip.Bottom;
        ASSERT_EQ(K.At(X, Y), In ? White : 0xFF000000u) << X << "," << Y;
      }
    EXPECT_TRUE(K.GuardIntact());
  }
}

TEST(AggEngine, TransformsRotateAndTranslateInBitmapSpace) {
  TCanvas K(20, 20);
  K.E.SetFillColor(White);
  K.E.Translate(10, 5);
  K.E.Rectangle(0, 0, 2, 1);
  EXPECT_EQ(K.At(10, 5), White);
  EXPECT_EQ(K.At(11, 5), White);
  EXPECT_EQ(K.At(12, 5), 0xFF000000u);
  // A quarter turn then a shift: (x, y) lands on (W - y, x), as a rotated slider needs.
  K.E.ResetTransform();
  K.E.Rotate(Pi / 2);
  K.E.Translate(20, 0);
  K.E.Rectangle(2, 1, 5, 2);  // x 2..5, y 1..2 -> x 18..19, y 2..5
  for (int Y = 1; Y < 7; ++Y) EXPECT_EQ(K.At(18, Y), (Y >= 2 && Y < 5) ? White : 0xFF000000u) << Y;
  EXPECT_EQ(K.At(19, 3), 0xFF000000u);
  K.E.ResetTransform();
  K.E.Rectangle(0, 19, 1, 20);
  EXPECT_EQ(K.At(0, 19), White);
}

TEST(AggEngine, LinearAndEllipticGradientsReadTheirTables) {
  TCanvas K(256, 64);
  FillTable(K.E.GradientTable(1), [](int I) { return 0xFF000000u | uint32_t(I) | uint32_t(255 - I) << 8; });
  // Pixel centres x + 0.5 from 0.5 to 255.5: pixel x takes entry x.
  K.E.LinearGradient(0.5, 0, 255.5, 0, 1);
  K.E.Rectangle(0, 0, 256, 8);
  for (int X = 0; X < 256; ++X) {
    ASSERT_EQ(K.Red(X, 3), X);
    ASSERT_EQ((K.At(X, 3) >> 8) & 255, uint32_t(255 - X));
  }
  // Radial with aspect 2 around (128.5, 40.5): R 10 vertically, 20 horizontally.
  K.E.RadialGradient(128.5, 40.5, 10, 0, 2, 1);
  K.E.Rectangle(0, 16, 256, 64);
  EXPECT_EQ(K.Red(128, 40), 0);
  EXPECT_NEAR(K.Red(138, 40), 128, 1);  // half way along the wide axis: t = 0.5
  EXPECT_NEAR(K.Red(128, 45), 128, 1);  // half way along the short axis
  EXPECT_EQ(K.Red(128 + 40, 40), 255);
  // Circular: the same radius both ways; a negative radius counts by its size.
  K.E.CircularGradient(128.5, 40.5, -10, 1);
  K.E.Rectangle(0, 16, 256, 64);
  EXPECT_EQ(K.Red(138, 40), 255);
  EXPECT_NEAR(K.Red(133, 40), 128, 1);
}

// Tables are written in place between drawings; a drawing after a change,
// even of one entry, reads the new entry (the built lookup is not reused), and
// a translucent entry blends although the previous table was opaque.
TEST(AggEngine, GradientTableChangedInPlaceTakesEffect) {
  TCanvas K(256, 8);
  int16_t* T = K.E.GradientTable(1);
  FillTable(T, [](int I) { return 0xFF000000u | uint32_t(I); });
  K.E.LinearGradient(0.5, 0, 255.5, 0, 1);
  K.E.Rectangle(0, 0, 256, 4);
  ASSERT_EQ(K.Red(100, 1), 100);
  T[100 * 4] = 7 * 128;  // red of entry 100
  K.E.Rectangle(0, 0, 256, 4);
  EXPECT_EQ(K.Red(100, 1), 7);
  EXPECT_EQ(K.Red(101, 1), 101);
  T[101 * 4 + 3] = 0;  // entry 101 clear: source over leaves the pixel
  uint32_t Before = K.At(101, 2);
  K.E.Rectangle(0, 0, 256, 4);
  EXPECT_EQ(K.At(101, 2), Before);
  EXPECT_EQ(K.Red(102, 1), 102);
  // Fill and line gradients taking turns each read their own table, changed in place or not.
  int16_t* Line = K.E.GradientTable(0);
  FillTable(Line, [](int I) { return 0xFF000000u | uint32_t(255 - I); });
  K.E.LinearGradient(0.5, 0, 255.5, 0, 0);
  K.E.SetLineWidth(2);
  for (int Turn = 0; Turn < 3; ++Turn) {
    if (Turn == 2) Line[50 * 4] = 9 * 128;
    K.E.Rectangle(0, 0, 256, 4);
    Rect(K.E.Path(), -10, 6, 300, 6);
    K.E.DrawPath(1);
    EXPECT_EQ(K.Red(102, 1), 102) << Turn;
    EXPECT_EQ(K.Red(100, 6), 155) << Turn;
    EXPECT_EQ(K.Red(50, 6), Turn == 2 ? 9 : 205) << Turn;
  }
}

TEST(AggEngine, DegenerateGradientsDrawTheStartColour) {
  std::vector<void (*)(TAggEngine&)> Cases = {
      +[](TAggEngine& E) { E.LinearGradient(5, 5, 5, 5, 1); },
      +[](TAggEngine& E) { E.CircularGradient(5, 5, 0, 1); },
      +[](TAggEngine& E) { E.RadialGradient(5, 5, 4, 0, -1, 1); },
      +[](TAggEngine& E) { E.RadialGradient(5, 5, 4, 0, NAN, 1); },
      +[](TAggEngine& E) { E.RadialGradient(5, 5, INFINITY, 0, 1, 1); },
      +[](TAggEngine& E) { E.LinearGradient(NAN, 0, 5, 5, 1); },
  };
  for (auto Set : Cases) {
    TCanvas K(12, 12);
    FillTable(K.E.GradientTable(1), [](int I) { return 0xFF000000u | uint32_t(255 - I) | 0x4000u; });
    Set(K.E);
    K.E.Rectangle(0, 0, 12, 12);
    for (int Y = 0; Y < 12; ++Y)
      for (int X = 0; X < 12; ++X) ASSERT_EQ(K.At(X, Y), 0xFFFF4000u) << X << "," << Y;
  }
}

TEST(AggEngine, CompositeModesApplyToDrawing) {
  struct TCase {
    int32_t Mode;
    uint32_t Fill;  // renderer colour
    uint32_t (*Want)(uint32_t Back, uint32_t Src);
  } Cases[] = {
      {28, 0x80FFFFFFu, [](uint32_t B, uint32_t S) { return TAggOpOver::Apply(B, S, 256); }},
      {129, 0x80FFFFFFu, [](uint32_t, uint32_t S) { return S; }},
      {15, 0xFF808080u, [](uint32_t B, uint32_t S) { return TAggOpScreen::Apply(B, S, 256); }},
      {16, 0xFF808080u, [](uint32_t B, uint32_t S) { return TAggOpOverlay::Apply(B, S, 256); }},
      {21, 0xFF202020u, [](uint32_t B, uint32_t S) { return TAggOpHardLight::Apply(B, S, 256); }},
      {99, 0x80FFFFFFu, [](uint32_t B, uint32_t S) { return TAggOpOver::Apply(B, S, 256); }},
  };
  for (const TCase& C : Cases) {
    TCanvas K(8, 8, 0xFF406080u);
    K.E.SetCompositeMode(C.Mode);
    K.E.SetFillColor(C.Fill);
    K.E.Rectangle(2, 2, 6, 6);
    EXPECT_EQ(K.At(3, 3), C.Want(0xFF406080u, AggPix::FromColor(C.Fill))) << C.Mode;
    EXPECT_EQ(K.At(1, 1), 0xFF406080u);
  }
  // Source mode blends by cover at anti-aliased edges.
  TCanvas K(8, 8, 0xFF000000u);
  K.E.SetCompositeMode(129);
  K.E.SetFillColor(0x00FFFFFFu);
  K.E.Rectangle(2.5, 2, 6, 6);
  EXPECT_EQ(K.At(3, 3), 0u);
  EXPECT_EQ(K.At(2, 3), 0x80000000u);
}

TEST(AggEngine, PathSegmentsArcsAndCurves) {
  // Sweep true bulges upwards on the screen (y down), false downwards.
  for (bool Sweep : {true, false}) {
    TCanvas K(40, 40);
    K.E.SetFillColor(White);
    TAggPath& P = K.E.Path();
    P.MoveTo(10, 20);
    P.ArcTo(10, 10, 0, false, Sweep, 30, 20);
    P.Close();
    K.E.DrawPath(0);
    EXPECT_EQ(K.At(20, 12) == White, Sweep);
    EXPECT_EQ(K.At(20, 27) == White, !Sweep);
  }
  // Areas of a quadratic and a cubic cap against their areas from dense sampling.
  auto CapArea = [](TAggPointD P0, TAggPointD P1, TAggPointD P2, TAggPointD P3) {
    const int N = 100000;
    double A = 0;
    TAggPointD Prev = P0;
    for (int I = 1; I <= N; ++I) {
      double U = double(I) / N, V = 1 - U;
      TAggPointD Q{V * V * V * P0.X + 3 * U * V * V * P1.X + 3 * U * U * V * P2.X + U * U * U * P3.X,
                   V * V * V * P0.Y + 3 * U * V * V * P1.Y + 3 * U * U * V * P2.Y + U * U * U * P3.Y};
      A += Prev.X * Q.Y - Q.X * Prev.Y;
      Prev = Q;
    }
    A += Prev.X * P0.Y - P0.X * Prev.Y;
    return std::fabs(A) / 2;
  };
  // The quadratic (10,30) (20,10) (30,30) raised to a cubic.
  double H = 40.0 / 3;
  struct TCase {
    bool Cubic;
    double Area;
  } Cases[] = {{false, CapArea({10, 30}, {10 + 20.0 / 3, 30 - H}, {30 - 20.0 / 3, 30 - H}, {30, 30})},
               {true, CapArea({10, 30}, {10, 30 - H}, {30, 30 - H}, {30, 30})}};
  EXPECT_NEAR(Cases[0].Area, 2.0 / 3 * 20 * 10, 1e-3);
  for (const TCase& C : Cases) {
    TCanvas K(40, 40);
    K.E.SetFillColor(White);
    TAggPath& P = K.E.Path();
    P.MoveTo(10, 30);
    if (C.Cubic)
      P.CubicTo(10, 30 - H, 30, 30 - H, 30, 30);
    else
      P.QuadTo(20, 10, 30, 30);
    P.Close();
    K.E.DrawPath(0);
    double Sum = 0;
    for (int Y = 0; Y < 40; ++Y)
      for (int X = 0; X < 40; ++X) Sum += K.Red(X, Y) / 255.0;
    EXPECT_NEAR(Sum, C.Area, 1.0) << (C.Cubic ? "cubic" : "quad");
  }
  // LineRel and HorLineTo continue from the current point.
  TCanvas K(20, 20);
  K.E.SetFillColor(White);
  TAggPath& P = K.E.Path();
  P.MoveTo(2, 2);
  P.HorLineTo(6);
  P.LineRel(0, 4);
  P.HorLineTo(2);
  P.Close();
  K.E.DrawPath(0);
  EXPECT_EQ(K.At(5, 5), White);
  EXPECT_EQ(K.At(6, 5), 0xFF000000u);
  EXPECT_EQ(K.At(5, 6), 0xFF000000u);
}

TEST(AggEngine, HitTestFollowsThePathAndItsHoles) {
  TAggEngine E;  // works detached
  TAggPath& P = E.Path();
  P.AddEllipse(20, 20, 10, 10, 1);
  P.AddEllipse(20, 20, 4, 4, 0);
  EXPECT_TRUE(E.HitTest(20, 12, 0));
  EXPECT_FALSE(E.HitTest(20, 20, 0));   // in the hole
  EXPECT_FALSE(E.HitTest(28, 28, 0));   // just outside the round corner region
  EXPECT_TRUE(E.HitTest(20, 30.5, 1));  // within the tolerance of the outline
  EXPECT_FALSE(E.HitTest(NAN, 20, 0));
  // The transform does not move hit testing: points are in path coordinates.
  E.Translate(100, 100);
  EXPECT_TRUE(E.HitTest(20, 12, 0));
  P.Reset();
  EXPECT_FALSE(E.HitTest(20, 12, 0));
}

TEST(AggEngine, ResolutionScaleSetsTheFlatteningTolerance) {
  TAggEngine E;
  EXPECT_DOUBLE_EQ(E.Tolerance(), AggDefaultTolerance);
  E.SetResolutionScale(2);
  EXPECT_DOUBLE_EQ(E.Tolerance(), AggDefaultTolerance / 2);
  E.SetResolutionScale(NAN);
  E.SetResolutionScale(-1);
  EXPECT_DOUBLE_EQ(E.Tolerance(), AggDefaultTolerance / 2);
}

TEST(AggEngine, BadTargetsAndInputNeverCrash) {
  uint32_t One = Guard;
  std::vector<uint32_t> Small(4, Guard);
  struct TCase {
    void* Bits;
    int32_t W, H, Stride;
  } Targets[] = {{nullptr, 10, 10, 40}, {&One, 0, 1, 4},  {&One, 1, 1, 4},
                 {&One, 1, -5, 4},      {Small.data(), 2, 2, 4}, {&Small[2], 2, 2, -8}};
  for (const TCase& T : Targets) {
    TAggEngine E;
    E.Attach(T.Bits, T.W, T.H, T.Stride);
    E.SetFillColor(White);
    E.SetLineColor(White);
    E.Rectangle(-1e9, -1e9, 1e9, 1e9);
    E.Ellipse(NAN, 0, 5, 5);
    TAggPath& P = E.Path();
    P.MoveTo(INFINITY, 0);
    P.LineTo(1e300, -1e300);
    P.CubicTo(NAN, 1, 2, 3, 4, 5);
    P.QuadTo(-1e9, 1e9, 1e9, 1e9);
    P.ArcTo(1e-300, 1e300, 0, true, true, 3, 3);
    P.AddEllipse(0, 0, 1e9, 1e9, 0);
    P.Close();
    E.SetOutlineParams(1e9, -1e9);
    E.DrawPath(5);
    E.SetLineWidth(NAN);
    E.DrawPath(1);
  }
  // The rows of a bottom-up target and the one-pixel target were painted, nothing else.
  EXPECT_EQ(One, White);
  EXPECT_EQ(Small[0], White);
  EXPECT_EQ(Small[3], White);
}

TEST(AggEngine, MillionsOfSegmentsFinish) {
  TCanvas K(200, 200);
  K.E.SetFillColor(White);
  K.E.SetLineColor(White);
  TAggPath& P = K.E.Path();
  P.MoveTo(0, 0);
  for (int I = 0; I < 1000000; ++I) P.LineTo(100 + 90 * std::sin(I * 0.001), 100 + 90 * std::cos(I * 0.0013));
  P.Close();
  auto T0 = std::chrono::steady_clock::now();
  K.E.DrawPath(0);
  EXPECT_LT(std::chrono::steady_clock::now() - T0, std::chrono::seconds(60));
  EXPECT_TRUE(K.GuardIntact());
}

// Bands of sub-paths wound either way add up; a sharp inner corner (drawn
// from separate pieces) is covered like the smooth outline.
TEST(AggEngine, StrokesOfSeveralSubPathsAndSharpCornersCoverTheirBands) {
  TCanvas K(40, 40);
  K.E.SetLineColor(White);
  K.E.SetLineWidth(6);
  K.E.Path().AddEllipse(20, 20, 10, 10, 1);
  K.E.Path().AddEllipse(20, 20, 8, 8, 0);
  K.E.DrawPath(1);
  for (int X = 28; X <= 31; ++X) EXPECT_EQ(K.At(X, 20), White) << X;  // radii 8.5 to 11.5: both bands
  EXPECT_EQ(K.At(20, 20), 0xFF000000u);
  // A V with a sharp inner corner at (20, 30): the band is 2 wide on both sides.
  TCanvas V(40, 40);
  V.E.SetLineColor(White);
  V.E.SetLineWidth(4);
  V.E.SetLineJoin(0);
  TAggPath& P = V.E.Path();
  P.MoveTo(10, 5);
  P.LineTo(20, 30);
  P.LineTo(30, 5);
  V.E.DrawPath(1);
  EXPECT_EQ(V.At(20, 30), White);
  EXPECT_EQ(V.At(19, 20), 0xFF000000u);  // inside the V, above where the inner edges meet (y 24.6)
  EXPECT_EQ(V.At(15, 17), White);        // on the left arm
  double Sum = 0;
  for (int Y = 0; Y < 40; ++Y)
    for (int X = 0; X < 40; ++X) Sum += V.Red(X, Y) / 255.0;
  // Two arms of length |(10, 25)| and width 4, plus the mitre, minus their overlap at the tip.
  double Arm = std::sqrt(10.0 * 10 + 25 * 25) * 4;
  EXPECT_GT(Sum, 2 * Arm - 8);
  EXPECT_LT(Sum, 2 * Arm + 12);
}

// Turns too sharp for their short segments are drawn from separate pieces;
// against a supersampled band (round joins: the points within W/2 of a segment
// whose projection falls on it, or of an inner vertex), no gap and no spill.
TEST(AggEngine, SharpShortZigZagStrokeCoversItsBand) {
  std::vector<TAggPointD> Pts;
  for (int I = 0; I < 12; ++I) Pts.push_back({6.3 + I * 1.7, I % 2 ? 10.2 : 13.9});
  const double HalfW = 2;
  TCanvas K(36, 24);
  K.E.SetLineColor(White);
  K.E.SetLineWidth(2 * HalfW);
  TAggPath& P = K.E.Path();
  P.MoveTo(Pts[0].X, Pts[0].Y);
  for (size_t I = 1; I < Pts.size(); ++I) P.LineTo(Pts[I].X, Pts[I].Y);
  K.E.DrawPath(1);
  auto Inside = [&](double X, double Y) {
    for (size_t I = 0; I + 1 < Pts.size(); ++I) {
      TAggPointD A = Pts[I], B = Pts[I + 1];
      double DX = B.X - A.X, DY = B.Y - A.Y, L2 = DX * DX + DY * DY;
      double T = ((X - A.X) * DX + (Y - A.Y) * DY) / L2;
      if (T >= 0 && T <= 1) {
        double EX = A.X + T * DX - X, EY = A.Y + T * DY - Y;
        if (EX * EX + EY * EY <= HalfW * HalfW) return true;
      }
      if (I > 0 && (X - A.X) * (X - A.X) + (Y - A.Y) * (Y - A.Y) <= HalfW * HalfW) return true;
    }
    return false;
  };
  int Worst = 0;
  for (int Y = 0; Y < 24; ++Y)
    for (int X = 0; X < 36; ++X) {
      int Hits = 0;
      for (int SY = 0; SY < 16; ++SY)
        for (int SX = 0; SX < 16; ++SX) Hits += Inside(X + (SX + 0.5) / 16, Y + (SY + 0.5) / 16);
      int Want = Hits * 255 / 256;
      if (Hits == 256) {
        ASSERT_EQ(K.At(X, Y), White) << X << "," << Y;
      }
      if (Hits == 0) {
        ASSERT_EQ(K.At(X, Y), 0xFF000000u) << X << "," << Y;
      }
      Worst = std::max(Worst, std::abs(K.Red(X, Y) - Want));
    }
  // Overlapping pieces count their anti-aliased inner edges twice near such
  // turns (as stroker loops do elsewhere): edge pixels may come out too strong.
  EXPECT_LE(Worst, 96);
  std::printf("zig-zag stroke: largest difference from the sampled band %d/255\n", Worst);
}

namespace {

void RoundRectPath(TAggPath& P, double X1, double Y1, double X2, double Y2, double R) {
  P.Reset();
  P.MoveTo(X1 + R, Y1);
  P.LineTo(X2 - R, Y1);
  P.ArcTo(R, R, 0, false, true, X2, Y1 + R);
  P.LineTo(X2, Y2 - R);
  P.ArcTo(R, R, 0, false, true, X2 - R, Y2);
  P.LineTo(X1 + R, Y2);
  P.ArcTo(R, R, 0, false, true, X1, Y2 - R);
  P.LineTo(X1, Y1 + R);
  P.ArcTo(R, R, 0, false, true, X1 + R, Y1);
  P.Close();
}

}  // namespace

// Rectangle and RoundedRect build their contour in bitmap space and fill the
// straight rows as runs when the transform only moves and scales; the path
// (DrawPath) is the reference. Rectangles give the very same pixels, rounded
// corners the same within the flattening's error (their arc points are
// computed differently), in every composite mode, with solid and gradient
// paints, opaque and translucent, under clip boxes, translations and rotations.
TEST(AggEngine, DirectRectanglesMatchTheirPaths) {
  std::mt19937 R(9081);
  const int32_t Modes[] = {28, 129, 16, 15, 21};
  auto Coord = [&](double Lo, double Hi) {
    double V = Lo + (R() % 1000000) / 1000000.0 * (Hi - Lo);
    return R() % 3 == 0 ? std::floor(V) : V;
  };
  auto Backdrop = [](TCanvas& C) {
    for (int Y = 0; Y < C.H; ++Y)
      for (int X = 0; X < C.W; ++X) C.At(X, Y) = 0x80402010u + uint32_t(X * 3 + Y * 5) % 64;
  };
  for (int Trial = 0; Trial < 300; ++Trial) {
    const int32_t Mode = Modes[Trial % 5];
    const int Paint = (Trial / 5) % 4;  // opaque, translucent, linear gradient, elliptic translucent gradient
    const double X1 = Coord(-4, 50), Y1 = Coord(-4, 30), X2 = X1 + Coord(0.2, 40), Y2 = Y1 + Coord(0.2, 30);
    const bool Rounded = Trial % 2 == 1;
    const double Rad = Rounded ? Coord(0.3, 9) : 0;
    TCanvas A(64, 44), B(64, 44);
    Backdrop(A);
    Backdrop(B);
    const bool Clipped = Trial % 4 == 0;
    const int32_t CL = int32_t(R() % 20), CT = int32_t(R() % 15), CR = 30 + int32_t(R() % 35), CB = 20 + int32_t(R() % 25);
    for (TCanvas* C : {&A, &B}) {
      TAggEngine& E = C->E;
      if (Clipped) E.SetClipBox(CL, CT, CR, CB);
      E.SetCompositeMode(Mode);
      if (Trial % 7 == 0) E.Translate(2.25, -1.5);
      if (Trial % 13 == 0) E.Rotate(0.2);  // the general path on both sides
      if (Trial % 3 == 0) E.SetResolutionScale(2.5);
      switch (Paint) {
        case 0: E.SetFillColor(0xFF3080C0u); break;
        case 1: E.SetFillColor(0x993080C0u); break;
        case 2:
          FillTable(E.GradientTable(1), [](int I) { return 0xFF000000u | uint32_t(I) | uint32_t(255 - I) << 8; });
          E.LinearGradient(X1, 0, X2, 0, 1);
          break;
        default:
          FillTable(E.GradientTable(1), [](int I) { return uint32_t(I) << 24 | uint32_t(I / 2) << 8; });
          E.RadialGradient((X1 + X2) / 2, (Y1 + Y2) / 2, 15, 0.3, 1.5, 1);
          break;
      }
    }
    const double R2 = std::min({Rad, (X2 - X1) / 2, (Y2 - Y1) / 2});
    if (Rounded) {
      A.E.RoundedRect(X1, Y1, X2, Y2, Rad);
      RoundRectPath(B.E.Path(), X1, Y1, X2, Y2, R2);
    } else {
      A.E.Rectangle(X2, Y2, X1, Y1);  // either corner first
      Rect(B.E.Path(), X1, Y1, X2, Y2);
    }
    B.E.DrawPath(0);
    ASSERT_TRUE(A.GuardIntact());
    int Worst = 0;
    for (int Y = 0; Y < A.H; ++Y)
      for (int X = 0; X < A.W; ++X)
        for (int Sh = 0; Sh < 32; Sh += 8)
          Worst = std::max(Worst, std::abs(int((A.At(X, Y) >> Sh) & 255) - int((B.At(X, Y) >> Sh) & 255)));
    ASSERT_LE(Worst, Rounded ? 2 : 0) << "trial " << Trial << " mode " << Mode << " paint " << Paint << " " << X1
                                      << "," << Y1 << " " << X2 << "," << Y2 << " r " << Rad;
  }
}

// A closed rounded rectangle stroked with a centred band is drawn as the ring
// between its outline moved out and in; the general stroker (the same outline
// with a repeated first point, which it drops, so the path is not recognised)
// is the reference: the same pixels within the flattening's error, for thin
// and wide bands, round and mitred joins, sharp corners, composite modes and
// clip boxes. Where half the band is wider than the corner radius, or the band
// wider than the shape, the general stroker's pieces fold over the hole's
// corner or the far side, so those cases are checked on their own below.
TEST(AggEngine, DirectRoundRectStrokesMatchTheGeneralStroker) {
  std::mt19937 R(4471);
  const int32_t Modes[] = {28, 129, 15};
  auto Coord = [&](double Lo, double Hi) {
    double V = Lo + (R() % 1000000) / 1000000.0 * (Hi - Lo);
    return R() % 3 == 0 ? std::floor(V) + 0.5 : V;
  };
  for (int Trial = 0; Trial < 200; ++Trial) {
    const double X1 = Coord(-3, 40), Y1 = Coord(-3, 25), X2 = X1 + Coord(0.5, 30), Y2 = Y1 + Coord(0.5, 20);
    const double Rad = Trial % 4 == 0 ? 0 : std::min({Coord(0.2, 8), (X2 - X1) / 2, (Y2 - Y1) / 2});
    const double Width = Trial % 5 == 0 ? Coord(3, 12) : Coord(0.3, 3);
    const int32_t Join = Trial % 3 == 0 ? 0 : 2, Mode = Modes[Trial % 3];
    if ((Rad > 0 && Rad < Width / 2) || X2 - X1 <= Width || Y2 - Y1 <= Width) continue;
    TCanvas A(56, 40, 0xFF102030u), B(56, 40, 0xFF102030u);
    const bool Clipped = Trial % 4 == 1;
    const int32_t CL = int32_t(R() % 20), CT = int32_t(R() % 15);
    for (int K = 0; K < 2; ++K) {
      TCanvas& C = K ? B : A;
      TAggEngine& E = C.E;
      if (Clipped) E.SetClipBox(CL, CT, CL + 25, CT + 20);
      if (Trial % 7 == 0) E.Translate(1.25, 0.75);
      E.SetCompositeMode(Mode);
      E.SetLineColor(Trial % 2 ? 0xFFC08040u : 0xA0C08040u);
      E.SetLineWidth(Width);
      E.SetLineJoin(Join);
      TAggPath& P = E.Path();
      if (Rad > 0)
        RoundRectPath(P, X1, Y1, X2, Y2, Rad);
      else
        Rect(P, X1, Y1, X2, Y2);
      if (K) {
        // The same outline, led by a repeated first point.
        TAggPath Q;
        Q.MoveTo(X1 + Rad, Y1);
        Q.LineTo(X1 + Rad, Y1);
        if (Rad > 0) {
          Q.LineTo(X2 - Rad, Y1);
          Q.ArcTo(Rad, Rad, 0, false, true, X2, Y1 + Rad);
          Q.LineTo(X2, Y2 - Rad);
          Q.ArcTo(Rad, Rad, 0, false, true, X2 - Rad, Y2);
          Q.LineTo(X1 + Rad, Y2);
          Q.ArcTo(Rad, Rad, 0, false, true, X1, Y2 - Rad);
          Q.LineTo(X1, Y1 + Rad);
          Q.ArcTo(Rad, Rad, 0, false, true, X1 + Rad, Y1);
        } else {
          Q.LineTo(X2, Y1);
          Q.LineTo(X2, Y2);
          Q.LineTo(X1, Y2);
        }
        Q.Close();
        P = Q;
      }
      E.DrawPath(1);
    }
    ASSERT_TRUE(A.GuardIntact());
    int Worst = 0;
    for (int Y = 0; Y < A.H; ++Y)
      for (int X = 0; X < A.W; ++X)
        for (int Sh = 0; Sh < 32; Sh += 8)
          Worst = std::max(Worst, std::abs(int((A.At(X, Y) >> Sh) & 255) - int((B.At(X, Y) >> Sh) & 255)));
    ASSERT_LE(Worst, 2) << "trial " << Trial << " " << X1 << "," << Y1 << " " << X2 << "," << Y2 << " r " << Rad
                        << " width " << Width << " join " << Join;
  }
}

// A band wider than the corners leaves a hole with sharp corners: every point
// of it is farther than half the band from the outline. Hole on the pixel grid
// from (12, 12) to (28, 20): its corner pixel stays clear, the band's pixels
// beside it are covered whole.
TEST(AggEngine, WideBandAroundSmallCornersLeavesASharpHole) {
  TCanvas C(40, 32);
  C.E.SetLineColor(White);
  C.E.SetLineWidth(3.5);
  RoundRectPath(C.E.Path(), 10.25, 10.25, 29.75, 21.75, 0.5);
  C.E.DrawPath(1);
  for (int Y = 12; Y < 20; ++Y)
    for (int X = 12; X < 28; ++X) ASSERT_EQ(C.Red(X, Y), 0) << X << "," << Y;
  const int Full[][2] = {{11, 11}, {28, 11}, {11, 20}, {28, 20}, {12, 11}, {11, 12}};
  for (const auto& P : Full) EXPECT_EQ(C.Red(P[0], P[1]), 255) << P[0] << "," << P[1];
  // A band wider than the shape leaves no hole: the shape grown by half the band.
  TCanvas A(40, 32), B(40, 32);
  A.E.SetLineColor(White);
  A.E.SetLineWidth(1);
  A.E.SetLineJoin(0);
  Rect(A.E.Path(), 16.5, 10.25, 17.125, 25.5);
  A.E.DrawPath(1);
  B.E.SetFillColor(White);
  B.E.Rectangle(16, 9.75, 17.625, 26);
  EXPECT_EQ(A.Mem, B.Mem);
  // Far beyond the bitmap on both sides: the band along the top side still covers its rows whole.
  TCanvas F(40, 32);
  F.E.SetLineColor(White);
  F.E.SetLineWidth(12);
  RoundRectPath(F.E.Path(), -500000, 10, 500000, 100000, 4);
  F.E.DrawPath(1);
  for (int X = 0; X < 40; ++X) {
    ASSERT_EQ(F.Red(X, 3), 0) << X;
    for (int Y = 4; Y < 16; ++Y) ASSERT_EQ(F.Red(X, Y), 255) << X << "," << Y;
    ASSERT_EQ(F.Red(X, 16), 0) << X;
  }
  EXPECT_TRUE(F.GuardIntact());
}

// Paths that only look like a rounded rectangle keep the general stroker:
// an open outline, a rotated arc, a missing side.
TEST(AggEngine, OnlyWholeRoundRectPathsAreRecognised) {
  double X1, Y1, X2, Y2, Rad;
  TAggPath P;
  RoundRectPath(P, 2, 3, 30, 20, 4);
  ASSERT_TRUE(P.IsRoundRect(X1, Y1, X2, Y2, Rad));
  EXPECT_DOUBLE_EQ(X1, 2);
  EXPECT_DOUBLE_EQ(Y2, 20);
  EXPECT_DOUBLE_EQ(Rad, 4);
  Rect(P, 2, 3, 30, 20);
  ASSERT_TRUE(P.IsRoundRect(X1, Y1, X2, Y2, Rad));
  EXPECT_EQ(Rad, 0);
  Rect(P, 2, 3, 30, 20, false);  // anticlockwise
  EXPECT_FALSE(P.IsRoundRect(X1, Y1, X2, Y2, Rad));
  P.Reset();
  P.MoveTo(6, 3);
  P.LineTo(26, 3);
  P.ArcTo(4, 4, 0, false, true, 30, 7);
  P.LineTo(30, 16);
  P.ArcTo(4, 4, 0, false, true, 26, 20);
  P.LineTo(6, 20);
  P.ArcTo(4, 4, 0, false, true, 2, 16);
  P.LineTo(2, 7);
  P.ArcTo(4, 4, 0, false, true, 6, 3);
  EXPECT_FALSE(P.IsRoundRect(X1, Y1, X2, Y2, Rad));  // not closed
  P.Close();
  EXPECT_TRUE(P.IsRoundRect(X1, Y1, X2, Y2, Rad));
  P.Reset();
  P.MoveTo(6, 3);
  P.LineTo(26, 3);
  P.ArcTo(4, 5, 0, false, true, 30, 8);  // elliptic corner
  P.LineTo(30, 16);
  P.ArcTo(4, 4, 0, false, true, 26, 20);
  P.LineTo(6, 20);
  P.ArcTo(4, 4, 0, false, true, 2, 16);
  P.LineTo(2, 7);
  P.ArcTo(4, 4, 0, false, true, 6, 3);
  P.Close();
  EXPECT_FALSE(P.IsRoundRect(X1, Y1, X2, Y2, Rad));
}

namespace {

// The exact area of the pixel (X, Y) inside the rounded rectangle: the height
// of the shape over each column, exact in y, integrated in x piece by piece
// between the arcs' column bounds: one sample where the height is the same
// over the piece (no arc crosses the pixel there), 512 slices where one does.
double RoundRectPixelArea(double L, double T, double R, double B, double Rad, int X, int Y) {
  const double CL = L + Rad, CR = R - Rad;
  auto Drop = [&](double U) {
    double D = U < CL ? CL - U : U > CR ? U - CR : 0;
    return D > 0 ? Rad - std::sqrt(std::max(0.0, Rad * Rad - D * D)) : 0;
  };
  auto Height = [&](double U) {
    double Lo = std::max<double>(Y, T + Drop(U)), Hi = std::min<double>(Y + 1, B - Drop(U));
    return Hi > Lo ? Hi - Lo : 0;
  };
  double Cuts[4] = {std::max<double>(X, L), 0, 0, std::min<double>(X + 1, R)};
  int NC = 1;
  for (double C : {CL, CR})
    if (C > Cuts[0] && C < Cuts[3]) Cuts[NC++] = C;
  Cuts[NC] = Cuts[3];
  double Sum = 0;
  for (int P = 0; P < NC; ++P) {
    const double XA = Cuts[P], XB = Cuts[P + 1];
    if (!(XB > XA)) continue;
    // Drop is monotone over the piece: the arcs cross the row there when the
    // top one's range reaches into it or the bottom one's does.
    const double D0 = Drop(XA), D1 = Drop(XB), DLo = std::min(D0, D1), DHi = std::max(D0, D1);
    const bool Crossed = DHi > DLo && ((T + DHi > Y && T + DLo < Y + 1) || (B - DLo > Y && B - DHi < Y + 1));
    const int N = Crossed ? 512 : 1;
    for (int I = 0; I < N; ++I) Sum += Height(XA + (XB - XA) * (I + 0.5) / N) * (XB - XA) / N;
  }
  return Sum;
}

}  // namespace

// Filled rounded rectangles drawn directly take each corner pixel's exact
// area: white on transparent black, every pixel's alpha within one step of
// the rounded exact area, for fixtures at the limits (a pill whose radius is
// half its height, a radius below a pixel, shapes a pixel wide or inside one
// pixel, sides on the grid, corners cut by the clip box or the bitmap's edge)
// and random sizes of 1 to 300 pixels with radii up to half a side.
TEST(AggEngine, DirectRoundRectCornersCoverTheirExactArea) {
  struct TCase {
    double X1, Y1, X2, Y2, Rad;
    TAggBox Clip;  // empty: the whole bitmap
  };
  std::vector<TCase> Cases = {
      {10.3, 10.6, 50.3, 30.6, 5, {}},        // the benchmark's 40 x 20
      {10, 10, 50, 30, 10, {}},               // a pill on the grid
      {10.25, 10.75, 50.5, 31.25, 30, {}},    // radius above half the height: clamped
      {5.5, 5.5, 45.5, 6.5, 0.5, {}},         // one pixel high, across two rows
      {7.2, 3.1, 8.1, 60.7, 3, {}},           // under a pixel wide
      {12.2, 12.3, 12.6, 12.9, 0.1, {}},      // inside one pixel
      {3.4, 2.7, 80.9, 41.2, 0.35, {}},       // radius below a pixel
      {-6.3, -4.8, 30.2, 25.1, 9, {}},        // cut by the bitmap's top left
      {290.5, 300.25, 330.5, 340.25, 12, {}},  // and its bottom right
      {20.4, 20.4, 120.7, 90.2, 25, {30, 25, 110, 85}},  // the clip box through every corner
      {20.4, 20.4, 120.7, 90.2, 25, {0, 0, 60, 200}},
  };
  std::mt19937 Rng(7719);
  auto Uniform = [&](double Lo, double Hi) { return Lo + (Rng() % 1000000) / 1000000.0 * (Hi - Lo); };
  for (int I = 0; I < 60; ++I) {
    const double W = Uniform(1, 300), H = Uniform(1, 300);
    double X = Uniform(-10, 310 - W), Y = Uniform(-10, 310 - H);
    if (I % 4 == 0) X = std::floor(X), Y = std::floor(Y);
    const double Side = (I % 4 == 0 && I % 8 != 0) ? std::floor(W) : W;
    TAggBox Clip{};
    if (I % 3 == 0) Clip = {int32_t(Rng() % 150), int32_t(Rng() % 150), 150 + int32_t(Rng() % 170), 150 + int32_t(Rng() % 170)};
    Cases.push_back({X, Y, X + Side, Y + H, Uniform(0, std::min(Side, H) / 2) * (I % 10 == 0 ? 0.02 : 1), Clip});
  }
  int Worst = 0;
  for (const TCase& C : Cases) {
    TCanvas K(320, 320, 0);
    if (!C.Clip.Empty()) K.E.SetClipBox(C.Clip.Left, C.Clip.Top, C.Clip.Right, C.Clip.Bottom);
    K.E.SetFillColor(White);
    K.E.RoundedRect(C.X1, C.Y1, C.X2, C.Y2, C.Rad);
    ASSERT_TRUE(K.GuardIntact());
    const double Rad = std::min({C.Rad, (C.X2 - C.X1) / 2, (C.Y2 - C.Y1) / 2});
    for (int Y = 0; Y < K.H; ++Y)
      for (int X = 0; X < K.W; ++X) {
        const bool Shown = C.Clip.Empty() || (X >= C.Clip.Left && X < C.Clip.Right && Y >= C.Clip.Top && Y < C.Clip.Bottom);
        const double A = Shown ? RoundRectPixelArea(C.X1, C.Y1, C.X2, C.Y2, Rad, X, Y) : 0;
        const int Want = int(std::lround(A * 255)), Got = int(K.At(X, Y) >> 24);
        Worst = std::max(Worst, std::abs(Got - Want));
        ASSERT_LE(std::abs(Got - Want), 1) << C.X1 << "," << C.Y1 << " " << C.X2 << "," << C.Y2 << " r " << C.Rad
                                           << " at " << X << "," << Y << " area " << A;
      }
  }
  std::printf("direct rounded rectangles: largest alpha difference from the exact area %d/255\n", Worst);
}

namespace {

// One of four paints for the fill (Line false) or the line: opaque and
// translucent solid, a linear and a radial gradient through Table.
void SetTestPaint(TAggEngine& E, int Paint, int32_t Table, bool Line) {
  switch (Paint) {
    case 0: Line ? E.SetLineColor(0xFF3080C0u) : E.SetFillColor(0xFF3080C0u); break;
    case 1: Line ? E.SetLineColor(0x993080C0u) : E.SetFillColor(0x993080C0u); break;
    case 2:
      FillTable(E.GradientTable(Table), [](int I) { return 0xFF000000u | uint32_t(I) | uint32_t(255 - I) << 8; });
      E.LinearGradient(0, 0, 0, 40, Table);
      break;
    default:
      FillTable(E.GradientTable(Table), [](int I) { return uint32_t(I) << 24 | uint32_t(I / 2) << 8; });
      E.RadialGradient(60, 30, 40, 0.3, 1.5, Table);
      break;
  }
}

// Steps drawn one after another through one instance give, in each composite
// mode and paint, the pixels of the same steps each drawn by a new instance,
// over a patterned backdrop.
void ExpectOneInstanceMatchesFresh(int W, int H, int Steps,
                                   const std::function<void(TAggEngine&, int32_t Mode, int Paint)>& Setup,
                                   const std::function<void(TAggEngine&, int Step)>& Draw) {
  const int32_t Modes[] = {28, 129, 16, 15, 21};
  auto Backdrop = [](TCanvas& C) {
    for (int Y = 0; Y < C.H; ++Y)
      for (int X = 0; X < C.W; ++X) C.At(X, Y) = 0x80402010u + uint32_t(X * 7 + Y * 3) % 96;
  };
  for (int32_t Mode : Modes)
    for (int Paint = 0; Paint < 4; ++Paint) {
      TCanvas A(W, H), B(W, H);
      Backdrop(A);
      Backdrop(B);
      Setup(A.E, Mode, Paint);
      for (int Step = 0; Step < Steps; ++Step) {
        Draw(A.E, Step);
        TAggEngine Fresh;
        Fresh.Attach(&B.At(0, 0), B.W, B.H, (B.W + 2) * 4);
        Setup(Fresh, Mode, Paint);
        Draw(Fresh, Step);
      }
      ASSERT_TRUE(A.GuardIntact());
      for (int Y = 0; Y < A.H; ++Y)
        for (int X = 0; X < A.W; ++X)
          ASSERT_EQ(A.At(X, Y), B.At(X, Y)) << "mode " << Mode << " paint " << Paint << " at " << X << "," << Y;
    }
}

}  // namespace

// Buttons drawn again and again through one instance take their corners from
// its cache; each composite mode and paint must give the same pixels as an
// instance that computes every drawing afresh: a row of buttons of one height
// and several widths on half pixels, each drawn three times over a patterned
// backdrop, one instance for all against a new instance for each drawing.
TEST(AggEngine, RepeatedRoundRectsMatchFreshInstances) {
  // Three passes of five buttons.
  ExpectOneInstanceMatchesFresh(
      130, 60, 15,
      [](TAggEngine& E, int32_t Mode, int Paint) {
        E.SetCompositeMode(Mode);
        SetTestPaint(E, Paint, 1, false);
      },
      [](TAggEngine& E, int Step) {
        const int Pass = Step / 5, I = Step % 5;
        const double X = 2.5 + I * 25 + Pass, Y = 4.5 + Pass * 15, W = 14 + I * 2.0, H = 12;
        E.RoundedRect(X, Y, X + W, Y + H, 4);
      });
}

// A rounded rectangle stroked with a centred band narrower than twice its
// radius is the ring between the shape grown by half the band and the one
// shrunk by it, both with round corners: white on transparent black, every
// pixel's alpha within two steps of the ring's exact area (each shape's area
// rounded once), for the panel's frames at scale 1 and 2, sides on the grid,
// thin and wide bands, a hole just over a pixel wide, shapes with no straight
// row, corners cut by the clip box or the bitmap's edge, and random ones.
TEST(AggEngine, DirectRoundRectStrokesCoverTheRingsExactArea) {
  struct TCase {
    double X1, Y1, X2, Y2, Rad, Width;
    TAggBox Clip;  // empty: the whole bitmap
  };
  std::vector<TCase> Cases = {
      {8, 10, 92.5, 57.5, 4, 1, {}},                // a panel frame
      {12, 84.5, 88.5, 108, 2.5, 1, {}},            // its inner field
      {16, 20, 185, 115, 8, 2, {}},                 // a frame at scale 2
      {10, 10, 50, 30, 5, 1, {}},                   // on the grid
      {10.3, 10.6, 50.3, 30.6, 5, 1.5, {}},
      {10.25, 10.75, 60.5, 30.75, 10, 0.3, {}},     // a pill, thin band
      {20.4, 15.2, 70.9, 45.8, 6, 9, {}},           // band nearly twice the radius
      {30.2, 30.7, 34.6, 60.1, 2.2, 1.2, {}},       // a hole just over a pixel wide
      {10.2, 10.7, 60.4, 22.7, 6, 2.5, {}},         // no straight row
      {-6.3, -4.8, 30.2, 25.1, 9, 3, {}},           // cut by the bitmap's top left
      {290.5, 300.25, 330.5, 340.25, 12, 4, {}},    // and its bottom right
      {20.4, 20.4, 120.7, 90.2, 25, 6, {30, 25, 110, 85}},  // the clip box through every corner
      {20.4, 20.4, 120.7, 90.2, 25, 6, {0, 0, 60, 200}},
  };
  std::mt19937 Rng(9127);
  auto Uniform = [&](double Lo, double Hi) { return Lo + (Rng() % 1000000) / 1000000.0 * (Hi - Lo); };
  for (int I = 0; I < 60; ++I) {
    const double W = Uniform(3, 250), H = Uniform(3, 250);
    double X = Uniform(-10, 310 - W), Y = Uniform(-10, 310 - H);
    if (I % 4 == 0) X = std::floor(X) + 0.5, Y = std::floor(Y) + 0.5;
    const double Rad = Uniform(0.3, std::min({W, H, 120.0}) / 2), Width = Uniform(0.1, 1.98) * Rad;
    TAggBox Clip{};
    if (I % 3 == 0) Clip = {int32_t(Rng() % 150), int32_t(Rng() % 150), 150 + int32_t(Rng() % 170), 150 + int32_t(Rng() % 170)};
    if (Width < std::min(W, H)) Cases.push_back({X, Y, X + W, Y + H, Rad, Width, Clip});
  }
  int Worst = 0;
  for (const TCase& C : Cases) {
    TCanvas K(320, 320, 0);
    if (!C.Clip.Empty()) K.E.SetClipBox(C.Clip.Left, C.Clip.Top, C.Clip.Right, C.Clip.Bottom);
    K.E.SetLineColor(White);
    K.E.SetLineWidth(C.Width);
    K.E.SetLineJoin(2);
    RoundRectPath(K.E.Path(), C.X1, C.Y1, C.X2, C.Y2, C.Rad);
    K.E.DrawPath(1);
    ASSERT_TRUE(K.GuardIntact());
    const double H = C.Width / 2;
    for (int Y = 0; Y < K.H; ++Y)
      for (int X = 0; X < K.W; ++X) {
        const bool Shown = C.Clip.Empty() || (X >= C.Clip.Left && X < C.Clip.Right && Y >= C.Clip.Top && Y < C.Clip.Bottom);
        const double A = Shown ? RoundRectPixelArea(C.X1 - H, C.Y1 - H, C.X2 + H, C.Y2 + H, C.Rad + H, X, Y) -
                                     RoundRectPixelArea(C.X1 + H, C.Y1 + H, C.X2 - H, C.Y2 - H, C.Rad - H, X, Y)
                               : 0;
        const int Want = int(std::lround(A * 255)), Got = int(K.At(X, Y) >> 24);
        Worst = std::max(Worst, std::abs(Got - Want));
        ASSERT_LE(std::abs(Got - Want), 2) << C.X1 << "," << C.Y1 << " " << C.X2 << "," << C.Y2 << " r " << C.Rad
                                           << " width " << C.Width << " at " << X << "," << Y << " area " << A;
      }
  }
  std::printf("direct rounded rectangle strokes: largest alpha difference from the ring's exact area %d/255\n", Worst);
}

// Frames stroked again and again through one instance replay their rings'
// corner rows from its cache: each composite mode and line paint gives the
// pixels of an instance that computes every drawing afresh. Rows of frames of
// one height and several widths (corners apart), and of frames with no
// straight row (corners together), moved by whole pixels between passes.
TEST(AggEngine, RepeatedRoundRectStrokesMatchFreshInstances) {
  // Three passes of two rows (Kind) of five frames.
  ExpectOneInstanceMatchesFresh(
      130, 110, 30,
      [](TAggEngine& E, int32_t Mode, int Paint) {
        E.SetCompositeMode(Mode);
        E.SetLineWidth(1.5);
        E.SetLineJoin(2);
        SetTestPaint(E, Paint, 0, true);
      },
      [](TAggEngine& E, int Step) {
        const int Pass = Step / 10, Kind = Step / 5 % 2, I = Step % 5;
        const double X = 2.5 + I * 25 + Pass, Y = 4.5 + Pass * 15 + Kind * 50, W = 14 + I * 2.0;
        RoundRectPath(E.Path(), X, Y, X + W, Y + (Kind ? 11.5 : 12), Kind ? 5.75 : 4);
        E.DrawPath(1);
      });
}

namespace {

// A frame of cubic corners, as the toolkit's outlines are built.
void CubicFrame(TAggPath& P, double X1, double Y1, double X2, double Y2, double R) {
  const double K = 0.44771525;
  P.Reset();
  P.MoveTo(X1, Y1 + R);
  P.CubicTo(X1, Y1 + R * K, X1 + R * K, Y1, X1 + R, Y1);
  P.LineTo(X2 - R, Y1);
  P.CubicTo(X2 - R * K, Y1, X2, Y1 + R * K, X2, Y1 + R);
  P.LineTo(X2, Y2 - 2);
  P.LineTo(X2 - 3, Y2);
  P.LineTo(X1 + R, Y2);
  P.CubicTo(X1 + R * K * 0.3, Y2, X1, Y2 - R * K * 0.3, X1, Y2 - R);
  P.Close();
}

}  // namespace

// General paths drawn again and again through one instance are replayed from
// its mask cache from their third drawing on: each composite mode and paint
// gives the pixels of an instance that computes every drawing afresh. Fills,
// bands, both at once and an open stroke, each also drawn again with one
// thing changed that shapes its coverage (the clip box, the transform, the
// band), which must not replay the cached one.
TEST(AggEngine, RepeatedGeneralPathsMatchFreshInstances) {
  ExpectOneInstanceMatchesFresh(
      90, 60, 27,
      [](TAggEngine& E, int32_t Mode, int Paint) {
        E.SetCompositeMode(Mode);
        SetTestPaint(E, Paint, 1, false);
        SetTestPaint(E, (Paint + 1) % 4, 0, true);
      },
      [](TAggEngine& E, int Step) {
        const int I = Step % 9;
        TAggPath& P = E.Path();
        E.SetOutlineParams(1, 1.70710678118);
        E.SetLineJoin(2);
        switch (I) {
          case 0:
            CubicFrame(P, 4.5, 4.5, 40.5, 24.5, 8);
            E.DrawPath(0);
            break;
          case 1:  // the same in the line paint
            CubicFrame(P, 4.5, 4.5, 40.5, 24.5, 8);
            E.DrawPath(3);
            break;
          case 2:
            CubicFrame(P, 46.3, 4.7, 84.3, 26.7, 11);
            E.DrawPath(1);
            break;
          case 3:
            CubicFrame(P, 6.3, 32.2, 50.3, 55.2, 6);
            E.DrawPath(5);
            break;
          case 4:
            P.Reset();
            P.MoveTo(55, 40);
            for (int K = 1; K < 9; ++K) P.LineTo(55 + K * 3.3, K % 2 ? 35.5 : 52.5);
            E.SetLineWidth(2.5);
            E.DrawPath(1);
            break;
          case 5:  // the first fill under a clip box through it
            CubicFrame(P, 4.5, 4.5, 40.5, 24.5, 8);
            E.SetClipBox(10, 0, 30, 14);
            E.DrawPath(0);
            E.SetClipBox(0, 0, 90, 60);
            break;
          case 6:  // and moved by a quarter pixel
            CubicFrame(P, 4.5, 4.5, 40.5, 24.5, 8);
            E.Translate(0.25, 0);
            E.DrawPath(0);
            E.ResetTransform();
            break;
          case 7:  // the fill and band of step 3 with another band
            CubicFrame(P, 6.3, 32.2, 50.3, 55.2, 6);
            E.SetOutlineParams(-0.5, 1);
            E.DrawPath(5);
            break;
          default:  // the band of step 2 with mitred joins
            CubicFrame(P, 46.3, 4.7, 84.3, 26.7, 11);
            E.SetLineJoin(0);
            E.DrawPath(1);
            break;
        }
      });
}

// Many tall shapes drawn again and again: the masks stay within the
// renderer's budget, and what is not kept is drawn afresh, alike.
TEST(AggEngine, MaskCacheKeepsToItsBudget) {
  TCanvas K(200, 510), Ref(200, 510);
  auto Tall = [](TAggEngine& E, int I) {
    // A slanted quadrilateral: five hundred rows of edge runs, some 30 KB.
    TAggPath& P = E.Path();
    P.Reset();
    const double X = 10.3 + (I % 40) * 0.37;
    P.MoveTo(X, 3.6);
    P.LineTo(X + 90.2, 5.1 + (I % 7) * 0.1);
    P.LineTo(X + 150.7, 504.4);
    P.LineTo(X + 20.9, 506.2 - I * 0.01);
    P.Close();
    E.SetFillColor(0x60FFFFFFu);
    E.DrawPath(0);
  };
  for (int Round = 0; Round < 3; ++Round)
    for (int I = 0; I < 80; ++I) {
      Tall(K.E, I);
      ASSERT_LE(K.E.MaskCacheBytes(), size_t(1) << 20) << Round << " " << I;
    }
  EXPECT_GT(K.E.MaskCacheHits(), 0u);
  for (int Round = 0; Round < 3; ++Round)
    for (int I = 0; I < 80; ++I) {
      TAggEngine Fresh;
      Fresh.Attach(&Ref.At(0, 0), Ref.W, Ref.H, (Ref.W + 2) * 4);
      Tall(Fresh, I);
    }
  for (int Y = 0; Y < K.H; ++Y)
    for (int X = 0; X < K.W; ++X) ASSERT_EQ(K.At(X, Y), Ref.At(X, Y)) << X << "," << Y;
}

// Which drawings the mask cache replays: the same path from its third drawing
// on, not one that differs in its last bit or is drawn under another clip,
// nor one whose values match another's but whose commands differ; a
// shape whose spans are too many to keep is drawn afresh each time, alike.
TEST(AggEngine, MaskCacheReplaysOnlyTheSameDrawing) {
  TCanvas K(120, 120), Ref(120, 120);
  auto Frame = [](TAggEngine& E, double X2) {
    CubicFrame(E.Path(), 10.5, 10.5, X2, 40.5, 9);
    E.SetFillColor(0x80FFFFFFu);
    E.DrawPath(0);
  };
  for (int I = 0; I < 3; ++I) Frame(K.E, 60.5);
  EXPECT_EQ(K.E.MaskCacheHits(), 1u);
  for (int I = 0; I < 3; ++I) Frame(Ref.E, 60.5);
  Frame(K.E, std::nextafter(60.5, 61.0));
  K.E.SetClipBox(0, 0, 50, 120);
  Frame(K.E, 60.5);
  K.E.SetClipBox(0, 0, 120, 120);
  EXPECT_EQ(K.E.MaskCacheHits(), 1u);
  // A star of many thin spikes over the whole canvas: more spans than a mask keeps.
  auto Star = [](TAggEngine& E) {
    TAggPath& P = E.Path();
    P.Reset();
    for (int I = 0; I < 240; ++I) {
      const double A = I * Pi / 120, R = I % 2 ? 12 : 58;
      I == 0 ? P.MoveTo(60 + R * std::cos(A), 60 + R * std::sin(A)) : P.LineTo(60 + R * std::cos(A), 60 + R * std::sin(A));
    }
    P.Close();
    E.SetFillColor(0x40FF8000u);
    E.DrawPath(0);
  };
  for (int I = 0; I < 4; ++I) Star(K.E);
  EXPECT_EQ(K.E.MaskCacheHits(), 1u);
  Frame(Ref.E, std::nextafter(60.5, 61.0));
  Ref.E.SetClipBox(0, 0, 50, 120);
  Frame(Ref.E, 60.5);
  Ref.E.SetClipBox(0, 0, 120, 120);
  for (int I = 0; I < 4; ++I) {
    TAggEngine Fresh;
    Fresh.Attach(&Ref.At(0, 0), Ref.W, Ref.H, (Ref.W + 2) * 4);
    Star(Fresh);
  }
  for (int Y = 0; Y < K.H; ++Y)
    for (int X = 0; X < K.W; ++X) ASSERT_EQ(K.At(X, Y), Ref.At(X, Y)) << X << "," << Y;
  // Two paths of the same length whose values differ in one bit where one
  // moves and the other draws a line: two triangles, and one polygon.
  double X0 = 30.5, X1;
  uint64_t Bits;
  std::memcpy(&Bits, &X0, sizeof Bits);
  Bits ^= 1;
  std::memcpy(&X1, &Bits, sizeof Bits);
  auto Shape = [](TAggEngine& E, bool Move, double X) {
    TAggPath& P = E.Path();
    P.Reset();
    P.MoveTo(10, 10);
    P.LineTo(50, 10);
    P.LineTo(50, 40);
    Move ? P.MoveTo(X, 60) : P.LineTo(X, 60);
    P.LineTo(90, 60);
    P.LineTo(90, 100);
    P.Close();
    E.SetFillColor(White);
    E.DrawPath(0);
  };
  TCanvas Warm(120, 120), Cached(120, 120), Fresh(120, 120);
  for (int I = 0; I < 3; ++I) Shape(Warm.E, true, X0);
  Warm.E.Attach(&Cached.At(0, 0), Cached.W, Cached.H, (Cached.W + 2) * 4);
  Shape(Warm.E, false, X1);
  Shape(Fresh.E, false, X1);
  for (int Y = 0; Y < Fresh.H; ++Y)
    for (int X = 0; X < Fresh.W; ++X) ASSERT_EQ(Cached.At(X, Y), Fresh.At(X, Y)) << X << "," << Y;
}
