#pragma once
#include <cstdint>

// Shared tables and small types of the bitmap pixel operations: fractional
// rectangles, the coverage curves, the gamma table and the ordered-dither
// matrix. The tables are built once, on first use, and never change.

// Four single-precision edges: left, top, right, bottom.
struct TFloatRect {
  float Left = 0, Top = 0, Right = 0, Bottom = 0;
};

// Borders of CopyWithBorder and margins of ResizeCanvas: left, top, right, bottom.
struct TEdges {
  int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
};

// Coverage curves: curve k maps a coverage 0..256 to an alpha,
// Round((j / 256)^e * 256) with e = 1, 5/6, 2/3, 1/2 (half to even). Higher
// curves make thin edges look heavier. An index outside 0..3 uses curve 0.
constexpr int CoverageCurveCount = 4;
const int32_t* CoverageCurve(int32_t Curve);

// (i / 255)^1.4 * 255 for i = 0..256, and the exponent's reciprocal.
const float* GammaTable();
constexpr float GammaExponent = 1.4f;
constexpr float InverseGammaExponent = 1.0f / 1.4f;

// The 4 x 4 ordered dither of gradients: threshold in [-0.5, 0.5) of pixel
// (x, y) for a pattern origin (ox, oy):
// D[(x + 2 (y and 3) - ox) and 3] + ((y - oy) and 3) / 16 - 0.5, D = (0.25, 0, 0.75, 0.5).
float DitherThreshold(int32_t X, int32_t Y, int32_t OriginX, int32_t OriginY);

// Resampling flags of Rescale and SetPixelsPerInch.
enum : uint32_t {
  rsNearest = 1,       // nearest neighbour
  rsNoSuper = 2,       // Lanczos even when shrinking
  rsExactFactors = 4,  // use the given factors, not new size / old size
  rsBorderConst = 0x10000,
  rsBorderReplicate = 0x20000,
};

// Flags of GradientFill.
enum : uint32_t {
  gfOuterRows = 1,     // t runs over the rows one beyond each end
  gfSquared = 2,       // t squared
  gfKeepOrigin = 4,    // keep the caller's pattern origin
};
