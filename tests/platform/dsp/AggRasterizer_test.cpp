#include "platform/dsp/AggRasterizer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

#include "platform/dsp/AggPath.h"

namespace {

constexpr double Pi = 3.14159265358979323846;

TAggPolygons Poly(std::initializer_list<TAggPointD> Pts) {
  TAggPolygons P;
  P.BeginContour();
  for (const TAggPointD& Q : Pts) P.Add(Q.X, Q.Y);
  P.EndContour(true);
  return P;
}

TAggCoverageSink Cover(const TAggPolygons& P, int W, int H, TAggBox Clip) {
  TAggRasterizer R;
  TAggCoverageSink S(W, H);
  R.Fill(P, Clip, S);
  return S;
}

TAggCoverageSink Cover(const TAggPolygons& P, int W, int H) { return Cover(P, W, H, TAggBox{0, 0, W, H}); }

// Exact area of a simple polygon inside the pixel (X, Y): the polygon clipped
// to the square, then the shoelace formula.
double PixelArea(const std::vector<TAggPointD>& Poly, int X, int Y) {
  std::vector<TAggPointD> P = Poly, Q;
  auto ClipBy = [&](auto Inside, auto Cross) {
    Q.clear();
    for (size_t I = 0; I < P.size(); ++I) {
      TAggPointD A = P[I], B = P[(I + 1) % P.size()];
      bool IA = Inside(A), IB = Inside(B);
      if (IA) Q.push_back(A);
      if (IA != IB) Q.push_back(Cross(A, B));
    }
    P.swap(Q);
  };
  auto XCut = [](double XC) {
    return [XC](TAggPointD A, TAggPointD B) {
      double T = (XC - A.X) / (B.X - A.X);
      return TAggPointD{XC, A.Y + T * (B.Y - A.Y)};
    };
  };
  auto YCut = [](double YC) {
    return [YC](TAggPointD A, TAggPointD B) {
      double T = (YC - A.Y) / (B.Y - A.Y);
      return TAggPointD{A.X + T * (B.X - A.X), YC};
    };
  };
  ClipBy([&](TAggPointD A) { return A.X >= X; }, XCut(X));
  ClipBy([&](TAggPointD A) { return A.X <= X + 1; }, XCut(X + 1));
  ClipBy([&](TAggPointD A) { return A.Y >= Y; }, YCut(Y));
  ClipBy([&](TAggPointD A) { return A.Y <= Y + 1; }, YCut(Y + 1));
  double S = 0;
  for (size_t I = 0; I < P.size(); ++I) {
    const TAggPointD &A = P[I], &B = P[(I + 1) % P.size()];
    S += A.X * B.Y - B.X * A.Y;
  }
  return std::fabs(S) / 2;
}

// Area of the disc inside a pixel, integrated column by column.
double DiscPixelArea(double CX, double CY, double R, int X, int Y) {
  const int N = 2048;
  double A = 0;
  for (int I = 0; I < N; ++I) {
    double XS = X + (I + 0.5) / N, D = XS - CX;
    if (std::fabs(D) >= R) continue;
    double H = std::sqrt(R * R - D * D);
    double Lo = std::max<double>(Y, CY - H), Hi = std::min<double>(Y + 1, CY + H);
    if (Hi > Lo) A += (Hi - Lo) / N;
  }
  return A;
}

}  // namespace

TEST(AggRasterizer, PixelAlignedRectangleIsNotAntiAliased) {
  TAggCoverageSink S = Cover(Poly({{2, 3}, {10, 3}, {10, 7}, {2, 7}}), 12, 10);
  for (int Y = 0; Y < 10; ++Y)
    for (int X = 0; X < 12; ++X) {
      bool In = X >= 2 && X < 10 && Y >= 3 && Y < 7;
      ASSERT_EQ(S.At(X, Y), In ? 256 : 0) << X << "," << Y;
    }
}

// Rectangles with fractional edges and a concave star against exact areas.
TEST(AggRasterizer, PolygonCoverageMatchesExactArea) {
  std::vector<std::vector<TAggPointD>> Shapes = {
      {{2.25, 3.5}, {7.75, 3.5}, {7.75, 6.125}, {2.25, 6.125}},
      {{1.1, 1.3}, {13.7, 2.9}, {9.2, 14.6}},
  };
  std::vector<TAggPointD> Star;
  for (int I = 0; I < 10; ++I) {
    double R = I % 2 ? 3.1 : 7.3, A = I * Pi / 5 - Pi / 2;
    Star.push_back({8.37 + R * std::cos(A), 8.11 + R * std::sin(A)});
  }
  Shapes.push_back(Star);
  double Worst = 0;
  for (const auto& Shape : Shapes) {
    TAggPolygons P;
    P.BeginContour();
    for (const TAggPointD& Q : Shape) P.Add(Q.X, Q.Y);
    P.EndContour(true);
    TAggCoverageSink S = Cover(P, 16, 16);
    for (int Y = 0; Y < 16; ++Y)
      for (int X = 0; X < 16; ++X) Worst = std::max(Worst, std::fabs(S.At(X, Y) / 256.0 - PixelArea(Shape, X, Y)));
  }
  // Coverage is rounded to 1/256 and edges sit on a 1/256 grid.
  std::printf("polygons: largest per-pixel error %.3f/255\n", Worst * 255);
  EXPECT_LE(Worst * 255, 1.5) << "largest error in 1/255: " << Worst * 255;
}

TEST(AggRasterizer, CircleCoverageMatchesAnalyticArea) {
  struct TCase {
    double CX, CY, R;
  } Cases[] = {{10.3, 9.7, 8}, {45.5, 44.25, 40.3}, {20, 20, 2.6}};
  double Worst = 0;
  for (const TCase& C : Cases) {
    TAggPath Path;
    Path.AddEllipse(C.CX, C.CY, C.R, C.R, 1);
    TAggPolygons P;
    Path.Flatten(TAggAffine(), AggDefaultTolerance, nullptr, P);
    int Size = int(C.CX + C.R) + 3;
    TAggCoverageSink S = Cover(P, Size, Size);
    for (int Y = 0; Y < Size; ++Y)
      for (int X = 0; X < Size; ++X)
        Worst = std::max(Worst, std::fabs(S.At(X, Y) / 256.0 - DiscPixelArea(C.CX, C.CY, C.R, X, Y)));
  }
  std::printf("circles: largest per-pixel error %.3f/255\n", Worst * 255);
  EXPECT_LE(Worst * 255, 2.0) << "largest error in 1/255: " << Worst * 255;
}

// A fill's quadratics take points off the curve on both sides: each point
// within the tolerance of the curve, fewer of them than steps on the curve,
// and the coverage within 2/255 of a far finer flattening's.
TEST(AggRasterizer, FillQuadraticsStayWithinTheTolerance) {
  struct TCase {
    TAggPointD P0, P1, P2;  // closed back to P0 by a line
    double Tol;
  } Cases[] = {
      {{2.3, 20.1}, {14.7, -12.4}, {27.9, 20.6}, AggDefaultTolerance},       // a tall arch
      {{2.5, 4.25}, {30.1, 6.3}, {5.2, 28.7}, AggDefaultTolerance / 2},      // a tight turn, finer
      {{3.1, 3.3}, {9.4, 2.8}, {7.6, 9.9}, AggDefaultTolerance},             // a few steps only
      {{1.7, 26.2}, {40.0, 25.0}, {2.2, 2.4}, AggDefaultTolerance},          // near a cusp
  };
  double Worst = 0;
  for (const TCase& C : Cases) {
    TAggPath Path;
    Path.MoveTo(C.P0.X, C.P0.Y);
    Path.QuadTo(C.P1.X, C.P1.Y, C.P2.X, C.P2.Y);
    Path.Close();
    TAggPolygons Fill, Plain, Fine;
    Path.Flatten(TAggAffine(), C.Tol, nullptr, Fill, true);
    Path.Flatten(TAggAffine(), C.Tol, nullptr, Plain);
    Path.Flatten(TAggAffine(), 1e-5, nullptr, Fine);
    EXPECT_LE(Fill.Points.size(), Plain.Points.size());
    // Every inner point near the curve (the densely flattened one).
    for (size_t I = 1; I + 1 < Fill.Points.size(); ++I) {
      const TAggPointD Q = Fill.Points[I];
      double Near = INFINITY;
      for (size_t K = 0; K + 1 < Fine.Points.size(); ++K) {
        const TAggPointD F = Fine.Points[K], G = Fine.Points[K + 1];
        const double DX = G.X - F.X, DY = G.Y - F.Y;
        const double T = std::clamp(((Q.X - F.X) * DX + (Q.Y - F.Y) * DY) / (DX * DX + DY * DY), 0.0, 1.0);
        Near = std::min(Near, std::hypot(F.X + T * DX - Q.X, F.Y + T * DY - Q.Y));
      }
      EXPECT_LE(Near, C.Tol * 1.01) << "point " << I;
    }
    TAggCoverageSink A = Cover(Fill, 48, 48), B = Cover(Fine, 48, 48);
    for (int Y = 0; Y < 48; ++Y)
      for (int X = 0; X < 48; ++X) Worst = std::max(Worst, std::fabs(A.At(X, Y) - B.At(X, Y)) / 256.0);
  }
  std::printf("fill quadratics: largest per-pixel difference from a fine flattening %.3f/255\n", Worst * 255);
  EXPECT_LE(Worst * 255, 2.0);
}

// Two shapes that share a zig-zag edge, walked in opposite directions.
TEST(AggRasterizer, TilingShapesLeaveNoSeam) {
  std::vector<TAggPointD> Edge = {{0, 0}, {5.3, 3.7}, {2.1, 9.45}, {11.77, 13.2}, {7.5, 20}};
  TAggPolygons Left, Right;
  Left.BeginContour();
  Right.BeginContour();
  for (const TAggPointD& P : Edge) Left.Add(P.X + 4, P.Y);
  Left.Add(0, 20);
  Left.Add(0, 0);
  for (auto I = Edge.rbegin(); I != Edge.rend(); ++I) Right.Add(I->X + 4, I->Y);
  Right.Add(20, 0);
  Right.Add(20, 20);
  Left.EndContour(true);
  Right.EndContour(true);
  // Left edge: from the shared edge downwards to (0,20)...; the order differs on purpose.
  TAggCoverageSink A = Cover(Left, 20, 20), B = Cover(Right, 20, 20);
  for (int Y = 0; Y < 20; ++Y)
    for (int X = 0; X < 20; ++X) {
      int Sum = A.At(X, Y) + B.At(X, Y);
      ASSERT_TRUE(Sum == 255 || Sum == 256) << X << "," << Y << " sums to " << Sum;
    }
}

TEST(AggRasterizer, NonzeroRuleAndOppositeEllipseHole) {
  struct TCase {
    int32_t InnerDirection;
    uint16_t Centre;
  } Cases[] = {{0, 0}, {1, 256}};
  for (const TCase& C : Cases) {
    TAggPath Path;
    Path.AddEllipse(20, 20, 15, 15, 1);
    Path.AddEllipse(20, 20, 6, 6, C.InnerDirection);
    TAggPolygons P;
    Path.Flatten(TAggAffine(), 1.0 / 128, nullptr, P);
    TAggCoverageSink S = Cover(P, 40, 40);
    EXPECT_EQ(S.At(20, 20), C.Centre);
    EXPECT_EQ(S.At(20, 9), 256);  // inside the ring
    EXPECT_EQ(S.At(1, 1), 0);
  }
}

TEST(AggRasterizer, ClipBoxAndHugeOrBrokenCoordinates) {
  // Reaches far outside on three sides; ends at y = 5.5 inside.
  TAggPolygons Huge = Poly({{-1e9, -1e9}, {1e9, -1e9}, {1e9, 5.5}, {-1e9, 5.5}});
  TAggCoverageSink S = Cover(Huge, 8, 8, {1, 1, 7, 7});
  for (int Y = 0; Y < 8; ++Y)
    for (int X = 0; X < 8; ++X) {
      uint16_t Want = 0;
      if (X >= 1 && X < 7 && Y >= 1 && Y < 7) Want = Y < 5 ? 256 : Y == 5 ? 128 : 0;
      ASSERT_EQ(S.At(X, Y), Want) << X << "," << Y;
    }
  // Non-finite points and empty input draw nothing and do not crash.
  TAggPolygons Bad = Poly({{NAN, 1}, {INFINITY, 3}, {2, -INFINITY}});
  TAggCoverageSink B = Cover(Bad, 4, 4);
  for (uint16_t C : B.Covers) EXPECT_EQ(C, 0);
  TAggCoverageSink E = Cover(TAggPolygons(), 4, 4);
  for (uint16_t C : E.Covers) EXPECT_EQ(C, 0);
  TAggCoverageSink Z = Cover(Huge, 4, 4, {3, 3, 3, 9});
  for (uint16_t C : Z.Covers) EXPECT_EQ(C, 0);
}

// A full-width shape in a tall box goes through several accumulation bands.
TEST(AggRasterizer, BandsJoinWithoutGaps) {
  const int W = 3000, H = 1500;
  TAggPolygons P = Poly({{0.5, 0.5}, {W - 0.5, 0.5}, {W - 0.5, H - 0.5}, {0.5, H - 0.5}});
  TAggCoverageSink S = Cover(P, W, H);
  for (int Y = 1; Y < H - 1; ++Y) ASSERT_EQ(S.At(W / 2, Y), 256) << Y;
  EXPECT_EQ(S.At(W / 2, 0), 128);
  EXPECT_EQ(S.At(0, H / 2), 128);
}

// The vector scan for empty cells against its scalar reference, with lone
// non-zero cells at every position around the 32, 16 and 4 cell steps.
TEST(AggRasterizer, EmptyCellScanMatchesScalarReference) {
  std::mt19937 R(1222);
  for (int Trial = 0; Trial < 3000; ++Trial) {
    int32_t N = int32_t(R() % 150);
    std::vector<uint32_t> Row(size_t(N) + 1, 0);
    int Marks = int(R() % 3);
    for (int I = 0; I < Marks && N > 0; ++I) Row[R() % N] = R() % 2 ? 1u : 0x80000000u;
    int32_t X = N ? int32_t(R() % N) : 0;
    ASSERT_EQ(AggSkipEmpty(Row.data(), X, N), AggSkipEmptyRef(Row.data(), X, N)) << "trial " << Trial;
  }
}

// Contours inside the band skip clipping and convert each point once; the
// general clipping path is their reference. Random contours (some on the
// box's sides, some across them, some with repeated or pixel-aligned points)
// give the same covers both ways, reusing one rasteriser as the engine does.
TEST(AggRasterizer, InsidePathMatchesClippingReference) {
  std::mt19937 R(81222);
  TAggRasterizer Fast, Ref;
  Ref.UseReferencePath(true);
  auto Coord = [&](int Span) {
    switch (R() % 4) {
      case 0: return double(R() % (Span + 1));                 // on the pixel grid, sides included
      case 1: return (R() % (Span * 256 + 1)) / 256.0;         // on the fixed-point grid
      default: return (R() % 1000000) / 1000000.0 * Span;     // anywhere
    }
  };
  for (int Trial = 0; Trial < 400; ++Trial) {
    const int W = 1 + int(R() % 40), H = 1 + int(R() % 30);
    TAggPolygons P;
    int Contours = 1 + int(R() % 3);
    for (int C = 0; C < Contours; ++C) {
      P.BeginContour();
      int N = 2 + int(R() % 12);
      for (int I = 0; I < N; ++I) P.Add(Coord(W), Coord(H));
      P.EndContour(true);
    }
    // Some trials clip, so the same rasteriser also takes the general path in between.
    TAggBox Clip = Trial % 3 ? TAggBox{0, 0, W, H} : TAggBox{int32_t(R() % 3), int32_t(R() % 3), W, H};
    TAggCoverageSink A(W, H), B(W, H);
    Fast.Fill(P, Clip, A);
    Ref.Fill(P, Clip, B);
    ASSERT_EQ(A.Covers, B.Covers) << "trial " << Trial;
  }
}

// The accumulation rows and their extents are left all zero by every fill,
// whatever its width: one rasteriser used for shapes of many sizes in turn
// (wide, then narrow rows over the same memory) gives what a fresh one gives.
// Contours of a single point among the others draw nothing and shift nothing.
TEST(AggRasterizer, ReusedRasteriserMatchesAFreshOne) {
  std::mt19937 R(90417);
  TAggRasterizer Reused;
  for (int Trial = 0; Trial < 300; ++Trial) {
    const int W = 1 + int(R() % (Trial % 2 ? 300 : 12)), H = 1 + int(R() % 40);
    TAggPolygons P;
    const int Contours = 1 + int(R() % 4);
    for (int C = 0; C < Contours; ++C) {
      P.BeginContour();
      const int N = R() % 4 == 0 ? 1 : 2 + int(R() % 20);
      for (int I = 0; I < N; ++I) P.Add((R() % (W * 256 + 1)) / 256.0, (R() % (H * 256 + 1)) / 256.0);
      P.EndContour(true);
    }
    const TAggBox Clip{0, 0, W, H};
    TAggRasterizer Fresh;
    TAggCoverageSink A(W, H), B(W, H);
    Reused.Fill(P, Clip, A);
    Fresh.Fill(P, Clip, B);
    ASSERT_EQ(A.Covers, B.Covers) << "trial " << Trial;
  }
}

// Rows crossed only by the vertical edges of a rounded rectangle, or of a
// ring of two, filled as runs, against Fill of the whole contours: the same
// covers, for corners of every size (none, small, half the height), edges on
// and off the pixel grid, and clip boxes that cut the shape anywhere (or miss it).
TEST(AggRasterizer, StraightRowsMatchTheWholeFill) {
  std::mt19937 R(5150);
  auto Coord = [&](double Lo, double Hi) {
    switch (R() % 3) {
      case 0: return std::floor(Lo + (R() % 1000) / 1000.0 * (Hi - Lo));
      case 1: return std::floor((Lo + (R() % 1000) / 1000.0 * (Hi - Lo)) * 256) / 256;
      default: return Lo + (R() % 1000000) / 1000000.0 * (Hi - Lo);
    }
  };
  struct TShape {
    double L, T, Rt, B, Rad;
    int N;
  };
  // The whole contour, and its parts above row S0 and below row S1, the hole's the other way round.
  auto AddShape = [](const TShape& Q, bool Hole, int32_t S0, int32_t S1, TAggPolygons& Whole, TAggPolygons& Above,
                     TAggPolygons& Below) {
    const double CL = Q.L + Q.Rad, CR = Q.Rt - Q.Rad, CT = Q.T + Q.Rad, CB = Q.B - Q.Rad;
    std::vector<TAggPointD> W, A, Bl;
    auto Corner = [&](std::vector<TAggPointD>& P, double CX, double CY, double A0) {
      if (Q.N == 0) {
        P.push_back({CX, CY});
        return;
      }
      for (int I = 0; I <= Q.N; ++I) {
        double Ang = A0 + I * Pi / 2 / Q.N;
        P.push_back({CX + Q.Rad * std::cos(Ang), CY + Q.Rad * std::sin(Ang)});
      }
    };
    Corner(W, CR, CT, -Pi / 2);
    Corner(W, CR, CB, 0);
    Corner(W, CL, CB, Pi / 2);
    Corner(W, CL, CT, Pi);
    A.push_back({Q.L, double(S0)});
    Corner(A, CL, CT, Pi);
    Corner(A, CR, CT, -Pi / 2);
    A.push_back({Q.Rt, double(S0)});
    Bl.push_back({Q.Rt, double(S1)});
    Corner(Bl, CR, CB, 0);
    Corner(Bl, CL, CB, Pi / 2);
    Bl.push_back({Q.L, double(S1)});
    for (auto* P : {&W, &A, &Bl}) {
      if (Hole) std::reverse(P->begin(), P->end());
      TAggPolygons& Out = P == &W ? Whole : P == &A ? Above : Below;
      Out.BeginContour();
      for (const TAggPointD& V : *P) Out.Add(V.X, V.Y);
      Out.EndContour(true);
      // Rounding leaves corner points a hair outside the sides at times: then the sides are not the extremes.
      for (const TAggPointD& V : *P)
        if (V.X < Q.L || V.X > Q.Rt) return false;
    }
    return true;
  };
  int Straight = 0, Rings = 0;
  for (int Trial = 0; Trial < 800; ++Trial) {
    const int W = 4 + int(R() % 60), H = 4 + int(R() % 40);
    TShape Outer;
    Outer.L = Coord(-3, W), Outer.T = Coord(-3, H);
    Outer.Rt = Outer.L + 0.3 + Coord(0, W), Outer.B = Outer.T + 0.3 + Coord(0, H);
    Outer.Rad = R() % 4 == 0 ? 0 : std::min({Coord(0, 8), (Outer.Rt - Outer.L) / 2, (Outer.B - Outer.T) / 2});
    Outer.N = Outer.Rad > 0 ? 1 + int(R() % 6) : 0;
    const bool Ring = Trial % 2 == 1;
    TShape Inner = Outer;
    if (Ring) {
      const double D = Coord(0.1, 3);
      Inner = {Outer.L + D, Outer.T + D, Outer.Rt - D, Outer.B - D, std::max(Outer.Rad - D, 0.0), 0};
      Inner.N = Inner.Rad > 0 ? 1 + int(R() % 6) : 0;
      // Runs apart by a pixel at least, as the renderer draws rings.
      if (!(std::floor(Inner.Rt) >= std::floor(Inner.L) + 2) || !(Inner.T < Inner.B)) continue;
    }
    int32_t S0 = int32_t(std::ceil(Outer.T + Outer.Rad)), S1 = int32_t(std::floor(Outer.B - Outer.Rad));
    if (Ring) {
      S0 = std::max(S0, int32_t(std::ceil(Inner.T + Inner.Rad)));
      S1 = std::min(S1, int32_t(std::floor(Inner.B - Inner.Rad)));
    }
    if (S1 <= S0) continue;
    TAggPolygons Whole, Above, Below;
    if (!AddShape(Outer, false, S0, S1, Whole, Above, Below)) continue;
    if (Ring && !AddShape(Inner, true, S0, S1, Whole, Above, Below)) continue;
    ++Straight;
    Rings += Ring;
    TAggBox Clip = Trial % 3 ? TAggBox{0, 0, W, H}
                             : TAggBox{int32_t(R() % W), int32_t(R() % H), int32_t(R() % (W + 1)), int32_t(R() % (H + 1))};
    TAggRasterizer Ras;
    TAggCoverageSink A(W, H), Want(W, H);
    const double Xs[4] = {Outer.L, Ring ? Inner.L : Outer.Rt, Inner.Rt, Outer.Rt};
    Ras.FillStraightRows(Above, Below, Clip, S0, S1, Xs, Ring ? 4 : 2, A);
    Ras.Fill(Whole, Clip, Want);
    ASSERT_EQ(A.Covers, Want.Covers) << "trial " << Trial << " " << Outer.L << "," << Outer.T << " " << Outer.Rt
                                     << "," << Outer.B << " r " << Outer.Rad << (Ring ? " ring" : "");
  }
  EXPECT_GT(Straight, 300);
  EXPECT_GT(Rings, 100);
}

// The SSE2 bounds against their scalar reference, with non-finite points
// mixed in some of the time.
TEST(AggRasterizer, BoundsMatchScalarReference) {
  std::mt19937 R(2212);
  const double Odd[] = {NAN, INFINITY, -INFINITY, 1e300, -0.0};
  for (int Trial = 0; Trial < 2000; ++Trial) {
    std::vector<TAggPointD> P(R() % 9);
    for (TAggPointD& Q : P) {
      Q = {(int(R() % 2001) - 1000) / 7.0, (int(R() % 2001) - 1000) / 3.0};
      if (R() % 10 == 0) (R() % 2 ? Q.X : Q.Y) = Odd[R() % 5];
    }
    TAggBounds A, B;
    bool FA = AggBounds(P.data(), P.size(), A), FB = AggBoundsRef(P.data(), P.size(), B);
    ASSERT_EQ(FA, FB) << "trial " << Trial;
    ASSERT_EQ(A.MinX, B.MinX);
    ASSERT_EQ(A.MinY, B.MinY);
    ASSERT_EQ(A.MaxX, B.MaxX);
    ASSERT_EQ(A.MaxY, B.MaxY);
  }
}

// The corner coverage's arc sine, without a library call, against the library's
// over [0, 1] and at both ends of each of its two ranges.
TEST(AggRasterizer, CornerArcSineMatchesTheLibrary) {
  double Worst = 0;
  for (int I = 0; I <= 100000; ++I) {
    const double X = I / 100000.0;
    Worst = std::max(Worst, std::fabs(AggCorner::Asin01(X) - std::asin(X)));
  }
  for (double X : {0.0, 1e-300, 1e-8, 0.5, std::nextafter(0.5, 1.0), 1 - 1e-16, 1.0})
    Worst = std::max(Worst, std::fabs(AggCorner::Asin01(X) - std::asin(X)));
  EXPECT_LE(Worst, 2e-15);
}

// Covers, and every pixel the rasteriser hands over outside a box (even with cover 0).
struct TClipSpy : TAggCoverageSink {
  TAggBox Box;
  int Outside = 0;
  TClipSpy(int32_t W, int32_t H, TAggBox B) : TAggCoverageSink(W, H), Box(B) {}
  void Note(int32_t Y, int32_t X, int32_t Len) {
    if (Len <= 0 || Y < Box.Top || Y >= Box.Bottom || X < Box.Left || X + Len > Box.Right) ++Outside;
  }
  void Solid(int32_t Y, int32_t X, int32_t Len, uint32_t C) { Note(Y, X, Len), TAggCoverageSink::Solid(Y, X, Len, C); }
  void Span(int32_t Y, int32_t X, int32_t Len, const uint16_t* C) { Note(Y, X, Len), TAggCoverageSink::Span(Y, X, Len, C); }
  void Edged(int32_t Y, int32_t X, int32_t Len, uint32_t F, uint32_t L) {
    Note(Y, X, Len), TAggCoverageSink::Edged(Y, X, Len, F, L);
  }
};

// Rounded rectangles with the same corners share their corner rows through
// the rasteriser's cache: one rasteriser draws a mix of shapes, each several
// times at whole-pixel moves, some of one height and several widths (or one
// width and several heights), more kinds than the cache holds (so entries are
// replaced and reused), some cut by the clip box (which must not take cached
// rows), some a hair from the cached ones with a side on the other side of a
// pixel boundary (another pixel layout, clipped right there); every drawing
// must give the covers that a fresh rasteriser computes for it and hand over
// no pixel outside the clip. A fresh rasteriser computes with the shape's own
// coordinates, the cache replays those of its first drawing: the two may
// differ by the rounding of the shape's sides in doubles, at most one cover step.
TEST(AggRasterizer, CachedCornerRowsMatchComputedOnes) {
  struct TShape {
    double X, Y, W, H, Rad;
  };
  std::vector<TShape> Kinds = {
      {10.3, 10.6, 40, 20, 5},     {10.3, 10.6, 40, 20, 4.5},  // same place, another radius
      {10.7, 10.6, 40, 20, 5},     {10.3, 10.1, 40, 20, 5},    // other offsets in the pixel
      {10.3, 10.6, 41, 20, 5},     {4.5, 4.5, 8, 8, 2},         // another width; small on half pixels
      {3, 3, 16, 16, 8},           {2.25, 6.75, 9.5, 1.5, 0.75},  // a disc on the grid; flatter than its radius
      {20.1, 3.9, 30.6, 12.2, 64},  // radius clamped to half the height, all rows corner rows
      {5.5, 2.5, 3, 30, 1.5},      // narrower than two radii
      {30.5, 20.25, 60, 40, 6},   {31.5, 20.75, 60, 40, 6},
      {30.5, 20.25, 61, 40, 6},   {30.5, 20.25, 60, 41, 6},  {30.5, 20.25, 12.5, 40, 6}, {30.5, 20.25, 60, 12.25, 6},
      {30.5, 20.25, 60, 40, 7},
      {2.125, 2.5, 20, 10, 3},    {2.375, 2.5, 20, 10, 3},   {2.625, 2.5, 20, 10, 3},
      {10, 10, 30 + 1e-9, 20 + 1e-9, 4},  {10, 10, 30, 20, 4},  // sides just past and on a pixel boundary
      {10, 10, 30 - 1e-9, 20 - 1e-9, 4},
  };
  // More kinds than the cache holds: offsets in the pixel spread over every set.
  for (int K = 0; K < 80; ++K) Kinds.push_back({10 + K / 96.0, 10 + (K * 29 % 96) / 96.0, 24, 14, 3.5});
  const int W = 120, H = 90;
  TAggRasterizer Shared;
  std::mt19937 Rng(4242);
  int Worst = 0;
  // Each shape three times in a row (the cache keeps a shape from its second
  // drawing on), the kinds forwards then backwards: hits, and entries
  // replaced when more kinds come than fit.
  std::vector<int> Order;
  const int NK = int(Kinds.size());
  for (int Round = 0; Round < 4; ++Round)
    for (int I = 0; I < NK; ++I) Order.insert(Order.end(), 3, Round % 2 ? NK - 1 - I : I);
  for (size_t Step = 0; Step < Order.size(); ++Step) {
    const TShape& K = Kinds[Order[Step]];
    const int DX = int(Rng() % 50), DY = int(Rng() % 40);
    const double L = K.X + DX, T = K.Y + DY, R = L + K.W, B = T + K.H;
    const double Rad = std::min({K.Rad, K.W / 2, K.H / 2});
    // Every seventh drawing cuts the shape with the clip box; the others end
    // the clip at the shape's last pixel.
    const bool Cut = Step % 7 == 6;
    const TAggBox Clip = Cut ? TAggBox{int32_t(L) + 2, int32_t(T) + 1, W, H}
                             : TAggBox{0, 0, int32_t(std::ceil(R)), int32_t(std::ceil(B))};
    TClipSpy Got(W, H, Clip);
    TAggCoverageSink Want(W, H);
    Shared.FillRoundRectExact(L, T, R, B, Rad, Clip, Got);
    TAggRasterizer Fresh;
    Fresh.FillRoundRectExact(L, T, R, B, Rad, Clip, Want);
    ASSERT_EQ(Got.Outside, 0) << "step " << Step << " shape " << Order[Step];
    for (int Y = 0; Y < H; ++Y)
      for (int X = 0; X < W; ++X) {
        const int D = std::abs(int(Got.At(X, Y)) - int(Want.At(X, Y)));
        Worst = std::max(Worst, D);
        ASSERT_LE(D, 1) << "step " << Step << " shape " << Order[Step] << " at " << L << "," << T << " pixel " << X
                        << "," << Y;
      }
  }
  std::printf("%u of %zu drawings from the cache\n", Shared.CornerCacheHits(), Order.size());
  EXPECT_GE(Shared.CornerCacheHits(), Order.size() / 3);
  std::printf("cached corner rows: largest cover difference from computed ones %d/256\n", Worst);
}

// Rings share their corner rows through the same cache: one rasteriser draws
// rings of a few kinds (corners apart and together, other widths and heights,
// a band a hair from another) and then of more offsets in the pixel than the
// cache holds (entries replaced in every set, then drawn again), each several
// times at whole-pixel moves, some cut by the clip box; every drawing gives a
// fresh rasteriser's covers and no pixel outside the clip. Shapes whose hole rounds to other rows or columns
// than the outer shape's are declined with nothing drawn.
TEST(AggRasterizer, CachedRingCornerRowsMatchComputedOnes) {
  struct TShape {
    double X, Y, W, H, Rad, Band;
  };
  std::vector<TShape> Kinds = {
      {10.5, 10.25, 40, 20, 5, 1},   {10.5, 10.25, 44, 20, 5, 1},  {10.5, 10.25, 40, 23, 5, 1},  // corners apart
      {10.5, 10.25, 40, 20, 5, 1.25}, {10.3, 10.6, 40, 20, 5, 3.5},  // another band; most of the radius
      {4.5, 4.5, 24, 12, 6, 2},      {4.5, 4.5, 12, 24, 6, 2},      // corners together
      {2.25, 6.75, 30.5, 8.5, 3, 0.5},
  };
  const int NFew = int(Kinds.size());
  for (int K = 0; K < 100; ++K) Kinds.push_back({10 + K / 128.0, 10 + (K * 37 % 128) / 128.0, 30, 16, 4, 1.5});
  const int W = 120, H = 90;
  TAggRasterizer Shared;
  std::mt19937 Rng(3131);
  std::vector<int> Order;
  const int NK = int(Kinds.size());
  for (int Round = 0; Round < 3; ++Round)
    for (int I = 0; I < NFew; ++I) Order.insert(Order.end(), 3, I);
  for (int Round = 0; Round < 2; ++Round)
    for (int I = NFew; I < NK; ++I) Order.insert(Order.end(), 3, I);
  for (size_t Step = 0; Step < Order.size(); ++Step) {
    const TShape& K = Kinds[Order[Step]];
    const int DX = int(Rng() % 50), DY = int(Rng() % 40);
    const double L = K.X + DX, T = K.Y + DY, R = L + K.W, B = T + K.H;
    const bool Cut = Step % 7 == 6;
    const TAggBox Clip = Cut ? TAggBox{int32_t(L) + 2, int32_t(T) + 1, W, H} : TAggBox{0, 0, W, H};
    TClipSpy Got(W, H, Clip);
    TAggCoverageSink Want(W, H);
    ASSERT_TRUE(Shared.FillRoundRingExact(L, T, R, B, K.Rad, K.Band, Clip, Got)) << "step " << Step;
    TAggRasterizer Fresh;
    ASSERT_TRUE(Fresh.FillRoundRingExact(L, T, R, B, K.Rad, K.Band, Clip, Want));
    ASSERT_EQ(Got.Outside, 0) << "step " << Step << " shape " << Order[Step];
    ASSERT_EQ(Got.Covers, Want.Covers) << "step " << Step << " shape " << Order[Step] << " at " << L << "," << T;
  }
  EXPECT_GE(Shared.CornerCacheHits(), Order.size() / 4);
  // Declined: no hole radius, a hole a pixel wide, no band.
  const TShape Declined[] = {{10.5, 10.5, 40, 20, 2, 2}, {10.2, 10.5, 3.8, 20, 1.9, 1.4}, {10, 10, 40, 20, 5, 0}};
  for (const TShape& K : Declined) {
    TClipSpy Got(W, H, TAggBox{0, 0, W, H});
    EXPECT_FALSE(Shared.FillRoundRingExact(K.X, K.Y, K.X + K.W, K.Y + K.H, K.Rad, K.Band, TAggBox{0, 0, W, H}, Got))
        << K.W << " r " << K.Rad;
    EXPECT_EQ(*std::max_element(Got.Covers.begin(), Got.Covers.end()), 0);
  }
}

// A ring's corner rows are drawn in one pass over both shapes: each of their
// pixels must hold the outer shape's cover less the hole's, as the two filled
// shapes give them, and rows straight in both the two runs' covers (within a
// step, where a run's two edges share a pixel). Random rings, some with a
// band under a pixel, some with the hole's rows and columns nearly the
// outer's, some cut by a clip box through a corner; no pixel outside the box.
TEST(AggRasterizer, RingCornerRowsAreTheOuterCoverLessTheHoles) {
  const int W = 160, H = 110;
  std::mt19937 Rng(8128);
  std::uniform_real_distribution<double> U(0, 1);
  int Drawn = 0, Cut = 0;
  for (int Case = 0; Case < 600; ++Case) {
    const double L = 2 + U(Rng) * 40, T = 2 + U(Rng) * 30;
    const double Wd = 3 + U(Rng) * 100, Ht = 3 + U(Rng) * 70;
    const double Rad = std::min(Wd, Ht) / 2 * (0.1 + 0.9 * U(Rng));
    const double Band = Case % 3 == 0 ? 0.25 + U(Rng) * 0.75 : Rad * (0.05 + 0.9 * U(Rng));
    TAggBox Clip{0, 0, W, H};
    if (Case % 4 == 3) {  // a box edge through the top left corner, or the bottom right one
      const double F = U(Rng) * Rad;
      Clip = Case % 8 == 3 ? TAggBox{int32_t(L + F), int32_t(T + F), W, H}
                           : TAggBox{0, 0, int32_t(L + Wd - F), int32_t(T + Ht - F)};
    }
    TClipSpy Ring(W, H, Clip);
    TAggRasterizer Ras;
    if (!Ras.FillRoundRingExact(L, T, L + Wd, T + Ht, Rad, Band, Clip, Ring)) continue;
    ++Drawn;
    Cut += Clip.Left > 0 || Clip.Right < W;
    ASSERT_EQ(Ring.Outside, 0) << "case " << Case;
    TAggCoverageSink Outer(W, H), Hole(W, H);
    Ras.FillRoundRectExact(L, T, L + Wd, T + Ht, Rad, Clip, Outer);
    Ras.FillRoundRectExact(L + Band, T + Band, L + Wd - Band, T + Ht - Band, Rad - Band, Clip, Hole);
    const int32_t Top = int32_t(std::ceil(T + Rad)), Bottom = int32_t(std::floor(T + Ht - Rad));
    for (int Y = 0; Y < H; ++Y)
      for (int X = 0; X < W; ++X) {
        const int Want = std::max(0, int(Outer.At(X, Y)) - int(Hole.At(X, Y)));
        const int Got = Ring.At(X, Y);
        if (Y >= Top && Y < Bottom)
          ASSERT_LE(std::abs(Got - Want), 1) << "case " << Case << " straight row " << Y << " x " << X;
        else
          ASSERT_EQ(Got, Want) << "case " << Case << " corner row " << Y << " x " << X;
      }
  }
  // Most rings line up with their holes; a good share are cut.
  EXPECT_GE(Drawn, 400);
  EXPECT_GE(Cut, 80);
}
