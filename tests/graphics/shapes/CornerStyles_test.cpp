#include <gtest/gtest.h>

#include <cmath>

#include "tests/graphics/shapes/ShapeTestSupport.h"

using namespace shapes_test;

namespace {

const double K = 1.0 - 4.0 / 3.0 * (std::sqrt(2.0) - 1.0);

// One corner style on all four corners of a frame, and the corner it must give.
struct TStyleRow {
  TBtnCornerStyle Style;
  float RX, RY;
  int Kind;
  float Factor;
};

// The frame (2, 3)-(62, 27) at scale 1.5: hw 30, hh 12, m 12, ScaleInt(1) = 1,
// ScaleInt(4) = 6, S / 3 = 0.5, 11 S = 16.5.
const TStyleRow WideRows[] = {
    {BC_Square, 0, 0, 0, 1},
    {BC_Rounded_Light, 0.5f, 0.5f, 1, 1},
    {BC_Rounded_Medium, 5.25f, 5.25f, 1, 1},
    {BC_Rounded_Full, 12, 12, 1, 1},
    {BC_Rounded_Full_MoreRoom, 12, 12, 1, 1},
    {BC_Rounded_Full_H, 12, 12, 1, 1},
    {BC_Rounded_Full_V, 30, 30, 1, 1},
    {BC_Rounded_Rel_Light, 0.75f, 0.75f, 1, 1},
    {BC_Balloon_Light, 4, 4, 1, 0},
    {BC_Balloon_Medium, 8, 8, 1, 0},
    {BC_Balloon_Full, 30, 12, 1, 0.5f},
    {BC_CRT, 30, 12, 1, 0},
    {BC_Pad_Soft, 11, 11, 12, 0.92f},
    {BC_Pad_Light, 11, 11, 13, 0.92f},
    {BC_Pad_Medium, 11, 11, 13, 0.84f},
    {BC_Pad_Full, 11, 11, 13, 0.76f},
    {BC_Pad_Cut, 4.8f, 4.8f, 12, 1.0f / 3},
    {BC_Bulge_H, 6, 12, 1, 2.0f / 3},
    {BC_Bulge_V, 12, 6, 1, 2.0f / 3},
    {BC_Drop_H, 8, 12, 1, 1},
    {BC_Drop_V, 30, 12, 1, 1},
    {BC_Bean, 30, 12, 1, 0.15f},
    {BC_Bean_H, 8, 12, 1, 0.15f},
    {BC_Bean_V, 30, 12, 1, 0.15f},
    {BC_Bean_Alt_H, 12, 12, 1, 0.15f},
    {BC_Cushion_Light_H, 4.8f, 12, 1, 0},
    {BC_Cushion_Medium_H, 6, 12, 1, 0.1f},
    {BC_Drop_In_H, -8, 12, 1, 1},
    {BC_Arrow_In_H, -3.85f, 12, 4, 0.45f},   // Round(-4.451) + 0.15
    {BC_Arrow_In_V, 30, -10.85f, 5, 0.45f},  // Round(-11.128) + 0.15
    {BC_Arrow_Out_H, 10, 12, 2, 0.225f},     // Round(9.891)
    {BC_Arrow_Out_V, 30, 25, 3, 0.225f},     // Round(24.728)
    {BC_Skew_H, 15.8183766f, 24, 8, 0.3f},
    {BC_Skew_V, 60, 39.5459415f, 9, 0.3f},
    {BC_AltSkew_H, 17.0911688f, 24, 10, 0.3f},
    {BC_AltSkew_V, 60, 42.7279221f, 11, 0.3f},
    {BC_SharpSkew_H, 12, 24, 0, 1},
    {BC_SharpSkew_V, 60, 30, 0, 1},
};

TDispMetrics MetricsAt(int32_t PPI) {
  TDispMetrics m;
  m.SetPPI(PPI, PPI);
  return m;
}

// The side a style moves in when it is on every corner of (2, 3)-(62, 27).
void ExpectedRect(TBtnCornerStyle Style, float& X1, float& Y1, float& X2, float& Y2) {
  X1 = 2, Y1 = 3, X2 = 62, Y2 = 27;
  if (Style == BC_Drop_In_H) X1 = 10, X2 = 54;
  if (Style == BC_Arrow_In_H) X1 = 5.85f, X2 = 58.15f;
  if (Style == BC_Arrow_In_V) Y1 = 13.85f, Y2 = 16.15f;
}

void ExpectPoint(const TPathPoint& P, double X, double Y, const std::string& What) {
  EXPECT_NEAR(P.X, X, 1e-4) << What;
  EXPECT_NEAR(P.Y, Y, 1e-4) << What;
}

}  // namespace

TEST(CornerStyles, EveryStyleGivesItsRadiiKindAndFactor) {
  ASSERT_EQ(std::size(WideRows), size_t(BtnCornerStyleCount));
  const TDispMetrics metrics = MetricsAt(144);
  ASSERT_FLOAT_EQ(metrics.Scale, 1.5f);
  for (const TStyleRow& row : WideRows) {
    TRoundRectShape s;
    RoundRectShape(FrameOf(2, 3, 62, 27, row.Style, &metrics), s);
    float x1, y1, x2, y2;
    ExpectedRect(row.Style, x1, y1, x2, y2);
    for (int i = 0; i < 4; ++i) {
      EXPECT_NEAR(s.RX[i], row.RX, 1e-4) << "style " << int(row.Style) << " corner " << i;
      EXPECT_NEAR(s.RY[i], row.RY, 1e-4) << "style " << int(row.Style) << " corner " << i;
      EXPECT_EQ(s.Kind[i], row.Kind) << "style " << int(row.Style);
      EXPECT_NEAR(s.Factor[i], row.Factor, 1e-6) << "style " << int(row.Style);
    }
    EXPECT_NEAR(s.X1, x1, 1e-4) << int(row.Style);
    EXPECT_NEAR(s.Y1, y1, 1e-4) << int(row.Style);
    EXPECT_NEAR(s.X2, x2, 1e-4) << int(row.Style);
    EXPECT_NEAR(s.Y2, y2, 1e-4) << int(row.Style);
  }
}

TEST(CornerStyles, TallFramesAndUnscaledMetricsPickTheOtherSideOfEachMinimum) {
  // (0, 0)-(24, 60) at scale 1: hw 12, hh 30, m 12.
  const TStyleRow rows[] = {
      {BC_Drop_H, 12, 30, 1, 1},          {BC_Drop_V, 12, 8, 1, 1},
      {BC_Bean_V, 12, 8, 1, 0.15f},       {BC_Cushion_Light_H, 12, 30, 1, 0},
      {BC_Bean_Alt_H, 11, 11, 1, 0.15f},  {BC_Rounded_Full_H, 30, 30, 1, 1},
      {BC_Rounded_Full_V, 12, 12, 1, 1},  {BC_Arrow_Out_H, 25, 30, 2, 0.225f},
      {BC_Bulge_H, 4, 12, 1, 2.0f / 3},   {BC_Rounded_Light, 1.0f / 3, 1.0f / 3, 1, 1},
  };
  for (const TStyleRow& row : rows) {
    TRoundRectShape s;
    RoundRectShape(FrameOf(0, 0, 24, 60, row.Style), s);  // no metrics: unscaled
    EXPECT_NEAR(s.RX[0], row.RX, 1e-4) << int(row.Style);
    EXPECT_NEAR(s.RY[0], row.RY, 1e-4) << int(row.Style);
    EXPECT_EQ(s.Kind[0], row.Kind) << int(row.Style);
  }
}

TEST(CornerStyles, SkewCornersMeasureTheRectangleLeftByEarlierIndents) {
  TBtnFrame f = FrameOf(2, 3, 62, 27, BC_Square);
  f.Corners[0] = BC_Drop_In_H;  // X1 becomes 10
  f.Corners[1] = BC_Skew_V;     // SW = 52
  TRoundRectShape s;
  RoundRectShape(f, s);
  EXPECT_NEAR(s.X1, 10, 1e-5);
  EXPECT_NEAR(s.X2, 62, 1e-5);  // only left corners of that style moved
  EXPECT_NEAR(s.RX[1], 52, 1e-4);
  EXPECT_NEAR(s.RY[1], 52 * 0.6590990257655, 1e-4);

  f.Corners[0] = BC_Arrow_In_V;  // Y1 becomes 13.85
  f.Corners[1] = BC_Skew_H;      // SH = 13.15
  RoundRectShape(f, s);
  EXPECT_NEAR(s.Y1, 13.85, 1e-4);
  EXPECT_NEAR(s.RY[1], 13.15, 1e-4);
  EXPECT_NEAR(s.RX[1], 13.15 * 0.6590990257655, 1e-4);
}

TEST(CornerStyles, UnknownCornerBytesAreSquare) {
  TBtnFrame f = FrameOf(0, 0, 40, 20, BC_Rounded_Full);
  f.Corners[2] = TBtnCornerStyle(200);
  TRoundRectShape s;
  RoundRectShape(f, s);
  EXPECT_EQ(s.Kind[2], 0);
  EXPECT_EQ(s.RX[2], 0);
  EXPECT_EQ(s.RY[2], 0);
  EXPECT_EQ(s.Kind[1], 1);
}

// Every style's outline: it starts where the table row says, passes each
// corner's end points in order, uses one segment per corner for chamfers and
// arcs and two for the coefficient corners, and is closed.
TEST(CornerPaths, EveryStyleOutlinePassesItsCornerPointsAndCloses) {
  const TDispMetrics metrics = MetricsAt(144);
  for (const TStyleRow& row : WideRows) {
    TRecorder rec;
    AddFramePath(FrameOf(2, 3, 62, 27, row.Style, &metrics), rec.Renderer());
    const auto calls = rec.PathCalls();
    const std::string name = "style " + std::to_string(int(row.Style));
    ASSERT_GE(calls.size(), 3u) << name;
    EXPECT_EQ(calls.front().Op, "ResetPath") << name;
    EXPECT_EQ(calls[1].Op, "MoveTo") << name;
    EXPECT_EQ(calls.back().Op, "ClosePolygon") << name;

    float x1, y1, x2, y2;
    ExpectedRect(row.Style, x1, y1, x2, y2);
    const double rx = row.RX, ry = row.RY;
    // Start, then each corner's end and the straight side after it.
    const TPathPoint corners[] = {{x1 + rx, y1}, {x2, y1 + ry}, {x2 - rx, y2}, {x1, y2 - ry}};
    const TPathPoint sides[] = {{x2 - rx, y1}, {x2, y2 - ry}, {x1 + rx, y2}};
    const auto ends = SegmentEnds(calls);
    ExpectPoint(ends.front(), x1, y1 + ry, name + " start");
    // The left side is the closing segment, unless there is none to draw:
    // then the last corner ends exactly on the start.
    if (std::fabs((y2 - ry) - (y1 + ry)) < 1e-4) {
      EXPECT_EQ(ends.back().X, ends.front().X) << name;
      EXPECT_EQ(ends.back().Y, ends.front().Y) << name;
    }

    // The expected ends: a wildcard for the middle of a two-segment corner,
    // and nothing for a corner or side of no length.
    struct TWay {
      bool Any;
      TPathPoint P;
    };
    std::vector<TWay> ways;
    TPathPoint cur = ends.front();
    auto same = [](TPathPoint A, TPathPoint B) { return std::fabs(A.X - B.X) < 1e-4 && std::fabs(A.Y - B.Y) < 1e-4; };
    for (int corner = 0; corner < 4; ++corner) {
      if (!same(cur, corners[corner])) {
        if (row.Kind >= 2) ways.push_back({true, {}});
        ways.push_back({false, corners[corner]});
        cur = corners[corner];
      }
      if (corner < 3 && !same(cur, sides[corner])) {
        ways.push_back({false, sides[corner]});
        cur = sides[corner];
      }
    }
    ASSERT_EQ(ends.size(), ways.size() + 1) << name;
    for (size_t i = 0; i < ways.size(); ++i)
      if (!ways[i].Any) ExpectPoint(ends[i + 1], ways[i].P.X, ways[i].P.Y, name + " point " + std::to_string(i));

    const size_t cubics = rec.Named("CubicTo").size();
    const size_t perCorner = row.Kind == 0 ? 0 : row.Kind == 1 ? 1 : 2;
    EXPECT_EQ(cubics, 4 * perCorner) << name;
  }
}

TEST(CornerPaths, ArcCornersPlaceTheirControlPointsByFactorAndCircleConstant) {
  // Bean on (2, 3)-(62, 27): RX 30, RY 12, Factor 0.15; the top-left corner.
  TRecorder rec;
  AddFramePath(FrameOf(2, 3, 62, 27, BC_Bean), rec.Renderer());
  const TCall first = rec.Named("CubicTo").front();
  EXPECT_NEAR(first.Args[0], 2, 1e-9);
  EXPECT_NEAR(first.Args[1], 3 + 12 * 0.15 * K, 1e-5);
  EXPECT_NEAR(first.Args[2], 2 + 30 * 0.15 * K, 1e-5);
  EXPECT_NEAR(first.Args[3], 3, 1e-9);
}

TEST(CornerPaths, CoefficientCornersFollowTheirTableRows) {
  const TDispMetrics metrics = MetricsAt(144);
  {
    // BC_Arrow_Out_H, Kind 2: RX 10, RY 12, h = 10 x 0.225 = 2.25.
    TRecorder rec;
    AddFramePath(FrameOf(2, 3, 62, 27, BC_Arrow_Out_H, &metrics), rec.Renderer());
    const auto c = rec.Named("CubicTo");
    const double first[] = {2, 13.875, 2, 13.875, 5.875, 8.4375};
    const double second[] = {9.75, 3, 9.75, 3, 12, 3};
    for (int i = 0; i < 6; ++i) {
      EXPECT_NEAR(c[0].Args[i], first[i], 1e-4) << i;
      EXPECT_NEAR(c[1].Args[i], second[i], 1e-4) << i;
    }
  }
  {
    // BC_Arrow_In_H, Kind 4: X1 5.85, RX -3.85, RY 12, h = 3.85 x 0.45 = 1.7325.
    TRecorder rec;
    AddFramePath(FrameOf(2, 3, 62, 27, BC_Arrow_In_H, &metrics), rec.Renderer());
    const auto c = rec.Named("CubicTo");
    const double first[] = {5.85, 13.2675, 5.85, 13.2675, 3.925, 9};
    const double second[] = {2, 4.7325, 2, 4.7325, 2, 3};
    for (int i = 0; i < 6; ++i) {
      EXPECT_NEAR(c[0].Args[i], first[i], 1e-4) << i;
      EXPECT_NEAR(c[1].Args[i], second[i], 1e-4) << i;
    }
  }
  EXPECT_FLOAT_EQ(CornerCoefficients[2][1], 0.5f);
  EXPECT_FLOAT_EQ(CornerCoefficients[4][3], -1.0f);
  EXPECT_FLOAT_EQ(CornerCoefficients[6][2], 1.0f);
  EXPECT_FLOAT_EQ(CornerCoefficients[13][4], 0.0f);
  EXPECT_FLOAT_EQ(CornerCoefficients[12][5], 1.0f);
}

TEST(CornerPaths, SquareCornersAddNoSegmentOfTheirOwn) {
  TRecorder rec;
  AddFramePath(FrameOf(1, 2, 11, 7, BC_Square), rec.Renderer());
  const auto calls = rec.PathCalls();
  ASSERT_EQ(calls.size(), 6u);
  EXPECT_EQ(calls[1].Op, "MoveTo");
  EXPECT_EQ(calls[1].Args, (std::vector<double>{1, 2}));
  EXPECT_EQ(calls[2].Args, (std::vector<double>{11, 2}));
  EXPECT_EQ(calls[3].Args, (std::vector<double>{11, 7}));
  EXPECT_EQ(calls[4].Args, (std::vector<double>{1, 7}));
  EXPECT_EQ(calls[5].Op, "ClosePolygon");
}

TEST(CornerPaths, FullRoundingOnFortyByTwentyGivesTwoHalfCircles) {
  TRoundRectShape s;
  RoundRectShape(FrameOf(0, 0, 40, 20, BC_Rounded_Full), s);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(s.RX[i], 10);
    EXPECT_EQ(s.RY[i], 10);
  }
  TRecorder rec;
  AddRoundRectPath(rec.Renderer(), s);
  // Four quarter circles, the top and bottom sides, and no vertical side.
  EXPECT_EQ(rec.Named("CubicTo").size(), 4u);
  const auto lines = rec.Named("LineTo");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].Args, (std::vector<double>{30, 0}));
  EXPECT_EQ(lines[1].Args, (std::vector<double>{10, 20}));
  const auto c = rec.Named("CubicTo");
  EXPECT_NEAR(c[1].Args[0], 30 + 10 * (1 - K), 1e-9);  // top-right: 10 K short of the corner
  EXPECT_EQ(c[3].Args[5], 10);                          // ends where it started
}

TEST(CornerPaths, FactorZeroPutsBothControlPointsOnTheCorner) {
  TRecorder rec;
  AddFramePath(FrameOf(0, 0, 40, 20, BC_Balloon_Light), rec.Renderer());
  const auto c = rec.Named("CubicTo");
  ASSERT_EQ(c.size(), 4u);
  // Top-left corner (0, 0), radius 10 / 3.
  EXPECT_EQ(c[0].Args[0], 0);
  EXPECT_EQ(c[0].Args[1], 0);
  EXPECT_EQ(c[0].Args[2], 0);
  EXPECT_EQ(c[0].Args[3], 0);
  // Bottom-right corner (40, 20).
  EXPECT_EQ(c[2].Args[0], 40);
  EXPECT_EQ(c[2].Args[1], 20);
  EXPECT_EQ(c[2].Args[2], 40);
  EXPECT_EQ(c[2].Args[3], 20);
}

TEST(CornerPaths, ZeroRadiusArcsAndHairlineGapsAddNothing) {
  TRoundRectShape s;
  s.X1 = 0, s.Y1 = 0, s.X2 = 20, s.Y2 = 10;
  for (int i = 0; i < 4; ++i) s.Kind[i] = 1, s.Factor[i] = 1;
  TRecorder rec;
  AddRoundRectPath(rec.Renderer(), s);
  EXPECT_TRUE(rec.Named("CubicTo").empty());
  EXPECT_EQ(rec.Named("LineTo").size(), 3u);

  // A top side shorter than 2^-16 is left out, and the last corner ends
  // exactly on the start when it misses it by less than that.
  s.RX[0] = s.RY[0] = 5;
  s.RX[1] = 15.0f - 0.000005f, s.RY[1] = 5;
  s.RX[3] = 5, s.RY[3] = 5 - 0.000005f;
  rec.Clear();
  AddRoundRectPath(rec.Renderer(), s);
  for (const TCall& l : rec.Named("LineTo")) EXPECT_NE(l.Args[1], 0) << "no top side";
  const auto ends = SegmentEnds(rec.PathCalls());
  EXPECT_EQ(ends.back().X, 0);
  EXPECT_EQ(ends.back().Y, 5);
}

TEST(CornerPaths, DropInMovesTheLeftSideInAndCurvesBackToTheFrameEdge) {
  // 40 x 24 frame: hh 12, so the left side moves in by min(20, 8) = 8.
  TBtnFrame f = FrameOf(0, 0, 40, 24, BC_Square);
  f.Corners[0] = f.Corners[3] = BC_Drop_In_H;
  TRoundRectShape s;
  RoundRectShape(f, s);
  EXPECT_EQ(s.X1, 8);
  EXPECT_EQ(s.X2, 40);
  TRecorder rec;
  AddRoundRectPath(rec.Renderer(), s);
  const auto calls = rec.PathCalls();
  EXPECT_EQ(calls[1].Args, (std::vector<double>{8, 12}));  // the innermost point
  const TCall tl = rec.Named("CubicTo").front();
  EXPECT_LT(tl.Args[2], 8);                                // curving outwards from the moved side
  EXPECT_EQ(tl.Args[4], 0);                                // back to the frame's edge
  EXPECT_EQ(tl.Args[5], 0);
}

TEST(CornerPaths, CallerPathCornersLeaveThePathAlone) {
  TBtnFrame f = FrameOf(0, 0, 40, 20, TBtnCornerStyle(BC_CallerPath));
  TRecorder rec;
  AddFramePath(f, rec.Renderer());
  EXPECT_TRUE(rec.Calls.empty());
  f.Corners[3] = BC_Square;  // only all four bytes at 255 mean that
  AddFramePath(f, rec.Renderer());
  EXPECT_FALSE(rec.PathCalls().empty());
}

TEST(CornerPaths, NonFiniteRectanglesGiveNoSegmentsButDoNotFail) {
  const float inf = INFINITY, nan = NAN;
  TRecorder rec;
  AddFramePath(FrameOf(nan, 0, 40, 20, BC_Rounded_Full), rec.Renderer());
  AddFramePath(FrameOf(0, 0, inf, 20, BC_Arrow_In_H), rec.Renderer());
  AddFramePath(FrameOf(50, 40, 0, 0, BC_Skew_H), rec.Renderer());      // inverted
  AddFramePath(FrameOf(-1e9f, -1e9f, 1e9f, 1e9f, BC_Pad_Soft), rec.Renderer());
  EXPECT_EQ(rec.Named("ClosePolygon").size(), 4u);
}
