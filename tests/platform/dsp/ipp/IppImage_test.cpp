/*
 * Checks image and vector functions by comparing their output with plain reference arithmetic
 * written here. Images live in TImg, whose rows normally end in filler bytes; a typical test fills
 * the pixels, calls an entry point, compares the result and then inspects the filler for stray
 * writes. In-place functions overwrite their input, so copies or expected values are taken before
 * such calls. The last test passes invalid arguments and expects a particular status for each.
 */
#include "platform/dsp/IppPrimitives.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

// The image functions through their exported entry points: channel layouts
// against sentinel-filled destinations, borders, scaled arithmetic, alpha
// composition and premultiplication, the box filter, and the status codes
// for null pointers and bad sizes.

namespace {

// A bitmap with padding bytes after each row; the padding must stay intact.
struct TImg {
  // Step is in bytes and must stay declared before Data, whose initialiser reads it. A row of 5
  // pixels of 4 bytes with pad 3 has Step 23, so successive rows start at differing alignments.
  int W, H, Bpp, Step;
  std::vector<uint8_t> Data;
  TImg(int w, int h, int bpp, uint8_t fill = 0xEE, int pad = 3)
      : W(w), H(h), Bpp(bpp), Step(w * bpp + pad), Data(size_t(Step) * h, fill) {}
  uint8_t* Px(int x, int y) { return Data.data() + size_t(Step) * y + size_t(x) * Bpp; }
  IppiSize Size() const { return {W, H}; }
  // Scans the filler of every row, the last included, which is why FillRandom writes W * Bpp bytes
  // per row and not Step. With pad 0 there is nothing to scan and the answer is true.
  bool PaddingIs(uint8_t v) const {
    for (int y = 0; y < H; ++y)
      for (int i = W * Bpp; i < Step; ++i)
        if (Data[size_t(Step) * y + i] != v) return false;
    return true;
  }
};

void FillRandom(TImg& im, uint32_t seed) {
  std::mt19937 rng(seed);
  for (int y = 0; y < im.H; ++y)
    for (int i = 0; i < im.W * im.Bpp; ++i) im.Px(0, y)[i] = uint8_t(rng());
}

TEST(IppCopy, LayoutsTouchOnlyTheirChannels) {
  TImg s3(5, 3, 3), s4(5, 3, 4), s1(5, 3, 1);
  FillRandom(s3, 1), FillRandom(s4, 2), FillRandom(s1, 3);

  TImg d4(5, 3, 4, 0x5A);
  ASSERT_EQ(ippiCopy_8u_C3AC4R(s3.Px(0, 0), s3.Step, d4.Px(0, 0), d4.Step, s3.Size()), ippStsNoErr);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) {
      EXPECT_EQ(0, std::memcmp(d4.Px(x, y), s3.Px(x, y), 3));
      EXPECT_EQ(d4.Px(x, y)[3], 0x5A) << "the fourth byte is left alone";
    }
  EXPECT_TRUE(d4.PaddingIs(0x5A));

  TImg d3(5, 3, 3, 0x5A);
  ASSERT_EQ(ippiCopy_8u_AC4C3R(s4.Px(0, 0), s4.Step, d3.Px(0, 0), d3.Step, s4.Size()), ippStsNoErr);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) EXPECT_EQ(0, std::memcmp(d3.Px(x, y), s4.Px(x, y), 3));
  EXPECT_TRUE(d3.PaddingIs(0x5A));

  TImg c4(5, 3, 4, 0x5A);
  // Starting 2 bytes in sends each source byte to channel 2 of its pixel; the destination still
  // advances 4 bytes per pixel, so bytes 0, 1 and 3 must keep the sentinel.
  ASSERT_EQ(ippiCopy_8u_C1C4R(s1.Px(0, 0), s1.Step, c4.Px(0, 0) + 2, c4.Step, s1.Size()), ippStsNoErr);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) {
      const uint8_t* p = c4.Px(x, y);
      EXPECT_EQ(p[2], *s1.Px(x, y));
      EXPECT_TRUE(p[0] == 0x5A && p[1] == 0x5A && p[3] == 0x5A) << "one byte per pixel";
    }

  for (int bpp : {1, 3, 4}) {
    TImg s(7, 4, bpp), d(7, 4, bpp, 0x5A);
    FillRandom(s, 10 + bpp);
    IppStatus st = bpp == 4   ? ippiCopy_8u_C4R(s.Px(0, 0), s.Step, d.Px(0, 0), d.Step, s.Size())
                   : bpp == 3 ? ippiCopy_8u_C3R(s.Px(0, 0), s.Step, d.Px(0, 0), d.Step, s.Size())
                              : ippiCopyManaged_8u_C1R(s.Px(0, 0), s.Step, d.Px(0, 0), d.Step, s.Size(),
                                                       IPP_NONTEMPORAL_STORE);
    ASSERT_EQ(st, ippStsNoErr);
    for (int y = 0; y < 4; ++y) EXPECT_EQ(0, std::memcmp(d.Px(0, y), s.Px(0, y), size_t(7 * bpp))) << bpp;
    EXPECT_TRUE(d.PaddingIs(0x5A));
  }

  // Negative steps walk the rows upwards: a vertical flip.
  TImg f(5, 3, 4);
  // Source row 2 comes first and each step goes back 23 bytes, so f holds rows 2, 1, 0. The
  // comparisons below cover 20 bytes, 5 pixels of 4.
  ASSERT_EQ(ippiCopy_8u_C4R(s4.Px(0, 2), -s4.Step, f.Px(0, 0), f.Step, s4.Size()), ippStsNoErr);
  EXPECT_EQ(0, std::memcmp(f.Px(0, 0), s4.Px(0, 2), 20));
  EXPECT_EQ(0, std::memcmp(f.Px(0, 2), s4.Px(0, 0), 20));
}

TEST(IppSet, Set3AndVectorFills) {
  TImg d(4, 3, 3, 0x11);
  const Ipp8u v[3] = {1, 2, 3};
  ASSERT_EQ(ippiSet_8u_C3R(v, d.Px(0, 0), d.Step, d.Size()), ippStsNoErr);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(0, std::memcmp(d.Px(x, y), v, 3));
  EXPECT_TRUE(d.PaddingIs(0x11));

  std::vector<uint32_t> row(9, 0x00808080u);
  // Elements 1 to 7 are changed; 0 and 8 act as guards on either side. The fills below use a
  // length one short of their buffer for the same reason.
  ASSERT_EQ(ippsOrC_32u_I(0xFF000000u, row.data() + 1, 7), ippStsNoErr);
  EXPECT_EQ(row[0], 0x00808080u);
  EXPECT_EQ(row[1], 0xFF808080u);
  EXPECT_EQ(row[7], 0xFF808080u);
  EXPECT_EQ(row[8], 0x00808080u);
  std::vector<int32_t> s(6, 0);
  ASSERT_EQ(ippsSet_32s(-7, s.data(), 5), ippStsNoErr);
  EXPECT_EQ(s, (std::vector<int32_t>{-7, -7, -7, -7, -7, 0}));
  std::vector<int64_t> l(3, 0);
  ASSERT_EQ(ippsSet_64s(int64_t(1) << 40, l.data(), 2), ippStsNoErr);
  EXPECT_EQ(l[1], int64_t(1) << 40);
  EXPECT_EQ(l[2], 0);
  std::vector<uint8_t> z(4, 9);
  ASSERT_EQ(ippsZero_8u(z.data(), 3), ippStsNoErr);
  EXPECT_EQ(z, (std::vector<uint8_t>{0, 0, 0, 9}));
}

// A 2 x 2 source inside a 5 x 6 block at (left 1, top 2): replicate repeats
// edges and corners, the constant fills the rest.
TEST(IppBorder, ConstantAndReplicatedBordersAroundATwoByTwo) {
  for (int bpp : {3, 4}) {
    TImg s(2, 2, bpp);
    // Pixels start at 10, 20, 30 and 40 and the channel index is added, so each byte identifies
    // its origin: pixel (1, 1), channel 2 is 42.
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 2; ++x)
        for (int c = 0; c < bpp; ++c) s.Px(x, y)[c] = uint8_t(10 * (2 * y + x + 1) + c);
    TImg r(5, 6, bpp, 0x77), k(5, 6, bpp, 0x77);
    const Ipp8u value[4] = {201, 202, 203, 204};
    IppStatus st1 = bpp == 4 ? ippiCopyReplicateBorder_8u_C4R(s.Px(0, 0), s.Step, s.Size(), r.Px(0, 0), r.Step, r.Size(), 2, 1)
                             : ippiCopyReplicateBorder_8u_C3R(s.Px(0, 0), s.Step, s.Size(), r.Px(0, 0), r.Step, r.Size(), 2, 1);
    IppStatus st2 = bpp == 4 ? ippiCopyConstBorder_8u_C4R(s.Px(0, 0), s.Step, s.Size(), k.Px(0, 0), k.Step, k.Size(), 2, 1, value)
                             : ippiCopyConstBorder_8u_C3R(s.Px(0, 0), s.Step, s.Size(), k.Px(0, 0), k.Step, k.Size(), 2, 1, value);
    ASSERT_EQ(st1, ippStsNoErr);
    ASSERT_EQ(st2, ippStsNoErr);
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 5; ++x) {
        // Clamping finds the nearest source pixel: block column 0 gives -1 and so 0, column 4
        // gives 3 and so 1; row 5 likewise gives 3 and so 1.
        int sx = std::min(std::max(x - 1, 0), 1), sy = std::min(std::max(y - 2, 0), 1);
        bool inside = x >= 1 && x < 3 && y >= 2 && y < 4;
        EXPECT_EQ(0, std::memcmp(r.Px(x, y), s.Px(sx, sy), size_t(bpp))) << x << "," << y;
        EXPECT_EQ(0, std::memcmp(k.Px(x, y), inside ? s.Px(x - 1, y - 2) : value, size_t(bpp))) << x << "," << y;
      }
    EXPECT_TRUE(r.PaddingIs(0x77));
    EXPECT_TRUE(k.PaddingIs(0x77));
    // A destination too small for the source at that place.
    EXPECT_EQ(ippiCopyReplicateBorder_8u_C4R(s.Px(0, 0), s.Step, s.Size(), r.Px(0, 0), r.Step, {2, 6}, 0, 1),
              ippStsSizeErr);
    // The call above fails because left 1 plus 2 source columns exceed a width of 2; here the top
    // offset is negative. In the 3-channel pass r.Step is 5 * 3 + 3 = 18, less than a C4 row of 20
    // bytes, and the size error is still the one expected.
    EXPECT_EQ(ippiCopyConstBorder_8u_C4R(s.Px(0, 0), s.Step, s.Size(), r.Px(0, 0), r.Step, r.Size(), -1, 0, value),
              ippStsSizeErr);
  }
}

// Exact result of x op v scaled by 2^-sf, ties to even, saturated.
int ScaledRef(int64_t v, int sf) {
  // Scaling by a power of two is exact in a double here, so d can be tested against 0.5 without
  // tolerance. 151 at sf 1 is 75.5: f is 75, odd, so the result is 76; 149 gives 74.5 and stays at
  // 74. Negative results, such as 10 - 20, saturate to 0.
  double r = std::ldexp(double(v), -sf);
  double f = std::floor(r), d = r - f;
  double q = d > 0.5 ? f + 1 : d < 0.5 ? f : (std::fmod(f, 2.0) == 0 ? f : f + 1);
  return q < 0 ? 0 : q > 255 ? 255 : int(q);
}

TEST(IppArith, ScaledResultsMatchTheRuleForEveryByte) {
  // The documented examples first.
  struct Case { int x, v, sf, add, sub, mul; };
  TImg one(1, 1, 3);
  // Applies fn to a single pixel with x and v in all three channels and returns the middle one.
  // EXPECT is needed inside: a fatal ASSERT returns void, which a lambda returning int cannot do.
  auto run = [&](auto fn, int x, int v, int sf) {
    one.Px(0, 0)[0] = one.Px(0, 0)[1] = one.Px(0, 0)[2] = uint8_t(x);
    const Ipp8u val[3] = {uint8_t(v), uint8_t(v), uint8_t(v)};
    EXPECT_EQ(fn(val, one.Px(0, 0), one.Step, one.Size(), sf), ippStsNoErr);
    return int(one.Px(0, 0)[1]);
  };
  EXPECT_EQ(run(ippiAddC_8u_C3IRSfs, 100, 51, 1), 76);
  EXPECT_EQ(run(ippiAddC_8u_C3IRSfs, 100, 49, 1), 74);
  EXPECT_EQ(run(ippiAddC_8u_C3IRSfs, 200, 100, 0), 255);
  EXPECT_EQ(run(ippiSubC_8u_C3IRSfs, 10, 20, 0), 0);
  EXPECT_EQ(run(ippiMulC_8u_C3IRSfs, 255, 255, 8), 254);
  // A negative factor multiplies: 60 * 2 is 120, while 200 * 2 below saturates at 255.
  EXPECT_EQ(run(ippiAddC_8u_C3IRSfs, 50, 10, -1), 120);
  EXPECT_EQ(run(ippiAddC_8u_C3IRSfs, 100, 100, -1), 255);

  // Every byte against every value for a few scale factors, all five functions;
  // C4 rows of 256 pixels also exercise the SSE2 rows with their tails.
  for (int sf : {-2, 0, 1, 3, 8}) {
    // Steps of 3 reach both ends, 0 and 255, and cover 86 values per scale factor.
    for (int v = 0; v < 256; v += 3) {
      TImg im4(256, 2, 4), im3(256, 2, 3);
      for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 256; ++x) {
          for (int c = 0; c < 4; ++c) im4.Px(x, y)[c] = uint8_t(x + c);
          for (int c = 0; c < 3; ++c) im3.Px(x, y)[c] = uint8_t(x + c);
        }
      // Each channel derives its own constant so that a mix-up shows: v = 30 gives 30, 15, 225 and
      // 75. The C3 functions receive the same array, and their checks use its first three entries.
      const Ipp8u val4[4] = {uint8_t(v), uint8_t(v / 2), uint8_t(255 - v), uint8_t(v ^ 0x55)};
      TImg a4 = im4, s4 = im4, a3 = im3, s3 = im3, m3 = im3;
      ASSERT_EQ(ippiAddC_8u_C4IRSfs(val4, a4.Px(0, 0), a4.Step, a4.Size(), sf), ippStsNoErr);
      ASSERT_EQ(ippiSubC_8u_C4IRSfs(val4, s4.Px(0, 0), s4.Step, s4.Size(), sf), ippStsNoErr);
      ASSERT_EQ(ippiAddC_8u_C3IRSfs(val4, a3.Px(0, 0), a3.Step, a3.Size(), sf), ippStsNoErr);
      ASSERT_EQ(ippiSubC_8u_C3IRSfs(val4, s3.Px(0, 0), s3.Step, s3.Size(), sf), ippStsNoErr);
      ASSERT_EQ(ippiMulC_8u_C3IRSfs(val4, m3.Px(0, 0), m3.Step, m3.Size(), sf), ippStsNoErr);
      for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 256; ++x) {
          for (int c = 0; c < 4; ++c) {
            int px = uint8_t(x + c);
            ASSERT_EQ(a4.Px(x, y)[c], ScaledRef(px + val4[c], sf)) << sf << " " << v << " " << x;
            ASSERT_EQ(s4.Px(x, y)[c], ScaledRef(px - val4[c], sf));
            if (c == 3) continue;
            ASSERT_EQ(a3.Px(x, y)[c], ScaledRef(px + val4[c], sf));
            ASSERT_EQ(s3.Px(x, y)[c], ScaledRef(px - val4[c], sf));
            ASSERT_EQ(m3.Px(x, y)[c], ScaledRef(int64_t(px) * val4[c], sf));
          }
        }
      ASSERT_TRUE(a4.PaddingIs(0xEE) && s4.PaddingIs(0xEE) && m3.PaddingIs(0xEE));
    }
  }
}

TEST(IppAlpha, PremultiplyEveryColourAndAlpha) {
  TImg im(256, 256, 4);
  for (int a = 0; a < 256; ++a)
    for (int c = 0; c < 256; ++c) {
      uint8_t* p = im.Px(c, a);
      // Column is colour and row is alpha. 255 - c and c ^ 0xA5 are permutations of 0..255, so all
      // three colour channels meet every pair of colour and alpha.
      p[0] = uint8_t(c), p[1] = uint8_t(255 - c), p[2] = uint8_t(c ^ 0xA5), p[3] = uint8_t(a);
    }
  ASSERT_EQ(ippiAlphaPremul_8u_AC4IR(im.Px(0, 0), im.Step, im.Size()), ippStsNoErr);
  // No tie can occur: c * a / 255 ending in .5 would make 2 * c * a an odd multiple of 255, hence
  // odd. Rounding half up or half to even therefore gives the same expected value.
  auto want = [](int c, int a) { return int(std::floor(c * a / 255.0 + 0.5)); };
  for (int a = 0; a < 256; ++a)
    for (int c = 0; c < 256; ++c) {
      const uint8_t* p = im.Px(c, a);
      ASSERT_EQ(p[0], want(c, a)) << c << " " << a;
      ASSERT_EQ(p[1], want(255 - c, a));
      ASSERT_EQ(p[2], want(c ^ 0xA5, a));
      ASSERT_EQ(p[3], a);
    }
  EXPECT_TRUE(im.PaddingIs(0xEE));
  // Pinned: 128 at alpha 128 is Round(64.25) = 64; 255 at 1 is 1; 1 at 127 is 0; 1 at 128 is 1.
  EXPECT_EQ(want(128, 128), 64);
}

TEST(IppAlpha, CompositionIntoImagesAndTypeErrors) {
  // Over, a cross-fade of two images: alpha1 is the fade, alpha2 = 255.
  for (int ch : {3, 4}) {
    TImg a(9, 2, ch), b(9, 2, ch), d(9, 2, ch, 0x33);
    FillRandom(a, 21), FillRandom(b, 22);
    auto comp = ch == 4 ? ippiAlphaCompC_8u_C4R : ippiAlphaCompC_8u_C3R;
    ASSERT_EQ(comp(a.Px(0, 0), a.Step, 64, b.Px(0, 0), b.Step, 255, d.Px(0, 0), d.Step, a.Size(), ippAlphaOver),
              ippStsNoErr);
    for (int y = 0; y < 2; ++y)
      for (int i = 0; i < 9 * ch; ++i) {
        int A = a.Px(0, y)[i], B = b.Px(0, y)[i];
        // Both weights share the factor 255, so this is (64 * A + 191 * B) / 255, with 191 = 255 -
        // 64. For A = 200 and B = 100 that is 31900 / 255, about 125.1, so 125.
        int want = int(std::floor((A * 64 * 255.0 + B * 191.0 * 255) / 65025 + 0.5));
        ASSERT_EQ(d.Px(0, y)[i], want);
      }
    EXPECT_TRUE(d.PaddingIs(0x33));
    // In place into the second operand, as drawing onto a bitmap does.
    TImg b2 = b;
    ASSERT_EQ(comp(a.Px(0, 0), a.Step, 64, b2.Px(0, 0), b2.Step, 255, b2.Px(0, 0), b2.Step, a.Size(), ippAlphaOver),
              ippStsNoErr);
    EXPECT_EQ(0, std::memcmp(b2.Px(0, 0), d.Px(0, 0), size_t(9 * ch)));
    EXPECT_EQ(comp(a.Px(0, 0), a.Step, 1, b.Px(0, 0), b.Step, 1, d.Px(0, 0), d.Step, a.Size(), IppiAlphaType(12)),
              ippStsAlphaTypeErr);
  }
}

// Brute-force mean of the window around each pixel, ties to even.
std::vector<uint8_t> BoxReference(TImg& im, int ox, int oy, int w, int h, IppiSize m, IppiPoint an) {
  // The window's top-left cell is the pixel minus the anchor, so the caller must leave enough
  // image around the region. Output is packed by row, pixel and channel without filler, the order
  // in which the box test gathers its own bytes.
  std::vector<uint8_t> out;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < im.Bpp; ++c) {
        uint32_t s = 0;
        for (int j = 0; j < m.height; ++j)
          for (int i = 0; i < m.width; ++i) s += im.Px(ox + x - an.x + i, oy + y - an.y + j)[c];
        // nearbyint follows the current rounding mode, by default to nearest with ties to even: 5
        // / 2 gives 2 and 7 / 2 gives 4.
        out.push_back(uint8_t(std::nearbyint(double(s) / (m.width * m.height))));
      }
  return out;
}

TEST(IppBox, MeansMatchBruteForceForMasksAndAnchors) {
  struct Case { IppiSize mask; IppiPoint anchor; };
  for (int ch : {3, 4})
    for (Case k : {Case{{1, 1}, {0, 0}}, {{3, 3}, {1, 1}}, {{5, 5}, {2, 2}}, {{9, 9}, {4, 4}}, {{2, 2}, {0, 0}},
                   {{4, 1}, {3, 0}}, {{1, 6}, {0, 5}}, {{7, 3}, {0, 2}}, {{17, 16}, {8, 8}}}) {
      TImg im(40, 30, ch);
      FillRandom(im, uint32_t(k.mask.width * 31 + k.mask.height + ch));
      // Windows must stay inside the 40 x 30 image. The largest, 17 x 16 at anchor (8, 8), reaches
      // columns 1 to 38 and rows 0 to 28 around this 22 x 14 region.
      const int ox = 9, oy = 8, w = 40 - 9 - 9, h = 30 - 8 - 8;  // margins wider than any mask
      // Taken from the unfiltered image, so it must precede the in-place call below.
      auto want = BoxReference(im, ox, oy, w, h, k.mask, k.anchor);
      TImg before = im;
      auto box = ch == 4 ? ippiFilterBox_8u_C4IR : ippiFilterBox_8u_C3IR;
      ASSERT_EQ(box(im.Px(ox, oy), im.Step, {w, h}, k.mask, k.anchor), ippStsNoErr);
      std::vector<uint8_t> got;
      for (int y = 0; y < h; ++y) got.insert(got.end(), im.Px(ox, oy + y), im.Px(ox, oy + y) + w * ch);
      ASSERT_EQ(got, want) << ch << " mask " << k.mask.width << "x" << k.mask.height;
      for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x)
          if (x < ox || x >= ox + w || y < oy || y >= oy + h) {
            ASSERT_EQ(0, std::memcmp(im.Px(x, y), before.Px(x, y), size_t(ch))) << "outside the ROI";
          }
    }
  // A window whose mean is x.5: 2 x 1 over 1 and 2 gives 2, over 2 and 3 gives 2.
  TImg t(4, 1, 4, 0, 0);
  const uint8_t px[16] = {1, 2, 3, 4, 2, 3, 4, 5, 0, 0, 0, 0, 0, 0, 0, 0};
  std::memcpy(t.Px(0, 0), px, 16);
  // Anchor (1, 0) puts the window over pixels 0 and 1, so the channels average 1 and 2, 2 and 3, 3
  // and 4, 4 and 5, and each tie goes to the even neighbour.
  ASSERT_EQ(ippiFilterBox_8u_C4IR(t.Px(1, 0), t.Step, {1, 1}, {2, 1}, {1, 0}), ippStsNoErr);
  EXPECT_EQ(t.Px(1, 0)[0], 2);  // 1.5
  EXPECT_EQ(t.Px(1, 0)[1], 2);  // 2.5
  EXPECT_EQ(t.Px(1, 0)[2], 4);  // 3.5
  EXPECT_EQ(t.Px(1, 0)[3], 4);  // 4.5
}

TEST(IppStatusCodes, NullPointersAndBadSizesNeverCrash) {
  TImg im(4, 4, 4);
  uint8_t* p = im.Px(0, 0);
  const Ipp8u v[4] = {1, 2, 3, 4};
  const IppiSize ok{4, 4}, zero{0, 4}, neg{4, -1};
  EXPECT_EQ(ippiCopy_8u_C4R(nullptr, 16, p, 16, ok), ippStsNullPtrErr);
  EXPECT_EQ(ippiCopy_8u_C4R(p, 16, nullptr, 16, ok), ippStsNullPtrErr);
  EXPECT_EQ(ippiCopy_8u_C4R(p, im.Step, p, im.Step, zero), ippStsSizeErr);
  // A step of 8 bytes cannot hold a row of 16; the next call does the same with the destination
  // step.
  EXPECT_EQ(ippiCopy_8u_C4R(p, 8, p, im.Step, ok), ippStsStepErr);
  EXPECT_EQ(ippiCopy_8u_C3AC4R(p, im.Step, p, 8, ok), ippStsStepErr);
  EXPECT_EQ(ippiSet_8u_C3R(nullptr, p, im.Step, ok), ippStsNullPtrErr);
  EXPECT_EQ(ippiSet_8u_C3R(v, p, im.Step, neg), ippStsSizeErr);
  EXPECT_EQ(ippiAddC_8u_C4IRSfs(nullptr, p, im.Step, ok, 0), ippStsNullPtrErr);
  EXPECT_EQ(ippiSubC_8u_C4IRSfs(v, nullptr, im.Step, ok, 0), ippStsNullPtrErr);
  EXPECT_EQ(ippiMulC_8u_C3IRSfs(v, p, im.Step, zero, 0), ippStsSizeErr);
  EXPECT_EQ(ippiAlphaPremul_8u_AC4IR(nullptr, im.Step, ok), ippStsNullPtrErr);
  EXPECT_EQ(ippiAlphaPremul_8u_AC4IR(p, im.Step, zero), ippStsSizeErr);
  EXPECT_EQ(ippiAlphaCompC_8u_C4R(p, im.Step, 1, nullptr, im.Step, 1, p, im.Step, ok, ippAlphaOver), ippStsNullPtrErr);
  EXPECT_EQ(ippiAlphaCompC_8u_C3R(p, im.Step, 1, p, im.Step, 1, p, im.Step, neg, ippAlphaOver), ippStsSizeErr);
  EXPECT_EQ(ippiCopyConstBorder_8u_C4R(p, im.Step, ok, p, im.Step, ok, 0, 0, nullptr), ippStsNullPtrErr);
  EXPECT_EQ(ippiFilterBox_8u_C4IR(nullptr, im.Step, ok, {3, 3}, {1, 1}), ippStsNullPtrErr);
  EXPECT_EQ(ippiFilterBox_8u_C4IR(p, im.Step, zero, {3, 3}, {1, 1}), ippStsSizeErr);
  EXPECT_EQ(ippiFilterBox_8u_C4IR(p, im.Step, {1, 1}, {0, 3}, {0, 0}), ippStsMaskSizeErr);
  // Valid anchors run from 0 to the mask size minus 1, so 3 is just outside a width of 3.
  EXPECT_EQ(ippiFilterBox_8u_C3IR(p, im.Step, {1, 1}, {3, 3}, {3, 0}), ippStsAnchorErr);
  EXPECT_EQ(ippiFilterBox_8u_C3IR(p, im.Step, {1, 1}, {3, 3}, {0, -1}), ippStsAnchorErr);
  // 0x1FFFFFFC pixels of 4 bytes are exactly 0x7FFFFFF0, so the step is just long enough and the
  // sheer size has to decide. im holds 16 pixels, so the refusal must come before pixels are
  // touched.
  EXPECT_EQ(ippiFilterBox_8u_C4IR(p, 0x7FFFFFF0, {0x1FFFFFFC, 2}, {3, 3}, {1, 1}), ippStsMemAllocErr)
      << "a block no image can hold is refused, not allocated";
  EXPECT_EQ(ippsSet_32s(0, nullptr, 4), ippStsNullPtrErr);
  // Length 0 is a size error here, not an empty success.
  EXPECT_EQ(ippsOrC_32u_I(0, reinterpret_cast<Ipp32u*>(p), 0), ippStsSizeErr);
  EXPECT_EQ(ippsZero_8u(p, -1), ippStsSizeErr);
  EXPECT_EQ(ippsCopy_32s(nullptr, reinterpret_cast<Ipp32s*>(p), 1), ippStsNullPtrErr);
  EXPECT_TRUE(im.PaddingIs(0xEE));
}

}  // namespace
