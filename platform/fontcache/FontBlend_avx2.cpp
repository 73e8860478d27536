#include "FontBlend.h"

// The cached-glyph blend with 256-bit vectors: one four-pixel group per step, all
// sixteen 8-bit channels widened at once, the same arithmetic as BlendGroupsSse2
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

// Four pixels (Px, 16-bit lanes) under Color (C16) through the clearness V (255 - coverage, each
// pixel's in its four lanes): as FontBlendClear2 at full opacity (K = Color x 255 + 128), else with
// the alpha (KOp - V x Opacity) >> 8, KOp = 255 x Opacity + 128.
template <bool Opaque, bool Full>
QV_AVX2 inline __m256i Blend4(__m256i Px, __m256i V, __m256i C16, __m256i K, __m256i OpV, __m256i KOp) {
  const __m256i K255 = _mm256_set1_epi16(255);
  if (Full) {
    const __m256i S = _mm256_mulhi_epu16(_mm256_sub_epi16(K, _mm256_mullo_epi16(C16, V)), _mm256_set1_epi16(257));
    const __m256i Inv = Opaque ? V : _mm256_sub_epi16(K255, _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(S, 0xFF), 0xFF));
    return _mm256_add_epi16(S, Div255(_mm256_mullo_epi16(Px, Inv)));
  }
  const __m256i A = _mm256_srli_epi16(_mm256_sub_epi16(KOp, _mm256_mullo_epi16(V, OpV)), 8);  // <= 255
  const __m256i S = Div255(_mm256_mullo_epi16(C16, A));
  const __m256i Inv =
      _mm256_sub_epi16(K255, Opaque ? A : _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(S, 0xFF), 0xFF));
  return _mm256_add_epi16(S, Div255(_mm256_mullo_epi16(Px, Inv)));
}

template <bool Opaque, bool Full>
QV_AVX2 void BlendGroupsAvx2(uint32_t* Dst, const intptr_t* Offsets, const uint16_t* Wide, int32_t Groups,
                             uint32_t Color, int32_t Opacity) {
  const __m256i C16 = _mm256_cvtepu8_epi16(_mm_set1_epi32(int32_t(Color)));  // four pixels, 16-bit lanes
  __m256i K = _mm256_add_epi16(_mm256_mullo_epi16(C16, _mm256_set1_epi16(255)), _mm256_set1_epi16(128));
  __asm__("" : "+x"(K));  // as FontOpaqueVector (which, built without AVX2, cannot hold it)
  const __m256i OpV = _mm256_set1_epi16(int16_t(Opacity)), KOp = _mm256_set1_epi16(int16_t(255 * Opacity + 128));
  // One group a step: two at a time, packed together and put back in order by a lane permute, were
  // slower (the permute's latency sits on every group's path to its store).
  for (const intptr_t* const End = Offsets + Groups; Offsets != End; ++Offsets, Wide += 16) {
    __m128i* P = reinterpret_cast<__m128i*>(Dst + *Offsets);
    const __m256i R = Blend4<Opaque, Full>(_mm256_cvtepu8_epi16(_mm_loadu_si128(P)),
                                           _mm256_loadu_si256(reinterpret_cast<const __m256i*>(Wide)), C16, K, OpV, KOp);
    _mm_storeu_si128(P, _mm_packus_epi16(_mm256_castsi256_si128(R), _mm256_extracti128_si256(R, 1)));
  }
}

}  // namespace

FontGlyphKernel FontGlyphKernelAvx2(bool Opaque, bool Full) {
  if (Opaque) return Full ? BlendGroupsAvx2<true, true> : BlendGroupsAvx2<true, false>;
  return Full ? BlendGroupsAvx2<false, true> : BlendGroupsAvx2<false, false>;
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
