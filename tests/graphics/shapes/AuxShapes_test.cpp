#include <gtest/gtest.h>

#include <cmath>

#include "tests/graphics/shapes/ShapeTestSupport.h"

using namespace shapes_test;

namespace {

constexpr uint32_t Guard = 0xFF123456u;

std::vector<std::string> Ops(const TRecorder& Rec) {
  std::vector<std::string> out;
  for (const TCall& c : Rec.Calls) out.push_back(c.Op);
  return out;
}

// Every pixel outside Clip (absolute) still holds the guard; returns how many
// inside were painted.
int CheckGuard(TTestBitmap& Bmp, const TRect& Clip) {
  int painted = 0;
  for (int y = 0; y < Bmp.H(); ++y)
    for (int x = 0; x < Bmp.W(); ++x) {
      const bool inside = x >= Clip.Left && x < Clip.Right && y >= Clip.Top && y < Clip.Bottom;
      if (!inside) {
        EXPECT_EQ(Bmp.At(x, y), Guard) << x << "," << y;
      } else if (Bmp.At(x, y) != Guard) {
        ++painted;
      }
    }
  return painted;
}

}  // namespace

TEST(DrawArrow, ExactSizeEightPointingDownHasItsTipTwoBelowAndBaseTwoAbove) {
  TRecorder rec;
  DrawArrow(rec.Renderer(), 0xFF112233u, ArrowExactSize, 10, 20, 8, 1.0, 0.5, 3 * Pi / 2);
  EXPECT_EQ(Ops(rec), (std::vector<std::string>{"ResetPath", "MoveTo", "CubicTo", "CubicTo", "QuadTo", "ClosePolygon",
                                                "SetLineJoin", "SetFillColor", "DrawPath", "SetLineJoin"}));
  const auto& move = rec.Calls[1].Args;
  const auto& toTip = rec.Calls[2].Args;
  const auto& toBase = rec.Calls[3].Args;
  const auto& back = rec.Calls[4].Args;
  // hs 4, p -2, w 4: tip at (10.5, 22.5), base corners at y 18.5.
  EXPECT_NEAR(toTip[4], 10.5, 1e-12);
  EXPECT_NEAR(toTip[5], 22.5, 1e-12);
  EXPECT_NEAR(move[1], 18.5, 1e-12);
  EXPECT_NEAR(toBase[5], 18.5, 1e-12);
  EXPECT_NEAR(std::fabs(move[0] - toBase[4]), 8, 1e-12);  // 2 w apart
  EXPECT_NEAR((move[0] + toBase[4]) / 2, 10.5, 1e-12);
  // Both control points of each side at 0.12 w beside the tip, on its row.
  EXPECT_NEAR(std::fabs(toTip[0] - 10.5), 0.48, 1e-12);
  EXPECT_EQ(toTip[0], toTip[2]);
  EXPECT_NEAR(toTip[1], 22.5, 1e-12);
  EXPECT_NEAR(toBase[0] + toTip[0], 21, 1e-12);
  // Back to the first corner through the mid-base point at p + hs x Bend.
  EXPECT_NEAR(back[0], 10.5, 1e-12);
  EXPECT_NEAR(back[1], 20.5, 1e-12);
  EXPECT_EQ(back[2], move[0]);
  EXPECT_EQ(back[3], move[1]);
  EXPECT_EQ(rec.Calls[6].Args[0], 1);
  EXPECT_EQ(rec.Calls[7].Args[0], double(0xFF332211u));  // TDIBColor turned into a renderer colour
  EXPECT_EQ(rec.Calls[8].Args[0], 0);
  EXPECT_EQ(rec.Calls[9].Args[0], 2);
}

TEST(DrawArrow, HalfPiPointsUpAndWholePixelSizesRound) {
  struct TCase {
    double Size, Angle, TipY, BaseY;
  };
  // Whole-pixel sizes: hs = Round(Size + 1) div 2 and p = -0.5 - (hs - 1) div 2.
  const TCase cases[] = {
      {8, 3 * Pi / 2, 23, 19},    // hs 4, p -1.5: the tip 2.5 below CY + 0.5, the base 1.5 above
      {7, 3 * Pi / 2, 23, 19},    // Round(8) div 2 = 4 as well
      {9.5, 3 * Pi / 2, 23, 18},  // Round(10.5) = 10 (to even): hs 5, p -2.5
      {8, Pi / 2, 18, 22},        // pointing up: tip above, base below
  };
  for (const TCase& c : cases) {
    TRecorder rec;
    DrawArrow(rec.Renderer(), 0, 0, 10, 20, c.Size, 1.0, 0.5, c.Angle);
    EXPECT_NEAR(rec.Calls[2].Args[5], c.TipY, 1e-9) << c.Size << " " << c.Angle;
    EXPECT_NEAR(rec.Calls[1].Args[1], c.BaseY, 1e-9) << c.Size << " " << c.Angle;
  }
}

TEST(DrawArrow, OutlineArrowsStrokeWithTheBendAsWidthAndFlagFourKeepsThePaint) {
  TRecorder rec;
  DrawArrow(rec.Renderer(), 0xFF00FF00u, ArrowOutline | ArrowExactSize, 0, 0, 8, 1, 1.5, 0);
  EXPECT_EQ(Ops(rec), (std::vector<std::string>{"ResetPath", "MoveTo", "CubicTo", "CubicTo", "SetLineWidth",
                                                "SetLineColor", "DrawPath"}));
  EXPECT_EQ(rec.Calls[4].Args[0], 1.5);
  EXPECT_EQ(rec.Calls[6].Args[0], 1);

  rec.Clear();
  DrawArrow(rec.Renderer(), 0, ArrowKeepPaint, 0, 0, 8, 1, 0, 0);  // filled, Bend 0: a straight base
  EXPECT_EQ(Ops(rec), (std::vector<std::string>{"ResetPath", "MoveTo", "CubicTo", "CubicTo", "LineTo",
                                                "ClosePolygon", "SetLineJoin", "DrawPath", "SetLineJoin"}));
}

TEST(DrawRing, RingInTheLinePaintThenDiscInTheFillPaint) {
  TRecorder rec;
  DrawRing(rec.Renderer(), 20, 30, 8, 3);
  EXPECT_EQ(Ops(rec), (std::vector<std::string>{"ResetPath", "AddEllipse", "AddEllipse", "DrawPath", "ResetPath",
                                                "AddEllipse", "DrawPath"}));
  EXPECT_EQ(rec.Calls[1].Args, (std::vector<double>{20, 30, 11, 11, 1}));
  EXPECT_NEAR(rec.Calls[2].Args[2], 8 - 0.70710678118, 1e-12);
  EXPECT_EQ(rec.Calls[2].Args[4], 0);  // the other way round: a hole
  EXPECT_EQ(rec.Calls[3].Args[0], 3);
  EXPECT_EQ(rec.Calls[5].Args, (std::vector<double>{20, 30, 8, 8, 1}));
  EXPECT_EQ(rec.Calls[6].Args[0], 0);

  // A disc smaller than the overlap gets no hole.
  rec.Clear();
  DrawRing(rec.Renderer(), 5, 5, 0.5, 2);
  EXPECT_EQ(rec.Named("AddEllipse").size(), 2u);
}

TEST(DrawRing, PaintsRingAndDiscInsideTheClipOnly) {
  TTestBitmap bmp(40, 40, Guard);
  bmp.Dib.SetClipRect(TRect{6, 6, 34, 34});
  TRenderer r = DIBRenderer(bmp.Dib);
  ASSERT_TRUE(r);
  r.SetLineColor(0xFF0000FFu);  // red
  r.SetFillColor(0xFFFF0000u);  // blue
  DrawRing(bmp.Dib, 20, 20, 8, 3);
  EXPECT_GT(CheckGuard(bmp, TRect{6, 6, 34, 34}), 200);
  EXPECT_EQ(bmp.At(20, 20), 0xFF0000FFu);  // the disc: blue
  EXPECT_EQ(bmp.At(29, 19), 0xFFFF0000u);  // 9.5 out: the ring, red
  EXPECT_EQ(bmp.At(19, 10), 0xFFFF0000u);
  EXPECT_EQ(bmp.At(33, 19), Guard);        // beyond 11: untouched

  // On a transparent bitmap: the hole reaches into the disc, so ring and disc
  // meet without a translucent seam along the disc's edge (edge to edge, two
  // half coverages would leave about 191 there).
  TTestBitmap clear(40, 40, 0);
  TRenderer c = DIBRenderer(clear.Dib);
  c.SetLineColor(0xFF0000FFu);
  c.SetFillColor(0xFFFF0000u);
  DrawRing(clear.Dib, 20, 20, 8, 3);
  for (int x = 26; x <= 29; ++x) EXPECT_GE(clear.At(x, 19) >> 24, 250u) << x;
  EXPECT_EQ(clear.At(20, 20), 0xFF0000FFu);
}

TEST(DrawArrow, FilledArrowLandsAtTheOriginAndStaysInTheClip) {
  TTestBitmap bmp(40, 40, Guard);
  bmp.Dib.MoveOrigin(10, 10);
  bmp.Dib.SetClipRect(TRect{-4, -4, 20, 20});  // absolute (6, 6)-(30, 30)
  // Size 40: far larger than the clip, pointing down from (0, 0).
  DrawArrow(bmp.Dib, 0xFF00FF00u, ArrowExactSize, 0, 0, 40, 1, 0.5, 3 * Pi / 2);
  EXPECT_GT(CheckGuard(bmp, TRect{6, 6, 30, 30}), 100);
  EXPECT_EQ(bmp.At(10, 12), 0xFF00FF00u);  // just below the centre, absolute
}

TEST(DrawArrow, OutlineArrowStrokesInTheColourGiven) {
  TTestBitmap bmp(32, 32, 0xFF000000u);
  DrawArrow(bmp.Dib, 0xFFFFFFFFu, ArrowOutline | ArrowExactSize, 15.5, 15.5, 16, 1, 2, 3 * Pi / 2);
  // The tip at (16, 20): stroked white; the middle of the arrow stays black.
  EXPECT_GT(Coverage(bmp.At(16, 19)), 128);
  EXPECT_EQ(bmp.At(16, 14), 0xFF000000u);
}
