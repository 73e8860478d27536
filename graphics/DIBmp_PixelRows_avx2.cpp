#include "graphics/PixelRows.h"

#if QV_PIXEL_ROWS_SSE2
#include <immintrin.h>

// AVX2 forms of the over kernels: the SSE2 lane arithmetic on eight pixels
// per register. Only this file's functions use AVX2 instructions, and they
// run only when the processor reports AVX2 (HaveAvx2); the rest of the
// build stays SSE2. The tails go to the SSE2 kernels.

namespace pixel {

bool HaveAvx2() {
  static const bool yes = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return yes;
}

namespace avx2 {

namespace {

#define QV_AVX2 __attribute__((target("avx2")))

QV_AVX2 inline __m256i Load(const uint32_t* P) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(P)); }
QV_AVX2 inline void Store(uint32_t* P, __m256i V) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(P), V); }

// Eight pixels of premultiplied over, exactly as Over4 of the SSE2 kernels.
QV_AVX2 inline __m256i Over8(__m256i S, __m256i D) {
  const __m256i lo8 = _mm256_set1_epi16(0x00FF), one = _mm256_set1_epi16(1);
  const __m256i a8 = _mm256_and_si256(S, _mm256_set1_epi32(int32_t(0xFF000000u)));
  const __m256i ia8 =
      _mm256_xor_si256(_mm256_or_si256(a8, _mm256_srli_epi32(a8, 16)), _mm256_set1_epi16(int16_t(0xFF00)));
  const __m256i te = _mm256_mulhi_epu16(_mm256_add_epi16(_mm256_and_si256(D, lo8), one), ia8);
  const __m256i to = _mm256_mulhi_epu16(_mm256_add_epi16(_mm256_srli_epi16(D, 8), one), ia8);
  return _mm256_adds_epu8(S, _mm256_or_si256(te, _mm256_slli_epi16(to, 8)));
}

// (s * A) shr 8 per byte, even and odd bytes in their own lanes.
QV_AVX2 inline __m256i Scale8(__m256i S, __m256i A) {
  const __m256i lo8 = _mm256_set1_epi16(0x00FF), hi8 = _mm256_set1_epi16(int16_t(0xFF00));
  const __m256i se = _mm256_srli_epi16(_mm256_mullo_epi16(_mm256_and_si256(S, lo8), A), 8);
  const __m256i so = _mm256_and_si256(_mm256_mullo_epi16(_mm256_srli_epi16(S, 8), A), hi8);
  return _mm256_or_si256(se, so);
}

}  // namespace

// Sixteen pixels per step. A group whose sources are all opaque is a copy,
// one all zero leaves the destination (the formula gives s + 0 and
// ((d + 1) * 255) shr 8 = d): painted layers are mostly such runs.
QV_AVX2 void OverRow(const uint32_t* S, uint32_t* D, int32_t N) {
  const __m256i alpha = _mm256_set1_epi32(int32_t(0xFF000000u));
  int32_t i = 0;
  for (; i + 16 <= N; i += 16) {
    const __m256i s0 = Load(S + i), s1 = Load(S + i + 8);
    const __m256i both = _mm256_and_si256(s0, s1);
    if (_mm256_testc_si256(both, alpha)) {  // every alpha byte 255
      Store(D + i, s0);
      Store(D + i + 8, s1);
      continue;
    }
    const __m256i any = _mm256_or_si256(s0, s1);
    if (_mm256_testz_si256(any, any)) continue;
    Store(D + i, Over8(s0, Load(D + i)));
    Store(D + i + 8, Over8(s1, Load(D + i + 8)));
  }
  if (i + 8 <= N) {
    Store(D + i, Over8(Load(S + i), Load(D + i)));
    i += 8;
  }
  sse2::OverRow(S + i, D + i, N - i);
}

QV_AVX2 void OverRowScaled(const uint32_t* S, uint32_t* D, int32_t N, uint32_t A) {
  const __m256i a = _mm256_set1_epi16(int16_t(A));
  int32_t i = 0;
  for (; i + 16 <= N; i += 16) {
    const __m256i s0 = Load(S + i), s1 = Load(S + i + 8);
    const __m256i any = _mm256_or_si256(s0, s1);
    if (_mm256_testz_si256(any, any)) continue;  // scaled zero is zero: the destination stays
    Store(D + i, Over8(Scale8(s0, a), Load(D + i)));
    Store(D + i + 8, Over8(Scale8(s1, a), Load(D + i + 8)));
  }
  if (i + 8 <= N) {
    Store(D + i, Over8(Scale8(Load(S + i), a), Load(D + i)));
    i += 8;
  }
  sse2::OverRowScaled(S + i, D + i, N - i, A);
}

}  // namespace avx2

}  // namespace pixel
#endif
