#include "graphics/PixelRows.h"

#if QV_PIXEL_ROWS_SSE2
#include <emmintrin.h>

#include <cstring>

// SSE2 row kernels: four pixels per step, each widened to 16-bit lanes
// (two pixels per register), the same integer formulas as the scalar
// references, which handle the tails. Every product fits 16 unsigned bits
// (at most 256 x 255), so mullo and logical shifts are exact.

namespace pixel {

namespace {

inline __m128i Load(const uint32_t* P) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(P)); }
inline void Store(uint32_t* P, __m128i V) { _mm_storeu_si128(reinterpret_cast<__m128i*>(P), V); }

inline bool AllOpaque(__m128i S) {
  const __m128i a = _mm_srli_epi32(S, 24);
  return _mm_movemask_epi8(_mm_cmpeq_epi32(a, _mm_set1_epi32(0xFF))) == 0xFFFF;
}
inline bool AllTransparent(__m128i S) { return _mm_movemask_epi8(_mm_cmpeq_epi32(S, _mm_setzero_si128())) == 0xFFFF; }

// Four pixels of premultiplied over, s + ((d + 1) * ((sa xor 255) shl 8)) shr 16
// per byte, saturated. The even bytes (blue, red) and the odd bytes (green,
// alpha) of each pixel are taken as 16-bit lanes in place, so nothing is
// unpacked; (255 - sa) shl 8 is built from the alpha byte where it lies.
inline __m128i Over4(__m128i S, __m128i D) {
  const __m128i lo8 = _mm_set1_epi16(0x00FF), one = _mm_set1_epi16(1);
  const __m128i a8 = _mm_and_si128(S, _mm_set1_epi32(int32_t(0xFF000000u)));      // sa shl 8 in the upper lane
  const __m128i ia8 = _mm_xor_si128(_mm_or_si128(a8, _mm_srli_epi32(a8, 16)), _mm_set1_epi16(int16_t(0xFF00)));
  const __m128i te = _mm_mulhi_epu16(_mm_add_epi16(_mm_and_si128(D, lo8), one), ia8);
  const __m128i to = _mm_mulhi_epu16(_mm_add_epi16(_mm_srli_epi16(D, 8), one), ia8);
  // Adding bytes with unsigned saturation is the saturated sum (t <= 255).
  return _mm_adds_epu8(S, _mm_or_si128(te, _mm_slli_epi16(to, 8)));
}

}  // namespace

void OverRow(const uint32_t* S, uint32_t* D, int32_t N) {
  if (HaveAvx2()) avx2::OverRow(S, D, N);
  else sse2::OverRow(S, D, N);
}

void OverRowScaled(const uint32_t* S, uint32_t* D, int32_t N, uint32_t A) {
  if (HaveAvx2()) avx2::OverRowScaled(S, D, N, A);
  else sse2::OverRowScaled(S, D, N, A);
}

namespace sse2 {

void OverRow(const uint32_t* S, uint32_t* D, int32_t N) {
  int32_t i = 0;
  // Eight pixels per step; opaque groups are copies and fully transparent
  // ones leave the destination, as the formula gives (s + 0, and
  // ((d + 1) * 255) shr 8 = d).
  for (; i + 8 <= N; i += 8) {
    const __m128i s0 = Load(S + i), s1 = Load(S + i + 4);
    if (AllOpaque(s0) && AllOpaque(s1)) {
      Store(D + i, s0);
      Store(D + i + 4, s1);
      continue;
    }
    if (AllTransparent(_mm_or_si128(s0, s1))) continue;
    Store(D + i, Over4(s0, Load(D + i)));
    Store(D + i + 4, Over4(s1, Load(D + i + 4)));
  }
  for (; i + 4 <= N; i += 4) Store(D + i, Over4(Load(S + i), Load(D + i)));
  scalar::OverRow(S + i, D + i, N - i);
}

void OverRowScaled(const uint32_t* S, uint32_t* D, int32_t N, uint32_t A) {
  const __m128i lo8 = _mm_set1_epi16(0x00FF), hi8 = _mm_set1_epi16(int16_t(0xFF00)), a = _mm_set1_epi16(int16_t(A));
  int32_t i = 0;
  for (; i + 4 <= N; i += 4) {
    const __m128i s = Load(S + i);
    // (s * A) shr 8 per byte, even and odd bytes in their own lanes.
    const __m128i se = _mm_srli_epi16(_mm_mullo_epi16(_mm_and_si128(s, lo8), a), 8);
    const __m128i so = _mm_and_si128(_mm_mullo_epi16(_mm_srli_epi16(s, 8), a), hi8);
    Store(D + i, Over4(_mm_or_si128(se, so), Load(D + i)));
  }
  scalar::OverRowScaled(S + i, D + i, N - i, A);
}

}  // namespace sse2

namespace {

// (d * (256 - a) + s * a) shr 8 on 16-bit lanes; the sum is at most 255 x 256.
inline __m128i Mix16(__m128i D, __m128i S, __m128i A, __m128i IA) {
  return _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(D, IA), _mm_mullo_epi16(S, A)), 8);
}

}  // namespace

void MixRow(const uint32_t* S, uint32_t* D, int32_t N, uint32_t A) {
  if (A >= 256) {
    std::memcpy(D, S, size_t(N) * 4);
    return;
  }
  const __m128i z = _mm_setzero_si128(), a = _mm_set1_epi16(int16_t(A)), ia = _mm_set1_epi16(int16_t(256 - A));
  int32_t i = 0;
  for (; i + 4 <= N; i += 4) {
    const __m128i s = Load(S + i), d = Load(D + i);
    const __m128i lo = Mix16(_mm_unpacklo_epi8(d, z), _mm_unpacklo_epi8(s, z), a, ia);
    const __m128i hi = Mix16(_mm_unpackhi_epi8(d, z), _mm_unpackhi_epi8(s, z), a, ia);
    Store(D + i, _mm_packus_epi16(lo, hi));
  }
  scalar::MixRow(S + i, D + i, N - i, A);
}

void FillMixRow(uint32_t* D, int32_t N, uint32_t C, uint32_t A) {
  if (A >= 256) {
    for (int32_t i = 0; i < N; ++i) D[i] = C;
    return;
  }
  const __m128i z = _mm_setzero_si128(), ia = _mm_set1_epi16(int16_t(256 - A));
  // c * a, the same for every pixel, precomputed per lane.
  const __m128i ca = _mm_mullo_epi16(_mm_unpacklo_epi8(_mm_set1_epi32(int32_t(C)), z), _mm_set1_epi16(int16_t(A)));
  int32_t i = 0;
  for (; i + 4 <= N; i += 4) {
    const __m128i d = Load(D + i);
    const __m128i lo = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(d, z), ia), ca), 8);
    const __m128i hi = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(d, z), ia), ca), 8);
    Store(D + i, _mm_packus_epi16(lo, hi));
  }
  scalar::FillMixRow(D + i, N - i, C, A);
}

}  // namespace pixel
#endif
