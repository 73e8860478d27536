#include "graphics/PixelBlend.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "graphics/PixelRows.h"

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

// The row kernels against their scalar references (and the references
// against the byte formulas), over row lengths around the vector width.
TEST(PixelRows, VectorKernelsEqualTheirScalarReferences) {
  uint32_t seed = 12345;
  auto next = [&] {
    seed ^= seed << 13;
    seed ^= seed >> 17;
    seed ^= seed << 5;
    return seed;
  };
  for (int n : {0, 1, 3, 4, 5, 7, 8, 9, 15, 16, 17, 24, 31, 32, 33, 64, 67, 100}) {
    for (int round = 0; round < 20; ++round) {
      std::vector<uint32_t> s(size_t(n) + 1), d(size_t(n) + 1);
      for (int i = 0; i < n; ++i) {
        s[size_t(i)] = next();
        d[size_t(i)] = next();
        // Opaque, transparent and premultiplied runs as well as raw noise.
        if (round % 4 == 1) s[size_t(i)] |= 0xFF000000u;
        if (round % 4 == 2 && i < 8) s[size_t(i)] = 0;
        // Whole vector groups of zero and of opaque sources next to mixed ones.
        if (round % 4 == 3) s[size_t(i)] = (i / 16) % 3 == 0 ? 0 : (i / 16) % 3 == 1 ? s[size_t(i)] | 0xFF000000u : s[size_t(i)];
      }
      const uint32_t a = next() % 257, c = next();
      auto check = [&](auto fast, auto ref, const char* name) {
        std::vector<uint32_t> d1 = d, d2 = d;
        fast(d1);
        ref(d2);
        ASSERT_EQ(d1, d2) << name << " n " << n << " round " << round;
      };
      check([&](auto& x) { OverRow(s.data(), x.data(), n); }, [&](auto& x) { scalar::OverRow(s.data(), x.data(), n); },
            "over");
      const uint32_t as = a % 255 + 1;
      check([&](auto& x) { OverRowScaled(s.data(), x.data(), n, as); },
            [&](auto& x) { scalar::OverRowScaled(s.data(), x.data(), n, as); }, "over scaled");
#if QV_PIXEL_ROWS_SSE2
      // Each vector form on its own (the dispatch above takes only one),
      // rows starting one pixel on as well.
      for (int off : {0, 1}) {
        if (off > n) continue;
        const uint32_t* so = s.data() + off;
        const int m = n - off;
        check([&](auto& x) { sse2::OverRow(so, x.data() + off, m); },
              [&](auto& x) { scalar::OverRow(so, x.data() + off, m); }, "over sse2");
        check([&](auto& x) { sse2::OverRowScaled(so, x.data() + off, m, as); },
              [&](auto& x) { scalar::OverRowScaled(so, x.data() + off, m, as); }, "over scaled sse2");
        if (!HaveAvx2()) continue;
        check([&](auto& x) { avx2::OverRow(so, x.data() + off, m); },
              [&](auto& x) { scalar::OverRow(so, x.data() + off, m); }, "over avx2");
        check([&](auto& x) { avx2::OverRowScaled(so, x.data() + off, m, as); },
              [&](auto& x) { scalar::OverRowScaled(so, x.data() + off, m, as); }, "over scaled avx2");
      }
#endif
      check([&](auto& x) { MixRow(s.data(), x.data(), n, a); },
            [&](auto& x) { scalar::MixRow(s.data(), x.data(), n, a); }, "mix");
      check([&](auto& x) { FillMixRow(x.data(), n, c, a); }, [&](auto& x) { scalar::FillMixRow(x.data(), n, c, a); },
            "fill");
      // The references are the byte formulas.
      std::vector<uint32_t> r = d;
      scalar::OverRow(s.data(), r.data(), n);
      for (int i = 0; i < n; ++i)
        for (int k = 0; k < 4; ++k)
          ASSERT_EQ(Byte(r[size_t(i)], k), Over(Byte(s[size_t(i)], k), Byte(d[size_t(i)], k), Byte(s[size_t(i)], 3)));
      r = d;
      scalar::FillMixRow(r.data(), n, c, a);
      for (int i = 0; i < n; ++i)
        for (int k = 0; k < 4; ++k)
          ASSERT_EQ(Byte(r[size_t(i)], k), FillMix32(Byte(d[size_t(i)], k), Byte(c, k), int(a)));
    }
  }
}
