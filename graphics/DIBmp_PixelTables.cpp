/*
 * Fixed tables for edge coverage and gamma, built once on first use, and an ordered dither offset
 * computed from a pixel's position.
 */
#include "graphics/PixelModes.h"

#include <cmath>

#include "util/Rounding.h"

namespace {

struct TCurves {
  int32_t Values[CoverageCurveCount][257];
  TCurves() {
    const double e[CoverageCurveCount] = {1.0, 5.0 / 6.0, 2.0 / 3.0, 0.5};
    // Exponents below 1 lift partial coverage: 64 becomes 128 on the last curve.
    for (int k = 0; k < CoverageCurveCount; ++k)
      for (int j = 0; j <= 256; ++j) Values[k][j] = RoundHalfEven(std::pow(j / 256.0, e[k]) * 256.0);
  }
};

struct TGamma {
  float Values[257];
  TGamma() {
    for (int i = 0; i <= 256; ++i) Values[i] = float(std::pow(i / 255.0, 1.4) * 255.0);
  }
};

}  // namespace

const int32_t* CoverageCurve(int32_t Curve) {
  static const TCurves curves;
  // A curve number out of range falls back to the linear curve 0.
  return curves.Values[Curve >= 0 && Curve < CoverageCurveCount ? Curve : 0];
}

const float* GammaTable() {
  static const TGamma gamma;
  return gamma.Values;
}

// Results run from -0.5 to 0.4375 and repeat every four columns and rows.
float DitherThreshold(int32_t X, int32_t Y, int32_t OriginX, int32_t OriginY) {
  static constexpr float D[4] = {0.25f, 0.0f, 0.75f, 0.5f};
  return D[(X + 2 * (Y & 3) - OriginX) & 3] + float((Y - OriginY) & 3) / 16.0f - 0.5f;
}
