/*
 * Compares each area operation on two equally prepared bitmaps, one with clip parts and one
 * without. The bitmap without parts serves as the reference: inside the parts the pixels must
 * match it, and outside them the sentinel must survive. A second test follows the parts through an
 * origin move, clearing, resizing and a return to the pool of temporary bitmaps.
 */
#include <gtest/gtest.h>

#include <functional>

#include "graphics/DIBmp.h"

// A clip made of several rectangles: the area operations write only inside
// them, the same pixels as without them, and the parts follow the origin and
// go with the image.

namespace {

constexpr uint32_t kRed = 0xFFC80000u, kBlue = 0xFF0000C8u, kGreen = 0xFF00C800u;
constexpr uint32_t kSentinel = 0x12345678u;

// Takes coordinates counted from the bitmap's corner, while PixelPtr counts from the origin. With
// the origin at (3, 2), the corner pixel (0, 0) is asked for as (-3, -2).
uint32_t& Pixel(TDIB& D, int32_t AbsX, int32_t AbsY) {
  return *reinterpret_cast<uint32_t*>(D.PixelPtr(AbsX - D.OriginX(), AbsY - D.OriginY()));
}

void FillSentinel(TDIB& D) {
  for (int32_t y = 0; y < D.Height(); ++y)
    for (int32_t x = 0; x < D.Width(); ++x) Pixel(D, x, y) = kSentinel;
}

// One operation with the rule it is held to. Op gets both bitmaps, and operations that need no
// source ignore the second.
struct TPartsCase {
  const char* Name;
  bool KeepsToParts;  // else the operation keeps to the clip rectangle alone
  std::function<void(TDIB& Dest, TDIB& Src)> Op;
};

TEST(ClipParts, AreaOperationsWriteOnlyInsideThePartsAndTheSamePixelsThere) {
  TDIB src(40, 30, 32, true);
  // Keeps each colour byte at or below the alpha of 0x80, as premultiplied pixels need. The
  // largest values are 39 * 3 = 117, 29 * 4 = 116 and 39 + 29 = 68.
  for (int32_t y = 0; y < 30; ++y)
    for (int32_t x = 0; x < 40; ++x)
      Pixel(src, x, y) = 0x80000000u | uint32_t((x * 3) & 0x7F) << 16 | uint32_t((y * 4) & 0x7F) << 8 | uint32_t(x + y);
  // The whole 40 by 30 bitmap as seen from the origin (3, 2): -3 + 40 = 37 and -2 + 30 = 28.
  const TRect all{-3, -2, 37, 28};
  const TPartsCase cases[] = {
      {"FillRect", true, [&](TDIB& D, TDIB&) { D.FillRect(all, kGreen); }},
      {"FillRect alpha 100", true, [&](TDIB& D, TDIB&) { D.FillRect(all, kGreen, 100); }},
      {"GradientFill", true, [&](TDIB& D, TDIB&) { D.GradientFill(all, kRed, kBlue, 256); }},
      {"DrawTo", true, [&](TDIB& D, TDIB& S) { S.DrawTo(D, -3, -2, TRect{0, 0, 40, 30}); }},
      {"BlendTo over", true, [&](TDIB& D, TDIB& S) { S.BlendTo(D, -3, -2, TRect{0, 0, 40, 30}, 256); }},
      {"BlendTo mix", true, [&](TDIB& D, TDIB& S) { S.BlendTo(D, -3, -2, TRect{0, 0, 40, 30}, -100); }},
      {"DrawAlpha", true, [&](TDIB& D, TDIB& S) { S.DrawAlpha(D, -3, -2, TRect{0, 0, 40, 30}, 200); }},
      {"AddValue", false, [&](TDIB& D, TDIB&) { D.AddValue(all, 16); }},
  };
  // Relative to the origin (3, 2); the second part reaches past the clip rectangle.
  const TRect parts[] = {{0, 0, 6, 20}, {12, 4, 30, 9}};
  // Ends at x 25 while the second part runs to 30. In between, the reference keeps its sentinel,
  // so the parts must not widen the clip rectangle.
  const TRect clip{-3, -2, 25, 20};
  for (const TPartsCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TDIB ref(40, 30, 32, true), d(40, 30, 32, true);
    for (TDIB* b : {&ref, &d}) {
      FillSentinel(*b);
      b->MoveOrigin(3, 2, false);
      b->SetClipRect(clip, false);
    }
    // Set after the origin has moved, because the parts are given relative to it and an earlier
    // call would see them shifted.
    d.SetClipParts(parts, 2);
    c.Op(ref, src);
    c.Op(d, src);
    EXPECT_EQ(d.ClipPartCount(), 2);
    EXPECT_EQ(d.ClipRect(), clip);
    int32_t wrong = 0, refWroteOutside = 0;
    for (int32_t y = 0; y < 30; ++y)
      for (int32_t x = 0; x < 40; ++x) {
        TPoint p{x - 3, y - 2};
        bool inParts = parts[0].Contains(p) || parts[1].Contains(p);
        if (!inParts && Pixel(ref, x, y) != kSentinel) ++refWroteOutside;
        // For an operation that ignores the parts, the reference is expected everywhere, which
        // pins that behaviour down too.
        uint32_t expected = (inParts || !c.KeepsToParts) ? Pixel(ref, x, y) : kSentinel;
        if (Pixel(d, x, y) != expected) ++wrong;
      }
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(refWroteOutside, 0);  // the parts really held something back
  }
}

TEST(ClipParts, StayOnTheirPixelsAndGoWithTheImageAndThePool) {
  TDIB d(20, 20, 32, true);
  const TRect part{1, 1, 5, 5};
  d.SetClipParts(&part, 1);
  d.MoveOrigin(2, 3, false);
  ASSERT_EQ(d.ClipPartCount(), 1);
  // The part stays on the same bitmap pixels, so its coordinates drop by the move of (2, 3): 1 - 2
  // = -1, 1 - 3 = -2, 5 - 2 = 3 and 5 - 3 = 2.
  EXPECT_EQ(d.ClipPart(0), (TRect{-1, -2, 3, 2}));
  d.SetClipParts(nullptr, 0);
  EXPECT_EQ(d.ClipPartCount(), 0);
  // Set again so that the resize below has something to drop.
  d.SetClipParts(&part, 1);
  d.SetSize(30, 30, 32);
  EXPECT_EQ(d.ClipPartCount(), 0);
  TDIB* t = GetTempDIB(10, 10, false);
  t->SetClipParts(&part, 1);
  ReleaseTempDIB(t);
  // Asks for the same size again, as the pool may hand back the bitmap just released; its old
  // parts must not come with it.
  TDIB* u = GetTempDIB(10, 10, false);
  EXPECT_EQ(u->ClipPartCount(), 0);
  ReleaseTempDIB(u);
}

}  // namespace
