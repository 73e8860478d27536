/*
 * Pins the geometry that other drawing code derives from a frame: the rectangle left for content,
 * the straight stretch of a side between its corners, and whether a point lies within the outline.
 * The first two are checked as plain numbers worked out by hand from a few fixed rectangles. Hit
 * tests also need a bitmap, because the outline is built as a path in that bitmap's renderer and
 * the renderer gives the answer. FrameContentInset rewrites the frame it is given, while the other
 * two read it.
 */
#include <gtest/gtest.h>

#include "tests/graphics/shapes/ShapeTestSupport.h"

using namespace shapes_test;

namespace {

// About 1.53e-5, just above the 1e-5 tolerance used below, so a result that left the hair out
// would fail.
constexpr float Hair = 1.0f / 65536.0f;

struct TInsetRow {
  TBtnCornerStyle Style;
  float Left, Top, Right, Bottom;  // room taken on each side, before the hair
};

}  // namespace

// (2, 3)-(62, 27): hw 30, hh 12, m 12, width 60, height 24.
TEST(FrameContentInset, EachStyleTakesItsRoomFromItsSides) {
  // The rows follow from the frame's size. Full rounding takes a quarter of the 12-pixel radius,
  // 3. The skews take 0.3 of the other dimension: 0.3 x 24 = 7.2 at the left and right, 0.3 x 60 =
  // 18 at the top and bottom.
  const TInsetRow rows[] = {
      {BC_Square, 0, 0, 0, 0},
      {BC_Balloon_Full, 0, 0, 0, 0},
      {BC_Rounded_Full, 3, 3, 3, 3},
      {BC_Rounded_Full_MoreRoom, 1.2f, 1.2f, 1.2f, 1.2f},
      {BC_Rounded_Full_H, 3, 0, 3, 0},
      {BC_Arrow_Out_H, 3, 0, 3, 0},
      {BC_Rounded_Full_V, 0, 10, 0, 10},
      {BC_Arrow_Out_V, 0, 10, 0, 10},
      {BC_Drop_H, 2, 0, 2, 0},
      {BC_Drop_V, 0, 2, 0, 2},
      {BC_Drop_In_H, 8, 0, 8, 0},
      {BC_Arrow_In_H, 4, 0, 4, 0},    // Round(4.451)
      {BC_Arrow_In_V, 0, 11, 0, 11},  // Round(11.128)
      {BC_Skew_H, 7.2f, 0, 7.2f, 0},
      {BC_AltSkew_H, 7.2f, 0, 7.2f, 0},
      {BC_SharpSkew_H, 7.2f, 0, 7.2f, 0},
      {BC_Skew_V, 0, 18, 0, 18},
      {BC_AltSkew_V, 0, 18, 0, 18},
      {BC_SharpSkew_V, 0, 18, 0, 18},
  };
  for (const TInsetRow& row : rows) {
    // Built anew for each row, since the inset moves the frame's own edges and would otherwise add
    // up from style to style.
    TBtnFrame f = FrameOf(2, 3, 62, 27, row.Style);
    FrameContentInset(f);
    EXPECT_NEAR(f.X1, 2 + row.Left + Hair, 1e-5) << int(row.Style);
    EXPECT_NEAR(f.Y1, 3 + row.Top + Hair, 1e-5) << int(row.Style);
    EXPECT_NEAR(f.X2, 62 - row.Right - Hair, 1e-5) << int(row.Style);
    EXPECT_NEAR(f.Y2, 27 - row.Bottom - Hair, 1e-5) << int(row.Style);
  }
}

TEST(FrameContentInset, EachSideTakesTheLargerRoomOfItsTwoCorners) {
  // Corners run clockwise from the top left. The left side compares corners 0 and 3, max(3, 8) =
  // 8; the right compares 1 and 2, max(0, 2) = 2; the top takes 3 from corner 0.
  TBtnFrame f = FrameOf(2, 3, 62, 27, BC_Square);
  f.Corners[0] = BC_Rounded_Full;  // 3 left and top
  f.Corners[1] = BC_Square;
  f.Corners[2] = BC_Drop_H;        // 2 right
  f.Corners[3] = BC_Drop_In_H;     // 8 left
  FrameContentInset(f);
  EXPECT_NEAR(f.X1, 2 + 8 + Hair, 1e-5);
  EXPECT_NEAR(f.X2, 62 - 2 - Hair, 1e-5);
  EXPECT_NEAR(f.Y1, 3 + 3 + Hair, 1e-5);
  EXPECT_NEAR(f.Y2, 27 - Hair, 1e-5);  // the hair even where nothing else is taken
}

// The radius is 10 here, and a quarter of it is 2.5. The same frame in the hit tests below shows
// that (2.5, 2.5) is just outside the round outline, so the content rectangle's extreme corners
// may poke past the curve.
TEST(FrameContentInset, FullRoundingOnFortyByTwentyLeavesTwoAndAHalf) {
  TBtnFrame f = FrameOf(0, 0, 40, 20, BC_Rounded_Full);
  FrameContentInset(f);
  EXPECT_FLOAT_EQ(f.X1, 2.5f + Hair);
  EXPECT_FLOAT_EQ(f.Y1, 2.5f + Hair);
  EXPECT_FLOAT_EQ(f.X2, 37.5f - Hair);
  EXPECT_FLOAT_EQ(f.Y2, 17.5f - Hair);
}

TEST(FrameInsets, StraightPartsOfTheRightAndBottomSides) {
  struct TRow {
    TBtnCornerStyle Style;
    float VNear, VFar, HNear, HFar;
  };
  // VNear and VFar are y positions on the right side, HNear and HFar x positions on the bottom.
  // For full rounding the 12-pixel radius gives 3 + 12 = 15 and 27 - 12 = 15, so the right side
  // has no straight part left, while the bottom runs from 14 to 50.
  const TRow rows[] = {
      {BC_Rounded_Full, 15, 15, 14, 50},
      {BC_Square, 3, 27, 2, 62},
      {BC_Bean, 3, 27, 2, 62},  // bean corners lend the whole side
      {BC_Bean_Alt_H, 3, 27, 2, 62},
      {BC_Arrow_Out_H, 13.2f, 16.8f, 10.5f, 53.5f},  // radii 10 and 12, x 0.85
      {BC_Drop_In_H, 15, 15, 2, 62},                 // the moved sides come back by the radius
      {BC_Drop_H, 15, 15, 10, 54},
  };
  for (const TRow& row : rows) {
    const TBtnFrame f = FrameOf(2, 3, 62, 27, row.Style);
    float nearV = 0, farV = 0, nearH = 0, farH = 0;
    FrameInsets(f, 1, nearV, farV);
    FrameInsets(f, 0, nearH, farH);
    EXPECT_NEAR(nearV, row.VNear, 1e-4) << int(row.Style);
    EXPECT_NEAR(farV, row.VFar, 1e-4) << int(row.Style);
    EXPECT_NEAR(nearH, row.HNear, 1e-4) << int(row.Style);
    EXPECT_NEAR(farH, row.HFar, 1e-4) << int(row.Style);
  }
}

TEST(FrameInsets, EachEndReadsItsOwnCorner) {
  // Corner 0 stays square and has no part in the results, as it touches neither the right nor the
  // bottom side.
  TBtnFrame f = FrameOf(2, 3, 62, 27, BC_Square);
  f.Corners[1] = BC_Rounded_Full;    // top-right: the right side's near end
  f.Corners[2] = BC_Drop_H;          // bottom-right: both far ends
  f.Corners[3] = BC_Cushion_Light_H;  // bottom-left: the bottom side's near end
  float n, fa;
  FrameInsets(f, 1, n, fa);
  EXPECT_NEAR(n, 3 + 12, 1e-4);
  EXPECT_NEAR(fa, 27 - 12, 1e-4);
  FrameInsets(f, 0, n, fa);
  EXPECT_NEAR(n, 2 + 4.8, 1e-4);
  EXPECT_NEAR(fa, 62 - 8, 1e-4);
}

TEST(FrameHitTest, InsideTheOutlineButNotBeyondARoundCorner) {
  TTestBitmap bmp(64, 32, 0xFF000000u);
  const TBtnFrame f = FrameOf(0, 0, 40, 20, BC_Rounded_Full);
  EXPECT_TRUE(FrameHitTest(f, bmp.Dib, 20, 10));
  EXPECT_TRUE(FrameHitTest(f, bmp.Dib, 3.2, 3.2));    // 9.6 from the corner circle's centre
  EXPECT_FALSE(FrameHitTest(f, bmp.Dib, 2.5, 2.5));   // 10.6 from it: outside, though in the rectangle
  EXPECT_FALSE(FrameHitTest(f, bmp.Dib, 37.5, 17.5));
  // Either side of the straight edges.
  EXPECT_TRUE(FrameHitTest(f, bmp.Dib, 20, 0.01));
  EXPECT_FALSE(FrameHitTest(f, bmp.Dib, 20, -0.01));
  EXPECT_TRUE(FrameHitTest(f, bmp.Dib, 20, 19.99));
  EXPECT_FALSE(FrameHitTest(f, bmp.Dib, 20, 20.01));
  EXPECT_FALSE(FrameHitTest(f, bmp.Dib, 41, 10));
}

TEST(FrameHitTest, CentreOfEveryStyleHitsAndTheOriginDoesNotMatter) {
  TTestBitmap bmp(80, 40, 0);
  for (int style = 0; style < BtnCornerStyleCount; ++style) {
    const TBtnFrame f = FrameOf(2, 3, 62, 27, TBtnCornerStyle(style));
    // The second point is 8 pixels right of the frame but still within the 80-pixel bitmap, so the
    // miss comes from the outline and not from the bitmap's edge.
    EXPECT_TRUE(FrameHitTest(f, bmp.Dib, 32, 15)) << style;
    EXPECT_FALSE(FrameHitTest(f, bmp.Dib, 70, 15)) << style;
  }
  // Coordinates are the frame's own: moving the origin changes nothing.
  bmp.Dib.MoveOrigin(10, 5);
  const TBtnFrame f = FrameOf(0, 0, 40, 20, BC_Rounded_Full);
  EXPECT_TRUE(FrameHitTest(f, bmp.Dib, 20, 10));
  EXPECT_FALSE(FrameHitTest(f, bmp.Dib, 2.5, 2.5));
}

TEST(FrameHitTest, CallerPathCornersTestThePathAlreadyGiven) {
  TTestBitmap bmp(64, 32, 0);
  TRenderer r = DIBRenderer(bmp.Dib);
  r.ResetPath();
  // The ellipse lies wholly to the right of the frame. A hit at its centre together with a miss at
  // the frame's centre shows that the path already in the renderer was tested and no frame outline
  // was put in its place.
  r.AddEllipse(50, 16, 5, 5, 1);
  const TBtnFrame f = FrameOf(0, 0, 40, 20, TBtnCornerStyle(BC_CallerPath));
  EXPECT_TRUE(FrameHitTest(f, bmp.Dib, 50, 16));
  EXPECT_FALSE(FrameHitTest(f, bmp.Dib, 20, 10));
}
