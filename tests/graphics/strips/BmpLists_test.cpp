// Image strips: image rectangles in both forms, assignment, drawing with alpha
// and plain copies, clipping.
#include "graphics/BmpLists.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Treats a 32-bit bitmap as one array, with pixel (x, y) at y * width + x. This works because rows
// of four-byte pixels need no padding; the 24-bit bitmaps below go through ScanLine instead.
uint32_t* Px(TDIB& B) { return reinterpret_cast<uint32_t*>(B.Bits()); }
void Fill(TDIB& B, uint32_t C) { std::fill_n(Px(B), B.Width() * B.Height(), C); }

// A positive CVCount is a number of images, a negative one a fixed image width. For 100 pixels and
// 3 images the width 33.3 is rounded up to 34, and the left edges 33.3 and 66.7 become 34 and 67,
// so the last rectangle ends at 101, past the strip. With -30 there are three whole images and 10
// pixels left over. A negative index is a pixel offset: -5 starts at 5 in both forms.
TEST(Strips, ImageRectanglesInBothForms) {
  struct Case {
    int32_t Width, CVCount, Index;
    int32_t Count, ImageWidth;
    TRect Rect;
  } const Cases[] = {
      {100, 3, 1, 3, 34, {34, 0, 68, 7}},   {100, 3, 2, 3, 34, {67, 0, 101, 7}}, {100, 3, 0, 3, 34, {0, 0, 34, 7}},
      {100, -20, 2, 5, 20, {40, 0, 60, 7}}, {100, -20, -5, 5, 20, {5, 0, 25, 7}}, {100, 3, -5, 3, 34, {5, 0, 39, 7}},
      {100, 4, 3, 4, 25, {75, 0, 100, 7}},  {100, 1, 0, 1, 100, {0, 0, 100, 7}}, {100, -30, 1, 3, 30, {30, 0, 60, 7}},
      {100, 0, 0, 1, 100, {0, 0, 100, 7}},  // 0 would divide by zero: one image
  };
  for (const Case& C : Cases) {
    TDIBmp S(C.Width, 7, 32, true);
    S.SetCVCount(C.CVCount);
    SCOPED_TRACE(std::to_string(C.CVCount) + " @" + std::to_string(C.Index));
    EXPECT_EQ(S.ImageCount(), C.Count);
    EXPECT_EQ(S.ImageWidth(), C.ImageWidth);
    EXPECT_EQ(S.ImageRect(C.Index), C.Rect);
  }
  TDIBmp Fresh;
  EXPECT_EQ(Fresh.CVCount(), 1);
  EXPECT_EQ(Fresh.DrawMode(), dmNormal);
  EXPECT_EQ(Fresh.ImageCount(), 1);
}

TEST(Strips, CountChangeSignalsAndKeepsTheSize) {
  TDIBmp S(90, 10, 32, true);
  int Changes = 0;
  // The generic parameter accepts whatever pointer type the event passes as its sender.
  S.OnChange = [&](auto*) { ++Changes; };
  S.SetCVCount(-30);
  EXPECT_EQ(Changes, 1);
  EXPECT_EQ(S.Width(), 90);
  EXPECT_EQ(S.ImageCount(), 3);
}

// The image width is scaled and rounded first, and the strip width follows from it: 34 * 1.5 is
// 51, times 3 images is 153, not 150. In the fixed form 20 * 1.25 gives 25, so five images need
// 125 and the count becomes -25.
TEST(Strips, ScaledSizeKeepsTheCountAndTheForm) {
  TDIBmp Counted(100, 10, 32, true);
  Counted.SetCVCount(3);
  const TStripScaledSize A = Counted.ScaledSize(1.5, 1.5);
  EXPECT_EQ(A.ImageWidth, 51);
  EXPECT_EQ(A.Width, 153);
  EXPECT_EQ(A.Height, 15);
  EXPECT_EQ(A.CVCount, 3);
  TDIBmp Fixed(100, 10, 32, true);
  Fixed.SetCVCount(-20);
  const TStripScaledSize B = Fixed.ScaledSize(1.25, 1.25);
  EXPECT_EQ(B.ImageWidth, 25);
  EXPECT_EQ(B.Width, 125);
  EXPECT_EQ(B.Height, 12) << "12.5 rounds to even";
  EXPECT_EQ(B.CVCount, -25);
  const TStripScaledSize C = Fixed.ScaledSize(0.01, 0.01);
  EXPECT_EQ(C.ImageWidth, 1) << "never below one pixel";
  EXPECT_EQ(C.Height, 1);
}

TEST(Strips, AssignCopiesTheFormAndSharesTheImage) {
  TDIBmp S(60, 4, 32, true);
  S.SetCVCount(-15);
  S.SetDrawMode(dmAlphaBlend);
  TDIBmp T;
  T.AssignStrip(S);
  EXPECT_EQ(T.CVCount(), -15);
  EXPECT_EQ(T.DrawMode(), dmAlphaBlend);
  EXPECT_EQ(T.Width(), 60);
  EXPECT_EQ(T.Image(), S.Image());
}

// A strip of three 4 x 4 images, each of one premultiplied colour.
struct StripFixture {
  TDIBmp Strip{12, 4, 32, true};
  TDIB Dest{10, 10, 32, true};
  // Opaque blue, half-covering red and fully transparent. In premultiplied form the red of the
  // second is already scaled by its alpha: 0x40 under alpha 0x80.
  const uint32_t Colours[3] = {0xFF0000FF, 0x80400000, 0x00000000};
  StripFixture() {
    Strip.SetCVCount(3);
    // X / 4 picks the image: column 7 belongs to image 1.
    for (int Y = 0; Y < 4; ++Y)
      for (int X = 0; X < 12; ++X) Px(Strip)[Y * 12 + X] = Colours[X / 4];
  }
};

// Reference for the blend, applied to all four bytes, alpha included: source plus destination
// times (255 - alpha), limited to 255. For red 0x40 at alpha 0x80 over 0x60 it gives 64 + ((97 *
// 127) >> 8) = 64 + 48 = 112. The + 1 makes alpha 0 exact: ((d + 1) * 255) >> 8 is d for every
// byte.
uint32_t OverRef(uint32_t S, uint32_t D) {
  uint32_t Out = 0;
  const uint32_t Inv = 255 - (S >> 24);
  for (int Sh = 0; Sh < 32; Sh += 8) {
    const uint32_t s = (S >> Sh) & 255, d = (D >> Sh) & 255;
    Out |= std::min<uint32_t>(255, s + (((d + 1) * Inv) >> 8)) << Sh;
  }
  return Out;
}

TEST(Strips, AlphaBlendDrawsOneImageOverTheDestination) {
  StripFixture F;
  F.Strip.SetDrawMode(dmAlphaBlend);
  const uint32_t Guard = 0xC0603020;
  Fill(F.Dest, Guard);
  F.Strip.DrawTo(F.Dest, 3, 2, F.Strip.ImageRect(1));
  for (int Y = 0; Y < 10; ++Y)
    for (int X = 0; X < 10; ++X) {
      // The 4 x 4 image lands on columns 3 to 6 and rows 2 to 5; everything else must keep the
      // guard value.
      const bool Inside = X >= 3 && X < 7 && Y >= 2 && Y < 6;
      ASSERT_EQ(Px(F.Dest)[Y * 10 + X], Inside ? OverRef(F.Colours[1], Guard) : Guard) << X << "," << Y;
    }
  // A fully transparent image leaves every byte value as it was.
  for (uint32_t D = 0; D < 256; ++D) {
    // The multiplication puts D into all four bytes, so one pixel tests the value in every
    // channel.
    Fill(F.Dest, D * 0x01010101u);
    F.Strip.DrawTo(F.Dest, 0, 0, F.Strip.ImageRect(2));
    ASSERT_EQ(Px(F.Dest)[0], D * 0x01010101u) << D;
  }
}

TEST(Strips, NormalModeCopiesAndClips) {
  StripFixture F;
  const uint32_t Guard = 0x11111111;
  Fill(F.Dest, Guard);
  F.Dest.SetClipRect(TRect{0, 0, 5, 100});  // past the bottom of the bitmap
  F.Strip.DrawTo(F.Dest, 3, 8, F.Strip.ImageRect(1));
  for (int Y = 0; Y < 10; ++Y)
    for (int X = 0; X < 10; ++X) {
      // Of the image's columns 3 to 6 the clip keeps 3 and 4, and of its rows 8 to 11 the bitmap
      // holds 8 and 9.
      const bool Inside = X >= 3 && X < 5 && Y >= 8;
      ASSERT_EQ(Px(F.Dest)[Y * 10 + X], Inside ? F.Colours[1] : Guard) << X << "," << Y;
    }
  // Wholly outside, negative positions, a source rectangle past the strip.
  Fill(F.Dest, Guard);
  // Opens the clip to the whole bitmap again; the old one would still cut at column 5.
  F.Dest.SetClipRect(TRect{0, 0, 10, 10});
  F.Strip.DrawTo(F.Dest, 20, 20, F.Strip.ImageRect(0));
  // Only the image's pixel (3, 3) falls inside the bitmap, at (0, 0).
  F.Strip.DrawTo(F.Dest, -3, -3, F.Strip.ImageRect(0));
  F.Strip.DrawTo(F.Dest, 0, 5, TRect{10, 0, 40, 10});
  EXPECT_EQ(Px(F.Dest)[0], F.Colours[0]) << "the one corner pixel of image 0";
  EXPECT_EQ(Px(F.Dest)[1], Guard);
  // Image 2 is all zeros, yet normal mode copies it over the guard: alpha plays no part here. Only
  // strip columns 10 and 11 exist, so columns 0 and 1 are written.
  EXPECT_EQ(Px(F.Dest)[5 * 10 + 1], F.Colours[2]);
  EXPECT_EQ(Px(F.Dest)[5 * 10 + 2], Guard) << "the strip ends at 12";
}

TEST(Strips, CopiesBetweenDepths) {
  TDIBmp S(2, 1, 24, true);
  uint8_t* P = S.ScanLine(0);
  // Stored as blue, green, red, so the first pixel reads 0x030201. The copy to 32 bits sets its
  // alpha to 255.
  const uint8_t Bytes[6] = {1, 2, 3, 4, 5, 6};
  std::copy(Bytes, Bytes + 6, P);
  TDIB D(2, 1, 32, true);
  Fill(D, 0);
  S.DrawTo(D, 0, 0, TRect{0, 0, 2, 1});
  EXPECT_EQ(Px(D)[0], 0xFF030201u);
  EXPECT_EQ(Px(D)[1], 0xFF060504u);
  // A 32-bit strip in alpha mode over a 24-bit bitmap.
  TDIBmp A(1, 1, 32, true);
  A.SetDrawMode(dmAlphaBlend);
  Px(A)[0] = 0x80400000;
  TDIB D24(1, 1, 24, true);
  uint8_t* Q = D24.ScanLine(0);
  Q[0] = Q[1] = Q[2] = 200;
  A.DrawTo(D24, 0, 0, TRect{0, 0, 1, 1});
  // The same formula as OverRef: (201 * 127) >> 8 is 99. Blue and green keep just that, while red,
  // the third byte, adds 0x40 and becomes 163.
  const uint8_t Expected = uint8_t((201 * 127) >> 8);
  EXPECT_EQ(Q[0], Expected);
  EXPECT_EQ(Q[1], Expected);
  EXPECT_EQ(Q[2], uint8_t(0x40 + Expected));
}

}  // namespace

namespace {

// Three solid images side by side: after resampling, every pixel of each
// image still has its own colour, so no image bled into its neighbour.
TEST(Strips, ResamplingKeepsEachImageToItself) {
  // The expected sizes take 96 as the strip's starting resolution: 192 doubles everything and 144
  // turns 10-pixel images into 15. A fixed width scales with the image, from -10 to -20, while a
  // count stays 3.
  struct Case { int32_t cvCount; int32_t ppi; int32_t imageWidth, width, height, cvAfter; };
  const Case cases[] = {{3, 192, 20, 60, 20, 3}, {-10, 192, 20, 60, 20, -20}, {3, 144, 15, 45, 15, 3}};
  const uint32_t colours[3] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF};
  for (const Case& c : cases) {
    TDIBmp strip(30, 10, 32, true);
    strip.SetCVCount(c.cvCount);
    for (int32_t i = 0; i < 3; ++i)
      for (int32_t y = 0; y < 10; ++y)
        for (int32_t x = 0; x < 10; ++x) Px(strip)[y * 30 + i * 10 + x] = colours[i];
    // The pixels must be filled before this call, since it resamples what the strip holds at that
    // moment.
    strip.SetPixelsPerInch(c.ppi);
    // Fatal on failure, because the loops below index the pixels by the expected layout.
    ASSERT_EQ(strip.Width(), c.width) << c.cvCount;
    EXPECT_EQ(strip.Height(), c.height);
    EXPECT_EQ(strip.CVCount(), c.cvAfter);
    EXPECT_EQ(strip.ImageCount(), 3);
    EXPECT_EQ(strip.ImageWidth(), c.imageWidth);
    for (int32_t i = 0; i < 3; ++i) {
      const TRect r = strip.ImageRect(i);
      for (int32_t y = r.Top; y < r.Bottom; ++y)
        for (int32_t x = r.Left; x < r.Right; ++x)
          ASSERT_EQ(Px(strip)[y * strip.Width() + x], colours[i]) << "image " << i << " at " << x << "," << y;
    }
  }
}

}  // namespace
