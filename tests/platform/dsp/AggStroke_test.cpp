#include "platform/dsp/AggEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

// Bands of closed outlines through the general stroker, against a reference
// that knows nothing of it: each pixel sampled 32 x 32 times (a shifted
// grid), a sample inside the band when its signed distance to the outline
// (flattened a few times finer, positive outside) lies between the band's
// offsets. That is the band
// of round joins exactly, and of any join where the outline has no sharp
// corner. Pixels whose centre lies well inside or outside the band are not
// sampled: they must come out full or empty.

namespace {

constexpr uint32_t White = 0xFFFFFFFFu;

struct TBand {
  std::vector<TAggPointD> A, B;  // segments of the finely flattened outline
  TAggPolygons Fine;

  explicit TBand(const TAggPath& P) {
    P.Flatten(TAggAffine(), 1e-3, nullptr, Fine);
    for (size_t C = 0; C < Fine.Ends.size(); ++C) {
      const uint32_t S = Fine.ContourStart(C), E = Fine.Ends[C];
      for (uint32_t I = S; I < E; ++I) {
        A.push_back(Fine.Points[I]);
        B.push_back(Fine.Points[I + 1 < E ? I + 1 : S]);
      }
    }
  }
  // Segments whose box lies within Reach of the pixel (for distances), and
  // those crossing its row (the only ones a ray to the right from a sample
  // in the pixel can meet, for the winding).
  void Local(int X, int Y, double Reach, std::vector<size_t>& Near, std::vector<size_t>& Row) const {
    Near.clear();
    Row.clear();
    for (size_t I = 0; I < A.size(); ++I) {
      const double X0 = std::min(A[I].X, B[I].X), X1 = std::max(A[I].X, B[I].X);
      const double Y0 = std::min(A[I].Y, B[I].Y), Y1 = std::max(A[I].Y, B[I].Y);
      if (X1 > X - Reach && X0 < X + 1 + Reach && Y1 > Y - Reach && Y0 < Y + 1 + Reach) Near.push_back(I);
      if (Y1 >= Y && Y0 <= Y + 1) Row.push_back(I);
    }
  }
  double Signed(double X, double Y, const std::vector<size_t>& Near, const std::vector<size_t>& Row) const {
    double Best = INFINITY;
    for (size_t I : Near) {
      const double DX = B[I].X - A[I].X, DY = B[I].Y - A[I].Y, L2 = DX * DX + DY * DY;
      const double T = L2 > 0 ? std::clamp(((X - A[I].X) * DX + (Y - A[I].Y) * DY) / L2, 0.0, 1.0) : 0;
      const double EX = A[I].X + T * DX - X, EY = A[I].Y + T * DY - Y;
      Best = std::min(Best, EX * EX + EY * EY);
    }
    int Winding = 0;
    for (size_t I : Row)
      if ((A[I].Y <= Y) != (B[I].Y <= Y)) {
        const double XC = A[I].X + (Y - A[I].Y) * (B[I].X - A[I].X) / (B[I].Y - A[I].Y);
        if (XC > X) Winding += B[I].Y > A[I].Y ? 1 : -1;
      }
    const double D = std::sqrt(Best);
    return Winding != 0 ? -D : D;
  }
};

// Sample SX, SY of 32 x 32 in a pixel: each row and column of the grid is
// shifted by its own fraction of a step, so that an edge along an axis at any
// offset is met in proportion (a plain grid would count it in 1/32 steps).
double SampleX(int SX, int SY) { return (SX + std::fmod(SY * 0.6180339887 + 0.5, 1.0)) / 32; }
double SampleY(int SX, int SY) { return (SY + std::fmod(SX * 0.3819660113 + 0.5, 1.0)) / 32; }

// The share of pixel X, Y whose signed distance from Ref's outline meets In,
// over the shifted 32 x 32 grid.
template <class Pred>
double SampledShare(const TBand& Ref, int X, int Y, const std::vector<size_t>& Near, const std::vector<size_t>& Row, Pred In) {
  int Hits = 0;
  for (int SY = 0; SY < 32; ++SY)
    for (int SX = 0; SX < 32; ++SX) Hits += In(Ref.Signed(X + SampleX(SX, SY), Y + SampleY(SX, SY), Near, Row));
  return Hits / 1024.0;
}

// Largest difference (in 1/255) between the stroked alpha and the sampled band.
int WorstAgainstBand(const TAggPath& Path, double Lo, double Hi, int32_t Join, int W, int H, int Bound = 2) {
  std::vector<uint32_t> Px(size_t(W) * size_t(H), 0);
  TAggEngine E;
  E.Attach(Px.data(), W, H, W * 4);
  E.SetLineColor(White);
  E.SetOutlineParams(Hi, Hi - Lo);
  E.SetLineJoin(Join);
  E.Path() = Path;
  E.DrawPath(1);
  const TBand Ref(Path);
  const double Reach = std::max(std::fabs(Lo), std::fabs(Hi)) + 1.5;
  std::vector<size_t> Near, Row;
  int Worst = 0;
  for (int Y = 0; Y < H; ++Y)
    for (int X = 0; X < W; ++X) {
      Ref.Local(X, Y, Reach, Near, Row);
      const double D = Ref.Signed(X + 0.5, Y + 0.5, Near, Row);
      double Want;
      if (D > Lo + 0.75 && D < Hi - 0.75)
        Want = 1;
      else if (D < Lo - 0.75 || D > Hi + 0.75)
        Want = 0;
      else
        Want = SampledShare(Ref, X, Y, Near, Row, [&](double S) { return S >= Lo && S <= Hi; });
      const int Got = int(Px[size_t(Y) * size_t(W) + size_t(X)] >> 24);
      const int Diff = std::abs(Got - int(std::lround(Want * 255)));
      EXPECT_LE(Diff, Bound) << "pixel " << X << "," << Y << " got " << Got << " want " << Want * 255;
      Worst = std::max(Worst, Diff);
    }
  return Worst;
}

// Largest difference (in 1/255) between the filled alpha of Drawn on a 50 x 32
// canvas at Scale and the sampled area inside Outline (Drawn itself, or the
// same shape flattened far finer).
int WorstAgainstFill(const TAggPath& Drawn, const TAggPath& Outline, double Scale, int Bound = 2) {
  std::vector<uint32_t> Px(50 * 32, 0);
  TAggEngine E;
  E.Attach(Px.data(), 50, 32, 50 * 4);
  E.SetResolutionScale(Scale);
  E.SetFillColor(White);
  E.Path() = Drawn;
  E.DrawPath(0);
  const TBand Ref(Outline);
  std::vector<size_t> Near, Row;
  int Worst = 0;
  for (int Y = 0; Y < 32; ++Y)
    for (int X = 0; X < 50; ++X) {
      Ref.Local(X, Y, 1.5, Near, Row);
      const double D = Ref.Signed(X + 0.5, Y + 0.5, Near, Row);
      double Want = D < -0.75 ? 1 : 0;
      if (std::fabs(D) <= 0.75) Want = SampledShare(Ref, X, Y, Near, Row, [](double S) { return S < 0; });
      const int Diff = std::abs(int(Px[size_t(Y) * 50 + size_t(X)] >> 24) - int(std::lround(Want * 255)));
      EXPECT_LE(Diff, Bound) << "pixel " << X << "," << Y << " scale " << Scale;
      Worst = std::max(Worst, Diff);
    }
  return Worst;
}

// A rectangle with corners of four cubic quarter-circle segments, as the
// frame outlines are built; clockwise unless Ccw.
TAggPath CubicFrame(double X1, double Y1, double X2, double Y2, double R, bool Ccw = false) {
  const double K = 0.5522847498 * R;
  TAggPath P;
  if (!Ccw) {
    P.MoveTo(X1 + R, Y1);
    P.LineTo(X2 - R, Y1);
    P.CubicTo(X2 - R + K, Y1, X2, Y1 + R - K, X2, Y1 + R);
    P.LineTo(X2, Y2 - R);
    P.CubicTo(X2, Y2 - R + K, X2 - R + K, Y2, X2 - R, Y2);
    P.LineTo(X1 + R, Y2);
    P.CubicTo(X1 + R - K, Y2, X1, Y2 - R + K, X1, Y2 - R);
    P.LineTo(X1, Y1 + R);
    P.CubicTo(X1, Y1 + R - K, X1 + R - K, Y1, X1 + R, Y1);
  } else {
    P.MoveTo(X1 + R, Y1);
    P.CubicTo(X1 + R - K, Y1, X1, Y1 + R - K, X1, Y1 + R);
    P.LineTo(X1, Y2 - R);
    P.CubicTo(X1, Y2 - R + K, X1 + R - K, Y2, X1 + R, Y2);
    P.LineTo(X2 - R, Y2);
    P.CubicTo(X2 - R + K, Y2, X2, Y2 - R + K, X2, Y2 - R);
    P.LineTo(X2, Y1 + R);
    P.CubicTo(X2, Y1 + R - K, X2 - R + K, Y1, X2 - R, Y1);
  }
  P.Close();
  return P;
}

// The rounded rectangle of arcs, led by a repeated first point so that it is
// not taken for one and goes through the general stroker.
TAggPath ArcFrame(double X1, double Y1, double X2, double Y2, double R) {
  TAggPath P;
  P.MoveTo(X1 + R, Y1);
  P.LineTo(X1 + R, Y1);
  P.LineTo(X2 - R, Y1);
  P.ArcTo(R, R, 0, false, true, X2, Y1 + R);
  P.LineTo(X2, Y2 - R);
  P.ArcTo(R, R, 0, false, true, X2 - R, Y2);
  P.LineTo(X1 + R, Y2);
  P.ArcTo(R, R, 0, false, true, X1, Y2 - R);
  P.LineTo(X1, Y1 + R);
  P.ArcTo(R, R, 0, false, true, X1 + R, Y1);
  P.Close();
  return P;
}

}  // namespace

// Frame-like outlines: bands across, inside and outside the outline, both
// windings, the three joins (the outline has no sharp corner, so they all
// give the round band), corner radii above and below the band's reach.
TEST(AggStroke, FrameBandsCoverTheirSampledArea) {
  struct TCase {
    const char* Name;
    std::function<TAggPath()> Path;
    double Lo, Hi;
    int32_t Join;
  } Cases[] = {
      {"panel band across", [] { return CubicFrame(4.5, 3.5, 44.5, 23.5, 5); }, -0.70710678, 1, 2},
      {"across, anticlockwise, mitred", [] { return CubicFrame(4.3, 3.6, 44.2, 23.1, 4, true); }, -1.25, 1.25, 0},
      {"inside, reach beyond the radius", [] { return CubicFrame(4.25, 3.75, 44.5, 24.25, 2); }, -3.5, 0, 2},
      {"outside", [] { return CubicFrame(6.1, 5.4, 40.7, 20.2, 3); }, 1, 2.75, 1},
      {"inside, off the outline", [] { return CubicFrame(4.6, 4.2, 43.9, 25.8, 6); }, -4.5, -1.5, 2},
  };
  int Worst = 0;
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    Worst = std::max(Worst, WorstAgainstBand(C.Path(), C.Lo, C.Hi, C.Join, 50, 30));
  }
  std::printf("frame bands: largest alpha difference from the sampled band %d/255\n", Worst);
}

// Where half the band reaches past a corner's radius, the moved outline
// folds over the hole's corner; the band there is the region between the
// outlines, every pixel counted once (overlapping pieces used to make the
// outer corner's pixels full, 255 where about 203 is right). Likewise the
// sides of a notch or a tongue narrower than the band, where the joins on
// either side reach over each other.
TEST(AggStroke, BandsReachingPastACornerAreCountedOnce) {
  struct TCase {
    const char* Name;
    std::function<TAggPath()> Path;
    double Lo, Hi;
    int32_t Join;
  } Cases[] = {
      {"arc corners of radius 0.5", [] { return ArcFrame(10.25, 10.25, 29.75, 21.75, 0.5); }, -1.75, 1.75, 2},
      {"cubic corners of radius 1", [] { return CubicFrame(5.3, 4.6, 34.8, 24.1, 1); }, -4, 0.5, 2},
      {"a notch narrower than the band: its mouth's joins cross",
       [] {
         TAggPath P;
         P.MoveTo(5.5, 5.5);
         P.LineTo(20.25, 5.5);
         P.LineTo(20.25, 16.5);
         P.LineTo(21.5, 16.5);
         P.LineTo(21.5, 5.5);
         P.LineTo(36.5, 5.5);
         P.LineTo(36.5, 25.5);
         P.LineTo(5.5, 25.5);
         P.Close();
         return P;
       },
       -1, 1.5, 2},
      {"a tongue thinner than the band's inner reach",
       [] {
         TAggPath P;
         P.MoveTo(5.5, 5.5);
         P.LineTo(36.5, 5.5);
         P.LineTo(36.5, 22.5);
         P.LineTo(21.5, 22.5);
         P.LineTo(21.5, 29.0);
         P.LineTo(20.25, 29.0);
         P.LineTo(20.25, 22.5);
         P.LineTo(5.5, 22.5);
         P.Close();
         return P;
       },
       -1, 0.75, 2},
  };
  int Worst = 0;
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    Worst = std::max(Worst, WorstAgainstBand(C.Path(), C.Lo, C.Hi, C.Join, 42, 32));
  }
  std::printf("folded bands: largest alpha difference from the sampled band %d/255\n", Worst);
}

// Cubic curves are flattened with their inner points moved out by half the
// chords' depth, so that the chords err both ways; fills of cubic outlines,
// small and large corners (few steps and many), against the sampled area of
// the same outline flattened a thousand times finer, at scale 1 and 2.
TEST(AggPath, CubicOutlinesFillTheirSampledArea) {
  struct TCase {
    double X1, Y1, X2, Y2, R;
  } Cases[] = {{3.3, 2.6, 44.8, 29.1, 12.5}, {5.5, 4.25, 30.75, 20.5, 1.5}, {2.2, 3.7, 46.1, 28.9, 6.4}};
  int Worst = 0;
  for (const TCase& C : Cases)
    for (double Scale : {1.0, 2.0}) {
      SCOPED_TRACE(testing::Message() << "radius " << C.R);
      const TAggPath Path = CubicFrame(C.X1, C.Y1, C.X2, C.Y2, C.R);
      Worst = std::max(Worst, WorstAgainstFill(Path, Path, Scale));
    }
  std::printf("cubic fills: largest alpha difference from the sampled area %d/255\n", Worst);
}

// Cubics whose second differences lie mostly along the curve (control points
// hugging the ends: the toolkit's bean and pad corners, its arrows) take
// fewer steps, from the part across the curve, checked chord by chord (a
// sharp peak falls back to the full count). Fills against the sampled area
// of the same outline sampled 600 times per curve.
TEST(AggPath, CornersHuggingTheirEndsFillTheirSampledArea) {
  struct TCubic {
    TAggPointD P0, P1, P2, P3;
  };
  auto Bean = [](double X1, double Y1, double X2, double Y2, double F) {
    const double RX = (X2 - X1) / 2, RY = (Y2 - Y1) / 2, K = 0.44771525 * F;
    const double CX = (X1 + X2) / 2, CY = (Y1 + Y2) / 2;
    return std::vector<TCubic>{{{X1, CY}, {X1, Y1 + RY * K}, {X1 + RX * K, Y1}, {CX, Y1}},
                               {{CX, Y1}, {X2 - RX * K, Y1}, {X2, Y1 + RY * K}, {X2, CY}},
                               {{X2, CY}, {X2, Y2 - RY * K}, {X2 - RX * K, Y2}, {CX, Y2}},
                               {{CX, Y2}, {X1 + RX * K, Y2}, {X1, Y2 - RY * K}, {X1, CY}}};
  };
  const std::vector<std::vector<TCubic>> Shapes = {
      Bean(3.3, 4.6, 45.1, 27.2, 0.15),
      Bean(8.6, 2.2, 38.9, 29.4, 0.4),
      // An arrow: both controls of each side by the tip.
      {{{6.5, 28.5}, {24.5, 4.8}, {24.5, 4.8}, {25.5, 3.5}}, {{25.5, 3.5}, {26.5, 4.8}, {26.5, 4.8}, {44.5, 28.5}}},
      // A peak (both controls at one point), closed by a straight line.
      {{{6.5, 27.5}, {25.5, 1.5}, {25.5, 1.5}, {44.5, 27.5}}},
  };
  int Worst = 0;
  for (size_t K = 0; K < Shapes.size(); ++K)
    for (double Scale : {1.0, 2.0}) {
      TAggPath Path, Dense;
      Path.MoveTo(Shapes[K][0].P0.X, Shapes[K][0].P0.Y);
      Dense.MoveTo(Shapes[K][0].P0.X, Shapes[K][0].P0.Y);
      for (const TCubic& C : Shapes[K]) {
        Path.LineTo(C.P0.X, C.P0.Y);
        Path.CubicTo(C.P1.X, C.P1.Y, C.P2.X, C.P2.Y, C.P3.X, C.P3.Y);
        for (int I = 0; I <= 600; ++I) {
          const double U = I / 600.0, V = 1 - U, A = V * V * V, B = 3 * U * V * V, D = 3 * U * U * V, E = U * U * U;
          Dense.LineTo(A * C.P0.X + B * C.P1.X + D * C.P2.X + E * C.P3.X, A * C.P0.Y + B * C.P1.Y + D * C.P2.Y + E * C.P3.Y);
        }
      }
      Path.Close();
      Dense.Close();
      SCOPED_TRACE(testing::Message() << "shape " << K);
      Worst = std::max(Worst, WorstAgainstFill(Path, Dense, Scale));
    }
  std::printf("hugging corners: largest alpha difference from the sampled area %d/255\n", Worst);
}

// DrawPath(5) flattens once for its fill and its band: the very pixels of a
// fill (mode 0) and then a stroke (mode 1), with curves far outside the clip
// box, a rounded rectangle the band draws by itself, and the line paint off.
TEST(AggStroke, FillThenBandFromOneFlatteningMatchesTheTwoDrawn) {
  struct TCase {
    const char* Name;
    TAggPath Path;
    TAggBox Clip;
    bool LineOn;
  } Cases[] = {
      {"frame", CubicFrame(4.3, 3.6, 44.2, 23.1, 6), {}, true},
      {"frame clipped through its corners", CubicFrame(-30.5, -20.25, 44.2, 23.1, 12), {3, 2, 30, 18}, true},
      {"rounded rectangle of arcs", ArcFrame(4.25, 3.5, 40.75, 25.5, 5), {}, true},
      {"no line paint", CubicFrame(4.3, 3.6, 44.2, 23.1, 6), {}, false},
  };
  for (const TCase& C : Cases) {
    std::vector<uint32_t> A(50 * 30, 0xFF102030u), B = A;
    TAggEngine EA, EB;
    EA.Attach(A.data(), 50, 30, 50 * 4);
    EB.Attach(B.data(), 50, 30, 50 * 4);
    for (TAggEngine* E : {&EA, &EB}) {
      if (!C.Clip.Empty()) E->SetClipBox(C.Clip.Left, C.Clip.Top, C.Clip.Right, C.Clip.Bottom);
      E->SetFillColor(0xC0408020u);
      E->SetLineColor(0xFFC0A060u);
      if (!C.LineOn) E->NoLine();
      E->SetOutlineParams(1, 1.70710678);
      E->Path() = C.Path;
    }
    EA.DrawPath(5);
    EB.DrawPath(0);
    EB.DrawPath(1);
    EXPECT_EQ(A, B) << C.Name;
  }
}

// A closed contour that turns right back (a needle of no width): its band
// goes round each tip the forward way, a half disc with round joins, cut
// square at the tip with bevelled ones. Pixels well inside come out full,
// pixels well outside empty.
TEST(AggStroke, UTurnsOfClosedContoursGoRoundTheTip) {
  for (int32_t Join : {2, 0}) {
    std::vector<uint32_t> Px(50 * 30, 0);
    TAggEngine E;
    E.Attach(Px.data(), 50, 30, 50 * 4);
    E.SetLineColor(White);
    E.SetLineWidth(8);
    E.SetLineJoin(Join);
    TAggPath& P = E.Path();
    P.MoveTo(12.5, 15.5);
    P.LineTo(37.5, 15.5);
    P.Close();
    E.DrawPath(1);
    for (int Y = 0; Y < 30; ++Y)
      for (int X = 0; X < 50; ++X) {
        const double CX = X + 0.5, CY = Y + 0.5, Off = std::fabs(CY - 15.5);
        const double Round = std::hypot(CX - std::clamp(CX, 12.5, 37.5), Off);
        const bool Inside = Join == 2 ? Round < 3.25 : CX > 13.25 && CX < 36.75 && Off < 3.25;
        const bool Outside = Join == 2 ? Round > 4.75 : CX < 11.75 || CX > 38.25 || Off > 4.75;
        const int Got = int(Px[size_t(Y) * 50 + size_t(X)] >> 24);
        if (Inside) {
          EXPECT_EQ(Got, 255) << X << "," << Y << " join " << Join;
        }
        if (Outside) {
          EXPECT_EQ(Got, 0) << X << "," << Y << " join " << Join;
        }
      }
  }
}

// Convex polygons of random corners with bands that reach past their short
// sides (inside, across and outside, round joins, both windings), some
// thinner than the band reaches in (nothing is that far inside, the inner
// outline is empty): the band is the region between the outlines, against
// the sampled band.
TEST(AggStroke, RandomConvexPolygonBandsCoverTheirSampledArea) {
  uint32_t Seed = 20261222;
  auto Next = [&] {
    Seed = Seed * 1664525u + 1013904223u;
    return double(Seed >> 8) / double(1u << 24);
  };
  int Worst = 0;
  for (int Trial = 0; Trial < 60; ++Trial) {
    // Corners on an ellipse at sorted random angles, some close together.
    std::vector<double> Angles;
    const int N = 5 + int(Next() * 7);
    for (int I = 0; I < N; ++I) Angles.push_back(Next() * 6.283185307179586);
    std::sort(Angles.begin(), Angles.end());
    const bool Ccw = Trial % 2 == 1;
    TAggPath P;
    for (int I = 0; I < N; ++I) {
      const double A = Angles[size_t(Ccw ? N - 1 - I : I)];
      const double X = 25.3 + 15.5 * std::cos(A), Y = 15.6 + 9.5 * std::sin(A);
      if (I == 0)
        P.MoveTo(X, Y);
      else
        P.LineTo(X, Y);
    }
    P.Close();
    const double Width = 1 + Next() * 4, Hi = (Next() - 0.5) * 2 * Width;
    SCOPED_TRACE(Trial);
    // Sharp corners' round joins are stepped to the tolerance, on top of the
    // rasteriser's rounding: a step more than the smooth outlines above.
    Worst = std::max(Worst, WorstAgainstBand(P, Hi - Width, Hi, 2, 50, 32, 3));
  }
  std::printf("random convex bands: largest alpha difference from the sampled band %d/255\n", Worst);
}

// Star-like polygons (corners at random radii round a centre, so that
// concave corners fold the outer outline as convex ones fold the inner).
TEST(AggStroke, RandomStarPolygonBandsCoverTheirSampledArea) {
  uint32_t Seed = 777;
  auto Next = [&] {
    Seed = Seed * 1664525u + 1013904223u;
    return double(Seed >> 8) / double(1u << 24);
  };
  int Worst = 0;
  for (int Trial = 0; Trial < 30; ++Trial) {
    const int N = 6 + int(Next() * 8);
    TAggPath P;
    for (int I = 0; I < N; ++I) {
      const double A = I * 6.283185307179586 / N + Next() * 0.3, R = 0.55 + 0.45 * Next();
      const double X = 25.3 + 15.5 * R * std::cos(A), Y = 15.6 + 10.5 * R * std::sin(A);
      if (I == 0)
        P.MoveTo(X, Y);
      else
        P.LineTo(X, Y);
    }
    P.Close();
    const double Width = 1 + Next() * 3, Hi = (Next() - 0.5) * 2 * Width;
    SCOPED_TRACE(Trial);
    Worst = std::max(Worst, WorstAgainstBand(P, Hi - Width, Hi, 2, 50, 32, 3));
  }
  std::printf("random star bands: largest alpha difference from the sampled band %d/255\n", Worst);
}
