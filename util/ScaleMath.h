#pragma once
#include <cstdint>

// Scaling arithmetic of the display metrics and the animation clock, kept free
// of the system so that the drawing layer can read the metric sets and the
// rounding rules run under the sanitizers. The toolkit measures the screen,
// reads the shared settings and fills the sets (toolkit/QuickDispMetrics).

#include "util/Rounding.h"

// --- Metric sets ---

// Density-dependent factors for one group of windows. Logical units are 1/96
// inch; the conversions are plain multiplications on stored fields because
// painting code calls them for every coordinate. A new set is unscaled.
class TDispMetrics {
public:
  TDispMetrics() { SetPPI(96, 96); }

  // P is clamped to 96..384 and quantised (quarter steps below 2x, half steps
  // from 2x on); TruePPI is taken as it is. Updates TwoTruePixels.
  void SetPPI(int32_t P, int32_t TruePPIValue);
  void SetLineScale(float L);

  int32_t ScaleInt(float X) const { return TakeDownToInt(double(X) * double(Scale)); }
  float ScaleF(float X) const { return X * Scale; }
  int32_t TrueScaleInt(float X) const { return TakeDownToInt(double(X) * double(TrueScale)); }
  float TrueScaleF(float X) const { return X * TrueScale; }
  float UnscaleF(float X) const { return X * InvScale; }

  int32_t PPI = 96;
  float Scale = 1;
  float InvScale = 1;
  int32_t TruePPI = 96;
  float TrueScale = 1;
  int32_t LineWidth = 1;
  int32_t ThinLineWidth = 1;
  float LineWidthF = 1;
  float ThinLineWidthF = 1;
  float LineScale = 1;
  float HalfLineScale = 1;
  int32_t IntScale = 1;
};

// Process-wide sets, created together by InitDispMetrics (toolkit) and null
// before that and after unload.
extern TDispMetrics* UnscaledMetrics;
extern TDispMetrics* MainMetrics;
extern TDispMetrics* PopupMetrics;
extern TDispMetrics* ToolbarMetrics;
extern TDispMetrics* RoundedMetrics;

// Bit 0 set: line widths follow Scale; clear: half of Scale.
extern int32_t PPIFlags;
// Two logical pixels at the true density; the last SetPPI wins.
extern int32_t TwoTruePixels;

// --- Screen densities ---

// The five densities in the order ApplyScreenScaling takes them.
struct TScreenDensities {
  int32_t Main = 0, Popups = 0, Toolbars = 0, Rounded = 0, True = 0;
};

struct TDensityEnvironment {
  int32_t ScreenPPI = 96;            // the framework's screen density
  int32_t VirtualScreenHeight = 768; // pixels
  int32_t MonitorRawPPI = 0;         // 0: unknown
};

// Fills in unset densities (below 96) and applies the desktop-height safety
// limit to main, popups and toolbars; Clipped tells whether the limit lowered
// any of them. The result still goes through SetPPI's clamping.
TScreenDensities ResolveScreenDensities(TScreenDensities In, const TDensityEnvironment& Env, bool& Clipped);

// Densities above this would leave fewer than 512 logical pixels of desktop height.
int32_t SafetyDensityLimit(int32_t VirtualScreenHeight);

// Mean of a monitor's two raw densities, within 96..400.
int32_t RawMonitorDensity(uint32_t X, uint32_t Y);

// --- Animation ---

// Per-tick share of the remaining distance for a smoothing time constant S at
// an animation interval of IntervalMs; 1 (no smoothing) for S <= 0.
float SmoothingCoefficientFor(int32_t S, int32_t IntervalMs);

// Per-tick factor that leaves 1 % of a distance after TimeMs; 0 for TimeMs <= 0.
double DecayFor(double TimeMs, int32_t IntervalMs);

struct TCompositionTiming {
  uint32_t RefreshNumerator = 0;
  uint32_t RefreshDenominator = 0;
  int64_t RefreshPeriod = 0; // performance-counter ticks
  int64_t LastVBlank = 0;    // performance-counter time
};

// Interval of Frames display frames. Positive when it came from the
// composition timing (Composited with a readable Timing), negative when from the
// display mode's frequency (DisplayHz, 0 when unknown) or the 60 Hz default.
int32_t AnimationIntervalFrom(int32_t Frames, bool Composited, const TCompositionTiming* Timing, int32_t DisplayHz);

// Milliseconds from Now to the next tick of a refresh-aligned timer whose
// interval is IntervalTicks counter ticks (IntervalMs milliseconds), aligned to
// the vertical blanks of Timing. -1 when the timing is unusable (keep the
// fixed period).
int32_t RefreshAlignedDueMs(const TCompositionTiming& Timing, int64_t Now, int64_t Frequency, int64_t IntervalTicks,
                            int32_t IntervalMs);
