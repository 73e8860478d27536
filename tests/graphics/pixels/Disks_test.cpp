#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "graphics/DIBmp.h"
#include "tests/graphics/pixels/PixelTestUtil.h"

namespace {

// The alpha a pixel got, read back from a white blend onto black: each byte
// is 255 * a div 256, so a = ceil(byte * 256 / 255) recovers it for a < 256.
int AlphaOf(uint32_t V) {
  const int b = int(V & 0xFF);
  return b == 255 ? 256 : (b * 256 + 254) / 255;
}

// Area of the annulus rIn < rho < rOut inside pixel (x, y), 16 x 16 samples.
double SampledCoverage(int X, int Y, double CX, double CY, double RIn, double ROut) {
  int hits = 0;
  for (int j = 0; j < 16; ++j)
    for (int i = 0; i < 16; ++i) {
      const double dx = X - 0.5 + (i + 0.5) / 16 - CX, dy = Y - 0.5 + (j + 0.5) / 16 - CY;
      const double rho = std::sqrt(dx * dx + dy * dy);
      hits += rho < ROut && rho > RIn;
    }
  return hits / 256.0;
}

// The coverage formula evaluated independently, in single precision.
int FormulaAlpha(int X, int Y, float CX, float CY, float Inner, float R, float Alpha) {
  const float dx = float(X) - CX, dy = float(Y) - CY, rho2 = dx * dx + dy * dy;
  float c = std::min((R * R - rho2) * 0.5f / R, 1.0f);
  if (Inner > 1) {
    const float h = std::max(Inner - 1, 1.0f / 1024);
    c = std::min(c, std::min((rho2 - h * h) * 0.5f / h, 1.0f));
  }
  return int(std::max(c, 0.0f) * Alpha * 256);
}

struct DiskCase {
  float CX, CY, Inner, R;
};

}  // namespace

// The formula's edge lies half a pixel inside the nominal circle (its
// coverage is R - rho near the rim); against an area-sampled disk of radius
// R - 0.5 (ring: inner edge Inner - 0.5) it stays close everywhere.
TEST(PixelDisks, DisksAndRingsMatchASupersampledCoverage) {
  const DiskCase cases[] = {{20.3f, 19.6f, 0, 8}, {40.5f, 40.5f, 0, 30},  {40.2f, 40.7f, 0, 38.25f},
                            {30, 30, 4, 10},      {40.3f, 40.1f, 33, 38}, {40, 40, 1, 20}};
  for (const DiskCase& k : cases) {
    SCOPED_TRACE(testing::Message() << "disk " << k.CX << "," << k.CY << " inner " << k.Inner << " r " << k.R);
    TDIB b(82, 82, 32, true);
    FillRaw(b, 0);
    b.FillDisk(0xFFFFFFFFu, k.CX, k.CY, k.Inner, k.R, 1.0f);
    const double rin = k.Inner > 1 ? k.Inner - 0.5 : -1;
    double worst = 0, area = 0, refArea = 0;
    for (int y = 0; y < 82; ++y)
      for (int x = 0; x < 82; ++x) {
        const double got = AlphaOf(Raw(b, x, y)) / 256.0;
        const double ref = SampledCoverage(x, y, k.CX, k.CY, rin, k.R - 0.5);
        worst = std::max(worst, std::fabs(got - ref));
        area += got;
        refArea += ref;
      }
    EXPECT_LT(worst, 0.2);
    EXPECT_NEAR(area, refArea, refArea * 0.01 + 1);
  }
}

// Small disks blend every pixel by the formula; large ones fill their
// covered spans and must give the very same pixels.
TEST(PixelDisks, LargeDiskSpansEqualTheFormula) {
  const DiskCase cases[] = {{20.3f, 19.6f, 0, 8}, {40.5f, 40.5f, 0, 30}, {50.2f, 50.7f, 0, 48.25f},
                            {50, 50, 40, 45},     {50.3f, 50.1f, 3, 20}, {50, 50, 0.5f, 17}};
  for (const DiskCase& k : cases) {
    for (float alpha : {1.0f, 0.5f}) {
      SCOPED_TRACE(testing::Message() << "disk r " << k.R << " inner " << k.Inner << " alpha " << alpha);
      TDIB b(101, 101, 32, true);
      FillRaw(b, 0);
      b.FillDisk(0xFFFFFFFFu, k.CX, k.CY, k.Inner, k.R, alpha);
      for (int y = 0; y < 101; ++y)
        for (int x = 0; x < 101; ++x) {
          int want = FormulaAlpha(x, y, k.CX, k.CY, k.Inner, k.R, alpha);
          const int box = int(std::floor(k.R)) + 2;
          if (std::abs(x - int(k.CX)) > box || std::abs(y - int(k.CY)) > box) want = 0;
          ASSERT_EQ(uint8_t(Raw(b, x, y)), 255 * std::min(want, 256) / 256) << x << "," << y;
        }
    }
  }
}

TEST(PixelDisks, AlphaZeroAndSmallInnerRadius) {
  TDIB b(40, 40, 32, true);
  FillNoise(b, 5);
  const auto before = Snapshot(b);
  b.FillDisk(0xFFFFFFFFu, 20, 20, 0, 10, 0.0f);
  b.FillDisk(0xFFFFFFFFu, 20, 20, 0, 10, -1.0f);
  b.FillDisk(0xFFFFFFFFu, 20, 20, 0, 0, 1.0f);
  b.FillDisk(0xFFFFFFFFu, NAN, 20, 0, 10, 1.0f);
  EXPECT_EQ(Snapshot(b), before);
  for (float inner : {0.0f, 0.5f, 1.0f}) {
    TDIB c(40, 40, 32, true), d(40, 40, 32, true);
    FillRaw(c, 0);
    FillRaw(d, 0);
    c.FillDisk(0xFFFFFFFFu, 20, 20, inner, 10, 1.0f);
    d.FillDisk(0xFFFFFFFFu, 20, 20, -3, 10, 1.0f);
    EXPECT_EQ(Snapshot(c), Snapshot(d)) << inner;
    EXPECT_EQ(Raw(c, 20, 20), 0xFFFFFFFFu);
  }
  TDIB r(40, 40, 32, true);
  FillRaw(r, 0);
  r.FillDisk(0xFFFFFFFFu, 20, 20, 5, 10, 1.0f);
  EXPECT_EQ(Raw(r, 20, 20), 0u);
  EXPECT_EQ(Raw(r, 27, 20), 0xFFFFFFFFu);
}

TEST(PixelDisks, SubpixelDiskDrawsEachChannelShifted) {
  TDIB b(30, 30, 32, true);
  FillRaw(b, 0);
  b.FillDiskSubpixel(0xFFFFFFFFu, 15, 15, 0, 6, 1.0f);
  EXPECT_EQ(b.PixelMode(), pxNormal);
  // Left edge: blue (shifted left) covers more than red.
  EXPECT_GT(uint8_t(Raw(b, 9, 15)), uint8_t(Raw(b, 9, 15) >> 16));
  EXPECT_LT(uint8_t(Raw(b, 21, 15)), uint8_t(Raw(b, 21, 15) >> 16));
  EXPECT_EQ(Raw(b, 9, 15) >> 24, 0u);  // alpha untouched
}

TEST(PixelDisks, ConicDiskAndGlow) {
  TDIB b(40, 40, 32, true);
  FillRaw(b, 0);
  b.SetPixelMode(pxAdd);
  b.FillConicDisk(0xFFFFFFFFu, 2, 20, 20, 0, 15, 1.0f, 10, 0, 0, 0, 0);
  int lit = 0;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 40; ++x) {
      const uint32_t v = Raw(b, x, y);
      const double dx = x - 20, dy = y - 20;
      if (dx * dx + dy * dy > 16.5 * 16.5) {
        EXPECT_EQ(v, 0u) << x << "," << y;
      }
      lit += v != 0;
    }
  EXPECT_GT(lit, 100);
  // Point symmetry of two cycles per turn.
  EXPECT_EQ(Raw(b, 25, 13), Raw(b, 15, 27));
  TDIB g(40, 40, 32, true);
  FillRaw(g, 0);
  g.FillGlow(0xFFFFFFFFu, 20, 20, 10, 0.5f, 1.0f, 0);
  EXPECT_GT(uint8_t(Raw(g, 20, 20)), 250);
  EXPECT_EQ(Raw(g, 20, 27), 0u);  // beyond radius x aspect
  EXPECT_GT(uint8_t(Raw(g, 27, 20)), 0);
  EXPECT_LT(uint8_t(Raw(g, 27, 20)), uint8_t(Raw(g, 24, 20)));
  const auto before = Snapshot(g);
  g.FillGlow(0xFFFFFFFFu, 20, 20, 0, 1, 1.0f, 0);
  g.FillGlow(0xFFFFFFFFu, 20, 20, 5, 0, 1.0f, 0);
  EXPECT_EQ(Snapshot(g), before);
}

// Absurd geometry (huge radii, far-off centres, odd aspects) is drawn or
// skipped without overflow, and never outside the bitmap.
TEST(PixelDisks, FarOffAndHugeShapesStayInsideTheBitmap) {
  TDIB b(16, 16, 32, true);
  FillRaw(b, 0);
  const float big[] = {1e9f, -1e9f, 3e38f, 1e20f};
  for (float v : big) {
    b.FillDisk(0xFFFFFFFFu, v, 8, 0, 5, 1);
    b.FillDisk(0xFFFFFFFFu, 8, 8, 0, std::fabs(v), 1);
    b.FillDisk(0xFFFFFFFFu, 8, 8, std::fabs(v) * 0.9f, std::fabs(v), 1);
    b.FillConicDisk(0xFFFFFFFFu, 2, 8, 8, 0, std::fabs(v), 1, 0, 0, 0, 0, 0);
    b.FillConicDisk(0xFFFFFFFFu, 2, v, v, 3, 5, 1, 0x3F, 0, 1, 1, 0.5f);
    b.FillGlow(0xFFFFFFFFu, 8, 8, std::fabs(v), 1e-30f, 1, 2);
    b.FillRoundRect(Rect(-1000000000, -1000000000, 1000000000, 1000000000), 1000000000, 0xFF000000u, 256);
    b.FillRectF(TFloatRect{-v, -v, v, v}, 0xFF000000u, 256, 1);
  }
  EXPECT_EQ(b.Width(), 16);
}
