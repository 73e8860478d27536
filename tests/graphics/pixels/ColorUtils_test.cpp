/*
 * Pins the colour arithmetic and look-up tables to exact values, so that a change in rounding or
 * clamping shows up. Byte operations are checked at their limits, HSL conversion by round trips,
 * and the tables by known entries and their order relative to each other.
 */
#include "graphics/ColorUtils.h"

#include <gtest/gtest.h>

#include <cmath>

#include "graphics/PixelModes.h"

TEST(ColorUtils, ByteArithmetic) {
  EXPECT_EQ(ColorLuma(0x00FFFFFFu), 255u);
  EXPECT_EQ(ColorLuma(0x000000FFu), 76u);  // 255 * 19595 >> 16
  EXPECT_EQ(ColorLuma(0x0000FF00u), 149u);
  EXPECT_EQ(ScaleColor(0x80402010u, 256), 0x80402010u);
  EXPECT_EQ(ScaleColor(0x80402010u, 128), 0x40201008u);
  // Here 256 means one, so 768 triples each byte, alpha included: 0x80 would become 384 and stops
  // at 0xFF, while 0x40 becomes 0xC0.
  EXPECT_EQ(ScaleColor(0x80402010u, 768), 0xFFC06030u);
  EXPECT_EQ(ScaleColorRGB(0x80402010u, 512), 0x80804020u);
  // Alpha is left alone and each colour byte stops at its limit: 0xF0 + 20 goes past 255 and gives
  // 0xFF, while 0x10 + 20 gives 0x24.
  EXPECT_EQ(AddToColor(0x80F01005u, 20), 0x80FF2419u);
  EXPECT_EQ(AddToColor(0x80F01005u, -20), 0x80DC0000u);
  EXPECT_EQ(LerpColor(0xFFFF0000u, 0x0000FF00u, 256), 0x00FF0000u);
  EXPECT_EQ(LerpColor(0xFFFF0000u, 0x0000FF00u, 0), 0x0000FF00u);
  EXPECT_EQ(LerpColor(0x00C80000u, 0x00640000u, 128), 0x00960000u);
  // The weight belongs to the first colour: 200 - 100 / 256 is about 199.6, which rounds down to
  // 199, or 0xC7.
  EXPECT_EQ(LerpColor(0x00640000u, 0x00C80000u, 1),
            0x00C70000u);  // floor towards C1
}

TEST(ColorUtils, HSLRoundTripsAndKnownColours) {
  const THSL red = RGBToHSL(0x0000FFu);
  EXPECT_FLOAT_EQ(red.H, 0);
  EXPECT_FLOAT_EQ(red.S, 1);
  EXPECT_FLOAT_EQ(red.L, 0.5f);
  EXPECT_NEAR(RGBToHSL(0x00FF00u).H, 1.0f / 3, 1e-6);  // blue
  EXPECT_EQ(HSLToRGB(2.0f / 3, 1, 0.5f), 0xFF0000u);
  EXPECT_EQ(HSLToRGB(0, 0, 0.5f), 0x808080u);
  for (TColor c : {0x123456u, 0xFEDCBAu, 0x00FF80u, 0x7F7F7Fu, 0x010203u})
    EXPECT_EQ(HSLToRGB(RGBToHSL(c)), c) << std::hex << c;
  // Out-of-range and not-a-number input must still give a defined colour, here black.
  EXPECT_EQ(HSLToRGB(NAN, 2, -1), 0u);
}

TEST(ColorUtils, ShadeColorUsesTheLuma) {
  // White: luma24 / 2^24 = 255 / 256; Amount 64 gives k = Round(63.75) = 64.
  const TColorShades s = ShadeColor(0x80FFFFFFu, 64);
  EXPECT_EQ(s.Dark, 0x80BFBFBFu);
  EXPECT_EQ(s.Light, 0x80FFFFFFu);
  // Both amounts scale with the luma: 64 / 4 = 16 is taken from 0x40 for the dark shade, and 128 /
  // 4 = 32 is added for the light one.
  const TColorShades t = ShadeColor(0x00404040u, 64, 128);  // luma 1/4
  EXPECT_EQ(t.Dark, 0x00303030u);
  EXPECT_EQ(t.Light, 0x00606060u);
  EXPECT_EQ(ShadeColor(0, 10).Dark, 0u);
}

TEST(PixelTables, CurvesGammaAndDither) {
  const int32_t* c0 = CoverageCurve(0);
  for (int j = 0; j <= 256; ++j) EXPECT_EQ(c0[j], j);
  // The square root of 64 / 256 is 1/2, giving 128.
  EXPECT_EQ(CoverageCurve(3)[64], 128);
  EXPECT_EQ(CoverageCurve(3)[256], 256);
  EXPECT_EQ(CoverageCurve(2)[32], 64);  // (1/8)^(2/3) = 1/4
  // An index beyond the last curve falls back to curve 0, down to the same pointer.
  EXPECT_EQ(CoverageCurve(9), c0);
  // A higher curve must never give less coverage than the one before it.
  for (int k = 1; k < 4; ++k)
    for (int j = 1; j < 256; ++j) EXPECT_GE(CoverageCurve(k)[j], CoverageCurve(k - 1)[j]);
  EXPECT_FLOAT_EQ(GammaTable()[0], 0);
  EXPECT_FLOAT_EQ(GammaTable()[255], 255);
  EXPECT_NEAR(GammaTable()[128], std::pow(128 / 255.0, 1.4) * 255, 1e-3);
  EXPECT_FLOAT_EQ(DitherThreshold(0, 0, 0, 0), -0.25f);
  EXPECT_FLOAT_EQ(DitherThreshold(2, 0, 0, 0), 0.25f);
  EXPECT_FLOAT_EQ(DitherThreshold(0, 1, 0, 0), 0.75f + 1.0f / 16 - 0.5f);
  EXPECT_FLOAT_EQ(DitherThreshold(5, 3, 1, 3), 0.25f);
}
