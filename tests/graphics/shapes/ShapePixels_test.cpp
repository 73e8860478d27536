/*
 * Renders frame outlines through the real renderer and judges the pixels. CoverageOf fills one
 * outline white on black, so that a pixel's value can be read as the share of it that is covered,
 * from 0 to 255. The tests then ask for exact values on pixel-aligned edges, for sums that close
 * without a gap where two frames meet, and for empty margins around each style. The last test
 * feeds unusable numbers to the drawing functions and watches a border of guard pixels.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/graphics/shapes/ShapeTestSupport.h"

using namespace shapes_test;

namespace {

constexpr uint32_t White = 0xFFFFFFFFu;
constexpr uint32_t Black = 0xFF000000u;

// The coverage of a frame's outline, filled opaque white on opaque black.
std::vector<int> CoverageOf(const TBtnFrame& Frame, int W, int H) {
  // A bitmap of its own for each frame, so that two outlines are measured separately and not
  // blended over each other.
  TTestBitmap bmp(W, H, Black);
  TRenderer r = DIBRenderer(bmp.Dib);
  r.SetFillColor(White);
  // Adds the outline to the path of the same renderer that r refers to, which is why r can fill it
  // on the next line.
  AddFramePath(Frame, bmp.Dib);
  r.DrawPath(0);
  std::vector<int> out(size_t(W) * H);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) out[size_t(y) * W + x] = Coverage(bmp.At(x, y));
  return out;
}

TBtnFrame Mixed(float X1, float Y1, float X2, float Y2, TBtnCornerStyle TL, TBtnCornerStyle TR, TBtnCornerStyle BR,
                TBtnCornerStyle BL) {
  TBtnFrame f = FrameOf(X1, Y1, X2, Y2, BC_Square);
  f.Corners[0] = TL, f.Corners[1] = TR, f.Corners[2] = BR, f.Corners[3] = BL;
  return f;
}

// Two frames that share an edge: their coverages add up to the pixel-aligned
// union (full inside, nothing outside) with no seam along the shared edge.
void ExpectTiles(const TBtnFrame& A, const TBtnFrame& B, const TRect& Union, int W, int H) {
  // A pixel cut by the shared edge is partly covered by both frames. With the edge at x 20.3,
  // column 20 gets about 77 from the left frame and 178 from the right, together 255. The limit of
  // 2 leaves room for the rounding of each.
  const auto a = CoverageOf(A, W, H), b = CoverageOf(B, W, H);
  int worst = 0;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const bool in = x >= Union.Left && x < Union.Right && y >= Union.Top && y < Union.Bottom;
      const int sum = a[size_t(y) * W + x] + b[size_t(y) * W + x];
      worst = std::max(worst, std::abs(sum - (in ? 255 : 0)));
    }
  EXPECT_LE(worst, 2);
}

}  // namespace

TEST(ShapePixels, APixelAlignedSquareFrameIsNotAntiAliased) {
  const auto cov = CoverageOf(FrameOf(3, 4, 17, 12, BC_Square), 24, 16);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 24; ++x) {
      const bool in = x >= 3 && x < 17 && y >= 4 && y < 12;
      ASSERT_EQ(cov[size_t(y) * 24 + x], in ? 255 : 0) << x << "," << y;
    }
}

TEST(ShapePixels, FramesSplitAtAFractionalEdgeTileWithoutASeam) {
  ExpectTiles(FrameOf(4, 4, 20.3f, 28, BC_Square), FrameOf(20.3f, 4, 40, 28, BC_Square), TRect{4, 4, 40, 28}, 44, 32);
}

TEST(ShapePixels, ADropCornerFitsTheDropInCornerBesideIt) {
  // hh 12: the convex right end of A bulges 8 pixels, exactly as far as B's
  // left end is indented, along the same curve.
  const TBtnFrame a = Mixed(4, 4, 30.3f, 28, BC_Square, BC_Drop_H, BC_Drop_H, BC_Square);
  // B starts 8 pixels left of A's right edge, 30.3 - 8 = 22.3, so the two rectangles overlap while
  // their outlines should not.
  const TBtnFrame b = Mixed(22.3f, 4, 56, 28, BC_Drop_In_H, BC_Square, BC_Square, BC_Drop_In_H);
  ExpectTiles(a, b, TRect{4, 4, 56, 28}, 60, 32);
}

TEST(ShapePixels, EveryStyleStaysInsideItsFrameAndFillsItsMiddle) {
  // Vertical styles on a tall frame, the others on a wide one.
  const TBtnCornerStyle vertical[] = {BC_Rounded_Full_V, BC_Bulge_V, BC_Drop_V, BC_Bean_V, BC_Arrow_In_V,
                                      BC_Arrow_Out_V, BC_Skew_V, BC_AltSkew_V, BC_SharpSkew_V};
  for (int style = 0; style < BtnCornerStyleCount; ++style) {
    const TBtnCornerStyle s = TBtnCornerStyle(style);
    const bool tall = std::find(std::begin(vertical), std::end(vertical), s) != std::end(vertical);
    const int w = tall ? 32 : 64, h = tall ? 64 : 32;
    // The frame keeps 4 pixels from each bitmap edge, which gives 56 x 24, or 24 x 56 for tall
    // ones. That margin must stay at 0.
    const auto cov = CoverageOf(FrameOf(4, 4, float(w - 4), float(h - 4), s), w, h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        if (x < 4 || x >= w - 4 || y < 4 || y >= h - 4) {
          ASSERT_EQ(cov[size_t(y) * w + x], 0) << style << ": " << x << "," << y;
        }
    EXPECT_EQ(cov[size_t(h / 2) * w + w / 2], 255) << style;
  }
}

TEST(ShapePixels, DegenerateInputNeverFailsAndNeverPaintsOutsideTheClip) {
  constexpr uint32_t Guard = 0xFF123456u;
  const float nan = NAN, inf = INFINITY;
  // Besides values that are not finite, there are a reversed rectangle, an empty one and huge
  // ones. In the last, 1e9 + 64 is the next float after 1e9, so its width is a single step of the
  // type.
  const float frames[][4] = {{nan, 0, 20, 20}, {0, 0, inf, 20},     {-inf, -inf, inf, inf}, {30, 20, 2, 3},
                             {5, 5, 5, 5},     {-1e9f, -1e9f, 1e9f, 1e9f}, {1e9f, 0, 1e9f + 64, 20}};
  TTestBitmap bmp(40, 40, Guard);
  bmp.Dib.SetClipRect(TRect{8, 8, 32, 32});
  TRenderer r = DIBRenderer(bmp.Dib);
  r.SetFillColor(0xFF00FF00u);
  r.SetLineColor(0xFF0000FFu);
  for (const auto& rect : frames)
    for (int style = 0; style < BtnCornerStyleCount; ++style) {
      // Made again for each style because FrameContentInset at the end of the loop body changes
      // it.
      TBtnFrame f = FrameOf(rect[0], rect[1], rect[2], rect[3], TBtnCornerStyle(style));
      AddFramePath(f, bmp.Dib);
      r.DrawPath(5);
      (void)FrameHitTest(f, bmp.Dib, 10, 10);
      float n, fa;
      FrameInsets(f, 0, n, fa);
      FrameInsets(f, 1, n, fa);
      FrameContentInset(f);
    }
  const double bad[] = {NAN, INFINITY, -INFINITY, 1e9, -1e9, 0};
  // No results are compared in this loop. The calls have to return, and whatever they paint has to
  // stay within the clip.
  for (double v : bad) {
    DrawArrow(bmp.Dib, 0xFFFFFFFFu, 0, v, 10, 8, 1, 0.5, 0);
    DrawArrow(bmp.Dib, 0xFFFFFFFFu, ArrowExactSize, 10, 10, v, 1, 0.5, 0);
    DrawArrow(bmp.Dib, 0xFFFFFFFFu, ArrowOutline, 10, 10, 8, v, v, v);
    DrawRing(bmp.Dib, 20, 20, v, 2);
    DrawRing(bmp.Dib, v, 20, 5, v);
    FillShadeTable(bmp.Dib, 0xFF808080u, 3, float(v), float(-v), float(v), 1);
    FillShadeTableFrom(bmp.Dib, 0xFF808080u, 100, float(v), 0, float(v), 0);
  }
  // Pixels inside the clip may hold anything by now; only the 8-pixel border around it must still
  // be the guard colour.
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 40; ++x)
      if (x < 8 || x >= 32 || y < 8 || y >= 32) {
        ASSERT_EQ(bmp.At(x, y), Guard) << x << "," << y;
      }
}
