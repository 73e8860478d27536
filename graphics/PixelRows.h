#pragma once
#include <cstdint>

// Row kernels of the 32-bit blends, one pixel (0xAARRGGBB) per element.
// Each has a plain scalar reference (the formulas of PixelBlend.h, two bytes
// per 16-bit lane) and an SSE2 path (four pixels per step, a scalar tail);
// the tests compare them over every row length around the vector width.
namespace pixel {

// Premultiplied over: d = s + ((d + 1) * (255 - sa)) shr 8 per byte, saturated.
void OverRow(const uint32_t* S, uint32_t* D, int32_t N);
// The same with every source byte first scaled: s' = (s * A) shr 8, 0 < A < 256.
void OverRowScaled(const uint32_t* S, uint32_t* D, int32_t N, uint32_t A);
// d + floor((s - d) * A / 256) per byte, the source alpha ignored; 0 <= A <= 256.
void MixRow(const uint32_t* S, uint32_t* D, int32_t N, uint32_t A);
// Translucent fill: (d * (256 - A) + c * A) shr 8 per byte; 0 <= A <= 256.
void FillMixRow(uint32_t* D, int32_t N, uint32_t C, uint32_t A);

// Built with vector kernels: SSE2 always, AVX2 chosen at run time.
#if defined(__SSE2__) && defined(__GNUC__)
#define QV_PIXEL_ROWS_SSE2 1
#else
#define QV_PIXEL_ROWS_SSE2 0
#endif

namespace scalar {
void OverRow(const uint32_t* S, uint32_t* D, int32_t N);
void OverRowScaled(const uint32_t* S, uint32_t* D, int32_t N, uint32_t A);
void MixRow(const uint32_t* S, uint32_t* D, int32_t N, uint32_t A);
void FillMixRow(uint32_t* D, int32_t N, uint32_t C, uint32_t A);
}  // namespace scalar

#if QV_PIXEL_ROWS_SSE2
// The processor runs AVX2 (and the system saves its registers).
bool HaveAvx2();
namespace sse2 {
void OverRow(const uint32_t* S, uint32_t* D, int32_t N);
void OverRowScaled(const uint32_t* S, uint32_t* D, int32_t N, uint32_t A);
}  // namespace sse2
// Call only when HaveAvx2().
namespace avx2 {
void OverRow(const uint32_t* S, uint32_t* D, int32_t N);
void OverRowScaled(const uint32_t* S, uint32_t* D, int32_t N, uint32_t A);
}  // namespace avx2
#endif

}  // namespace pixel
