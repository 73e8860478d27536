#include "platform/dsp/IppInternal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

// The SSE2 (and, where the processor has it, AVX2) row kernels against their scalar references (fixed seed, lengths
// around the vector widths so every tail runs), and the references against
// the formulas they stand for, exhaustively where 8 bits make that cheap.

using namespace qv_ipp;

namespace {

std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = uint8_t(rng());
  return v;
}

const int Lengths[] = {0, 1, 3, 4, 5, 15, 16, 17, 47, 48, 49, 63, 64, 65, 100, 1921};

TEST(IppRounding, MulDiv255IsExactRoundingForAllBytePairs) {
  for (uint32_t c = 0; c < 256; ++c)
    for (uint32_t a = 0; a < 256; ++a)
      ASSERT_EQ(MulDiv255(c, a), uint32_t(std::floor(c * a / 255.0 + 0.5))) << c << " " << a;
}

TEST(IppRounding, Div255RoundIsExactOverTheWholeRange) {
  for (uint32_t t = 0; t <= 65025; ++t) ASSERT_EQ(Div255Round(t), (2 * t + 255) / 510) << t;
}

TEST(IppRounding, MagicDivisionBy65025IsExactBelow2To24) {
  for (uint64_t x = 0; x < (uint64_t(1) << 24); ++x)
    if ((x * IppDiv65025Magic) >> 40 != x / 65025) FAIL() << x;
}

TEST(IppRounding, ScaleHalfEvenTable) {
  struct Case { int64_t v; int sf; int64_t out; };
  for (Case c : {Case{151, 1, 76}, {149, 1, 74}, {3, 1, 2}, {5, 1, 2}, {7, 1, 4}, {-3, 1, -2}, {-5, 1, -2},
                 {65025, 8, 254}, {384, 8, 2}, {640, 8, 2}, {641, 8, 3}, {100, -2, 400}, {0, 5, 0}, {1, 100, 0}})
    EXPECT_EQ(ScaleHalfEven(c.v, c.sf), c.out) << c.v << " sf " << c.sf;
}

TEST(IppRounding, MeanHalfEvenBreaksTiesToEven) {
  EXPECT_EQ(MeanHalfEven(5, 2), 2u);   // 2.5
  EXPECT_EQ(MeanHalfEven(7, 2), 4u);   // 3.5
  EXPECT_EQ(MeanHalfEven(13, 4), 3u);  // 3.25
  EXPECT_EQ(MeanHalfEven(15, 4), 4u);  // 3.75
  for (uint32_t n : {1u, 2u, 9u, 25u, 81u, 1000u})
    for (uint32_t s = 0; s <= 255 * n; s += 1 + n / 7)
      ASSERT_EQ(MeanHalfEven(s, n), uint32_t(std::nearbyint(double(s) / n))) << s << "/" << n;
}

TEST(IppAlphaComp, WeightsGiveTheDocumentedCornerCases) {
  TCompWeights w;
  ASSERT_TRUE(CompWeights(ippAlphaOver, 255, 77, w));
  for (int a = 0; a < 256; a += 5) EXPECT_EQ(CompByte(a, 255 - a, w), a) << "alpha1 255 gives A";
  ASSERT_TRUE(CompWeights(ippAlphaOver, 0, 255, w));
  for (int b = 0; b < 256; b += 5) EXPECT_EQ(CompByte(255 - b, b, w), b) << "alpha1 0, alpha2 255 gives B";
  ASSERT_TRUE(CompWeights(ippAlphaPlus, 200, 200, w));
  EXPECT_EQ(CompByte(200, 200, w), 255) << "plus saturates";
  EXPECT_FALSE(CompWeights(IppiAlphaType(12), 1, 1, w));
  EXPECT_FALSE(CompWeights(IppiAlphaType(-1), 1, 1, w));
}

// The formulas of each type with aA = alpha1 / 255, aB = alpha2 / 255, in
// doubles, rounded to nearest and saturated: every byte pair, a spread of alphas.
TEST(IppAlphaComp, EveryTypeMatchesItsFormulaOverAllBytePairs) {
  for (int type = 0; type < 12; ++type)
    for (int a1 : {0, 1, 128, 200, 255})
      for (int a2 : {0, 77, 255}) {
        TCompWeights w;
        ASSERT_TRUE(CompWeights(IppiAlphaType(type), a1, a2, w));
        double aA = a1 / 255.0, aB = a2 / 255.0;
        bool premul = type >= 6;
        double fA = premul ? 1 : aA;  // the image's own factor, dropped when premultiplied
        double kA = 0, kB = 0;
        switch (type % 6) {
          case 0: kA = fA, kB = (1 - aA) * (premul ? 1 : aB); break;
          case 1: kA = fA * aB; break;
          case 2: kA = fA * (1 - aB); break;
          case 3: kA = fA * aB, kB = (1 - aA) * (premul ? 1 : aB); break;
          case 4: kA = fA * (1 - aB), kB = (1 - aA) * (premul ? 1 : aB); break;
          case 5: kA = fA, kB = premul ? 1 : aB; break;
        }
        for (int A = 0; A < 256; ++A)
          for (int B = 0; B < 256; ++B) {
            double v = std::floor(A * kA + B * kB + 0.5);
            int want = v > 255 ? 255 : int(v);
            ASSERT_EQ(CompByte(A, B, w), want) << type << " " << a1 << " " << a2;
          }
      }
}

#if QV_IPP_HAVE_SSE2
TEST(IppSse2, PremulRowEqualsScalar) {
  for (int n : Lengths) {
    auto a = RandomBytes(size_t(n) * 4 + 4, 11 + n), b = a;
    PremulRowScalar(a.data() + 1, n);
    PremulRowSse2(b.data() + 1, n);  // odd offset: unaligned rows
    ASSERT_EQ(a, b) << n;
    if (!CpuHasAvx2()) continue;
    auto c = RandomBytes(size_t(n) * 4 + 4, 11 + n);
    for (int i = 0; i < n / 2; ++i) c[1 + 4 * size_t(i) + 3] = 255;  // opaque groups are kept whole
    auto e = c;
    PremulRowScalar(c.data() + 1, n);
    PremulRowAvx2(e.data() + 1, n);
    ASSERT_EQ(c, e) << "avx2 " << n;
  }
  // Every colour and alpha once: 256 pixels per alpha.
  std::vector<uint8_t> all(256 * 256 * 4);
  for (int i = 0; i < 65536; ++i) all[4 * i] = all[4 * i + 1] = all[4 * i + 2] = uint8_t(i), all[4 * i + 3] = uint8_t(i >> 8);
  auto s = all;
  const auto all2 = all;
  PremulRowScalar(all.data(), 65536);
  PremulRowSse2(s.data(), 65536);
  EXPECT_EQ(all, s);
  if (CpuHasAvx2()) {
    s = all2;
    PremulRowAvx2(s.data(), 65536);
    EXPECT_EQ(all, s);
  }
}

TEST(IppSse2, CompRowEqualsScalarForEveryType) {
  auto A = RandomBytes(4100, 1), B = RandomBytes(4100, 2);
  for (int type = 0; type < 12; ++type)
    for (int a1 : {0, 3, 128, 254, 255})
      for (int a2 : {0, 128, 255}) {  // 255 and the alphas 0/255 take the 16-bit path
        TCompWeights w;
        ASSERT_TRUE(CompWeights(IppiAlphaType(type), a1, a2, w));
        for (int n : {0, 1, 15, 16, 17, 33, 4099}) {
          std::vector<uint8_t> d1(size_t(n) + 1, 0xAA), d2 = d1;
          CompRowScalar(A.data(), B.data(), d1.data(), n, w);
          CompRowSse2(A.data(), B.data(), d2.data(), n, w);
          ASSERT_EQ(d1, d2) << type << " " << a1 << " " << a2 << " n " << n;
        }
      }
  // All byte pairs at once for the most used type.
  std::vector<uint8_t> a(65536), b(65536), d1(65536), d2(65536);
  for (int i = 0; i < 65536; ++i) a[i] = uint8_t(i), b[i] = uint8_t(i >> 8);
  for (int a1 = 0; a1 < 256; a1 += 17) {
    TCompWeights w;
    CompWeights(ippAlphaOver, a1, a1 & 1 ? 255 : 200, w);
    CompRowScalar(a.data(), b.data(), d1.data(), 65536, w);
    CompRowSse2(a.data(), b.data(), d2.data(), 65536, w);
    ASSERT_EQ(d1, d2) << a1;
  }
}

TEST(IppSse2, SaturatingRowsEqualScalar) {
  uint8_t pattern[48];
  for (int i = 0; i < 48; ++i) pattern[i] = uint8_t((i % 3) * 100 + 7);
  for (int n : Lengths) {
    auto a = RandomBytes(size_t(n), 5 + n), b = a, c = a, d = a;
    AddSatRowScalar(a.data(), n, pattern);
    AddSatRowSse2(b.data(), n, pattern);
    SubSatRowScalar(c.data(), n, pattern);
    SubSatRowSse2(d.data(), n, pattern);
    ASSERT_EQ(a, b) << n;
    ASSERT_EQ(c, d) << n;
  }
}

TEST(IppSse2, FillAndOrRowsEqualScalar) {
  for (int n : Lengths) {
    std::vector<uint32_t> a(size_t(n) + 2, 0x12345678u), b = a;
    Fill32Scalar(a.data() + 1, n, 0xFF00FF00u);
    Fill32Sse2(b.data() + 1, n, 0xFF00FF00u);
    ASSERT_EQ(a, b) << n;
    OrRowScalar(a.data(), n + 2, 0x01000001u);
    OrRowSse2(b.data(), n + 2, 0x01000001u);
    ASSERT_EQ(a, b) << n;
  }
}

TEST(IppSse2, BoxRowAndColumnSumsEqualScalar) {
  std::mt19937 rng(99);
  for (int maskW : {1, 2, 3, 5, 9}) {
    for (uint32_t n : {1u, 2u, 4u, 10u, 25u, 81u, 1499u, 1500u}) {
      int width = 37;
      std::vector<uint32_t> cols(size_t(width + maskW) * 4);
      for (auto& c : cols) c = rng() % (255 * n / uint32_t(maskW) + 1);
      std::vector<uint8_t> d1(size_t(width) * 4), d2 = d1;
      BoxRowScalar(cols.data(), d1.data(), width, 4, maskW, n);
      std::vector<uint32_t> scratch(size_t(width) * 4);
      BoxRowC4Sse2(cols.data(), d2.data(), width, maskW, n, scratch.data());
      ASSERT_EQ(d1, d2) << maskW << " " << n;
    }
  }
  // Every sum 0..255 n for a spread of n up to the limit: all ties and all
  // exact quotients.
  for (uint32_t n : {1u, 2u, 3u, 4u, 6u, 9u, 16u, 25u, 49u, 81u, 100u, 255u, 256u, 999u, 1024u, 1499u, 1500u}) {
    std::vector<uint32_t> cols;
    for (uint32_t s = 0; s <= 255 * n; ++s) cols.push_back(s);
    int px = int(cols.size() / 4);
    std::vector<uint8_t> d1(size_t(px) * 4), d2 = d1;
    BoxRowScalar(cols.data(), d1.data(), px, 4, 1, n);
    std::vector<uint32_t> scratch(size_t(px) * 4);
    BoxRowC4Sse2(cols.data(), d2.data(), px, 1, n, scratch.data());
    ASSERT_EQ(d1, d2) << n;
  }
  for (int n : Lengths) {
    auto add = RandomBytes(size_t(n), 7), sub = RandomBytes(size_t(n), 8);
    std::vector<uint32_t> c1(size_t(n), 1000), c2 = c1;
    ColumnAddRowScalar(c1.data(), add.data(), sub.data(), n);
    ColumnAddRowSse2(c2.data(), add.data(), sub.data(), n);
    ASSERT_EQ(c1, c2) << n;
  }
}
// The 16-bit box mean: every sum 0..255 n of every mask size with a magic
// equals the 32-bit mean, in the scalar lane operation and in the SSE2 row
// kernel; every mask of 2 to 185 cells (up to 13 x 13) has one.
TEST(IppBox16, MagicMeanIsExactForEverySumOfEveryMaskSize) {
  for (uint32_t n = 2; n <= IppBox16MaxCells; ++n) {
    const TBoxDivisor d = BoxDivisor(n);
    if (!d.Ok) {  // the 32-bit path; the bound on the magic's error holds up to 185 cells
      ASSERT_GT(n, 185u);
      continue;
    }
    std::vector<uint16_t> cols;
    for (uint32_t s = 0; s <= 255 * n; ++s) {
      ASSERT_EQ(BoxMean16(s + d.Bias, d), MeanHalfEven(s, n)) << n << " " << s;
      cols.push_back(uint16_t(s));
    }
    for (int ch : {3, 4}) {
      const int px = int(cols.size()) / ch;
      std::vector<uint8_t> got(size_t(px) * ch);
      BoxRow16Sse2(cols.data(), got.data(), px, ch, 1, d);
      for (int i = 0; i < px * ch; ++i) ASSERT_EQ(got[size_t(i)], MeanHalfEven(cols[size_t(i)], n)) << n << " " << i;
    }
  }
  EXPECT_FALSE(BoxDivisor(1).Ok);
  EXPECT_FALSE(BoxDivisor(IppBox16MaxCells + 1).Ok);
}

// Row kernels of the 16-bit path against the 32-bit scalar reference:
// random column sums as large as the mask allows (wrapped to 16 bits),
// widths around the two-pixel and eight-lane steps.
TEST(IppBox16, RowKernelsEqualTheThirtyTwoBitReference) {
  std::mt19937 rng(41);
  for (int ch : {3, 4})
    for (int maskW : {1, 2, 3, 5, 9, 16})
      for (int maskH : {1, 3, 5, 9, 16})
        for (int width : {1, 2, 3, 4, 5, 7, 8, 9, 11, 12, 13, 14, 15, 16, 17, 19, 21, 22, 23, 33, 44}) {
          const uint32_t n = uint32_t(maskW * maskH);
          const TBoxDivisor d = BoxDivisor(n);
          if (!d.Ok) continue;  // 1 x 1
          std::vector<uint32_t> c32(size_t(width + maskW - 1) * ch);
          for (auto& c : c32) c = rng() % (255 * uint32_t(maskH) + 1);
          if (width == 9) std::fill(c32.begin(), c32.end(), 255u * uint32_t(maskH));  // the largest sums
          std::vector<uint16_t> c16(c32.begin(), c32.end());
          std::vector<uint8_t> want(size_t(width) * ch), a(want.size()), b(want.size());
          BoxRowScalar(c32.data(), want.data(), width, ch, maskW, n);
          BoxRow16Scalar(c16.data(), a.data(), width, ch, maskW, d);
          ASSERT_EQ(a, want) << ch << " " << maskW << "x" << maskH << " w " << width;
          BoxRow16Sse2(c16.data(), b.data(), width, ch, maskW, d);
          ASSERT_EQ(b, want) << ch << " " << maskW << "x" << maskH << " w " << width;
          // Fused with the next row's column update: the same row, the same
          // columns and ring slot as the two steps one after the other.
          const int lanes = int(c16.size());
          auto add = RandomBytes(size_t(lanes), uint32_t(width + 100 * maskW));
          auto slot1 = RandomBytes(size_t(lanes), uint32_t(width + 7)), slot2 = slot1;
          std::vector<uint16_t> n1 = c16, n2 = c16;
          std::vector<uint8_t> f(want.size());
          ColumnAdd16Scalar(n1.data(), add.data(), slot1.data(), lanes);
          BoxRowAdvance16Sse2(n2.data(), f.data(), width, ch, maskW, d, add.data(), slot2.data());
          ASSERT_EQ(f, want) << "fused " << ch << " " << maskW << "x" << maskH << " w " << width;
          ASSERT_EQ(n2, n1) << "fused " << ch << " " << maskW << "x" << maskH << " w " << width;
          ASSERT_EQ(slot2, slot1);
          if (CpuHasAvx2()) {
            // The entering row and the output one byte off alignment, as image rows may be.
            std::vector<uint16_t> n3 = c16;
            auto slot3 = RandomBytes(size_t(lanes), uint32_t(width + 7));
            std::vector<uint8_t> g(want.size() + 1), addu(add.size() + 1);
            std::copy(add.begin(), add.end(), addu.begin() + 1);
            BoxRowAdvance16Avx2(n3.data(), g.data() + 1, width, ch, maskW, d, addu.data() + 1, slot3.data());
            ASSERT_TRUE(std::equal(want.begin(), want.end(), g.begin() + 1))
                << "avx2 " << ch << " " << maskW << "x" << maskH << " w " << width;
            ASSERT_EQ(n3, n1) << "avx2 " << ch << " " << maskW << "x" << maskH << " w " << width;
            ASSERT_EQ(slot3, slot1);
          }
        }
  for (int n : Lengths) {
    auto add = RandomBytes(size_t(n), 9), slot = RandomBytes(size_t(n), 10);
    std::vector<uint16_t> c1(size_t(n), 65500), c2 = c1;  // wraps
    auto s1 = slot, s2 = slot;
    ColumnAdd16Scalar(c1.data(), add.data(), s1.data(), n);
    ColumnAdd16Sse2(c2.data(), add.data(), s2.data(), n);
    ASSERT_EQ(c1, c2) << n;
    ASSERT_EQ(s1, add) << n;
    ASSERT_EQ(s2, add) << n;
  }
}

TEST(IppSse2, FixedPointResampleKernelsEqualScalar) {
  // Taps of mixed counts (1 to 7, odd ones pair with themselves) with Q14
  // weights of either sign, widths around the two-pixel step.
  std::mt19937 rng(23);
  const int srcW = 64;
  std::vector<int32_t> first, count, index;
  std::vector<int16_t> weight;
  for (int j = 0; j < 46; ++j) {
    first.push_back(int32_t(index.size()));
    int n = 1 + j % 7;
    count.push_back(n);
    for (int t = 0; t < n; ++t) {
      index.push_back(int32_t(rng() % srcW));
      weight.push_back(int16_t(int(rng() % 14000) - 4000));
    }
  }
  const TTaps16 taps{first.data(), count.data(), index.data(), weight.data()};
  int32_t unused[46 * 4];
  EXPECT_EQ(BuildRuns(taps, 46, 0, unused), 0) << "mixed tap counts";
  auto src = RandomBytes(size_t(srcW) * 4, 24);
  src[0] = src[1] = src[2] = src[3] = 255;
  std::vector<int16_t> scratch(size_t(srcW) * 8);
  for (int width : {0, 1, 2, 3, 45, 46}) {
    std::vector<int16_t> a(size_t(width) * 4 + 4, 7), b = a;
    ResampleRow16Scalar(src.data(), 4, taps, width, a.data());
    ResampleRow16C4Sse2(src.data(), taps, width, b.data(), 0, srcW, scratch.data());
    ASSERT_EQ(a, b) << width;
    // Without a pair row, from any first pixel (the border pixels of scaling by two).
    for (int j0 : {0, 1, 2}) {
      std::vector<int16_t> e(a.size(), 7);
      std::copy(a.begin(), a.begin() + 4 * std::min(j0, width), e.begin());
      ResampleTapsC4Sse2(src.data(), taps, std::min(j0, width), width, e.data());
      ASSERT_EQ(a, e) << "taps from " << j0 << ", " << width;
    }
    if (!CpuHasAvx2()) continue;
    std::vector<int16_t> c(a.size(), 7);
    ResampleRow16C4Avx2(src.data(), taps, width, c.data(), 0, srcW, scratch.data());
    ASSERT_EQ(a, c) << "avx2 " << width;
  }
  // Runs of consecutive pixels (the pair table) beside repeated ones, taps
  // confined to pixels 5..40 and source spans around the four-pixel step.
  for (size_t t = 0; t < index.size(); ++t) index[t] = 5 + (t % 5 == 4 ? index[t - 1] - 5 : int32_t(t % 36));
  for (int span : {36, 37, 38, 39, 40}) {
    std::vector<int16_t> a(46 * 4, 7), b = a;
    ResampleRow16Scalar(src.data(), 4, taps, 46, a.data());
    ResampleRow16C4Sse2(src.data(), taps, 46, b.data(), 5, span, scratch.data());
    ASSERT_EQ(a, b) << span;
  }
  // The unrolled forms: every pixel 2, 4 or 6 taps on consecutive pixels,
  // clamped at both edges as an axis table gives them.
  for (int k : {2, 4, 6}) {
    std::vector<int32_t> f2, c2, i2;
    std::vector<int16_t> w2;
    for (int j = 0; j < 45; ++j) {
      f2.push_back(int32_t(i2.size()));
      c2.push_back(k);
      const int i0 = j * srcW / 40 - 4;
      for (int t = 0; t < k; ++t) {
        i2.push_back(std::clamp(i0 + t, 0, srcW - 1));
        w2.push_back(int16_t(int(rng() % 14000) - 4000));
      }
    }
    TTaps16 t2{f2.data(), c2.data(), i2.data(), w2.data()};
    std::vector<int16_t> a(45 * 4, 7), b = a, c = a;
    ResampleRow16Scalar(src.data(), 4, t2, 45, a.data());
    ResampleRow16C4Sse2(src.data(), t2, 45, b.data(), 0, srcW, scratch.data());
    ASSERT_EQ(a, b) << k;
    // The same through a run table (interior pixels; clamped ones are not runs).
    alignas(16) int32_t runs[45 * 4];
    ASSERT_EQ(BuildRuns(t2, 45, 0, runs), k);
    EXPECT_EQ(runs[0], -1);
    EXPECT_EQ(runs[4 * 20], i2[size_t(f2[20])]);
    t2.Runs = runs;
    t2.RunTaps = k;
    ResampleRow16C4Sse2(src.data(), t2, 45, c.data(), 0, srcW, scratch.data());
    ASSERT_EQ(a, c) << k;
    if (!CpuHasAvx2()) continue;
    // Four pixels a step, edge groups without runs and the tails; a row
    // starting at any pixel of the table.
    for (int j0 : {0, 1, 2, 3, 4, 9})
      for (int width : {1, 2, 3, 4, 5, 7, 8, 9, 13, 16, 17}) {
        if (j0 + width > 45) continue;
        TTaps16 t3 = t2;
        t3.First += j0, t3.Count += j0, t3.Runs += 4 * j0;
        std::vector<int16_t> e(size_t(width) * 4 + 4, 7), g = e;
        ResampleRow16Scalar(src.data(), 4, t3, width, e.data());
        ResampleRow16C4Avx2(src.data(), t3, width, g.data(), 0, srcW, scratch.data());
        ASSERT_EQ(e, g) << "avx2 " << k << " from " << j0 << " width " << width;
      }
  }
  // Vertical sums over 1 to 7 rows, with values that overshoot both ends.
  std::vector<std::vector<int16_t>> rows(7, std::vector<int16_t>(100));
  for (auto& r : rows)
    for (auto& v : r) v = int16_t(int(rng() % 24000) - 4000);
  const int16_t wts[7] = {-1600, 9800, 11400, -3300, 800, 4900, -5700};
  const int16_t* ptr[7];
  for (int t = 0; t < 7; ++t) ptr[t] = rows[t].data();
  for (int taps = 1; taps <= 7; ++taps)
    for (int n : {0, 1, 15, 16, 17, 33, 100}) {
      std::vector<uint8_t> o1(static_cast<size_t>(n)), o2(static_cast<size_t>(n));
      VerticalRow16Scalar(ptr, wts, taps, size_t(n), o1.data());
      VerticalRow16Sse2(ptr, wts, taps, size_t(n), o2.data());
      ASSERT_EQ(o1, o2) << taps << " " << n;
      if (!CpuHasAvx2()) continue;
      std::vector<uint8_t> o3(static_cast<size_t>(n));
      VerticalRow16Avx2(ptr, wts, taps, size_t(n), o3.data());
      ASSERT_EQ(o1, o3) << "avx2 " << taps << " " << n;
      // Streaming stores from any start (the head up to a 16-byte boundary plainly).
      for (int off : {0, 1, 7, 15}) {
        std::vector<uint8_t> o4(static_cast<size_t>(n) + 32, 0xEE);
        uint8_t* at = o4.data() + ((16 - (reinterpret_cast<uintptr_t>(o4.data()) & 15)) & 15) + off;
        VerticalRow16Avx2(ptr, wts, taps, size_t(n), at, true);
        IppStoreFence();
        ASSERT_TRUE(std::equal(o1.begin(), o1.end(), at)) << "streaming " << taps << " " << n << " at " << off;
      }
    }
  // The rounding of both passes: half up, then saturation.
  EXPECT_EQ(ResizeRowValue(128), 1);
  EXPECT_EQ(ResizeRowValue(127), 0);
  EXPECT_EQ(ResizeRowValue(-129), -1);
  EXPECT_EQ(ResizeRowValue(1 << 30), 32767);
  EXPECT_EQ(ResizeByte(1 << 19), 1);
  EXPECT_EQ(ResizeByte((1 << 19) - 1), 0);
  EXPECT_EQ(ResizeByte(-(1 << 24)), 0);
  EXPECT_EQ(ResizeByte(300 << 20), 255);
}

// The two-phase kernels of scaling by two: the horizontal one against the
// general scalar pass over the taps it stands for, from any source byte
// offset and for group counts around the vector steps; the row-pair
// vertical one against two single rows, with streaming stores at any
// alignment of either row.
TEST(IppSse2, TwoPhaseResizeKernelsEqualScalar) {
  std::mt19937 rng(57);
  TPhases16 ph;
  // Weights of either sign whose absolute sum stays within 2^15, as the
  // axis tables allow.
  const int16_t a[6] = {-300, 2900, 14200, -1250, 1100, -266}, b[6] = {-271, 1099, -1249, 14201, 2901, -297};
  std::copy(a, a + 6, ph.A);
  std::copy(b, b + 6, ph.B);
  std::vector<uint16_t> scratch(8 * 64);
  for (int offset : {0, 1, 3})
    for (int groups : {0, 1, 2, 3, 7, 8, 9, 25}) {
      const int span = 2 * groups + 6;
      auto src = RandomBytes(size_t(offset) + size_t(span) * 4, uint32_t(100 + groups));
      for (int i = offset; i < offset + span * 4; i += 3) src[size_t(i)] = i % 2 ? 255 : 0;
      const uint8_t* s = src.data() + offset;
      // The same pixels as an axis table.
      std::vector<int32_t> first, count, index;
      std::vector<int16_t> weight;
      for (int i = 0; i < 4 * groups; ++i) {
        first.push_back(int32_t(index.size()));
        count.push_back(6);
        for (int t = 0; t < 6; ++t) {
          index.push_back((i + 1) / 2 + t);
          weight.push_back(i & 1 ? b[t] : a[t]);
        }
      }
      const TTaps16 taps{first.data(), count.data(), index.data(), weight.data()};
      const size_t n = size_t(groups) * 16;
      std::vector<int16_t> ref(n + 8, 7), sc = ref, s2 = ref, s3 = ref;
      ResampleRow16Scalar(s, 4, taps, 4 * groups, ref.data());
      ResampleRowPhasesC4Scalar(s, ph, groups, sc.data());
      ASSERT_EQ(ref, sc) << "scalar, " << groups << " groups";
      ResampleRowPhasesC4Sse2(s, ph, groups, s2.data(), scratch.data());
      ASSERT_EQ(ref, s2) << "sse2, " << groups << " groups from " << offset;
      if (!CpuHasAvx2()) continue;
      ResampleRowPhasesC4Avx2(s, ph, groups, s3.data());
      ASSERT_EQ(ref, s3) << "avx2, " << groups << " groups from " << offset;
    }
  std::vector<std::vector<int16_t>> rows(6, std::vector<int16_t>(2000));
  for (auto& r : rows)
    for (auto& v : r) v = int16_t(int(rng() % 24000) - 4000);
  const int16_t* ptr[6];
  for (int t = 0; t < 6; ++t) ptr[t] = rows[t].data();
  for (int len : Lengths) {
    const size_t n = size_t(len);
    std::vector<uint8_t> ra(n), rb(n);
    VerticalRow16Scalar(ptr, a, 6, n, ra.data());
    VerticalRow16Scalar(ptr, b, 6, n, rb.data());
    std::vector<uint8_t> oa(n), ob(n);
    VerticalPair16Scalar(ptr, a, b, n, oa.data(), ob.data());
    ASSERT_TRUE(oa == ra && ob == rb) << "scalar " << len;
    VerticalPair16Sse2(ptr, a, b, n, oa.data(), ob.data());
    ASSERT_TRUE(oa == ra && ob == rb) << "sse2 " << len;
    if (!CpuHasAvx2()) continue;
    std::fill(oa.begin(), oa.end(), 0), std::fill(ob.begin(), ob.end(), 0);
    VerticalPair16Avx2(ptr, a, b, n, oa.data(), ob.data());
    ASSERT_TRUE(oa == ra && ob == rb) << "avx2 " << len;
    for (int offA : {0, 1, 15})
      for (int offB : {0, 1, 9}) {
        std::vector<uint8_t> da(n + 32, 0xEE), db(n + 32, 0xEE);
        uint8_t* atA = da.data() + ((16 - (reinterpret_cast<uintptr_t>(da.data()) & 15)) & 15) + offA;
        uint8_t* atB = db.data() + ((16 - (reinterpret_cast<uintptr_t>(db.data()) & 15)) & 15) + offB;
        VerticalPair16Avx2(ptr, a, b, n, atA, atB, true);
        IppStoreFence();
        ASSERT_TRUE(std::equal(ra.begin(), ra.end(), atA) && std::equal(rb.begin(), rb.end(), atB))
            << "streaming " << len << " at " << offA << ", " << offB;
      }
  }
}

// Mirrored sums: a row alone equals the same row computed beside its
// mirror, in either orientation; SSE2 and AVX2 (with streaming stores
// too) equal the scalar kernel;
// every byte lies within 3/32 of a level (plus the final rounding) of
// the exact weighted sum of the unbiased rows, saturated; rows at the
// largest magnitudes the tables allow, against weights whose absolute sum
// is 2, do not wrap.
TEST(IppSse2, MirroredVerticalSumsEqualScalarAndStayNearExact) {
  std::mt19937 rng(83);
  const int16_t weights[][6] = {{-300, 2900, 14200, -1250, 1100, -266},  // of either sign
                                {-233, 1763, 14268, 745, -214, 55},      // the 0.75 phase of a scale by two
                                {-4096, 0, 16384, 8192, 0, -4096},      // absolute sum 2^15
                                {100, -900, 9000, 9000, -1000, 184}};    // equal middle pair
  std::vector<std::vector<int16_t>> rows(6, std::vector<int16_t>(600));
  for (auto& r : rows)
    for (auto& v : r) v = int16_t(int(rng() % 32641) - 16320 + IppMirrorRowBias);
  for (int t = 0; t < 6; ++t)
    for (int i = 0; i < 64; ++i) rows[size_t(t)][size_t(i)] = int16_t(((i >> (t % 3)) & 1 ? 16320 : -16320) + IppMirrorRowBias);
  const int16_t* ptr[6];
  for (int t = 0; t < 6; ++t) ptr[t] = rows[size_t(t)].data();
  for (const auto& a : weights) {
    int16_t b[6];
    for (int t = 0; t < 6; ++t) b[t] = a[5 - t];
    TMirror16 ma, mb;
    ASSERT_TRUE(MirrorWeights(a, ma) && MirrorWeights(b, mb));
    const size_t n = rows[0].size();
    std::vector<uint8_t> ra(n), rb(n), oa(n), ob(n);
    VerticalMirror16Scalar(ptr, ma, n, ra.data(), nullptr);
    VerticalMirror16Scalar(ptr, mb, n, rb.data(), nullptr);
    for (size_t i = 0; i < n; ++i) {
      double va = 0, vb = 0;
      for (int t = 0; t < 6; ++t) {
        const double x = ptr[t][i] - IppMirrorRowBias;
        va += a[t] * x, vb += b[t] * x;
      }
      va = std::fmin(255, std::fmax(0, va / (1 << 19))), vb = std::fmin(255, std::fmax(0, vb / (1 << 19)));
      ASSERT_LE(std::fabs(ra[i] - va), 0.5 + 3.0 / 32 + 1e-9) << a[0] << " lane " << i;
      ASSERT_LE(std::fabs(rb[i] - vb), 0.5 + 3.0 / 32 + 1e-9) << a[0] << " mirrored, lane " << i;
    }
    for (int len : Lengths) {
      const size_t m = std::min(n, size_t(len));
      auto same = [&](const char* what) {
        ASSERT_TRUE(std::equal(oa.begin(), oa.begin() + long(m), ra.begin()) &&
                    std::equal(ob.begin(), ob.begin() + long(m), rb.begin()))
            << what << " " << len << " weights " << a[0];
      };
      VerticalMirror16Scalar(ptr, ma, m, oa.data(), ob.data());
      same("scalar pair");
      std::fill(ob.begin(), ob.end(), 0);
      VerticalMirror16Scalar(ptr, mb, m, ob.data(), oa.data());
      same("scalar pair from the mirror");
      std::fill(oa.begin(), oa.end(), 0), std::fill(ob.begin(), ob.end(), 0);
      VerticalMirror16Sse2(ptr, ma, m, oa.data(), ob.data());
      same("sse2 pair");
      std::fill(ob.begin(), ob.end(), 0);
      VerticalMirror16Sse2(ptr, mb, m, ob.data(), nullptr);
      same("sse2 alone");
      if (!CpuHasAvx2()) continue;
      std::fill(oa.begin(), oa.end(), 0), std::fill(ob.begin(), ob.end(), 0);
      VerticalMirror16Avx2(ptr, ma, m, oa.data(), ob.data());
      same("avx2 pair");
      std::fill(oa.begin(), oa.end(), 0);
      VerticalMirror16Avx2(ptr, ma, m, oa.data(), nullptr);
      same("avx2 alone");
      // Streaming stores from any alignment of the rows, equal or not.
      for (int offA : {0, 1, 17})
        for (int offB : {0, 1, 9}) {
          std::vector<uint8_t> da(m + 64, 0xEE), db(m + 64, 0xEE);
          uint8_t* atA = da.data() + ((32 - (reinterpret_cast<uintptr_t>(da.data()) & 31)) & 31) + offA;
          uint8_t* atB = db.data() + ((32 - (reinterpret_cast<uintptr_t>(db.data()) & 31)) & 31) + offB;
          VerticalMirror16Avx2(ptr, ma, m, atA, atB, true);
          IppStoreFence();
          ASSERT_TRUE(std::equal(ra.begin(), ra.begin() + long(m), atA) && std::equal(rb.begin(), rb.begin() + long(m), atB))
              << "streaming " << len << " at " << offA << ", " << offB;
          ASSERT_TRUE(atA[m] == 0xEE && atB[m] == 0xEE) << "past the row, streaming " << len;
        }
    }
  }
}

TEST(IppSse2, HalveRowEqualsScalar) {
  for (int n : Lengths) {
    auto r0 = RandomBytes(size_t(n) * 8, 30 + n), r1 = RandomBytes(size_t(n) * 8, 31 + n);
    std::vector<uint8_t> a(size_t(n) * 4), b(a.size());
    HalveRowC4Scalar(r0.data(), r1.data(), a.data(), n);
    HalveRowC4Sse2(r0.data(), r1.data(), b.data(), n);
    ASSERT_EQ(a, b) << n;
    if (!CpuHasAvx2()) continue;
    std::vector<uint8_t> c(a.size());
    HalveRowC4Avx2(r0.data(), r1.data(), c.data(), n);
    ASSERT_EQ(a, c) << "avx2 " << n;
    // Rows and output starting off any alignment.
    std::vector<uint8_t> u0(r0.size() + 3), u1(r1.size() + 3), uo(a.size() + 1);
    std::copy(r0.begin(), r0.end(), u0.begin() + 3);
    std::copy(r1.begin(), r1.end(), u1.begin() + 1);
    HalveRowC4Avx2(u0.data() + 3, u1.data() + 1, uo.data() + 1, n);
    ASSERT_TRUE(std::equal(a.begin(), a.end(), uo.begin() + 1)) << "avx2 unaligned " << n;
  }
}

TEST(IppSse2, ResampleKernelsEqualScalar) {
  // Taps of mixed counts (1 to 7) with weights of either sign.
  std::mt19937 rng(17);
  const int width = 45, srcW = 64;
  std::vector<int32_t> first, count, index;
  std::vector<float> weight;
  for (int j = 0; j < width; ++j) {
    first.push_back(int32_t(index.size()));
    int n = 1 + j % 7;
    count.push_back(n);
    for (int t = 0; t < n; ++t) {
      index.push_back(int32_t(rng() % srcW));
      weight.push_back(float(int(rng() % 2001) - 600) / 1000.0f);
    }
  }
  const TTaps taps{first.data(), count.data(), index.data(), weight.data()};
  auto src = RandomBytes(size_t(srcW) * 4, 18);
  std::vector<float> a(size_t(width) * 4), b(a.size());
  ResampleRowScalar(src.data(), 4, taps, width, a.data());
  std::vector<float> scratch(size_t(srcW) * 4);
  ResampleRowC4Sse2(src.data(), taps, width, b.data(), 0, srcW, scratch.data());
  ASSERT_EQ(a, b);
  // Taps confined to pixels 5..40: only that span is converted.
  for (auto& i : index) i = 5 + i % 36;
  ResampleRowScalar(src.data(), 4, taps, width, a.data());
  ResampleRowC4Sse2(src.data(), taps, width, b.data(), 5, 36, scratch.data());
  ASSERT_EQ(a, b);

  // Vertical sums over 1 to 7 rows, lengths around the 16-wide step.
  std::vector<std::vector<float>> rows(7, std::vector<float>(100));
  for (auto& r : rows)
    for (auto& v : r) v = float(int(rng() % 3000) - 200) / 10.0f;
  const float wts[7] = {-0.1f, 0.6f, 0.7f, -0.2f, 0.05f, 0.3f, -0.35f};
  const float* ptr[7];
  for (int t = 0; t < 7; ++t) ptr[t] = rows[t].data();
  for (int taps = 1; taps <= 7; ++taps)
    for (int n : {0, 1, 15, 16, 17, 33, 100}) {
      std::vector<uint8_t> o1(static_cast<size_t>(n)), o2(static_cast<size_t>(n));
      VerticalRowScalar(ptr, wts, taps, size_t(n), o1.data());
      VerticalRowSse2(ptr, wts, taps, size_t(n), o2.data());
      ASSERT_EQ(o1, o2) << taps << " " << n;
    }
  // Byte conversion over the edges: negative, NaN, halves, above 255.
  std::vector<float> v;
  for (float x = -3; x < 260; x += 0.25f) v.push_back(x);
  v.push_back(std::nanf(""));
  v.push_back(1e30f);
  v.push_back(-1e30f);
  std::vector<uint8_t> o1(v.size()), o2(v.size());
  FloatsToBytesScalar(v.data(), o1.data(), v.size());
  FloatsToBytesSse2(v.data(), o2.data(), v.size());
  ASSERT_EQ(o1, o2);
  EXPECT_EQ(o1[size_t((0.5f + 3) * 4)], 1) << "0.5 rounds up";
  EXPECT_EQ(o1[v.size() - 3], 0) << "NaN";
}
#endif

}  // namespace
