#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

#include "tests/graphics/shapes/ShapeTestSupport.h"
#include "util/Rounding.h"

using namespace shapes_test;

namespace {

// The ramp's shaping written out in double precision, independently of the
// filler, so that entries may differ from it by one unit at most.
double ShapedT(int I, int N, double C, int Flags) {
  double t = N > 1 ? double(I) / (N - 1) : 0.0;
  if (C != 0) {
    if (Flags & 2) {
      const double d = std::exp(4 * C / (N - 1));
      t = (1 - std::pow(d, I)) / (1 - std::pow(d, N - 1));
    } else if (C > 0) {
      t = t + C * (t * t * t - t);
    } else {
      const double s = 1 - t;
      t = 1 - (s + -C * (s * s * s - s));
    }
  }
  if (Flags & 1) t = std::pow(t * (2 - t), 2);
  return t;
}

int Channel(uint32_t Color, int K) { return int((Color >> (8 * K)) & 255); }

int Expected(double Start, double Change, double T) {
  return int(std::clamp(std::nearbyint(Start + Change * T), -32768.0, 32767.0));
}

// Entries [From, From + N) against a ramp from Color A to Color B.
void ExpectRamp(const int16_t* Table, int From, int N, uint32_t A, uint32_t B, double C, int Flags,
                const char* What) {
  for (int i = 0; i < N; ++i) {
    const double t = ShapedT(i, N, C, Flags);
    for (int k = 0; k < 4; ++k) {
      const int want = Expected(Channel(A, k) * 128.0, (Channel(B, k) - Channel(A, k)) * 128.0, t);
      EXPECT_NEAR(Table[(From + i) * 4 + k], want, 1) << What << " entry " << From + i << " channel " << k;
    }
  }
}

}  // namespace

TEST(GradientTables, BlackToWhiteStepsBy128PerEntry) {
  TRecorder rec;
  FillGradientTable(rec.Renderer(), 0xFF000000u, 0xFFFFFFFFu, 0, 0, 1);
  for (int i = 0; i < 256; ++i) {
    for (int k = 0; k < 3; ++k) ASSERT_EQ(rec.Tables[1][i * 4 + k], i * 128) << i;
    ASSERT_EQ(rec.Tables[1][i * 4 + 3], 32640) << i;
  }
  EXPECT_EQ(rec.Tables[1][255 * 4], 32640);
  for (int16_t v : rec.Tables[0]) ASSERT_EQ(v, 0) << "the line table is left alone";
}

TEST(GradientTables, ChannelsFollowTheRendererColourByteOrder) {
  TRecorder rec;
  FillGradientTable(rec.Renderer(), 0x80302010u, 0x80302010u, 0, 0, 0);  // alpha 0x80, blue 0x30, red 0x10
  EXPECT_EQ(rec.Tables[0][0], 0x10 * 128);
  EXPECT_EQ(rec.Tables[0][1], 0x20 * 128);
  EXPECT_EQ(rec.Tables[0][2], 0x30 * 128);
  EXPECT_EQ(rec.Tables[0][3], 0x80 * 128);
}

TEST(GradientTables, CurvesAndFlagsShapeTheRampAndKeepItsEnds) {
  const uint32_t a = 0xFF204080u, b = 0x40F0C010u;
  const struct {
    float Curve;
    int Flags;
  } cases[] = {{0.5f, 0}, {-0.3f, 0}, {1.0f, 2}, {-1.0f, 2}, {0.05f, 2}, {0, 1}, {0.4f, 1}, {-0.2f, 3}};
  for (const auto& c : cases) {
    TRecorder rec;
    FillGradientTable(rec.Renderer(), a, b, c.Curve, c.Flags, 1);
    const std::string what = "curve " + std::to_string(c.Curve) + " flags " + std::to_string(c.Flags);
    ExpectRamp(rec.Tables[1], 0, 256, a, b, c.Curve, c.Flags, what.c_str());
    for (int k = 0; k < 4; ++k) {
      EXPECT_EQ(rec.Tables[1][k], Channel(a, k) * 128) << what;
      EXPECT_EQ(rec.Tables[1][255 * 4 + k], Channel(b, k) * 128) << what;
    }
  }
}

TEST(GradientTables, ExponentialCurvesStartSlowlyForPositiveCurves) {
  TRecorder rec;
  FillGradientTable(rec.Renderer(), 0xFF000000u, 0xFFFFFFFFu, 1.0f, 2, 1);
  EXPECT_LT(rec.Tables[1][128 * 4], 128 * 128 / 2);  // well below the straight ramp halfway
  FillGradientTable(rec.Renderer(), 0xFF000000u, 0xFFFFFFFFu, -1.0f, 2, 1);
  EXPECT_GT(rec.Tables[1][128 * 4], 128 * 128 + 128 * 64);
  // A curve of no finite size leaves the ramp straight.
  FillGradientTable(rec.Renderer(), 0xFF000000u, 0xFFFFFFFFu, NAN, 2, 1);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(rec.Tables[1][i * 4], i * 128);
  FillGradientTable(rec.Renderer(), 0xFF000000u, 0xFFFFFFFFu, 1e30f, 2, 1);  // extreme, but finite
  EXPECT_EQ(rec.Tables[1][0], 0);
  EXPECT_EQ(rec.Tables[1][255 * 4], 32640);
}

TEST(GradientTables, ThreeColoursSplitAtN) {
  const uint32_t c1 = 0xFF0000FFu, c2 = 0xFF00FF00u, c3 = 0x80FF0000u;
  TRecorder rec;
  FillGradientTable3(rec.Renderer(), c1, c2, c3, 100, 0.5f, -0.5f, 0, 1);
  ExpectRamp(rec.Tables[1], 0, 100, c1, c2, 0.5, 0, "first");
  ExpectRamp(rec.Tables[1], 100, 156, c2, c3, -0.5, 0, "second");
  EXPECT_EQ(rec.Tables[1][99 * 4 + 1], 255 * 128);
  EXPECT_EQ(rec.Tables[1][100 * 4 + 1], 255 * 128);

  // The split is held to the table; a one-entry run is its start colour.
  FillGradientTable3(rec.Renderer(), c1, c2, c3, 0, 0, 0, 0, 1);
  ExpectRamp(rec.Tables[1], 0, 256, c2, c3, 0, 0, "N 0");
  FillGradientTable3(rec.Renderer(), c1, c2, c3, 300, 0, 0, 0, 1);
  ExpectRamp(rec.Tables[1], 0, 256, c1, c2, 0, 0, "N 300");
  FillGradientTable3(rec.Renderer(), c1, c2, c3, -4, 0, 0, 0, 1);
  ExpectRamp(rec.Tables[1], 0, 256, c2, c3, 0, 0, "N -4");
  FillGradientTable3(rec.Renderer(), c1, c2, c3, 1, 0, 0, 0, 1);
  EXPECT_EQ(rec.Tables[1][0], 255 * 128);  // c1's red
  ExpectRamp(rec.Tables[1], 1, 255, c2, c3, 0, 0, "N 1");
}

TEST(ShadeTables, StepsAreFractionalFromStartToEnd) {
  // A grey base with start 7.7 and end -26.95 colour steps: 135.7 down to
  // 101.05, stored x 128.
  TRecorder rec;
  FillShadeTable(rec.Renderer(), 0xFF808080u, 0, 7.7f, -26.95f, 0, 1);
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(rec.Tables[1][k], 17370);             // 17369.6
    EXPECT_EQ(rec.Tables[1][255 * 4 + k], 12934);  // 12934.4
  }
  for (int i = 0; i < 256; ++i) ASSERT_EQ(rec.Tables[1][i * 4 + 3], 255 * 128) << "alpha unchanged";
  for (int i = 0; i < 256; ++i) {
    const double want = 135.7 * 128 + (-34.65 * 128) * (double(i) / 255);
    ASSERT_NEAR(rec.Tables[1][i * 4], want, 1) << i;
  }
}

TEST(ShadeTables, ChannelsBeyondAByteSaturateInTheEntries) {
  TRecorder rec;
  // Red 250 + 20 is 270 steps, beyond what an entry holds; green 0 + 20 is 20.
  FillShadeTable(rec.Renderer(), 0x400000FAu, 0, 20, 320, 0, 0);
  EXPECT_EQ(rec.Tables[0][0], 32767);
  EXPECT_EQ(rec.Tables[0][1], 20 * 128);
  EXPECT_EQ(rec.Tables[0][3], 0x40 * 128);
  EXPECT_EQ(rec.Tables[0][255 * 4 + 0], 32767);
  EXPECT_EQ(rec.Tables[0][255 * 4 + 1], 32767);  // 320 steps
  FillShadeTable(rec.Renderer(), 0xFF000000u, 0, 0, -300, 0, 0);
  EXPECT_EQ(rec.Tables[0][0], 0);
  EXPECT_EQ(rec.Tables[0][255 * 4], -32768);
  EXPECT_EQ(rec.Tables[0][255 * 4 + 3], 255 * 128);
}

TEST(ShadeTables, FromFirstEntryWithTheExponentialShapeAndRepeatedBelow) {
  TRecorder rec;
  const uint32_t g = 0xFF506070u;
  FillShadeTableFrom(rec.Renderer(), g, 179, 10, -5, 0.7f, 0);
  const int n = 256 - 179;
  for (int i = 0; i < n; ++i) {
    const double t = ShapedT(i, n, 0.7, 2);
    for (int k = 0; k < 3; ++k)
      ASSERT_NEAR(rec.Tables[0][(179 + i) * 4 + k], Expected((Channel(g, k) + 10) * 128.0, -15 * 128.0, t), 1) << i;
  }
  for (int i = 0; i < 179; ++i)
    for (int k = 0; k < 4; ++k) ASSERT_EQ(rec.Tables[0][i * 4 + k], rec.Tables[0][179 * 4 + k]) << i;
  // First outside the table is held to it.
  FillShadeTableFrom(rec.Renderer(), g, 400, 10, -5, 0.7f, 0);
  EXPECT_EQ(rec.Tables[0][0], (0x70 + 10) * 128);
  FillShadeTableFrom(rec.Renderer(), g, -3, 10, -5, 0, 0);
  EXPECT_EQ(rec.Tables[0][0], (0x70 + 10) * 128);
  EXPECT_EQ(rec.Tables[0][255 * 4], (0x70 - 5) * 128);
}

TEST(GradientTables, AddToColorBytesClampsEachColourByteAndKeepsTheTop) {
  EXPECT_EQ(AddToColorBytes(0x80FF1000u, 8), 0x80FF1808u);
  EXPECT_EQ(AddToColorBytes(0x80FF1000u, -20), 0x80EB0000u);
  EXPECT_EQ(AddToColorBytes(0x12345678u, INT32_MAX), 0x12FFFFFFu);
  EXPECT_EQ(AddToColorBytes(0x12345678u, INT32_MIN), 0x12000000u);
}

// The tables reach the pixels: a fill gradient across 256 pixels takes each
// column's colour from its table entry.
TEST(GradientTables, ALinearFillGradientPaintsTheTableAcrossTheShape) {
  TTestBitmap bmp(256, 4, 0xFF000000u);
  TRenderer r = DIBRenderer(bmp.Dib);
  ASSERT_TRUE(r);
  FillGradientTable(bmp.Dib, 0xFF000000u, 0xFFFFFFFFu, 0, 0, 1);
  r.LinearGradient(0, 0, 256, 0, 1);
  r.Rectangle(0, 0, 256, 4);
  int worst = 0;
  for (int x = 0; x < 256; ++x) {
    const int red = Coverage(bmp.At(x, 2));
    worst = std::max(worst, std::abs(red - x));
    if (x > 0) {
      EXPECT_GE(red, Coverage(bmp.At(x - 1, 2))) << x;
    }
  }
  EXPECT_LE(worst, 2);
  EXPECT_LE(Coverage(bmp.At(0, 2)), 2);
  EXPECT_GE(Coverage(bmp.At(255, 2)), 253);
}

// Entries round half to even and saturate exactly as the system's rounding
// rule does, checked on every half and quarter step of the 16-bit range and beyond.
TEST(GradientTables, EntriesRoundHalfToEvenAndSaturate) {
  const float zero[4] = {0, 0, 0, 0};
  int16_t e[4];
  for (int32_t k = -4 * 34000; k <= 4 * 34000; ++k) {
    const float v = float(k) / 4;
    const float start[4] = {v, -v, v, 0};
    FillGradientRamp(e, 1, start, zero, 0, 0);
    const int32_t want = std::clamp(RoundHalfEven(double(v)), -32768, 32767);
    const int32_t wantNeg = std::clamp(RoundHalfEven(double(-v)), -32768, 32767);
    ASSERT_EQ(e[0], want) << v;
    ASSERT_EQ(e[1], wantNeg) << v;
  }
  const float odd[4] = {NAN, INFINITY, -INFINITY, 1e30f};
  FillGradientRamp(e, 1, odd, zero, 0, 0);
  EXPECT_EQ(e[0], 0);
  EXPECT_EQ(e[1], 32767);
  EXPECT_EQ(e[2], -32768);
  EXPECT_EQ(e[3], 32767);
}

// A way of filling a ramp for one scope: the AVX2 steps allowed or not, and
// the processor's rounding bits; both restored after.
struct TRampWay {
  bool SavedAvx2 = GradientRampAvx2();
#if defined(__SSE2__)
  unsigned SavedCsr = _mm_getcsr();
#endif
  TRampWay(bool Avx2, unsigned Rounding) {
    GradientRampAvx2() = Avx2;
#if defined(__SSE2__)
    _mm_setcsr((SavedCsr & ~0x6000u) | Rounding);
#endif
  }
  ~TRampWay() {
    GradientRampAvx2() = SavedAvx2;
#if defined(__SSE2__)
    _mm_setcsr(SavedCsr);
#endif
  }
};

// The four-channel ramp against its scalar reference: every count up to a
// table and a few beyond, each curve shape and flag, starts and changes that
// land on halves, run past the 16-bit range or are not finite; fixed seed.
// Each way of filling: with and without the AVX2 steps, and under rounding
// toward zero, where the conversion's own rounding is not used (a mode that
// treats both signs alike, so that the compiler's rewrites of negations
// keep both fillers' steps the same).
TEST(GradientTables, RampMatchesItsScalarReference) {
  struct TWay {
    bool Avx2;
    unsigned Rounding;  // the processor's rounding bits; 0 to nearest
    const char* Name;
  };
  const TWay ways[] = {{true, 0, "AVX2"}, {false, 0, "SSE2"}, {true, 0x6000, "toward zero"}};
  const float curves[] = {0, 0.1f, -0.2f, 1, -1, 3.5f, -40, NAN};
  std::vector<int16_t> fast(4 * 300 + 8), ref(4 * 300 + 8);
  for (const TWay& way : ways) {
    std::mt19937 rng(4242);
    auto uniform = [&](float lo, float hi) { return lo + float(rng() % 100000) / 100000.0f * (hi - lo); };
#if !defined(__SSE2__)
    if (way.Rounding != 0) continue;
#endif
    const TRampWay in(way.Avx2, way.Rounding);
    for (int32_t count : {1, 2, 3, 4, 5, 8, 9, 17, 128, 255, 256, 257, 300})
      for (float curve : curves)
        for (int32_t flags = 0; flags < 4; ++flags)
          for (int round = 0; round < 3; ++round) {
            float start[4], change[4];
            for (int k = 0; k < 4; ++k) {
              start[k] = round == 0 ? float(int(rng() % 512) - 256) * 64.0f : uniform(-40000, 40000);
              change[k] = round == 0 ? 32640.0f : uniform(-70000, 70000);
            }
            if (round == 2) change[3] = INFINITY;
            std::fill(fast.begin(), fast.end(), int16_t(0x5A5A));
            std::fill(ref.begin(), ref.end(), int16_t(0x5A5A));
            FillGradientRamp(fast.data(), count, start, change, curve, flags);
            FillGradientRampRef(ref.data(), count, start, change, curve, flags);
            ASSERT_EQ(fast, ref) << way.Name << ": count " << count << " curve " << curve << " flags " << flags;
          }
  }
}
