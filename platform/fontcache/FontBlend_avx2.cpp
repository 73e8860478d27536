#include "FontBlend.h"

// The cached-glyph blend with 256-bit vectors: one four-pixel group per step, all
// sixteen 8-bit channels widened at once, the same arithmetic as BlendGlyphSse2
// (so it equals BlendGlyphScalar bit for bit). Compiled for AVX2 by attribute
// only; FontPickGlyphKernel takes it when the processor has AVX2.

#if defined(__GNUC__) && (defined(__i386__) || defined(__x86_64__))
#include <immintrin.h>

namespace {

#define QV_AVX2 __attribute__((target("avx2")))

// x / 255 rounded: (x + 128) x 257 >> 16 for x <= 255 x 255 (FontDiv255Mul).
QV_AVX2 inline __m256i Div255(__m256i X) {
  return _mm256_mulhi_epu16(_mm256_add_epi16(X, _mm256_set1_epi16(128)), _mm256_set1_epi16(257));
}

template <bool Opaque, bool Full>
QV_AVX2 void BlendGlyphAvx2(uint32_t* Dst, intptr_t DstStride, const uint8_t*,
                                                    const uint16_t* Wide, int32_t CovStride, const uint16_t* Runs,
                                                    int32_t Rows, uint32_t Color, int32_t Opacity) {
  const __m256i C16 = _mm256_cvtepu8_epi16(_mm_set1_epi32(int32_t(Color)));  // four pixels, 16-bit lanes
  const __m256i K128 = _mm256_set1_epi16(128), K255 = _mm256_set1_epi16(255);
  const __m256i OpV = _mm256_set1_epi16(int16_t(Opacity));
  // Rows by moving pointers and groups until an end pointer: the i686 build has few registers, and
  // a counter or a product per row there costs reloads.
  const intptr_t WideStride = intptr_t(CovStride) * 4;
  uint32_t* DRow = Dst;
  const uint16_t* WRow = Wide;
  for (const uint16_t* const RunsEnd = Runs + 2 * Rows; Runs != RunsEnd;
       Runs += 2, DRow += DstStride, WRow += WideStride) {
    uint32_t* D = DRow + Runs[0];
    const uint16_t* W = WRow + 4 * intptr_t(Runs[0]);
    for (uint32_t* const End = D + 4 * intptr_t(Runs[1]); D != End; D += 4, W += 16) {
      // A: each pixel's alpha in its four lanes.
      __m256i A = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(W));
      if (!Full) A = _mm256_srli_epi16(_mm256_add_epi16(_mm256_mullo_epi16(A, OpV), K128), 8);  // <= 255
      __m128i* P = reinterpret_cast<__m128i*>(D);
      const __m256i Px = _mm256_cvtepu8_epi16(_mm_loadu_si128(P));
      const __m256i S = Div255(_mm256_mullo_epi16(C16, A));
      const __m256i Inv =
          _mm256_sub_epi16(K255, Opaque ? A : _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(S, 0xFF), 0xFF));
      const __m256i R = _mm256_add_epi16(S, Div255(_mm256_mullo_epi16(Px, Inv)));
      _mm_storeu_si128(P, _mm_packus_epi16(_mm256_castsi256_si128(R), _mm256_extracti128_si256(R, 1)));
    }
  }
}

}  // namespace

FontGlyphKernel FontGlyphKernelAvx2(bool Opaque, bool Full) {
  if (Opaque) return Full ? BlendGlyphAvx2<true, true> : BlendGlyphAvx2<true, false>;
  return Full ? BlendGlyphAvx2<false, true> : BlendGlyphAvx2<false, false>;
}

bool FontHasAvx2() {
  static const bool Has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return Has;
}

#else
FontGlyphKernel FontGlyphKernelAvx2(bool, bool) { return nullptr; }
bool FontHasAvx2() { return false; }
#endif
