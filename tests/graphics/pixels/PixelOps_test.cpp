/*
 * Checks the drawing operations that work inside one bitmap: single pixels, filled and framed
 * rectangles, gradients, patterns, byte adjustments, blurring and rounded shapes. Expected
 * restates the arithmetic of setting, blending and filling for the pixel modes, and the first test
 * compares the bitmap with it over many colours and alphas. The later tests mostly use small cases
 * worked out by hand. Setup and checks go through the raw helpers, which address the bitmap's
 * bytes directly, so the pixel mode set on a bitmap does not influence them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "graphics/DIBmp.h"
#include "tests/graphics/pixels/PixelTestUtil.h"

namespace {

uint8_t B(uint32_t V, int I) { return uint8_t(V >> (8 * I)); }
// Rounds towards minus infinity, where C++ integer division would round towards zero. For 200
// blended towards 100 with alpha 1 the product is -100, which gives -1 here but 0 with a plain
// division.
int FloorDiv256(int N) { return int(std::floor(N / 256.0)); }

// The expected bytes of each mode, written from the formulas directly.
enum class Op { Set, Blend, Fill };
// Works byte by byte, with byte 0 the lowest. In channel mode only the byte with index Channel
// changes and the others keep the destination value. Set ignores A.
uint32_t Expected(Op O, int Mode, int Bytes, int Channel, uint32_t D, uint32_t C, int A) {
  uint32_t out = Bytes == 3 ? 0 : D & 0;
  for (int i = 0; i < Bytes; ++i) {
    const int d = B(D, i), c = B(C, i);
    int v = d;
    const bool touched = Mode != pxChannel || i == Channel;
    if (touched) {
      if (O == Op::Set) {
        v = Mode == pxAdd ? d + c : Mode == pxSubtract ? d - c : c;
      } else if (O == Op::Blend) {
        // Adding and subtracting scale a product that cannot be negative, so plain division
        // already floors. Only the mix can have a negative product and needs FloorDiv256.
        v = Mode == pxAdd ? d + c * A / 256 : Mode == pxSubtract ? d - c * A / 256 : d + FloorDiv256((c - d) * A);
      } else {
        // Fills round differently from blends on 24 bits: the two products are shifted separately,
        // so each may lose a fraction. With d = c = 255 and A = 128 that gives 127 + 127 = 254,
        // while the 32-bit form shifts the sum once and keeps 255.
        const int cs = c * A >> 8;
        if (Mode == pxAdd)
          v = d + cs;
        else if (Mode == pxSubtract)
          v = d - cs;
        else if (A >= 256)
          v = c;
        else if (Bytes == 3 && Mode == pxNormal)
          v = (d * (256 - A) >> 8) + (c * A >> 8);
        else
          v = (d * (256 - A) + c * A) >> 8;
      }
    }
    // Saturates instead of wrapping: without the clamp a sum above 255 would carry into the next
    // byte, and a negative difference would set the bits above it.
    out |= uint32_t(std::clamp(v, 0, 255)) << (8 * i);
  }
  return out;
}

}  // namespace

TEST(PixelModes, SetBlendAndFillFollowEachModeOn32And24BitBitmaps) {
  const uint32_t dests[] = {0xFFFFFFFFu, 0x80C81E64u, 0x00000000u, 0x10FF0180u};
  const uint32_t colours[] = {0xFF000000u, 0x7F64C8FFu, 0x01020304u};
  const int alphas[] = {0, 1, 128, 255, 256};
  struct Mode {
    int Mode, Channel;
  };
  // Channel 3 is the alpha byte on 32 bits. A 24-bit pixel has no such byte, so there the expected
  // result is the unchanged destination.
  const Mode modes[] = {{pxNormal, 0},  {pxAdd, 0},     {pxSubtract, 0}, {pxChannel, 0},
                        {pxChannel, 2}, {pxChannel, 3}, {7, 0}};
  for (int bits : {32, 24}) {
    const int n = bits / 8;
    const uint32_t mask = n == 4 ? 0xFFFFFFFFu : 0x00FFFFFFu;
    for (const Mode m : modes) {
      const int mode = m.Mode > pxChannel ? pxNormal : m.Mode;  // unknown modes act as pxNormal
      for (uint32_t d : dests)
        for (uint32_t c : colours) {
          SCOPED_TRACE(testing::Message()
                       << bits << " bits, mode " << m.Mode << "/" << m.Channel << std::hex << " d " << d << " c " << c);
          TDIB b(4, 3, bits, true);
          b.SetPixelMode(TDIBPixelMode(m.Mode));
          b.SetChannelIndex(m.Channel);
          FillRaw(b, d);
          b.SetPixel(1, 1, c);
          EXPECT_EQ(Raw(b, 1, 1), Expected(Op::Set, mode, n, m.Channel, d, c, 256) & mask);
          // On 24 bits Raw leaves the top byte zero, so GetPixel has to return zero there as well
          // and not an opaque alpha.
          EXPECT_EQ(b.GetPixel(1, 1), Raw(b, 1, 1));
          for (int a : alphas) {
            FillRaw(b, d);
            b.BlendPixel(2, 0, c, a);
            EXPECT_EQ(Raw(b, 2, 0), Expected(Op::Blend, mode, n, m.Channel, d, c, a) & mask) << "alpha " << a;
            // Starts at row 1 so that the pixel just blended at (2, 0) stays out of the fill.
            // Right and bottom are exclusive: column 3 must keep the destination value.
            b.FillRect(Rect(0, 1, 3, 3), c, a);
            const uint32_t want = a <= 0 ? d & mask : Expected(Op::Fill, mode, n, m.Channel, d, c, a) & mask;
            for (int y = 1; y < 3; ++y)
              for (int x = 0; x < 3; ++x)
                EXPECT_EQ(Raw(b, x, y), want) << "fill alpha " << a << " at " << x << "," << y;
            EXPECT_EQ(Raw(b, 3, 1), d & mask);  // beside the rectangle
          }
        }
    }
  }
}

TEST(PixelModes, PointsOutsideTheBitmapReadZeroAndWriteNothing) {
  TDIB b(3, 3, 32, true);
  FillRaw(b, 0x11223344u);
  const auto before = Snapshot(b);
  // Takes one step past each side, then a point at the ends of the integer range, whose byte
  // offset would not fit in 32 bits.
  for (TPoint p : {TPoint{-1, 0}, TPoint{3, 1}, TPoint{0, -1}, TPoint{1, 3}, TPoint{INT32_MIN, INT32_MAX}}) {
    EXPECT_EQ(b.GetPixel(p.X, p.Y), 0u);
    b.SetPixel(p.X, p.Y, 0xFFFFFFFFu);
    b.BlendPixel(p.X, p.Y, 0xFFFFFFFFu, 256);
  }
  EXPECT_EQ(Snapshot(b), before);
}

TEST(PixelEdgeCases, FillRectAndBlendPixelNumbers) {
  TDIB b(2, 1, 32, true);
  FillRaw(b, 0xFFFFFFFFu);
  b.FillRect(Rect(0, 0, 1, 1), 0xFF000000u, 128);
  // The colour bytes go from 255 towards 0: 255 * 128 >> 8 = 127 = 0x7F. The alpha byte mixes 255
  // with 255 and stays full.
  EXPECT_EQ(Raw(b, 0, 0), 0xFF7F7F7Fu);
  b.FillRect(Rect(1, 0, 2, 1), 0xFF000000u, 0);
  EXPECT_EQ(Raw(b, 1, 0), 0xFFFFFFFFu);
  struct Case {
    uint8_t D, C;
    int A;
    uint8_t Want;
  };
  // The first case is 200 + (-100 * 128) / 256 = 150. The two cases with alpha 1 show the floor:
  // moving up by 100 / 256 changes nothing, moving down by as much takes off a whole step. Alpha
  // 999 must act like 256.
  const Case cases[] = {{200, 100, 128, 150}, {100, 200, 1, 100}, {200, 100, 1, 199},
                        {17, 230, 256, 230},  {17, 230, 0, 17},   {17, 230, 999, 230}};
  for (const Case& c : cases) {
    SetRaw(b, 0, 0, c.D * 0x01010101u);
    b.BlendPixel(0, 0, c.C * 0x01010101u, c.A);
    EXPECT_EQ(Raw(b, 0, 0), c.Want * 0x01010101u) << int(c.D) << " " << int(c.C) << " " << c.A;
  }
}

TEST(PixelEdgeCases, FillRectFBlendsItsFractionalEdges) {
  TDIB b(16, 24, 32, true);
  FillRaw(b, 0);
  // The left edge covers 255 - 64 = 191 of column 10, and the right edge 0.75 * 256 = 192 of
  // column 12. The top edge lies on a whole number and still counts as an edge row, with coverage
  // 255 - 0 = 255.
  b.FillRectF(TFloatRect{10.25f, 10, 12.75f, 20}, 0xFFFFFFFFu, 256, 0);
  auto alphaAt = [&](int x, int y) { return int(B(Raw(b, x, y), 0)); };
  auto byteOf = [](int a) { return 255 * a / 256; };  // 0 blended towards 255 with alpha a
  for (int y = 11; y < 20; ++y) {
    EXPECT_EQ(alphaAt(11, y), 255) << y;
    EXPECT_EQ(alphaAt(10, y), byteOf(191)) << y;
    EXPECT_EQ(alphaAt(12, y), byteOf(192)) << y;
  }
  EXPECT_EQ(alphaAt(11, 10), byteOf(255));
  // A corner multiplies both coverages: 191 * 255 / 256 gives 190, and 192 * 255 / 256 on the
  // right gives 191.
  EXPECT_EQ(alphaAt(10, 10), byteOf(190));
  EXPECT_EQ(alphaAt(12, 10), byteOf(191));
  // The bottom edge has fraction 0, so row 20 gets no coverage at all.
  for (int x = 9; x < 14; ++x) EXPECT_EQ(alphaAt(x, 20), 0) << x;
  for (int y = 9; y < 21; ++y) {
    EXPECT_EQ(alphaAt(9, y), 0);
    EXPECT_EQ(alphaAt(13, y), 0);
  }
  // Curves lift thin edges: 2.75 leaves coverage 255 - 192 = 63, which
  // curve 3 (square root) turns into Round(sqrt(63 / 256) * 256) = 127.
  FillRaw(b, 0);
  b.FillRectF(TFloatRect{2.75f, 2, 5, 4}, 0xFFFFFFFFu, 256, 3);
  EXPECT_EQ(alphaAt(2, 3), byteOf(127));
  // Both edges in one column: the coverage is the difference of the fractions.
  FillRaw(b, 0);
  // The fractions are 64 and 192, and the result is 127 rather than 128 because the left edge
  // counts down from 255. Row 3 is checked since the top row would be scaled by 255 / 256 once
  // more.
  b.FillRectF(TFloatRect{3.25f, 2, 3.75f, 4}, 0xFFFFFFFFu, 256, 0);
  EXPECT_EQ(alphaAt(3, 3), byteOf(127));
  EXPECT_EQ(alphaAt(4, 3), 0);
  // An inverted rectangle draws nothing.
  FillRaw(b, 0);
  b.FillRectF(TFloatRect{8, 8, 4, 4}, 0xFFFFFFFFu, 256, 0);
  EXPECT_EQ(Snapshot(b), std::vector<uint32_t>(16 * 24, 0u));
}

TEST(PixelEdgeCases, FrameRectBandsLeaveNoGapsAtAnyWidth) {
  const TRect r = Rect(2, 2, 9, 7);
  for (int width = 1; width <= 8; ++width) {
    TDIB b(12, 10, 32, true);
    FillRaw(b, 0);
    b.SetPixelMode(pxAdd);
    b.FrameRect(r, 0x01010101u, 256,
                width);  // counts how often each pixel is painted
    for (int y = 0; y < 10; ++y)
      for (int x = 0; x < 12; ++x) {
        const uint32_t v = Raw(b, x, y);
        const bool inside = r.Contains(TPoint{x, y});
        const bool band =
            inside && (x < r.Left + width || x >= r.Right - width || y < r.Top + width || y >= r.Bottom - width);
        if (!band) {
          EXPECT_EQ(v, 0u) << width << " at " << x << "," << y;
        } else {
          // The rectangle is five rows high, so at width 3 the top band (rows 2 to 4) and the
          // bottom band (rows 4 to 6) share row 4. A pixel may therefore be painted more than
          // once, but no pixel of the band may be missed.
          EXPECT_GE(B(v, 0), 1) << width << " at " << x << "," << y;
          if (width == 1) {
            // At width 1 each corner must belong to a single band, or it would be added twice.
            EXPECT_EQ(v, 0x01010101u);
          }
          // Exactly two also means that the side bands paint nothing once the top and bottom bands
          // fill the whole height.
          if (width >= r.Height()) {
            EXPECT_EQ(v, 0x02020202u) << "top and bottom bands both cover it";
          }
        }
      }
  }
}

TEST(PixelEdgeCases, BevelAndFrameAndFill) {
  TDIB b(6, 5, 32, true);
  FillRaw(b, 0);
  // The first colour takes the top row and left column, the second the right column and bottom
  // row. The two corners where they meet, (5, 0) and (0, 4), go to the second colour.
  b.BevelFrame(Rect(0, 0, 6, 5), 0xFF111111u, 0xFF222222u, 256);
  EXPECT_EQ(Raw(b, 0, 0), 0xFF111111u);
  EXPECT_EQ(Raw(b, 4, 0), 0xFF111111u);
  EXPECT_EQ(Raw(b, 5, 0), 0xFF222222u);
  EXPECT_EQ(Raw(b, 0, 3), 0xFF111111u);
  EXPECT_EQ(Raw(b, 0, 4), 0xFF222222u);
  EXPECT_EQ(Raw(b, 5, 4), 0xFF222222u);
  EXPECT_EQ(Raw(b, 2, 2), 0u);
  // Two pixels of frame on a 6 x 5 rectangle leave an interior of columns 2 and 3 in row 2 alone.
  b.FrameAndFill(Rect(0, 0, 6, 5), 0xFF0000FFu, 0xFF00FF00u, 256, 2);
  EXPECT_EQ(Raw(b, 1, 1), 0xFF0000FFu);
  EXPECT_EQ(Raw(b, 2, 2), 0xFF00FF00u);
  EXPECT_EQ(Raw(b, 3, 2), 0xFF00FF00u);
  EXPECT_EQ(Raw(b, 4, 2), 0xFF0000FFu);
}

TEST(PixelGradient, RowsFollowTheDitherFormula) {
  const uint32_t c1 = 0xFF102030u, c2 = 0x80F0A010u;
  const double D[4] = {0.25, 0, 0.75, 0.5};
  struct Case {
    int Alpha;
    uint32_t Flags;
    int Mode;
  };
  const Case cases[] = {{256, 0, pxNormal}, {256, 1, pxNormal}, {256, 2, pxNormal},
                        {100, 0, pxNormal}, {256, 3, pxAdd},    {77, 0, pxSubtract}};
  const TRect r = Rect(1, 2, 12, 11);
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "alpha " << k.Alpha << " flags " << k.Flags << " mode " << k.Mode);
    TDIB b(14, 13, 32, true);
    FillNoise(b, 3);
    const auto before = Snapshot(b);
    b.SetPixelMode(TDIBPixelMode(k.Mode));
    b.GradientFill(r, c1, c2, k.Alpha, k.Flags);
    EXPECT_EQ(b.PatternOriginX, 0);
    EXPECT_EQ(b.PatternOriginY, 0);
    for (int y = 0; y < 13; ++y)
      for (int x = 0; x < 14; ++x) {
        const uint32_t old = before[size_t(y) * 14 + x];
        if (!r.Contains(TPoint{x, y})) {
          ASSERT_EQ(Raw(b, x, y), old);
          continue;
        }
        // Flag 1 leaves out both end colours. With nine rows t runs from 1 / 10 to 9 / 10, and
        // without the flag from 0 / 8 to 8 / 8. Flag 2 then squares t.
        double t = (k.Flags & 1) ? double(y - (r.Top - 1)) / (r.Height() + 1) : double(y - r.Top) / (r.Height() - 1);
        if (k.Flags & 2) t *= t;
        // The threshold runs from -0.5 to 0.4375 in steps of 1 / 16. The column index shifts with
        // the absolute row, but the sixteenths count from the top of the rectangle. Pixel (1, 2)
        // has index (1 + 4 - 1) & 3 = 0 and threshold 0.25 + 0 - 0.5 = -0.25.
        const double th = D[(x + 2 * (y & 3) - r.Left) & 3] + ((y - r.Top) & 3) / 16.0 - 0.5;
        for (int i = 0; i < 4; ++i) {
          const double ch = (B(c1, i) + (B(c2, i) - B(c1, i)) * t) * k.Alpha / 256.0;
          const int p = std::clamp(int(std::nearbyint(ch + th)), 0, 255);
          const int d = B(old, i);
          int want;
          // p already carries the alpha, so it is added as it is and only the destination gets
          // weighted here.
          if (k.Mode == pxAdd)
            want = std::min(d + p, 255);
          else if (k.Mode == pxSubtract)
            want = std::max(d - p, 0);
          else if (k.Alpha >= 256)
            want = p;
          else
            want = std::min((d * (256 - k.Alpha) >> 8) + p, 255);
          ASSERT_EQ(B(Raw(b, x, y), i), want) << x << "," << y << " byte " << i;
        }
      }
  }
}

TEST(PixelPattern, KindsRepeatTheirTiles) {
  TDIB b(8, 8, 32, true);
  const uint32_t c1 = 1, c2 = 2, c3 = 3;
  b.PatternFill(Rect(0, 0, 8, 8), c1, c2, c3, 1);
  // The index x - y may be negative. The mask still wraps it into the tile, as -1 & 3 is 3.
  const uint32_t stripes[4] = {c1, c3, c2, c3};
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) ASSERT_EQ(Raw(b, x, y), stripes[(x - y) & 3]);
  b.PatternFill(Rect(0, 0, 8, 8), c1, c2, c3, 4);
  EXPECT_EQ(Raw(b, 1, 1), c2);
  EXPECT_EQ(Raw(b, 2, 1), c3);
  EXPECT_EQ(Raw(b, 5, 5), c2);
  EXPECT_EQ(Raw(b, 0, 0), c1);
  b.PatternFill(Rect(0, 0, 8, 8), c1, c2, c3, 2);
  EXPECT_EQ(Raw(b, 0, 0), c2);  // tile row (0 - 0) and 3 = 0
  EXPECT_EQ(Raw(b, 0, 1), c3);  // tile row (0 - 1) and 3 = 3: (C3, C2, C3, C2)
  b.PatternFill(Rect(0, 0, 8, 8), c1, c2, c3, 0);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) ASSERT_EQ(Raw(b, x, y), (x + y) % 2 ? c2 : c1);
  // Channel mode must leave the pattern of the previous call in place, so colour 9 may not show
  // up.
  b.SetPixelMode(pxChannel);
  b.PatternFill(Rect(0, 0, 8, 8), 9, 9, 9, 0);
  EXPECT_EQ(Raw(b, 0, 0), c1);
}

TEST(PixelAdjust, PremultiplyUnpremultiplyMultiplyAddValue) {
  TDIB b(4, 1, 32, true);
  SetRaw(b, 0, 0, 0x80FF8000u);
  SetRaw(b, 1, 0, 0x00FFFFFFu);
  SetRaw(b, 2, 0, 0xFF123456u);
  SetRaw(b, 3, 0, 0x40201000u);
  b.Premultiply(Rect(0, 0, 3, 1));
  EXPECT_EQ(B(Raw(b, 0, 0), 3), 0x80);
  // 255 * 128 / 255 is 128, with one step of tolerance for rounding. A pixel with alpha 0 loses
  // its colour entirely.
  EXPECT_NEAR(B(Raw(b, 0, 0), 2), 0x80, 1);
  EXPECT_EQ(Raw(b, 1, 0), 0u);
  EXPECT_EQ(Raw(b, 2, 0), 0xFF123456u);
  EXPECT_EQ(Raw(b, 3, 0), 0x40201000u);  // outside the rectangle
  b.Unpremultiply(Rect(3, 0, 4, 1));
  EXPECT_EQ(Raw(b, 3, 0),
            0x407F3F00u);  // 32 * 255 div 64 = 127, 16 * 255 div 64 = 63
  TDIB m(2, 1, 32, true);
  SetRaw(m, 0, 0, 0x80402010u);
  SetRaw(m, 1, 0, 0xFFC86432u);
  m.Multiply(Rect(0, 0, 2, 1), 1.5f);
  EXPECT_EQ(Raw(m, 0, 0), 0xC0603018u);
  // 200 * 1.5 = 300 saturates at 255, while 100 and 50 become 150 and 75. The alpha byte is
  // multiplied like the others.
  EXPECT_EQ(Raw(m, 1, 0), 0xFFFF964Bu);
  m.AddValue(Rect(0, 0, 1, 1), 0x50);
  EXPECT_EQ(Raw(m, 0, 0), 0xFFB08068u);
  m.AddValue(Rect(0, 0, 1, 1), -0x70);
  // The alpha byte takes part here too: 0xFF - 0x70 = 0x8F. The lowest byte, 0x68 - 0x70, stops at
  // zero.
  EXPECT_EQ(Raw(m, 0, 0), 0x8F401000u);
  TDIB c(2, 1, 24, true);
  SetRaw(c, 0, 0, 0x804020u);
  c.Multiply(Rect(0, 0, 1, 1), 3.0f);  // 768 -> 192 with scale 6: exact triple
  EXPECT_EQ(Raw(c, 0, 0), 0xFFC060u);
  c.AddValue(Rect(0, 0, 1, 1), -0x60);
  EXPECT_EQ(Raw(c, 0, 0), 0x9F6000u);
}

TEST(PixelAdjust, BoxBlurMeansItsWindowAndStaysInsideItsRectangle) {
  TDIB b(9, 9, 32, true);
  FillRaw(b, 0);
  // A 3 x 3 window that contains this one pixel averages to 81 / 9 = 9 without a remainder. The
  // window around (2, 2) ends at (3, 3) and misses it.
  SetRaw(b, 4, 4, 0x09090909u * 9);  // 81 in every byte
  const auto before = Snapshot(b);
  b.BoxBlur(Rect(1, 1, 8, 8), TPoint{3, 3}, TPoint{1, 1});
  for (int y = 3; y <= 5; ++y)
    for (int x = 3; x <= 5; ++x) EXPECT_EQ(Raw(b, x, y), 0x09090909u) << x << "," << y;
  EXPECT_EQ(Raw(b, 2, 2), 0u);
  // A mask that does not fit leaves everything as it was.
  TDIB c(4, 4, 32, true);
  FillNoise(c, 1);
  const auto cb = Snapshot(c);
  // The mask is five wide and the rectangle only four.
  c.BoxBlur(Rect(0, 0, 4, 4), TPoint{5, 5}, TPoint{2, 2});
  c.BoxBlur(Rect(0, 0, 4, 4), TPoint{3, 3}, TPoint{3, 0});  // anchor outside the mask
  EXPECT_EQ(Snapshot(c), cb);
  (void)before;
}

TEST(PixelRoundRect, CornersAreRoundAndStraightPartsSolid) {
  TDIB b(20, 12, 32, true);
  FillRaw(b, 0);
  // The last flag is false and leaves the bottom right corner square.
  b.FillRoundRect(Rect(0, 0, 20, 12), 4, 0xFFFFFFFFu, 256, true, true, true, false);
  EXPECT_EQ(Raw(b, 10, 0), 0xFFFFFFFFu);
  EXPECT_EQ(Raw(b, 0, 6), 0xFFFFFFFFu);
  EXPECT_EQ(Raw(b, 19, 11), 0xFFFFFFFFu);  // square corner
  EXPECT_LT(B(Raw(b, 0, 0), 3), 0x40);     // round corners
  EXPECT_LT(B(Raw(b, 19, 0), 3), 0x40);
  EXPECT_LT(B(Raw(b, 0, 11), 3), 0x40);
  EXPECT_EQ(Raw(b, 3, 3), 0xFFFFFFFFu);
  // Symmetric corners: the disk centres of right and bottom corners sit one
  // pixel further in.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(Raw(b, x, y), Raw(b, 19 - x, y)) << x << "," << y;
  TDIB f(20, 12, 32, true);
  FillRaw(f, 0);
  // Two pixels of frame fill rows 0 and 1, so row 2 is the first empty one at the middle.
  f.FrameRoundRect(Rect(0, 0, 20, 12), 4, 2, 0xFFFFFFFFu, 256);
  EXPECT_EQ(Raw(f, 10, 0), 0xFFFFFFFFu);
  EXPECT_EQ(Raw(f, 10, 1), 0xFFFFFFFFu);
  EXPECT_EQ(Raw(f, 10, 2), 0u);
  EXPECT_EQ(Raw(f, 10, 6), 0u);
  EXPECT_EQ(Raw(f, 19, 6), 0xFFFFFFFFu);
  EXPECT_EQ(Raw(f, 4, 4), 0u);  // inside the corner ring
  TDIB g(10, 10, 32, true);
  FillRaw(g, 0);
  g.GradientRoundRect(Rect(0, 0, 10, 10), 3, 0xFF000000u, 0xFFF0F0F0u, 256);
  EXPECT_LT(B(Raw(g, 5, 0), 0), 8);
  EXPECT_GT(B(Raw(g, 5, 9), 0), 232);
  EXPECT_EQ(B(Raw(g, 5, 5), 3), 255);
}

TEST(PixelEdgeCases, FramesAtTheEndsOfTheRangeDoNotWrap) {
  TDIB b(8, 8, 32, true);
  FillRaw(b, 0);
  const TRect huge = Rect(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX);
  // The left band would end at INT32_MIN + INT32_MAX = -1, before the bitmap. It is the right
  // band, starting at INT32_MAX - INT32_MAX = 0, that covers the visible columns. The rectangle's
  // own width, 2^32 - 1, does not fit in 32 bits.
  b.FrameRect(huge, 0xFFFFFFFFu, 256, INT32_MAX);
  EXPECT_EQ(Raw(b, 3, 3), 0xFFFFFFFFu);  // the frame's band covers the whole bitmap
  b.FrameAndFill(huge, 0xFFFFFFFFu, 0xFF000000u, 256, INT32_MAX);
  b.BevelFrame(huge, 0xFFFFFFFFu, 0xFF000000u, 256);
  b.FrameRoundRect(huge, INT32_MAX, INT32_MAX, 0xFFFFFFFFu, 256);
  b.GradientFill(huge, 0, 0xFFFFFFFFu, 256, 1);
  EXPECT_NEAR(int(Raw(b, 3, 3) & 0xFF), 128, 1);  // the middle of a gradient over the whole range
}
