/*
 * Paints with a wide set of bitmap operations and compares snapshots taken before and after, pixel
 * by pixel. One test runs a fixed table of operations in 32 and 24 bits, another feeds random and
 * extreme arguments to a similar set, and both require everything outside the clip to stay
 * unchanged. The table test also asks for a change inside the clip. Origin and clip are set in
 * that order, because the clip is given relative to the moved origin while snapshots are indexed
 * from the bitmap's corner.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>
#include <string>

#include "graphics/DIBmp.h"
#include "tests/graphics/pixels/PixelTestUtil.h"

// Every operation paints through a clip rectangle into a bitmap whose
// origin is moved; the guard border outside the clip must stay as it was,
// and something inside must change (so the check is not vacuous).
namespace {

// B is the bitmap painted on and checked; Src is a second bitmap for the operations that copy or
// blend. Name is more than a label, since the table test picks its 24-bit exceptions by it.
struct Op {
  const char* Name;
  std::function<void(TDIB& B, TDIB& Src)> Run;
};

// Rectangles such as -50 to 50 overshoot the clip of (2, 3, 17, 15) on all four sides, so the
// clipping really has to act. A new entry needs to touch at least one pixel inside the clip, or
// the change count fails.
const Op Ops[] = {
    {"FillRect", [](TDIB& b, TDIB&) { b.FillRect(Rect(-50, -50, 50, 50), 0xFF102030u, 256); }},
    {"FillRect alpha", [](TDIB& b, TDIB&) { b.FillRect(Rect(-50, -50, 50, 50), 0xFF102030u, 100); }},
    {"FillRect add",
     [](TDIB& b, TDIB&) {
       // The mode stays set on the bitmap. Nothing resets it here because the test builds a new
       // bitmap for each operation.
       b.SetPixelMode(pxAdd);
       b.FillRect(Rect(-50, -50, 50, 50), 0x20202020u, 200);
     }},
    {"FillRect sub",
     [](TDIB& b, TDIB&) {
       b.SetPixelMode(pxSubtract);
       b.FillRect(Rect(-50, -50, 50, 50), 0x20202020u, 256);
     }},
    {"FillRect channel",
     [](TDIB& b, TDIB&) {
       b.SetPixelMode(pxChannel);
       b.SetChannelIndex(1);
       b.FillRect(Rect(-50, -50, 50, 50), 0u, 256);
     }},
    {"SetPixelClipped",
     [](TDIB& b, TDIB&) {
       // With the origin at (6, 4) the bitmap starts at (-6, -4), so the loop from -12 also tries
       // coordinates outside the bitmap and not only outside the clip.
       for (int y = -12; y < 30; ++y)
         for (int x = -12; x < 30; ++x) b.SetPixelClipped(x, y, 0x01020304u);
     }},
    {"FrameRect", [](TDIB& b, TDIB&) { b.FrameRect(Rect(-8, -8, 22, 20), 0xFFFFFFFFu, 256, 9); }},
    {"BevelFrame", [](TDIB& b, TDIB&) { b.BevelFrame(Rect(-1, -1, 10, 10), 0xFFFFFFFFu, 0xFF000000u, 256); }},
    {"FrameAndFill", [](TDIB& b, TDIB&) { b.FrameAndFill(Rect(-9, -9, 30, 30), 0xFFFFFFFFu, 0xFF000000u, 128, 3); }},
    {"FillRectF",
     [](TDIB& b, TDIB&) {
       b.FillRectF(TFloatRect{-7.3f, -6.6f, 25.5f, 24.25f}, 0xFFFFFFFFu, 256, 2);
     }},
    {"GradientFill", [](TDIB& b, TDIB&) { b.GradientFill(Rect(-20, -20, 40, 40), 0xFF000000u, 0xFFFFFFFFu, 256); }},
    {"GradientFill alpha",
     [](TDIB& b, TDIB&) { b.GradientFill(Rect(-20, -20, 40, 40), 0xFF000000u, 0xFFFFFFFFu, 90, 3); }},
    {"PatternFill", [](TDIB& b, TDIB&) { b.PatternFill(Rect(-20, -20, 40, 40), 1, 2, 3, 2); }},
    {"FillRoundRect", [](TDIB& b, TDIB&) { b.FillRoundRect(Rect(-6, -6, 24, 24), 8, 0xFFFFFFFFu, 256); }},
    {"GradientRoundRect",
     [](TDIB& b, TDIB&) { b.GradientRoundRect(Rect(-6, -6, 24, 24), 8, 0xFF000000u, 0xFFFFFFFFu, 200); }},
    {"FrameRoundRect", [](TDIB& b, TDIB&) { b.FrameRoundRect(Rect(4, 5, 30, 30), 9, 3, 0xFFFFFFFFu, 256); }},
    {"FillDisk", [](TDIB& b, TDIB&) { b.FillDisk(0xFFFFFFFFu, 5, 5, 0, 14, 1); }},
    {"FillDisk large", [](TDIB& b, TDIB&) { b.FillDisk(0xFFFFFFFFu, 8, 8, 0, 40, 0.7f); }},
    {"FillDisk ring", [](TDIB& b, TDIB&) { b.FillDisk(0xFFFFFFFFu, -8, -8, 20, 24.5f, 1); }},
    {"FillDiskSubpixel", [](TDIB& b, TDIB&) { b.FillDiskSubpixel(0xFFFFFFFFu, 5, 5, 0, 14, 1); }},
    {"FillConicDisk",
     [](TDIB& b, TDIB&) {
       b.SetPixelMode(pxAdd);
       b.FillConicDisk(0xFFFFFFFFu, 2, 6, 6, 0, 20, 1, 12, 0.3f, 0.5f, 0.5f, 0.1f);
     }},
    {"FillConicDisk ring",
     [](TDIB& b, TDIB&) { b.FillConicDisk(0xFFFFFFFFu, 3, 6, 6, 5, 20, 1, 0x21, 0, 0, 0, -0.2f); }},
    {"FillGlow", [](TDIB& b, TDIB&) { b.FillGlow(0xFFFFFFFFu, 6, 6, 30, 0.7f, 1, 3); }},
    {"SetAlphaOpaque", [](TDIB& b, TDIB&) { b.SetAlphaOpaque(Rect(-20, -20, 40, 40)); }},
    {"Multiply", [](TDIB& b, TDIB&) { b.Multiply(Rect(-20, -20, 40, 40), 0.5f); }},
    {"AddValue", [](TDIB& b, TDIB&) { b.AddValue(Rect(-20, -20, 40, 40), -40); }},
    {"BoxBlur",
     [](TDIB& b, TDIB&) {
       b.BoxBlur(Rect(-20, -20, 40, 40), TPoint{5, 5}, TPoint{2, 2});
     }},
    {"DrawTo", [](TDIB& b, TDIB& s) { s.DrawTo(b, -7, -7, s.BoundsRect()); }},
    {"DrawAlpha", [](TDIB& b, TDIB& s) { s.DrawAlpha(b, -7, -7, s.BoundsRect(), 150); }},
    {"BlendTo", [](TDIB& b, TDIB& s) { s.BlendTo(b, -7, -7, s.BoundsRect(), 256); }},
    {"BlendTo alpha", [](TDIB& b, TDIB& s) { s.BlendTo(b, -7, -7, s.BoundsRect(), 99); }},
    {"BlendTo mix", [](TDIB& b, TDIB& s) { s.BlendTo(b, -7, -7, s.BoundsRect(), -99); }},
    {"CompositeTo", [](TDIB& b, TDIB& s) { s.CompositeTo(s, 0, 0, b, -7, -7, s.BoundsRect(), 0, 200, 255); }},
    {"CopyWithBorder",
     [](TDIB& b, TDIB& s) {
       s.CopyWithBorder(b, -9, -9, s.BoundsRect(), TEdges{2, 2, 2, 2}, true);
     }},
    {"Resample",
     [](TDIB& b, TDIB& s) { b.Resample(s, s.BoundsRect(), 16, 1.5, 1.5, -10, -10, Rect(-50, -50, 50, 50)); }},
    {"Resample border",
     [](TDIB& b, TDIB& s) { b.Resample(s, s.BoundsRect(), 8 | 0x10000, 0.5, 0.5, -3, -3, Rect(-50, -50, 50, 50)); }},
};

}  // namespace

TEST(PixelClipping, EveryOperationStaysInsideTheClipRectangle) {
  for (int bits : {32, 24}) {
    for (const Op& op : Ops) {
      SCOPED_TRACE(testing::Message() << op.Name << ", " << bits << " bits");
      TDIB b(40, 36, bits, true);
      FillNoise(b, 11);
      // Moves the origin before the clip is set, since the clip's numbers are read relative to it.
      b.MoveOrigin(6, 4);
      b.SetClipRect(Rect(2, 3, 17, 15));  // bitmap pixels (8, 7) to (23, 19)
      TDIB src(30, 30, bits, true);
      FillNoise(src, 12);
      // Raw noise can have colours above their alpha, which premultiplied blending does not
      // expect. The 24-bit format has no alpha, so it is left as it is.
      if (bits == 32) src.Premultiply(src.BoundsRect());
      const auto before = Snapshot(b);
      op.Run(b, src);
      const auto after = Snapshot(b);
      int changedInside = 0;
      for (int y = 0; y < 36; ++y)
        for (int x = 0; x < 40; ++x) {
          // Snapshots are read row by row from the bitmap's corner, 40 pixels to a row, whatever
          // the origin is.
          const size_t i = size_t(y) * 40 + x;
          // The clip's right and bottom edges are exclusive: x runs from 8 to 22 and y from 7 to
          // 18.
          const bool inside = x >= 8 && x < 23 && y >= 7 && y < 19;
          if (inside)
            changedInside += after[i] != before[i];
          else
            ASSERT_EQ(after[i], before[i]) << "outside the clip at " << x << "," << y;
        }
      // A find at position 0 is a prefix test, so it covers the three BlendTo entries. These and
      // SetAlphaOpaque are not required to change anything in 24 bits, but they are still held to
      // the outside check above.
      const bool only32 = std::string(op.Name).rfind("BlendTo", 0) == 0 || std::string(op.Name) == "SetAlphaOpaque";
      if (bits == 32 || !only32) {
        EXPECT_GT(changedInside, 0);
      }
    }
  }
}

// Premultiply and Unpremultiply work on the rectangle as given, not the
// clip, but never outside the bitmap.
TEST(PixelClipping, PremultiplyIgnoresTheClipButNotTheBitmap) {
  TDIB b(10, 10, 32, true);
  FillNoise(b, 2);
  // The clip holds just 4 of the 100 pixels, so more than 50 changes can only come from work
  // outside it. The margin allows for noise pixels that premultiplying happens to leave alone.
  b.SetClipRect(Rect(0, 0, 2, 2));
  const auto before = Snapshot(b);
  b.Premultiply(Rect(-100, -100, 100, 100));
  const auto after = Snapshot(b);
  int changed = 0;
  for (size_t i = 0; i < after.size(); ++i) changed += after[i] != before[i];
  EXPECT_GT(changed, 50);
  b.Unpremultiply(Rect(-100, -100, 100, 100));
}

// Seeded random arguments, extremes among them, for every operation: the
// guard border outside the clip stays, and nothing reads or writes outside
// the bitmaps (the sanitizers watch the native run).
TEST(PixelClipping, RandomArgumentsNeverLeaveTheClip) {
  // A fixed seed makes a failing round repeatable with the same build. It must not be zero,
  // because the shifts and xors below would then yield zero forever. Function arguments have no
  // fixed order of evaluation, so another compiler may pass the same draws in different places.
  uint32_t seed = 2024;
  auto next = [&] {
    seed ^= seed << 13;
    seed ^= seed >> 17;
    seed ^= seed << 5;
    return seed;
  };
  // Two draws in eight are the integer extremes, which provoke overflow in edge arithmetic. One in
  // eight lies within -1000 to 1000, and the rest fall in -15 to 44, close to the 40 by 36 bitmap,
  // so that many calls really paint.
  auto coord = [&]() -> int32_t {
    switch (next() % 8) {
      case 0:
        return INT32_MIN;
      case 1:
        return INT32_MAX;
      case 2:
        return int32_t(next() % 2001) - 1000;
      default:
        return int32_t(next() % 60) - 15;
    }
  };
  // Three draws in ten are huge or not a number. The rest run from -2000 / 97, about -20.6, to
  // 5999 / 97, about 61.8, with fractional positions in between.
  auto real = [&]() -> float {
    switch (next() % 10) {
      case 0:
        return 1e30f;
      case 1:
        return -1e30f;
      case 2:
        return NAN;
      default:
        return float(int32_t(next() % 8000) - 2000) / 97.0f;
    }
  };
  // The edges are drawn independently and not sorted, so inverted and empty rectangles come up as
  // well.
  auto rect = [&] { return TRect{coord(), coord(), coord(), coord()}; };
  for (int bits : {32, 24}) {
    TDIB b(40, 36, bits, true), src(23, 17, bits, true);
    FillNoise(src, 5);
    for (int round = 0; round < 1000; ++round) {
      FillNoise(b, uint32_t(round));
      // Opens the clip to the whole bitmap while the origin is back at zero, so that nothing of
      // the previous round's clip is left before the move.
      b.SetClipRect(Rect(0, 0, 40, 36));
      b.MoveOrigin(int32_t(next() % 9) - 4, int32_t(next() % 9) - 4);
      b.SetClipRect(Rect(2, 3, 17, 15));
      // The clip in bitmap coordinates. It can pass the bitmap's edge: an origin of (-4, 3) gives
      // x from -2 to 13 and y from 6 to 18, and only the part on the bitmap can be painted.
      const TRect clipAbs{2 + b.OriginX(), 3 + b.OriginY(), 17 + b.OriginX(), 15 + b.OriginY()};
      // Mode and channel persist on the bitmap, which is reused for all rounds, so both are drawn
      // afresh each time.
      b.SetPixelMode(TDIBPixelMode(next() % 5));
      b.SetChannelIndex(int32_t(next() % 4));
      const auto before = Snapshot(b);
      const uint32_t c = next();
      // Runs from -100 to 499, past both ends of the usual 0 to 256, and includes the negative
      // values that the table's mix entry passes to BlendTo.
      const int32_t a = int32_t(next() % 600) - 100;
      switch (next() % 20) {
        case 0:
          b.FillRect(rect(), c, a);
          break;
        case 1:
          b.FrameRect(rect(), c, a, coord());
          break;
        case 2:
          b.FrameAndFill(rect(), c, next(), a, coord());
          break;
        case 3:
          b.FillRectF(TFloatRect{real(), real(), real(), real()}, c, a, coord());
          break;
        case 4:
          b.GradientFill(rect(), c, next(), a, next() % 8);
          break;
        case 5:
          b.PatternFill(rect(), c, next(), next(), coord());
          break;
        case 6:
          b.FillRoundRect(rect(), coord(), c, a, next() & 1, next() & 1, next() & 1, next() & 1);
          break;
        case 7:
          b.FrameRoundRect(rect(), coord(), coord(), c, a, next() & 1, next() & 1, next() & 1, next() & 1);
          break;
        case 8:
          b.FillDisk(c, real(), real(), real(), real(), real());
          break;
        case 9:
          b.FillConicDisk(c, real(), real(), real(), real(), real(), real(), next(), real(), real(), real(), real());
          break;
        case 10:
          b.FillGlow(c, real(), real(), real(), real(), real(), coord());
          break;
        case 11:
          b.Multiply(rect(), real());
          break;
        case 12:
          b.AddValue(rect(), coord());
          break;
        case 13:
          b.BoxBlur(rect(), TPoint{coord(), coord()}, TPoint{coord(), coord()});
          break;
        case 14:
          src.DrawTo(b, coord(), coord(), rect());
          break;
        case 15:
          src.BlendTo(b, coord(), coord(), rect(), a);
          break;
        case 16:
          src.DrawAlpha(b, coord(), coord(), rect(), a);
          break;
        case 17:
          src.CompositeTo(src, coord(), coord(), b, coord(), coord(), rect(), int32_t(next() % 14) - 1, a, a);
          break;
        case 18:
          // Masking keeps the border widths within 0 to 7 even for the extremes: INT32_MIN gives
          // 0, while INT32_MAX and -1 give 7.
          src.CopyWithBorder(b, coord(), coord(), rect(), TEdges{coord() & 7, coord() & 7, coord() & 7, coord() & 7},
                             next() & 1);
          break;
        default:
          // The low bits become 1, 8 or 16 with about equal chance, and 0, 1 or 2 goes in from bit
          // 16 up, where the table's border entry sets 0x10000.
          b.Resample(src, rect(),
                     int32_t(next() % 3 == 0 ? 1
                             : next() % 2    ? 8
                                             : 16) |
                         int32_t(next() % 3) << 16,
                     real(), real(), real(), real(), rect());
          break;
      }
      const auto after = Snapshot(b);
      for (int y = 0; y < 36; ++y)
        for (int x = 0; x < 40; ++x) {
          const size_t i = size_t(y) * 40 + x;
          // Only pixels outside the clip are compared. A random call may well paint nothing, so no
          // change inside is asked for.
          if (!clipAbs.Contains(TPoint{x, y})) {
            ASSERT_EQ(after[i], before[i]) << "round " << round << " at " << x << "," << y;
          }
        }
      // MoveOrigin adds to the current origin, so undoing it here keeps the offsets from piling up
      // over the rounds.
      b.MoveOrigin(-b.OriginX(), -b.OriginY());
    }
  }
}
