/*
 * Checks the arithmetic that turns screen densities into pixel sizes and refresh rates into timer
 * intervals. Most tests walk a table of inputs and expected results and name the failing row. The
 * rounding checked first also explains the scaled sizes expected later. Two globals are shared:
 * PPIFlags changes how SetPPI derives line widths, so the line width tests set it themselves, and
 * SetPPI writes TwoTruePixels.
 */
#include "util/ScaleMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace {

// As ReferenceTakeDown spells out, 0.5 - 2^-25 is subtracted and the rest rounded half to even.
// 0.99999999 leaves about 0.50000002 and gives 1; 0.9999999 leaves about 0.49999993 and gives 0.
// Negative values go down, not towards zero, and 1e12 saturates.
TEST(ScaleMath, TakingDownCountsValuesJustBelowAnIntegerAsThatInteger) {
  struct Case {
    double In;
    int32_t Out;
  };
  for (const Case& C : {Case{1.0, 1}, Case{0.99999999, 1}, Case{0.9999999, 0}, Case{1.5, 1}, Case{2.5, 2},
                        Case{2.9999, 2}, Case{0.0, 0}, Case{-0.5, -1}, Case{-1.0, -1}, Case{1e12, INT32_MAX}})
    EXPECT_EQ(TakeDownToInt(C.In), C.Out) << C.In;
  // Single precision would make 1 - 0.49999997 exactly 0.5, which rounds to 0.
  EXPECT_EQ(TakeDownToInt(double(1.0f)), 1);
  EXPECT_EQ(TakeDownToInt(1.0 - 0x1p-25), 0) << "0.5 exactly after the subtraction: to even";
  EXPECT_EQ(TakeDownToInt(2.0 - 0x1p-25), 2) << "1.5 exactly after the subtraction: to even";
  // Odd integers are the ones at risk: with a plain half taken off, 17 would become 16.5, a tie
  // that goes to the even 16.
  for (double Odd : {17.0, 25.0, 5.0, -3.0}) EXPECT_EQ(TakeDownToIntD(Odd), int32_t(Odd)) << "an odd integer stays";
  EXPECT_EQ(TakeDownToIntD(16.999999999999996), 16);
  EXPECT_EQ(TakeDownToIntD(16.666666666666668), 16);
  EXPECT_EQ(RoundHalfEven(std::numeric_limits<double>::quiet_NaN()), 0);
  EXPECT_EQ(RoundHalfEven(4.5), 4);
  EXPECT_EQ(RoundHalfEven(5.5), 6);
  EXPECT_EQ(RoundHalfEven(-2.5), -2);
}

// Reference: the subtraction and rounding done in extended precision, where
// they are exact for these products (the test's own rounding mode is the default).
int32_t ReferenceTakeDown(float X, float S) {
  // A product of two floats needs at most 48 significant bits, so it is exact even in a double.
  const long double V = (long double)X * (long double)S - (long double)(0.5 - 0x1p-25);
  return int32_t(std::nearbyintl(V));
}

TEST(ScaleMath, TakingDownAgreesWithExactArithmeticAroundEveryInteger) {
  for (float S : {1.0f, 1.25f, 1.5f, 1.75f, 2.0f, 2.5f, 3.0f, 3.5f, 4.0f, 1.46875f}) {
    for (int K = -3000; K <= 3000; ++K) {
      float X = float(K) / S;
      // Steps four floats down, so the nine values tested are the quotient and four neighbours on
      // each side. The quotient is rounded, so its product with S can fall just short of K.
      for (int I = 0; I < 4; ++I) X = std::nextafterf(X, -1e9f);
      for (int I = 0; I < 9; ++I, X = std::nextafterf(X, 1e9f)) {
        ASSERT_EQ(TakeDownToInt(double(X) * double(S)), ReferenceTakeDown(X, S)) << X << " x " << S;
      }
    }
  }
}

// The densities fit steps of 24 up to 192 and of 48 above, ties going to the even step: 108 / 24 =
// 4.5 gives 4 steps, 96, and 264 / 48 = 5.5 gives 6 steps, 288. Results stay within 96 to 384.
// HalfLineScale is half of LineScale but at least 1, and the widths are these two taken down: 240
// gives 2.5 and 1.25, so 2 and 1.
TEST(ScaleMath, SetPPIQuantisesAndDerivesTheLineWidths) {
  struct Case {
    int32_t In;
    int32_t PPI;
    float Scale;
    int32_t LineWidth, ThinLineWidth, IntScale;
    float LineScale, HalfLineScale;
  };
  const Case Cases[] = {
      {96, 96, 1.0f, 1, 1, 1, 1.0f, 1.0f},      {108, 96, 1.0f, 1, 1, 1, 1.0f, 1.0f},
      {110, 120, 1.25f, 1, 1, 1, 1.25f, 1.0f},  {144, 144, 1.5f, 1, 1, 1, 1.5f, 1.0f},
      {150, 144, 1.5f, 1, 1, 1, 1.5f, 1.0f},    {156, 144, 1.5f, 1, 1, 1, 1.5f, 1.0f},
      {180, 192, 2.0f, 2, 1, 2, 2.0f, 1.0f},    {216, 192, 2.0f, 2, 1, 2, 2.0f, 1.0f},
      {240, 240, 2.5f, 2, 1, 2, 2.5f, 1.25f},   {264, 288, 3.0f, 3, 1, 3, 3.0f, 1.5f},
      {360, 384, 4.0f, 4, 2, 4, 4.0f, 2.0f},    {500, 384, 4.0f, 4, 2, 4, 4.0f, 2.0f},
      {50, 96, 1.0f, 1, 1, 1, 1.0f, 1.0f},      {-7, 96, 1.0f, 1, 1, 1, 1.0f, 1.0f},
  };
  PPIFlags = 1;
  for (const Case& C : Cases) {
    TDispMetrics M;
    M.SetPPI(C.In, 96);
    SCOPED_TRACE(C.In);
    EXPECT_EQ(M.PPI, C.PPI);
    EXPECT_EQ(M.Scale, C.Scale);
    EXPECT_EQ(M.InvScale, 1.0f / C.Scale);
    EXPECT_EQ(M.LineWidth, C.LineWidth);
    EXPECT_EQ(M.ThinLineWidth, C.ThinLineWidth);
    EXPECT_EQ(M.LineWidthF, float(C.LineWidth));
    EXPECT_EQ(M.ThinLineWidthF, float(C.ThinLineWidth));
    EXPECT_EQ(M.IntScale, C.IntScale);
    EXPECT_EQ(M.LineScale, C.LineScale);
    EXPECT_EQ(M.HalfLineScale, C.HalfLineScale);
  }
}

// The line scale is now half the scale, but at least 1: 144 gives 0.75, raised to 1, and 288 gives
// 1.5.
TEST(ScaleMath, ClearedFlagMakesLinesFollowHalfTheScale) {
  struct Case {
    int32_t PPI;
    float LineScale;
    int32_t LineWidth, ThinLineWidth;
  };
  PPIFlags = 0;
  for (const Case& C : {Case{96, 1, 1, 1}, Case{144, 1, 1, 1}, Case{192, 1, 1, 1}, Case{288, 1.5f, 1, 1},
                        Case{384, 2, 2, 1}}) {
    TDispMetrics M;
    M.SetPPI(C.PPI, 96);
    EXPECT_EQ(M.LineScale, C.LineScale) << C.PPI;
    EXPECT_EQ(M.LineWidth, C.LineWidth) << C.PPI;
    EXPECT_EQ(M.ThinLineWidth, C.ThinLineWidth) << C.PPI;
  }
  // The checks above are EXPECTs, which do not leave the function, so the global is set back even
  // after a failure.
  PPIFlags = 1;
}

// ScaleInt takes the product down: 3 x 1.5 = 4.5 gives 4, and -1 x 1.5 gives -2.
TEST(ScaleMath, ConversionsAtSeveralDensities) {
  struct Case {
    int32_t PPI;
    float X;
    int32_t ScaleInt;
    float ScaleF;
  };
  for (const Case& C : {Case{96, 1, 1, 1}, Case{120, 1, 1, 1.25f}, Case{144, 1, 1, 1.5f}, Case{144, 2, 3, 3},
                        Case{144, 3, 4, 4.5f}, Case{192, 0.5f, 1, 1}, Case{192, 1, 2, 2}, Case{384, 1, 4, 4},
                        Case{144, -1, -2, -1.5f}, Case{96, 0.3f, 0, 0.3f}}) {
    TDispMetrics M;
    M.SetPPI(C.PPI, 96);
    EXPECT_EQ(M.ScaleInt(C.X), C.ScaleInt) << C.PPI << " " << C.X;
    EXPECT_EQ(M.ScaleF(C.X), C.ScaleF) << C.PPI << " " << C.X;
    EXPECT_EQ(M.UnscaleF(M.ScaleF(C.X)), C.X);
  }
}

// 141 / 96 = 1.46875, and twice that, 2.9375, is taken down to 2. For 1000 the same sum gives
// 20.83, so 20.
TEST(ScaleMath, TrueDensityIsTakenUnclampedAndSetsTwoTruePixels) {
  TDispMetrics M;
  M.SetPPI(144, 141);
  EXPECT_EQ(M.TruePPI, 141);
  EXPECT_EQ(M.TrueScale, 1.46875f);
  EXPECT_EQ(M.TrueScaleInt(1), 1);
  EXPECT_EQ(M.TrueScaleF(2), 2.9375f);
  EXPECT_EQ(TwoTruePixels, 2);
  M.SetPPI(96, 1000);
  EXPECT_EQ(M.TruePPI, 1000);
  EXPECT_EQ(TwoTruePixels, 20);
  TDispMetrics Fresh;  // starts as SetPPI(96, 96), which also sets TwoTruePixels
  EXPECT_EQ(Fresh.PPI, 96);
  EXPECT_EQ(Fresh.TruePPI, 96);
  EXPECT_EQ(TwoTruePixels, 2);
}

// A zero input field is unset. Main falls back to the screen density, at least 96; Popups and
// Toolbars follow Main; True takes the monitor density, else the already cut Main. The limit fits
// 3/16 of the desktop height: 1080 gives 202.5, so 202. Rounded goes to a multiple of 96: 150 / 96
// = 1.56 gives 192.
TEST(ScaleMath, ScreenDensitiesFallBackAndAreClippedForSafety) {
  struct Case {
    const char* Name;
    TScreenDensities In;
    TDensityEnvironment Env;
    TScreenDensities Out;
    bool Clipped;
  };
  const Case Cases[] = {
      {"nothing set", {}, {96, 768, 0}, {96, 96, 96, 96, 96}, false},
      {"screen density below 96", {}, {72, 768, 0}, {96, 96, 96, 96, 96}, false},
      {"screen density used", {}, {144, 768, 0}, {144, 144, 144, 192, 144}, false},
      {"main 144", {144, 0, 0, 0, 0}, {96, 2160, 0}, {144, 144, 144, 192, 144}, false},
      {"main 130 rounds to 96", {130, 0, 0, 0, 0}, {96, 2160, 0}, {130, 130, 130, 96, 130}, false},
      {"1080 desktop cuts 240", {240, 0, 0, 0, 0}, {96, 1080, 0}, {202, 202, 202, 192, 202}, true},
      {"rounded and true stay uncut", {240, 0, 0, 288, 240}, {96, 1080, 0}, {202, 202, 202, 288, 240}, true},
      {"only popups above the limit", {150, 240, 0, 0, 0}, {96, 1080, 0}, {150, 202, 150, 192, 150}, true},
      {"at the limit is not clipped", {202, 0, 0, 0, 0}, {96, 1080, 0}, {202, 202, 202, 192, 202}, false},
      {"monitor density for true", {144, 0, 0, 0, 0}, {96, 2160, 141}, {144, 144, 144, 192, 141}, false},
      {"no desktop height", {144, 0, 0, 0, 0}, {96, 0, 0}, {0, 0, 0, 0, 0}, true},
      {"huge rounded", {96, 0, 0, INT32_MAX, 0}, {96, 768, 0}, {96, 96, 96, INT32_MAX / 96 * 96, 96}, false},
  };
  for (const Case& C : Cases) {
    // Starts as the opposite of the expected value, so a call that leaves the flag unwritten
    // fails.
    bool Clipped = !C.Clipped;
    const TScreenDensities D = ResolveScreenDensities(C.In, C.Env, Clipped);
    SCOPED_TRACE(C.Name);
    EXPECT_EQ(D.Main, C.Out.Main);
    EXPECT_EQ(D.Popups, C.Out.Popups);
    EXPECT_EQ(D.Toolbars, C.Out.Toolbars);
    EXPECT_EQ(D.Rounded, C.Out.Rounded);
    EXPECT_EQ(D.True, C.Out.True);
    EXPECT_EQ(Clipped, C.Clipped);
  }
  EXPECT_EQ(SafetyDensityLimit(1080), 202);
  EXPECT_EQ(SafetyDensityLimit(768), 144);
}

// The mean of 141 and 142, 141.5, drops to 141. Read as signed, the largest inputs would be -1 and
// end at 96, not 400.
TEST(ScaleMath, RawMonitorDensityIsTheMeanWithin96To400) {
  struct Case {
    uint32_t X, Y;
    int32_t Out;
  };
  for (const Case& C : {Case{141, 142, 141}, Case{96, 96, 96}, Case{90, 80, 96}, Case{97, 96, 96},
                        Case{98, 97, 97}, Case{500, 500, 400}, Case{0xFFFFFFFF, 0xFFFFFFFF, 400}})
    EXPECT_EQ(RawMonitorDensity(C.X, C.Y), C.Out) << C.X << " " << C.Y;
}

// A time of zero or less gives 1, a jump in one tick. Otherwise the time is stretched: 128 becomes
// 137.5 ms, and 1 - 0.01^(16 / 137.5) = 0.415.
TEST(ScaleMath, SmoothingCoefficientCovers99PercentInTheTimeConstant) {
  EXPECT_EQ(SmoothingCoefficientFor(0, 16), 1.0f);
  EXPECT_EQ(SmoothingCoefficientFor(-3, 16), 1.0f);
  EXPECT_NEAR(SmoothingCoefficientFor(128, 16), 0.41484257, 1e-7);
  // 256 x 1.07421875 = 275 ms = 25 ticks of 11 ms.
  EXPECT_NEAR(std::pow(1.0 - SmoothingCoefficientFor(256, 11), 25), 0.01, 1e-6);
}

// The factor is 0.01^(tick / time), without the stretch used for smoothing: 160 ms are ten ticks
// of 16 ms.
TEST(ScaleMath, DecayLeavesOnePercentAfterTheTime) {
  EXPECT_NEAR(DecayFor(300, 16), 0.78222796, 1e-7);
  EXPECT_NEAR(std::pow(DecayFor(160, 16), 10), 0.01, 1e-12);
  for (double Bad : {0.0, -5.0, std::numeric_limits<double>::quiet_NaN()}) EXPECT_EQ(DecayFor(Bad, 16), 0.0);
}

// A positive result comes from the composition rate, a negative one from the display mode or the
// 60 Hz default. Composition takes the period down before doubling it: 144 Hz gives 6 ms, then 12.
// A mode is halved as a rate instead: 144 Hz becomes 72, so 13 ms. Frames multiply before the
// fraction is dropped, so two at 60 Hz give 33, not 32.
TEST(ScaleMath, AnimationIntervalFromCompositionOrDisplayMode) {
  struct Case {
    const char* Name;
    int32_t Frames;
    bool Composited;
    uint32_t Num, Den;
    int32_t DisplayHz;
    int32_t Out;
  };
  const Case Cases[] = {
      {"composited 60 Hz", 1, true, 60, 1, 60, 16},
      {"composited 59.94 Hz", 1, true, 60000, 1001, 60, 16},
      {"composited 144 Hz doubles", 1, true, 144, 1, 144, 12},
      {"composited 240 Hz doubles", 1, true, 240, 1, 240, 8},
      {"composited 200 Hz: 5 doubled", 1, true, 200, 1, 200, 10},
      {"composited 40 Hz: 25 is too long", 1, true, 40, 1, 40, -16},
      {"composited 30 Hz is discarded", 1, true, 30, 1, 30, -16},
      {"two frames at 60 Hz", 2, true, 60, 1, 60, 33},
      {"no composition, 144 Hz mode halves", 1, false, 144, 1, 144, -13},
      {"no composition, 60 Hz mode", 1, false, 0, 0, 60, -16},
      {"no composition, 240 Hz mode halves twice", 1, false, 0, 0, 240, -16},
      {"no composition, 100 Hz mode", 1, false, 0, 0, 100, -10},
      {"three frames of the default", 3, false, 0, 0, 0, -50},
      {"unreadable rate", 1, true, 0, 1, 75, -13},
      {"mode below 50 Hz", 1, false, 0, 0, 49, -16},
  };
  for (const Case& C : Cases) {
    TCompositionTiming T;
    T.RefreshNumerator = C.Num;
    T.RefreshDenominator = C.Den;
    EXPECT_EQ(AnimationIntervalFrom(C.Frames, C.Composited, &T, C.DisplayHz), C.Out) << C.Name;
  }
  EXPECT_EQ(AnimationIntervalFrom(1, true, nullptr, 60), -16);
}

// The due times fit a moment shortly after the blank nearest to now plus the interval. In the
// first row blanks fall 11.67 and 28.33 ms ahead; the target is 16 ms, so the first is nearer and
// 13 follows it. In the third the nearest is 16.67 ms ahead, cut to 15.
TEST(ScaleMath, RefreshAlignedDueTimeFollowsTheVerticalBlanks) {
  constexpr int64_t F = 10000000;  // 10 MHz counter
  constexpr int64_t N = 5000000000;
  struct Case {
    const char* Name;
    int64_t VBlankFromNow;
    int64_t IntervalTicks;
    int32_t IntervalMs;
    int32_t Due;
  };
  const Case Cases[] = {
      {"blank 5 ms ago", -50000, 160000, 16, 13},
      {"blank ahead", 20000, 160000, 16, 20},
      {"never later than 1.5 intervals", -1000000, 100000, 10, 15},
      {"a past moment gives 1 ms", -200000, 0, 16, 1},
  };
  for (const Case& C : Cases) {
    TCompositionTiming T{60, 1, 166667, N + C.VBlankFromNow};
    EXPECT_EQ(RefreshAlignedDueMs(T, N, F, C.IntervalTicks, C.IntervalMs), C.Due) << C.Name;
  }
  TCompositionTiming NoPeriod{60, 1, 0, N};
  // Without a period there are no blanks to step along, and without a counter frequency ticks
  // cannot become milliseconds; -1 reports both.
  EXPECT_EQ(RefreshAlignedDueMs(NoPeriod, N, F, 160000, 16), -1);
  EXPECT_EQ(RefreshAlignedDueMs(TCompositionTiming{60, 1, 166667, N}, N, 0, 160000, 16), -1);
}

}  // namespace
