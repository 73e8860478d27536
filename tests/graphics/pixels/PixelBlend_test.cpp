#include "graphics/PixelBlend.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace pixel;

// Exhaustive over bytes and alphas, against the plain formulas with
// floor division.
TEST(PixelBlend, ShiftFormsEqualFloorDivisionForEveryByteAndAlpha) {
  auto floorDiv = [](int n, int d) { return int(std::floor(double(n) / d)); };
  for (int a = 0; a <= 256; ++a)
    for (int d = 0; d < 256; ++d)
      for (int c = 0; c < 256; ++c) {
        const int mix = d + floorDiv((c - d) * a, 256);
        ASSERT_EQ(Mix(uint8_t(d), uint8_t(c), a), mix) << d << " " << c << " " << a;
        ASSERT_EQ(FillMix32(uint8_t(d), uint8_t(c), a), mix);
        ASSERT_EQ(AddWeighted(uint8_t(d), uint8_t(c), a), std::min(255, d + c * a / 256));
        ASSERT_EQ(SubWeighted(uint8_t(d), uint8_t(c), a), std::max(0, d - c * a / 256));
        ASSERT_EQ(FillMix24(uint8_t(d), uint8_t(c), a), d * (256 - a) / 256 + c * a / 256);
      }
}

TEST(PixelBlend, OverOfATransparentSourceKeepsEveryDestinationByte) {
  for (int d = 0; d < 256; ++d) EXPECT_EQ(Over(0, uint8_t(d), 0), d);
  // Opaque source replaces; a half-covered one keeps (d + 1) * 127 shr 8 of the
  // destination.
  for (int d = 0; d < 256; ++d) {
    EXPECT_EQ(Over(77, uint8_t(d), 255), 77);
    EXPECT_EQ(Over(64, uint8_t(d), 128), 64 + (d + 1) * 127 / 256);
  }
  EXPECT_EQ(Over(255, 255, 10), 255);  // saturates on non-premultiplied input
}

TEST(PixelBlend, MultiplyAndUnpremultiplyBytes) {
  EXPECT_EQ(MulFactor(200, 256), 200);
  EXPECT_EQ(MulFactor(200, 384), 255);
  EXPECT_EQ(MulFactor(201, 128), 100);
  EXPECT_EQ(Unpremul(64, 128), 127);
  EXPECT_EQ(Unpremul(200, 100), 255);
}
