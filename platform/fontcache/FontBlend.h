#pragma once
#include "FontSimd.h"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Text compositing: a premultiplied colour laid over premultiplied 0xAARRGGBB
// pixels through 8-bit coverage. Every product is divided by 255 exactly
// (rounded): x / 255 == (x + 128 + ((x + 128) >> 8)) >> 8 for x <= 255 * 255.
// BlendSpanScalar is the reference; BlendSpan is the SSE2 version (four
// pixels at a time) and must equal it bit for bit, as must the cached-glyph
// kernels (SSE2 here, AVX2 in FontBlend_avx2.cpp).

// Two 8-bit lanes (0x00XX00YY) times A, divided by 255.
inline uint32_t FontMulLanes(uint32_t Lanes, uint32_t A) {
  uint32_t T = Lanes * A + 0x00800080u;
  T += (T >> 8) & 0x00FF00FFu;
  return (T >> 8) & 0x00FF00FFu;
}

// Dst = Src x A + Dst x (1 - alpha(Src x A)), A 0..255.
inline uint32_t FontOver(uint32_t Dst, uint32_t Src, uint32_t A) {
  uint32_t SRB = FontMulLanes(Src & 0x00FF00FFu, A), SAG = FontMulLanes((Src >> 8) & 0x00FF00FFu, A);
  uint32_t Inv = 255 - (SAG >> 16);
  uint32_t DRB = FontMulLanes(Dst & 0x00FF00FFu, Inv), DAG = FontMulLanes((Dst >> 8) & 0x00FF00FFu, Inv);
  return (SRB + DRB) | ((SAG + DAG) << 8);
}

// Coverage Cov[0..N) through the opacity table Lut onto Dst[0..N).
inline void BlendSpanScalar(uint32_t* Dst, const uint8_t* Cov, int32_t N, uint32_t Color, const uint8_t* Lut) {
  const bool Opaque = (Color >> 24) == 255 && Lut[255] == 255;
  for (int32_t X = 0; X < N; ++X) {
    const uint32_t C = Cov[X];
    if (!C) continue;
    if (C == 255 && Opaque) Dst[X] = Color;
    else Dst[X] = FontOver(Dst[X], Color, Lut[C]);
  }
}

#if defined(__SSE2__)
inline __m128i FontDiv255(__m128i X) {
  X = _mm_add_epi16(X, _mm_set1_epi16(128));
  return _mm_srli_epi16(_mm_add_epi16(X, _mm_srli_epi16(X, 8)), 8);
}
#endif

inline void BlendSpan(uint32_t* Dst, const uint8_t* Cov, int32_t N, uint32_t Color, const uint8_t* Lut) {
#if defined(__SSE2__)
  const bool Opaque = (Color >> 24) == 255 && Lut[255] == 255;
  const __m128i Zero = _mm_setzero_si128();
  const __m128i C16 = _mm_unpacklo_epi8(_mm_set1_epi32(int32_t(Color)), Zero);  // two pixels, 16-bit lanes
  const __m128i Full = _mm_set1_epi16(255);
  int32_t X = 0;
  for (; X + 4 <= N; X += 4) {
    uint32_t Four;
    std::memcpy(&Four, Cov + X, 4);
    if (Four == 0) continue;
    if (Four == 0xFFFFFFFFu && Opaque) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(Dst + X), _mm_set1_epi32(int32_t(Color)));
      continue;
    }
    // Per-pixel alpha in every 16-bit lane of its pixel.
    const __m128i ALo = _mm_set_epi16(short(Lut[Cov[X + 1]]), short(Lut[Cov[X + 1]]), short(Lut[Cov[X + 1]]),
                                      short(Lut[Cov[X + 1]]), short(Lut[Cov[X]]), short(Lut[Cov[X]]),
                                      short(Lut[Cov[X]]), short(Lut[Cov[X]]));
    const __m128i AHi = _mm_set_epi16(short(Lut[Cov[X + 3]]), short(Lut[Cov[X + 3]]), short(Lut[Cov[X + 3]]),
                                      short(Lut[Cov[X + 3]]), short(Lut[Cov[X + 2]]), short(Lut[Cov[X + 2]]),
                                      short(Lut[Cov[X + 2]]), short(Lut[Cov[X + 2]]));
    const __m128i SLo = FontDiv255(_mm_mullo_epi16(C16, ALo)), SHi = FontDiv255(_mm_mullo_epi16(C16, AHi));
    // 255 - source alpha, broadcast over each pixel's lanes.
    const __m128i ILo = _mm_sub_epi16(Full, _mm_shufflehi_epi16(_mm_shufflelo_epi16(SLo, 0xFF), 0xFF));
    const __m128i IHi = _mm_sub_epi16(Full, _mm_shufflehi_epi16(_mm_shufflelo_epi16(SHi, 0xFF), 0xFF));
    const __m128i D = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Dst + X));
    const __m128i DLo = FontDiv255(_mm_mullo_epi16(_mm_unpacklo_epi8(D, Zero), ILo));
    const __m128i DHi = FontDiv255(_mm_mullo_epi16(_mm_unpackhi_epi8(D, Zero), IHi));
    const __m128i R = _mm_packus_epi16(_mm_add_epi16(SLo, DLo), _mm_add_epi16(SHi, DHi));
    // Pixels without coverage stay as they were.
    const __m128i Keep = _mm_cmpeq_epi32(_mm_set_epi32(Cov[X + 3], Cov[X + 2], Cov[X + 1], Cov[X]), Zero);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(Dst + X),
                     _mm_or_si128(_mm_and_si128(Keep, D), _mm_andnot_si128(Keep, R)));
  }
  for (; X < N; ++X) {  // the last one to three pixels
    const uint32_t C = Cov[X];
    if (C == 255 && Opaque) Dst[X] = Color;
    else if (C) Dst[X] = FontOver(Dst[X], Color, Lut[C]);
  }
#else
  BlendSpanScalar(Dst, Cov, N, Color, Lut);
#endif
}

// --- Cached glyphs ---
// A cached glyph keeps its coverage rows with three zero bytes of padding
// (Stride = width + 3) and, per row, the run of four-pixel groups that holds
// all its ink (Runs[2 y]: the first inked pixel, Runs[2 y + 1]: the number of
// groups from there). For drawing, those groups are kept once more as one flat
// list (FontGlyphGroups): Spots[k] = row << 16 | first pixel of group k, and
// Wide[16 k .. 16 k + 16) its clearness (255 - coverage) in four 16-bit lanes
// per pixel. A group is then two loads instead of a chain of unpacks, and at
// full opacity the clearness is the destination's share as it stands while
// the colour's share takes one subtraction from a constant (FontBlendClear2).
// The kernels take each group's place as a pixel offset for the destination's
// stride (FontGroupOffsets, kept with the glyph for the stride it last drew
// to): a glyph is one loop, without a row loop's short, unpredictable inner
// trips and without address arithmetic per group. Zero coverage leaves a
// pixel exactly as it was, so groups are blended whole. The destination must
// be writable for 4 pixels from every group's place.

// The opacity table of the span blends: Lut[C] = min(255, (C x Opacity + 128) >> 8).
inline void FontOpacityLut(uint8_t* Lut, int32_t Opacity) {
  for (int32_t C = 0; C < 256; ++C) {
    const int64_t V = (int64_t(C) * Opacity + 128) >> 8;
    Lut[C] = uint8_t(V < 0 ? 0 : V > 255 ? 255 : V);
  }
}

// One row's run of Count groups from C (readable for four bytes from every group), the first at the
// place Spot (row << 16 | first pixel), into Spots and Wide.
inline void FontRowGroups(const uint8_t* C, uint32_t Spot, uint32_t Count, uint32_t* Spots, uint16_t* Wide) {
#if defined(__SSE2__)
  // By index from the row's start (one counter for every pointer): an odd count's first group
  // alone, then two at a time.
  uint32_t K = 0;
  if (Count & 1) {
    // The four bytes' complements (the clearness) widened, each spread over four lanes.
    uint32_t Four;
    std::memcpy(&Four, C, 4);
    const __m128i W = _mm_unpacklo_epi8(_mm_cvtsi32_si128(int32_t(~Four)), _mm_setzero_si128());
    const __m128i Pairs = _mm_unpacklo_epi16(W, W);  // v0 v0 v1 v1 ...
    __m128i* Out = reinterpret_cast<__m128i*>(Wide);
    _mm_storeu_si128(Out, _mm_shuffle_epi32(Pairs, 0x50));
    _mm_storeu_si128(Out + 1, _mm_shuffle_epi32(Pairs, 0xFA));
    Spots[0] = Spot;
    K = 1;
  }
  for (; K < Count; K += 2) {
    // Two groups from eight bytes, and both their places in one store.
    const __m128i W = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(C + 4 * K)),
                                        _mm_setzero_si128());
    const __m128i V = _mm_xor_si128(W, _mm_set1_epi16(255));
    const __m128i Lo = _mm_unpacklo_epi16(V, V), Hi = _mm_unpackhi_epi16(V, V);
    __m128i* Out = reinterpret_cast<__m128i*>(Wide + 16 * K);
    _mm_storeu_si128(Out, _mm_shuffle_epi32(Lo, 0x50));
    _mm_storeu_si128(Out + 1, _mm_shuffle_epi32(Lo, 0xFA));
    _mm_storeu_si128(Out + 2, _mm_shuffle_epi32(Hi, 0x50));
    _mm_storeu_si128(Out + 3, _mm_shuffle_epi32(Hi, 0xFA));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(Spots + K),
                     _mm_add_epi32(_mm_set1_epi32(int32_t(Spot + 4 * K)), _mm_setr_epi32(0, 4, 0, 0)));
  }
#else
  for (uint32_t K = 0; K < Count; ++K) {
    Spots[K] = Spot + 4 * K;
    for (int32_t I = 0; I < 16; ++I) Wide[16 * K + I] = uint16_t(255 - C[4 * K + I / 4]);
  }
#endif
}

// The groups of Rows rows of runs (Cov readable for four bytes from every group) into Spots and Wide
// (room for the runs' total of groups); returns that total. (The glyph cache makes narrow glyphs'
// groups row by row as it copies the rows in.)
inline int32_t FontGlyphGroups(const uint8_t* Cov, int32_t CovStride, const uint16_t* Runs, int32_t Rows,
                               uint32_t* Spots, uint16_t* Wide) {
  uint32_t* const First = Spots;
  for (int32_t Y = 0; Y < Rows; ++Y, Cov += CovStride) {
    // The run read once: Wide is a uint16_t pointer too, so each store might have changed it.
    const uint32_t X0 = Runs[2 * Y], Count = Runs[2 * Y + 1];
    FontRowGroups(Cov + X0, uint32_t(Y) << 16 | X0, Count, Spots, Wide);
    Spots += Count;
    Wide += 16 * Count;
  }
  return int32_t(Spots - First);
}

// The reference: each run through BlendSpanScalar.
inline void BlendGlyphScalar(uint32_t* Dst, intptr_t DstStride, const uint8_t* Cov, int32_t CovStride,
                             const uint16_t* Runs, int32_t Rows, uint32_t Color, int32_t Opacity) {
  uint8_t Lut[256];
  FontOpacityLut(Lut, Opacity);
  for (int32_t Y = 0; Y < Rows; ++Y) {
    const int32_t G0 = Runs[2 * Y], N = Runs[2 * Y + 1];
    BlendSpanScalar(Dst + intptr_t(Y) * DstStride + G0, Cov + intptr_t(Y) * CovStride + G0, 4 * N, Color, Lut);
  }
}

// Each group's place in a destination of DstStride pixels a row.
inline void FontGroupOffsets(const uint32_t* Spots, int32_t Groups, intptr_t DstStride, intptr_t* Offsets) {
  for (int32_t K = 0; K < Groups; ++K) Offsets[K] = intptr_t(Spots[K] >> 16) * DstStride + intptr_t(Spots[K] & 0xFFFFu);
}

#if defined(__SSE2__)
// x / 255 rounded, as FontDiv255: (x + 128) x 257 >> 16 is the same integer for x <= 255 x 255.
inline __m128i FontDiv255Mul(__m128i X) {
  return _mm_mulhi_epu16(_mm_add_epi16(X, _mm_set1_epi16(128)), _mm_set1_epi16(257));
}

// Two pixels (D, 16-bit lanes) under Color (C16, the same two pixels wide) through alpha A (each
// pixel's alpha in its four lanes). Opaque: Color's alpha is 255, so A is the source alpha too.
template <bool Opaque>
inline __m128i FontBlend2(__m128i D, __m128i A, __m128i C16) {
  const __m128i S = FontDiv255Mul(_mm_mullo_epi16(C16, A));
  const __m128i Inv = _mm_sub_epi16(_mm_set1_epi16(255),
                                    Opaque ? A : _mm_shufflehi_epi16(_mm_shufflelo_epi16(S, 0xFF), 0xFF));
  return _mm_add_epi16(S, FontDiv255Mul(_mm_mullo_epi16(D, Inv)));
}

// Hides how V was made from the compiler, so that K - Color x V is not turned back into
// Color x (255 - V) + 128 (the very operation the constant spares).
template <typename Vector>
inline void FontOpaqueVector(Vector& V) {
#if defined(__GNUC__)
  __asm__("" : "+x"(V));
#endif
}

// FontBlend2 at full opacity from the clearness V = 255 - alpha: Color x alpha + 128 is
// K - Color x V with K = Color x 255 + 128 (in 16 bits either way), and an opaque colour leaves
// the destination the share V.
template <bool Opaque>
inline __m128i FontBlendClear2(__m128i D, __m128i V, __m128i C16, __m128i K) {
  const __m128i S = _mm_mulhi_epu16(_mm_sub_epi16(K, _mm_mullo_epi16(C16, V)), _mm_set1_epi16(257));
  const __m128i Inv = Opaque ? V : _mm_sub_epi16(_mm_set1_epi16(255), _mm_shufflehi_epi16(_mm_shufflelo_epi16(S, 0xFF), 0xFF));
  return _mm_add_epi16(S, FontDiv255Mul(_mm_mullo_epi16(D, Inv)));
}

// Full: opacity 256, the coverage is the alpha; otherwise alpha = (coverage x Opacity + 128) >> 8,
// which is (255 x Opacity + 128 - V x Opacity) >> 8 from the clearness V.
template <bool Opaque, bool Full>
inline void BlendGroupsSse2(uint32_t* Dst, const intptr_t* Offsets, const uint16_t* Wide, int32_t Groups,
                            uint32_t Color, int32_t Opacity) {
  const __m128i Zero = _mm_setzero_si128();
  const __m128i C16 = _mm_unpacklo_epi8(_mm_set1_epi32(int32_t(Color)), Zero);
  __m128i K = _mm_add_epi16(_mm_mullo_epi16(C16, _mm_set1_epi16(255)), _mm_set1_epi16(128));
  FontOpaqueVector(K);
  const __m128i OpV = _mm_set1_epi16(int16_t(Opacity)), KOp = _mm_set1_epi16(int16_t(255 * Opacity + 128));
  for (const intptr_t* const End = Offsets + Groups; Offsets != End; ++Offsets, Wide += 16) {
    const __m128i VLo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Wide));
    const __m128i VHi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Wide + 8));
    __m128i* P = reinterpret_cast<__m128i*>(Dst + *Offsets);
    const __m128i Px = _mm_loadu_si128(P);
    __m128i Lo, Hi;
    if (Full) {
      Lo = FontBlendClear2<Opaque>(_mm_unpacklo_epi8(Px, Zero), VLo, C16, K);
      Hi = FontBlendClear2<Opaque>(_mm_unpackhi_epi8(Px, Zero), VHi, C16, K);
    } else {
      const __m128i ALo = _mm_srli_epi16(_mm_sub_epi16(KOp, _mm_mullo_epi16(VLo, OpV)), 8);  // <= 255
      const __m128i AHi = _mm_srli_epi16(_mm_sub_epi16(KOp, _mm_mullo_epi16(VHi, OpV)), 8);
      Lo = FontBlend2<Opaque>(_mm_unpacklo_epi8(Px, Zero), ALo, C16);
      Hi = FontBlend2<Opaque>(_mm_unpackhi_epi8(Px, Zero), AHi, C16);
    }
    _mm_storeu_si128(P, _mm_packus_epi16(Lo, Hi));
  }
}
#endif

// A cached glyph's groups onto Dst at Opacity 1..256 (larger opacities take the span blend's table).
using FontGlyphKernel = void (*)(uint32_t* Dst, const intptr_t* Offsets, const uint16_t* Wide, int32_t Groups,
                                 uint32_t Color, int32_t Opacity);

template <bool Opaque, bool Full>
void FontGlyphKernelSse2(uint32_t* Dst, const intptr_t* Offsets, const uint16_t* Wide, int32_t Groups, uint32_t Color,
                         int32_t Opacity) {
#if defined(__SSE2__)
  BlendGroupsSse2<Opaque, Full>(Dst, Offsets, Wide, Groups, Color, Opacity);
#endif
}

// Without vectors: each group's coverage (from lane 0 of each pixel) through BlendSpanScalar.
inline void FontGlyphKernelScalar(uint32_t* Dst, const intptr_t* Offsets, const uint16_t* Wide, int32_t Groups,
                                  uint32_t Color, int32_t Opacity) {
  uint8_t Lut[256];
  FontOpacityLut(Lut, Opacity);
  for (int32_t K = 0; K < Groups; ++K) {
    const uint8_t Cov[4] = {uint8_t(255 - Wide[16 * K]), uint8_t(255 - Wide[16 * K + 4]),
                            uint8_t(255 - Wide[16 * K + 8]), uint8_t(255 - Wide[16 * K + 12])};
    BlendSpanScalar(Dst + Offsets[K], Cov, 4, Color, Lut);
  }
}

// The AVX2 kernels (FontBlend_avx2.cpp; null where they are not built).
FontGlyphKernel FontGlyphKernelAvx2(bool Opaque, bool Full);

// The kernel for a job's colour and opacity, chosen once per job.
inline FontGlyphKernel FontPickGlyphKernel(uint32_t Color, int32_t Opacity, FontSimd Simd = FontSimd::Best) {
#if defined(__SSE2__)
  if (Opacity >= 1 && Opacity <= 256 && Simd != FontSimd::Scalar) {
    const bool Opaque = (Color >> 24) == 255;
    if (Simd != FontSimd::Sse2 && FontHasAvx2())
      if (FontGlyphKernel K = FontGlyphKernelAvx2(Opaque, Opacity == 256)) return K;
    if (Opacity == 256) return Opaque ? FontGlyphKernelSse2<true, true> : FontGlyphKernelSse2<false, true>;
    return Opaque ? FontGlyphKernelSse2<true, false> : FontGlyphKernelSse2<false, false>;
  }
#endif
  return FontGlyphKernelScalar;
}
