/*
 * Draws source bitmaps through the device context of another bitmap's canvas and reads the result
 * straight from that bitmap's memory. GdiFlush comes between drawing and reading because GDI may
 * batch calls, so the section's bytes could otherwise still be old.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include "graphics/DIBmp.h"
#include "tests/graphics/pixels/PixelTestUtil.h"

// The copies onto device contexts, into the DIB section of another bitmap.
TEST(PixelDeviceContext, DrawToDCCopiesHeapImagesAndSections) {
  for (bool section : {false, true}) {
    TDIB src(4, 3, 32, true);
    FillNoise(src, 7);
    if (section) src.MakeDIBSection();
    TDIB dst(8, 8, 32, false);
    dst.Canvas();
    FillRaw(dst, 0x11111111u);
    src.DrawToDC(dst.DC(), 2, 3, Rect(1, 1, 4, 3));
    GdiFlush();
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x)
        EXPECT_EQ(Raw(dst, x + 2, y + 3), Raw(src, x + 1, y + 1)) << section << " " << x << "," << y;
    EXPECT_EQ(Raw(dst, 1, 3), 0x11111111u);
    // The 3 x 2 source region lands on columns 2 to 4 and rows 3 to 4, so this pixel lies just
    // below it and (1, 3) just left of it.
    EXPECT_EQ(Raw(dst, 2, 5), 0x11111111u);
  }
}

TEST(PixelDeviceContext, AlphaBlendToDCUsesPerPixelAlphaOnlyForPositiveAlpha) {
  TDIB src(2, 1, 32, true);
  SetRaw(src, 0, 0, 0x00000000u);  // transparent
  SetRaw(src, 1, 0, 0xFF0000FFu);
  TDIB dst(2, 1, 32, false);
  dst.Canvas();
  FillRaw(dst, 0xFF00FF00u);
  src.AlphaBlendToDC(dst.DC(), 0, 0, src.BoundsRect(), 255);
  GdiFlush();
  EXPECT_EQ(Raw(dst, 0, 0) & 0xFFFFFF, 0x00FF00u);
  EXPECT_EQ(Raw(dst, 1, 0) & 0xFFFFFF, 0x0000FFu);
  FillRaw(dst, 0xFF00FF00u);
  // The all-zero source pixel now replaces the green.
  src.AlphaBlendToDC(dst.DC(), 0, 0, src.BoundsRect(), -255);  // constant alpha only
  GdiFlush();
  EXPECT_EQ(Raw(dst, 0, 0) & 0xFFFFFF, 0x000000u);
  FillRaw(dst, 0xFF00FF00u);
  src.AlphaBlendToDC(dst.DC(), 0, 0, src.BoundsRect(), 0);
  EXPECT_EQ(Raw(dst, 1, 0), 0xFF00FF00u);
}
