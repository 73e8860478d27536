#include "graphics/PixelRows.h"

// The scalar references: two bytes per 16-bit lane of a 32-bit word
// (0x00RR00BB and 0x00AA00GG); no lane can carry, as every intermediate is
// at most 255 x 256.

namespace pixel::scalar {

namespace {

constexpr uint32_t LoMask = 0x00FF00FFu;

// Saturates each 16-bit lane (at most 510) to 255.
inline uint32_t SatLanes(uint32_t V) { return (V | (((V >> 8) & 0x00010001u) * 0xFFu)) & LoMask; }

inline uint32_t OverPixel(uint32_t S, uint32_t D) {
  const uint32_t ia = (S >> 24) ^ 0xFFu;
  const uint32_t rb = (((D & LoMask) + 0x00010001u) * ia >> 8) & LoMask;
  const uint32_t ag = ((((D >> 8) & LoMask) + 0x00010001u) * ia >> 8) & LoMask;
  return SatLanes(rb + (S & LoMask)) | SatLanes(ag + ((S >> 8) & LoMask)) << 8;
}

inline uint32_t ScalePixel(uint32_t S, uint32_t A) {
  return ((((S & LoMask) * A) >> 8) & LoMask) | ((((S >> 8) & LoMask) * A) & ~LoMask);
}

inline uint32_t MixPixel(uint32_t D, uint32_t S, uint32_t A) {
  const uint32_t ia = 256 - A;
  const uint32_t rb = (((D & LoMask) * ia + (S & LoMask) * A) >> 8) & LoMask;
  const uint32_t ag = (((D >> 8) & LoMask) * ia + ((S >> 8) & LoMask) * A) & ~LoMask;
  return rb | ag;
}

}  // namespace

void OverRow(const uint32_t* S, uint32_t* D, int32_t N) {
  for (int32_t i = 0; i < N; ++i) D[i] = OverPixel(S[i], D[i]);
}

void OverRowScaled(const uint32_t* S, uint32_t* D, int32_t N, uint32_t A) {
  for (int32_t i = 0; i < N; ++i) D[i] = OverPixel(ScalePixel(S[i], A), D[i]);
}

void MixRow(const uint32_t* S, uint32_t* D, int32_t N, uint32_t A) {
  for (int32_t i = 0; i < N; ++i) D[i] = MixPixel(D[i], S[i], A);
}

void FillMixRow(uint32_t* D, int32_t N, uint32_t C, uint32_t A) {
  for (int32_t i = 0; i < N; ++i) D[i] = MixPixel(D[i], C, A);
}

}  // namespace pixel::scalar

#if !QV_PIXEL_ROWS_SSE2
// Without SSE2 the references are the kernels.
namespace pixel {
void OverRow(const uint32_t* S, uint32_t* D, int32_t N) { scalar::OverRow(S, D, N); }
void OverRowScaled(const uint32_t* S, uint32_t* D, int32_t N, uint32_t A) { scalar::OverRowScaled(S, D, N, A); }
void MixRow(const uint32_t* S, uint32_t* D, int32_t N, uint32_t A) { scalar::MixRow(S, D, N, A); }
void FillMixRow(uint32_t* D, int32_t N, uint32_t C, uint32_t A) { scalar::FillMixRow(D, N, C, A); }
}  // namespace pixel
#endif
