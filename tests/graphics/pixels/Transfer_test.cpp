/*
 * Checks the operations that move pixels from one bitmap to another or give a bitmap a new size:
 * copies between depths, blending, bordered copies, resampling and canvas changes. The tests
 * prepare known or seeded noise pixels with the raw helpers, run an operation and compare the
 * bytes with a formula, a hand-made table or a second bitmap treated differently. Several also
 * check what must stay untouched, such as pixels beside the target and images shared through
 * AssignDIB. A bitmap from GetTempDIB goes back through ReleaseTempDIB before the next one is
 * requested.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "graphics/DIBmp.h"
#include "graphics/PixelBlend.h"
#include "tests/graphics/pixels/PixelTestUtil.h"

namespace {
uint8_t B(uint32_t V, int I) { return uint8_t(V >> (8 * I)); }
}  // namespace

TEST(PixelTransfer, DrawToConvertsBetweenDepths) {
  TDIB s32(3, 2, 32, true), s24(3, 2, 24, true);
  FillNoise(s32, 1);
  FillNoise(s24, 2);
  TDIB d32(5, 4, 32, true), d24(5, 4, 24, true);
  FillRaw(d32, 0x11111111u);
  FillRaw(d24, 0x222222u);
  s32.DrawTo(d32, 1, 1, s32.BoundsRect());
  // Overwrites two pixels of the copy just made, those from (1, 1) and (2, 1) of the 32-bit
  // source. The check below leaves these out, and the order of the two calls matters for it.
  s24.DrawTo(d32, 2, 2, Rect(0, 0, 2, 1));
  s32.DrawTo(d24, 0, 0, s32.BoundsRect());
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) {
      if (!(y == 1 && x >= 1)) {
        EXPECT_EQ(Raw(d32, x + 1, y + 1), Raw(s32, x, y));
      }
      EXPECT_EQ(Raw(d24, x, y), Raw(s32, x, y) & 0xFFFFFFu);
    }
  // A 24-bit source has no alpha, so its pixels arrive opaque.
  EXPECT_EQ(Raw(d32, 2, 2), Raw(s24, 0, 0) | 0xFF000000u);
  EXPECT_EQ(Raw(d32, 3, 2), Raw(s24, 1, 0) | 0xFF000000u);
  EXPECT_EQ(Raw(d32, 0, 0), 0x11111111u);
  EXPECT_EQ(Raw(d24, 4, 3), 0x222222u);
  // A paletted source is looked up in its palette.
  TDIB p(2, 1, 8, true);
  // The entries list blue, green and red in that order, so {9, 8, 7} becomes 0xFF070809. The two
  // pixel indices are swapped so that a copy ignoring them would fail.
  TRGBQuad pal[2] = {{1, 2, 3, 0}, {9, 8, 7, 0}};
  p.SetColorTable(pal, 2);
  p.Bits()[0] = 1;
  p.Bits()[1] = 0;
  p.DrawTo(d32, 0, 0, p.BoundsRect());
  EXPECT_EQ(Raw(d32, 0, 0), 0xFF070809u);
  EXPECT_EQ(Raw(d32, 1, 0), 0xFF030201u);
}

TEST(PixelTransfer, BlendToOverAndMix) {
  TDIB s(1, 1, 32, true), d(1, 1, 32, true);
  // A transparent source keeps every destination byte.
  for (int v = 0; v < 256; ++v) {
    SetRaw(s, 0, 0, 0);
    SetRaw(d, 0, 0, uint32_t(v) * 0x01010101u);
    s.BlendTo(d, 0, 0, s.BoundsRect(), 256);
    ASSERT_EQ(Raw(d, 0, 0), uint32_t(v) * 0x01010101u);
  }
  struct Case {
    uint32_t S, D;
    int Alpha;
  };
  // The alpha selects one of three formulas: from 256 the source goes over the destination as it
  // is, from 1 to 255 it is scaled first, and a negative value mixes all four bytes evenly without
  // looking at the source's alpha. -300 is capped at 256 and gives the source itself.
  const Case cases[] = {{0x80402010u, 0xFF808080u, 256},  {0x80402010u, 0xFF808080u, 128},
                        {0xFF00FF00u, 0x00FF00FFu, 1},    {0x80402010u, 0xFF808080u, -128},
                        {0x80402010u, 0xFF808080u, -300}, {0xFFFFFFFFu, 0x12345678u, 255}};
  for (const Case& c : cases) {
    SetRaw(s, 0, 0, c.S);
    SetRaw(d, 0, 0, c.D);
    s.BlendTo(d, 0, 0, s.BoundsRect(), c.Alpha);
    uint32_t want = 0;
    for (int i = 0; i < 4; ++i) {
      int r;
      if (c.Alpha >= 256)
        r = pixel::Over(B(c.S, i), B(c.D, i), B(c.S, 3));
      else if (c.Alpha > 0) {
        // Colour and alpha are scaled before the blend. For the lowest byte of the second case ss
        // = 16 * 128 >> 8 = 8 and sa = 128 * 128 >> 8 = 64, so the result is 8 + (129 * 191 >> 8)
        // = 104. At alpha 1 even a source byte of 255 scales to 0, and the destination keeps its
        // value.
        const int ss = (B(c.S, i) * c.Alpha) >> 8, sa = (B(c.S, 3) * c.Alpha) >> 8;
        r = std::min(255, ss + (((B(c.D, i) + 1) * (255 - sa)) >> 8));
      } else {
        const int a = std::min(-c.Alpha, 256);
        // Floors like the blend of single pixels. For the lowest byte at alpha -128 this is 128 +
        // (16 - 128) / 2 = 72.
        r = B(c.D, i) + int(std::floor((B(c.S, i) - B(c.D, i)) * a / 256.0));
      }
      want |= uint32_t(r) << (8 * i);
    }
    EXPECT_EQ(Raw(d, 0, 0), want) << std::hex << c.S << " " << c.D << " " << std::dec << c.Alpha;
  }
}

TEST(PixelTransfer, BlendToRowsOfEveryLengthMatchOnePixelAtATime) {
  // The widths lie around multiples of eight, where a row splits into whole groups and a
  // remainder.
  for (int w : {1, 2, 3, 7, 8, 9, 15, 16, 17, 33}) {
    TDIB s(w, 2, 32, true), d(w, 2, 32, true), ref(w, 2, 32, true);
    FillNoise(s, uint32_t(w));
    s.Premultiply(s.BoundsRect());
    for (int alpha : {256, 200, -77}) {
      FillNoise(d, 99);
      // Both targets start from the same seed, so a difference can only come from the blending.
      FillNoise(ref, 99);
      s.BlendTo(d, 0, 0, s.BoundsRect(), alpha);
      // A rectangle of one pixel gives the row code a length of one. The source and destination
      // positions match those of the full call.
      for (int y = 0; y < 2; ++y)
        for (int x = 0; x < w; ++x) s.BlendTo(ref, x, y, Rect(x, y, x + 1, y + 1), alpha);
      EXPECT_EQ(Snapshot(d), Snapshot(ref)) << w << " " << alpha;
    }
  }
}

TEST(PixelTransfer, DrawAlphaAndCompositeTo) {
  TDIB s(2, 1, 32, true), d(2, 1, 32, true);
  SetRaw(s, 0, 0, 0xFFFF0000u);
  SetRaw(s, 1, 0, 0xFFFF0000u);
  FillRaw(d, 0xFF0000FFu);
  // Alpha 255 already counts as full here: the source must arrive exactly, not one step short.
  s.DrawAlpha(d, 0, 0, Rect(0, 0, 1, 1), 255);
  EXPECT_EQ(Raw(d, 0, 0), 0xFFFF0000u);
  s.DrawAlpha(d, 1, 0, Rect(1, 0, 2, 1), 0);
  EXPECT_EQ(Raw(d, 1, 0), 0xFF0000FFu);
  s.DrawAlpha(d, 1, 0, Rect(1, 0, 2, 1), 128);
  EXPECT_NEAR(B(Raw(d, 1, 0), 2), 128, 1);
  EXPECT_NEAR(B(Raw(d, 1, 0), 0), 127, 1);
  // Different depths go through a converted copy.
  TDIB d24(2, 1, 24, true);
  FillRaw(d24, 0x0000FFu);
  s.DrawAlpha(d24, 0, 0, Rect(0, 0, 1, 1), 255);
  EXPECT_EQ(Raw(d24, 0, 0), 0xFF0000u);
  // Cross-fade: alpha1 255 gives the first image, alpha1 0 with alpha2 255 the
  // second.
  TDIB a(2, 2, 32, true), b2(4, 4, 32, true), out(3, 3, 32, true);
  FillRaw(a, 0xFF112233u);
  FillRaw(b2, 0xFF445566u);
  FillRaw(out, 0);
  a.CompositeTo(b2, 1, 1, out, 1, 1, a.BoundsRect(), 0, 255, 255);
  EXPECT_EQ(Raw(out, 1, 1), 0xFF112233u);
  a.CompositeTo(b2, 1, 1, out, 1, 1, a.BoundsRect(), 0, 0, 255);
  EXPECT_EQ(Raw(out, 2, 2), 0xFF445566u);
  EXPECT_EQ(Raw(out, 0, 0), 0u);
  // A second source too small for the region: cut, nothing read outside it.
  FillRaw(out, 0);
  // Only pixel (3, 3) of the 4 x 4 second source lies inside the region, so a single pixel is
  // written even though the first source offers 2 x 2.
  a.CompositeTo(b2, 3, 3, out, 0, 0, a.BoundsRect(), 0, 0, 255);
  EXPECT_EQ(Raw(out, 0, 0), 0xFF445566u);
  EXPECT_EQ(Raw(out, 1, 0), 0u);
}

TEST(PixelTransfer, CopyWithConstantAndReplicatedBorders) {
  TDIB s(2, 2, 32, true);
  SetRaw(s, 0, 0, 1);
  SetRaw(s, 1, 0, 2);
  SetRaw(s, 0, 1, 3);
  SetRaw(s, 1, 1, 4);
  for (bool replicate : {false, true}) {
    TDIB d(7, 6, 32, true);
    FillRaw(d, 0xEEEEEEEEu);
    // The edges are left, top, right and bottom. The source itself starts at (1 + 1, 1 + 2) = (2,
    // 3) and fills the last two rows of the block, as there is no bottom edge.
    s.CopyWithBorder(d, 1, 1, s.BoundsRect(), TEdges{1, 2, 2, 0}, replicate);
    // Block: (1, 1) to (1 + 1 + 2 + 2, 1 + 2 + 2 + 0) = (6, 5).
    const uint32_t rows[4][5] = {{1, 1, 2, 2, 2}, {1, 1, 2, 2, 2}, {1, 1, 2, 2, 2}, {3, 3, 4, 4, 4}};
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 7; ++x) {
        const bool inBlock = x >= 1 && x < 6 && y >= 1 && y < 5;
        uint32_t want = 0xEEEEEEEEu;
        if (inBlock) {
          const bool src = x >= 2 && x < 4 && y >= 3;
          // Without replication the border is written as zero. It is not left at the old
          // destination value.
          want = replicate || src ? rows[y - 1][x - 1] : 0;
        }
        EXPECT_EQ(Raw(d, x, y), want) << replicate << " " << x << "," << y;
      }
  }
  // A block partly outside the destination's clip is cut to it.
  TDIB d(4, 4, 32, true);
  FillRaw(d, 0xEEEEEEEEu);
  d.SetClipRect(Rect(0, 0, 3, 3));
  s.CopyWithBorder(d, 1, 1, s.BoundsRect(), TEdges{1, 1, 1, 1}, true);
  EXPECT_EQ(Raw(d, 1, 1), 1u);
  EXPECT_EQ(Raw(d, 2, 2), 1u);
  // Pixel (3, 3) would receive source value 4. It lies inside the bitmap but outside the clip, and
  // keeps its fill.
  EXPECT_EQ(Raw(d, 3, 3), 0xEEEEEEEEu);
}

TEST(PixelResample, RescaleSizesAndModes) {
  TDIB b(3, 3, 32, true);
  FillRaw(b, 0xFF808080u);
  int changes = 0;
  b.OnChange = [&](auto*) { ++changes; };
  b.Rescale(0, 0.5, 0.5);
  EXPECT_EQ(b.Width(), 2);  // Round(1.5) = 2, half to even
  EXPECT_EQ(b.Height(), 2);
  // Size and pixels both change, yet the event may fire only once.
  EXPECT_EQ(changes, 1);
  // A constant image stays constant under every method with replicated borders.
  for (uint32_t flags : {0u, 1u, 2u, 0x20000u, 0x20002u}) {
    for (double f : {0.5, 2.0, 1.37}) {
      TDIB c(9, 7, 32, true);
      FillRaw(c, 0xC8643214u);
      c.Rescale(flags | (flags & 0x20000 ? 0 : 0), f, f);
      for (uint32_t v : Snapshot(c)) ASSERT_EQ(v, 0xC8643214u) << flags << " " << f;
    }
  }
  // Nearest doubling repeats each pixel in a 2 x 2 block.
  TDIB n(3, 2, 32, true);
  FillNoise(n, 4);
  const auto src = Snapshot(n);
  n.Rescale(1, 2, 2);
  ASSERT_EQ(n.Width(), 6);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) EXPECT_EQ(Raw(n, x, y), src[size_t(y / 2) * 3 + x / 2]);
  // Super-sampling by 0.5 takes the mean of each 2 x 2 block.
  TDIB s(4, 2, 32, true);
  SetRaw(s, 0, 0, 0x00000000u);
  SetRaw(s, 1, 0, 0x04040404u);
  SetRaw(s, 0, 1, 0x08080808u);
  SetRaw(s, 1, 1, 0x0C0C0C0Cu);
  for (int x = 2; x < 4; ++x)
    for (int y = 0; y < 2; ++y) SetRaw(s, x, y, 0x40404040u);
  s.Rescale(0, 0.5, 0.5);
  ASSERT_EQ(s.Width(), 2);
  ASSERT_EQ(s.Height(), 1);
  // (0 + 4 + 8 + 12) / 4 = 6 in every byte.
  EXPECT_EQ(Raw(s, 0, 0), 0x06060606u);
  EXPECT_EQ(Raw(s, 1, 0), 0x40404040u);
}

TEST(PixelResample, ConstantBorderDarkensTheEdgesReplicateDoesNot) {
  for (uint32_t border : {0x10000u, 0x20000u}) {
    TDIB c(8, 8, 32, true);
    FillRaw(c, 0xFFFFFFFFu);
    c.Rescale(2 | border, 2, 2);  // Lanczos
    ASSERT_EQ(c.Width(), 16);
    // The filter at column 0 reaches past the left side, where a constant border brings in pixels
    // unlike the white image. Column 8 and row 8 are far enough from all sides to stay white in
    // both cases.
    const uint8_t edge = uint8_t(Raw(c, 0, 8)), middle = uint8_t(Raw(c, 8, 8));
    EXPECT_EQ(middle, 255);
    if (border == 0x10000u) {
      EXPECT_LT(edge, 230);
    } else
      EXPECT_EQ(edge, 255);
  }
}

TEST(PixelResample, ResampleWritesOnlyItsDestinationRectangle) {
  TDIB s(4, 4, 32, true);
  FillRaw(s, 0xFF0000FFu);
  TDIB d(10, 10, 32, true);
  FillRaw(d, 0);
  // Drawing coordinates now start at (1, 1), so the destination rectangle covers absolute columns
  // and rows 1 to 5. Raw ignores the origin and reads absolute positions.
  d.MoveOrigin(1, 1);
  d.Resample(s, s.BoundsRect(), 1, 2, 2, 0, 0, Rect(0, 0, 5, 5));
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) {
      const bool in = x >= 1 && x < 6 && y >= 1 && y < 6;
      EXPECT_EQ(Raw(d, x, y), in ? 0xFF0000FFu : 0u) << x << "," << y;
    }
}

TEST(PixelResample, PixelsPerInchResamples) {
  TDIB b(10, 10, 32, true);
  FillRaw(b, 0xFF336699u);
  // The new size follows the ratio of the densities: 10 * 144 / 96 = 15.
  b.SetPixelsPerInch(144);
  EXPECT_EQ(b.Width(), 15);
  EXPECT_EQ(b.Height(), 15);
  EXPECT_EQ(Raw(b, 7, 7), 0xFF336699u);
  TDIB c(10, 10, 32, true);
  // A density below 96 is raised to 96, so nothing is resampled.
  c.SetPixelsPerInch(72);
  EXPECT_EQ(c.PixelsPerInch(), 96);
  EXPECT_EQ(c.Width(), 10);
  TDIB e;
  // An empty bitmap takes on the new density although it has no pixels to resample.
  e.SetPixelsPerInch(192);
  EXPECT_TRUE(e.Empty());
  EXPECT_EQ(e.PixelsPerInch(), 192);
}

TEST(PixelCanvas, ResizeCanvasGrowsCropsAndRepeatsEdges) {
  TDIB b(2, 2, 32, true);
  SetRaw(b, 0, 0, 1);
  SetRaw(b, 1, 0, 2);
  SetRaw(b, 0, 1, 3);
  SetRaw(b, 1, 1, 4);
  TDIB g;
  g.AssignDIB(&b);
  // One column on the left and one row at the bottom make 3 x 3, with the new pixels set to the
  // fill value 9. The bitmap shares its image with b, so the result has to go into an image of its
  // own.
  g.ResizeCanvas(TEdges{1, 0, 0, 1}, 0, 9);
  ASSERT_EQ(g.Width(), 3);
  ASSERT_EQ(g.Height(), 3);
  const uint32_t fill[9] = {9, 1, 2, 9, 3, 4, 9, 9, 9};
  EXPECT_EQ(Snapshot(g), std::vector<uint32_t>(fill, fill + 9));
  EXPECT_EQ(Raw(b, 0, 0), 1u);  // the shared image is not touched
  TDIB r;
  r.AssignDIB(&b);
  r.ResizeCanvas(TEdges{1, 1, 1, 0}, 1, 0);
  const uint32_t rep[12] = {1, 1, 2, 2, 1, 1, 2, 2, 3, 3, 4, 4};
  EXPECT_EQ(Snapshot(r), std::vector<uint32_t>(rep, rep + 12));
  TDIB c;
  c.AssignDIB(&b);
  // Negative edges crop. Taking off the left column and the bottom row leaves the top right pixel,
  // which holds 2.
  c.ResizeCanvas(TEdges{-1, 0, 0, -1}, 0, 0);
  ASSERT_EQ(c.Width(), 1);
  EXPECT_EQ(Raw(c, 0, 0), 2u);
  // Cropping the last column leaves no width, and the bitmap becomes empty instead of failing.
  c.ResizeCanvas(TEdges{-1, 0, 0, 0}, 0, 0);
  EXPECT_TRUE(c.Empty());
}

TEST(PixelCanvas, TrimEmptyBordersCountsWhatItRemoves) {
  TDIB b(6, 5, 32, true);
  FillRaw(b, 0);
  SetRaw(b, 2, 1, 0xFF000001u);
  SetRaw(b, 3, 3, 0xFF000002u);
  // Starts at a value other than zero because the counts accumulate: the two columns removed on
  // the left make it 1 + 2 = 3.
  b.TrimLeft = 1;
  b.TrimEmptyBorders();
  EXPECT_EQ(b.Width(), 2);
  EXPECT_EQ(b.Height(), 3);
  EXPECT_EQ(b.TrimLeft, 3);
  EXPECT_EQ(b.TrimTop, 1);
  EXPECT_EQ(Raw(b, 0, 0), 0xFF000001u);
  // The kept box is columns 2 to 3 and rows 1 to 3, so (3, 3) moves to (3 - 2, 3 - 1) = (1, 2).
  EXPECT_EQ(Raw(b, 1, 2), 0xFF000002u);
  TDIB e(3, 3, 32, true);
  FillRaw(e, 0);
  e.TrimEmptyBorders();  // all transparent: left as it is
  EXPECT_EQ(e.Width(), 3);
}

// Rescale resamples from the old image; a bitmap sharing that image keeps it.
TEST(PixelResample, RescaleLeavesSharersAloneAndKeepsPixelsAtFactorOne) {
  TDIB a(6, 5, 32, true);
  FillNoise(a, 8);
  const auto pixels = Snapshot(a);
  TDIB shared;
  shared.AssignDIB(&a);
  a.Rescale(1, 1, 1);  // nearest, same size: the copy path
  // Even when the size stays the same, the result must be a separate image, or later writes would
  // reach the sharing bitmap.
  EXPECT_NE(a.Image(), shared.Image());
  EXPECT_EQ(Snapshot(a), pixels);
  EXPECT_EQ(Snapshot(shared), pixels);
  a.Rescale(1, 2, 2);
  EXPECT_EQ(a.Width(), 12);
  // (11, 9) is the last pixel of the 12 x 10 result and repeats the last pixel of the old image.
  EXPECT_EQ(Raw(a, 11, 9), pixels.back());
  EXPECT_EQ(Snapshot(shared), pixels);
}

// A bitmap keeps its resize work buffer from call to call (the tables of a
// repeated geometry stay in it): resampling into the same bitmap again,
// with the same or another geometry, method or depth, gives what a fresh
// bitmap gives; so does a pooled bitmap lent again.
TEST(PixelResample, ResamplingIntoTheSameBitmapAgainEqualsAFreshBitmap) {
  struct TStep {
    int32_t Bits;
    int32_t Interp;
    double Scale, Shift;
    TRect Dst;
  };
  // The order matters, since each call finds the buffer as the previous call on a bitmap of that
  // depth left it. Repeated entries reach the kept tables, and changed ones must not use stale
  // tables.
  const TStep steps[] = {
      {32, 16, 2, 0, Rect(0, 0, 30, 22)},     // Lanczos by two
      {32, 16, 2, 0, Rect(0, 0, 30, 22)},     // again: the kept tables
      {32, 16, 2, 0.5, Rect(0, 0, 30, 22)},   // another shift
      {32, 16, 2, 0.5, Rect(2, 1, 26, 20)},   // another destination
      {32, 6, 1.5, 0, Rect(0, 0, 30, 22)},    // a cubic
      {32, 8, 0.5, 0.25, Rect(0, 0, 8, 6)},   // super-sampling
      {24, 16, 2, 0, Rect(0, 0, 30, 22)},     // three channels
      {24, 16, 2, 0, Rect(0, 0, 30, 22)},
      {32, 16, 2, 0, Rect(0, 0, 30, 22)},     // back to the first
  };
  TDIB s32(15, 11, 32, true), s24(15, 11, 24, true);
  FillNoise(s32, 21);
  FillNoise(s24, 22);
  TDIB kept32(32, 24, 32, true), kept24(32, 24, 24, true);
  for (const TStep& k : steps) {
    TDIB& src = k.Bits == 32 ? s32 : s24;
    TDIB& kept = k.Bits == 32 ? kept32 : kept24;
    TDIB fresh(32, 24, k.Bits, true);
    // Gives both bitmaps the same background, so the comparison also covers the pixels outside the
    // destination rectangle.
    FillRaw(kept, 0x5A5A5A5Au);
    FillRaw(fresh, 0x5A5A5A5Au);
    kept.Resample(src, src.BoundsRect(), k.Interp, k.Scale, k.Scale, k.Shift, k.Shift, k.Dst);
    fresh.Resample(src, src.BoundsRect(), k.Interp, k.Scale, k.Scale, k.Shift, k.Shift, k.Dst);
    ASSERT_EQ(Snapshot(kept), Snapshot(fresh)) << k.Bits << " " << k.Interp << " " << k.Scale;
  }
  // Rescale by two, back by a half, and by two again on one bitmap object,
  // each against a copy of its pixels without the bitmap's buffer.
  TDIB a(15, 11, 32, true);
  FillNoise(a, 23);
  for (int round = 0; round < 4; ++round) {
    const double f = round % 2 ? 0.5 : 2;
    // The copy has to be taken before a is rescaled. The size alternates between 15 x 11 and 30 x
    // 22, so every call meets a different geometry from the one before.
    TDIB fresh(a, true);
    a.Rescale(0, f, f);
    fresh.Rescale(0, f, f);
    ASSERT_EQ(Snapshot(a), Snapshot(fresh)) << round;
  }
  TDIB* t = GetTempDIB(32, 24);
  FillRaw(*t, 0);
  t->Resample(s32, s32.BoundsRect(), 16, 2, 2, 0, 0, Rect(0, 0, 30, 22));
  const auto first = Snapshot(*t);
  ReleaseTempDIB(t);
  t = GetTempDIB(32, 24);
  // The contents of a lent bitmap are not relied on: the 30 x 22 destination does not cover all of
  // 32 x 24, so leftover pixels would spoil the comparison.
  FillRaw(*t, 0);
  t->Resample(s32, s32.BoundsRect(), 16, 2, 2, 0, 0, Rect(0, 0, 30, 22));
  EXPECT_EQ(Snapshot(*t), first);
  ReleaseTempDIB(t);
}
