/*
 * Computes display scale factors, screen densities and animation timing from plain numbers,
 * without calling the system. A metric set derives its other fields from a density, and SetPPI
 * also updates the global TwoTruePixels. Density resolution fills in missing values first, then
 * applies the height limit, then rounds. The animation functions turn refresh data into intervals,
 * due times and per-tick factors.
 */
#include "util/ScaleMath.h"

#include <algorithm>
#include <cmath>

TDispMetrics* UnscaledMetrics = nullptr;
TDispMetrics* MainMetrics = nullptr;
TDispMetrics* PopupMetrics = nullptr;
TDispMetrics* ToolbarMetrics = nullptr;
TDispMetrics* RoundedMetrics = nullptr;

int32_t PPIFlags = 1;
int32_t TwoTruePixels = 2;

namespace {

constexpr int32_t kMinPPI = 96;
constexpr int32_t kMaxPPI = 384;
constexpr int32_t kMaxRawPPI = 400;

}  // namespace

// --- TDispMetrics ---

void TDispMetrics::SetPPI(int32_t P, int32_t TruePPIValue) {
  P = std::clamp(P, kMinPPI, kMaxPPI);
  PPI = P;
  float S = float(P) / 96.0f;
  // Quarter steps up to 2x, half steps from there.
  if (S < 2.0f)
    S = float(RoundHalfEven(S * 4.0f)) * 0.25f;
  else
    S = float(RoundHalfEven(S * 2.0f)) * 0.5f;
  Scale = S;
  // PPI is recomputed to match the quantised scale: 110 is 1.146, which becomes 1.25 and so 120.
  PPI = RoundHalfEven(double(S) * 96.0);
  InvScale = 1.0f / S;

  TruePPI = TruePPIValue;
  TrueScale = float(TruePPIValue) / 96.0f;

  float L = 1.0f;
  if (PPI != 96) L = (PPIFlags & 1) ? S : std::max(1.0f, S * 0.5f);
  SetLineScale(L);

  IntScale = TakeDownToInt(S);
  TwoTruePixels = TrueScaleInt(2.0f);
}

void TDispMetrics::SetLineScale(float L) {
  LineWidth = TakeDownToInt(L);
  // The floor of 1 keeps thin lines visible: L = 1 gives 0.55, which would be taken down to 0.
  ThinLineWidth = std::max(1, TakeDownToInt(double(L) * double(0.55f)));
  LineWidthF = float(LineWidth);
  ThinLineWidthF = float(ThinLineWidth);
  LineScale = L;
  HalfLineScale = std::max(1.0f, L * 0.5f);
}

// --- Screen densities ---

int32_t SafetyDensityLimit(int32_t VirtualScreenHeight) {
  // A height of 768 gives 144. The product is formed in 64 bits so that it cannot overflow.
  return int32_t(int64_t(VirtualScreenHeight) * 96 / 512);
}

TScreenDensities ResolveScreenDensities(TScreenDensities D, const TDensityEnvironment& Env, bool& Clipped) {
  // Main is settled first because the other densities default to it.
  if (D.Main < 96) D.Main = Env.ScreenPPI >= 96 ? Env.ScreenPPI : 96;
  if (D.Popups < 96) D.Popups = D.Main;
  if (D.Toolbars < 96) D.Toolbars = D.Main;

  // The limit only ever lowers, and never touches the rounded and true densities.
  const int32_t Lim = SafetyDensityLimit(Env.VirtualScreenHeight);
  Clipped = Lim < D.Main || Lim < D.Popups || Lim < D.Toolbars;
  if (Clipped) {
    D.Main = std::min(D.Main, Lim);
    D.Popups = std::min(D.Popups, Lim);
    D.Toolbars = std::min(D.Toolbars, Lim);
  }

  // An unset value takes Main after the limit, so it can inherit a lowered density.
  if (D.Rounded < 96) D.Rounded = D.Main;
  // Nearest whole multiple of 96, halves up; 64-bit so that a huge setting cannot wrap.
  D.Rounded = int32_t(std::min<int64_t>((int64_t(D.Rounded) + 48) / 96 * 96, INT32_MAX / 96 * 96));

  if (D.True < 96) D.True = Env.MonitorRawPPI != 0 ? Env.MonitorRawPPI : D.Main;
  return D;
}

int32_t RawMonitorDensity(uint32_t X, uint32_t Y) {
  const int64_t Mean = (int64_t(X) + int64_t(Y)) / 2;
  if (Mean <= 96) return 96;
  return int32_t(std::min<int64_t>(Mean, kMaxRawPPI));
}

// --- Animation ---

float SmoothingCoefficientFor(int32_t S, int32_t IntervalMs) {
  if (S <= 0) return 1.0f;
  // Repeated ticks cover 99 % of the distance in S * 1.07421875 ms, about 107 ms for S = 100.
  return float(1.0 - std::exp(double(IntervalMs) * std::log(0.01) / (double(S) * 1.07421875)));
}

double DecayFor(double TimeMs, int32_t IntervalMs) {
  // Written as a negated test so that NaN also gives 0.
  if (!(TimeMs > 0)) return 0.0;
  return std::exp(double(IntervalMs) * std::log(0.01) / TimeMs);
}

int32_t AnimationIntervalFrom(int32_t Frames, bool Composited, const TCompositionTiming* Timing, int32_t DisplayHz) {
  if (Composited && Timing && Timing->RefreshNumerator != 0) {
    // For one frame, 60 Hz gives 16 ms; 240 Hz gives 4, doubled to 8. At 30 Hz the 33 ms exceed
    // the limit of 20, so the display mode decides instead.
    int32_t I = TakeDownToIntD(double(Frames) * 1000.0 * double(Timing->RefreshDenominator) /
                               double(Timing->RefreshNumerator));
    if (I > 0) {
      // Very fast displays step every second (or fourth...) frame.
      while (I < 8 * Frames) I *= 2;
      if (I <= 20 * Frames) return I;
    }
  }
  if (DisplayHz >= 50) {
    int32_t Hz = DisplayHz;
    while (Hz >= 120) Hz /= 2;
    // 144 Hz is halved to 72, and 13.9 ms is taken down to give -13.
    return -TakeDownToIntD(1000.0 / double(Hz) * double(Frames));
  }
  return -TakeDownToIntD(1000.0 / 60.0 * double(Frames));
}

int32_t RefreshAlignedDueMs(const TCompositionTiming& Timing, int64_t Now, int64_t Frequency, int64_t IntervalTicks,
                            int32_t IntervalMs) {
  const int64_t P = Timing.RefreshPeriod;
  if (P <= 0 || Frequency <= 0) return -1;
  const int64_t V = Timing.LastVBlank;
  // The vertical blank nearest to one interval from now.
  const int64_t K = (IntervalTicks + P / 2 - (V - Now)) / P;
  const int64_t Ms = (V - Now + K * P) * 1000 / Frequency;
  // The due time falls about 2 ms after the blank, at most one and a half intervals away. It is at
  // least 1, so it cannot be mistaken for the -1 above.
  int64_t Due = Ms < 0 ? 1 : Ms + 2;
  Due = std::min<int64_t>(Due, int64_t(IntervalMs) * 3 / 2);
  return int32_t(std::max<int64_t>(Due, 1));
}
