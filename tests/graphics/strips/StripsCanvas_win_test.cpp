// A strip in dmAlphaBlend drawn onto a bitmap of a depth without a blend of
// its own: through the bitmap's canvas, with the strip's per-pixel alpha.
#include "graphics/BmpLists.h"

#include <gtest/gtest.h>

namespace {

// Pixel X (from the origin) of the top row.
uint16_t Px16(TDIB& B, int32_t X) {
  const uint8_t* P = B.PixelPtr(X, -B.OriginY());
  return uint16_t(P[0] | P[1] << 8);
}

TEST(StripsCanvas, AlphaBlendReachesA16BitBitmap) {
  TDIBmp S(6, 1, 32, true);
  S.SetCVCount(3);
  S.SetDrawMode(dmAlphaBlend);
  auto* P = reinterpret_cast<uint32_t*>(S.Bits());
  P[0] = P[1] = 0x00000000;  // image 0: transparent
  P[2] = P[3] = 0xFF0000FF;  // image 1: opaque blue
  P[4] = P[5] = 0x80000080;  // image 2: half-covering blue (premultiplied)
  const uint16_t Grey = 16 << 10 | 16 << 5 | 16;  // 5-5-5
  for (bool Heap : {true, false}) {
    SCOPED_TRACE(Heap ? "heap image" : "DIB section");
    TDIB D(8, 1, 16, Heap);
    ASSERT_EQ(D.BitCount(), 16);
    for (int32_t X = 0; X < 8; ++X) D.PixelPtr(X, 0)[0] = uint8_t(Grey), D.PixelPtr(X, 0)[1] = uint8_t(Grey >> 8);
    D.MoveOrigin(2, 0);  // drawing coordinates from the origin, as for every other depth
    S.DrawTo(D, -2, 0, S.ImageRect(0));
    S.DrawTo(D, 0, 0, S.ImageRect(1));
    S.DrawTo(D, 2, 0, S.ImageRect(2));
    EXPECT_EQ(Px16(D, -2), Grey) << "transparent leaves the pixel";
    EXPECT_EQ(Px16(D, -1), Grey);
    EXPECT_EQ(Px16(D, 0), 0x001F) << "opaque blue";
    EXPECT_EQ(Px16(D, 1), 0x001F);
    const uint16_t Half = Px16(D, 2);
    EXPECT_NEAR(Half >> 10, 8, 1) << "half the grey's red";
    EXPECT_NEAR((Half >> 5) & 31, 8, 1);
    EXPECT_NEAR(Half & 31, 24, 1) << "half the grey's blue and half of full blue";
    EXPECT_EQ(Px16(D, 4), Grey) << "nothing past the drawn image";
  }
}

}  // namespace
