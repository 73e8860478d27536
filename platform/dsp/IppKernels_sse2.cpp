#include "platform/dsp/IppInternal.h"

// SSE2 paths of the row kernels in IppKernels.cpp, equal to them byte for
// byte. Unaligned loads and stores throughout: rows of a bitmap start
// anywhere. Each loop ends with the scalar kernel for the tail.

#if QV_IPP_HAVE_SSE2
#include <emmintrin.h>

namespace qv_ipp {

// Premultiply, 4 pixels per step. In 16-bit lanes: t = c a + 128 (at most
// 65153), then (t + (t >> 8)) >> 8 = Round(c a / 255) exactly. The alpha
// lanes are multiplied too and then restored from the source.
void PremulRowSse2(uint8_t* p, int pixels) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i r128 = _mm_set1_epi16(128);
  const __m128i alphaMask = _mm_set1_epi32(int(0xFF000000u));
  int i = 0;
  for (; i + 4 <= pixels; i += 4) {
    __m128i px = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 4 * i));
    __m128i lo = _mm_unpacklo_epi8(px, zero), hi = _mm_unpackhi_epi8(px, zero);
    __m128i alo = _mm_shufflehi_epi16(_mm_shufflelo_epi16(lo, 0xFF), 0xFF);
    __m128i ahi = _mm_shufflehi_epi16(_mm_shufflelo_epi16(hi, 0xFF), 0xFF);
    __m128i tlo = _mm_add_epi16(_mm_mullo_epi16(lo, alo), r128);
    __m128i thi = _mm_add_epi16(_mm_mullo_epi16(hi, ahi), r128);
    tlo = _mm_srli_epi16(_mm_add_epi16(tlo, _mm_srli_epi16(tlo, 8)), 8);
    thi = _mm_srli_epi16(_mm_add_epi16(thi, _mm_srli_epi16(thi, 8)), 8);
    __m128i out = _mm_packus_epi16(tlo, thi);
    out = _mm_or_si128(_mm_andnot_si128(alphaMask, out), _mm_and_si128(alphaMask, px));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 4 * i), out);
  }
  PremulRowScalar(p + 4 * i, pixels - i);
}

// (A k1 + B k2) / 65025 rounded, saturated, 4 bytes per float vector. All
// values are integers below 2^24, so the float products and sums are exact;
// the quotient from the reciprocal is off by at most one and corrected from
// the exact remainder.
static inline __m128i CompQuad(__m128i a32, __m128i b32, __m128 k1, __m128 k2) {
  const __m128 cap = _mm_set1_ps(255.0f * 65025.0f);
  const __m128 half = _mm_set1_ps(32512.0f);
  const __m128 d = _mm_set1_ps(65025.0f);
  const __m128 inv = _mm_set1_ps(1.0f / 65025.0f);
  __m128 num = _mm_add_ps(_mm_mul_ps(_mm_cvtepi32_ps(a32), k1), _mm_mul_ps(_mm_cvtepi32_ps(b32), k2));
  __m128 x = _mm_add_ps(_mm_min_ps(num, cap), half);
  __m128 q = _mm_cvtepi32_ps(_mm_cvttps_epi32(_mm_mul_ps(x, inv)));
  __m128 r = _mm_sub_ps(x, _mm_mul_ps(q, d));
  const __m128 one = _mm_set1_ps(1.0f);
  q = _mm_sub_ps(q, _mm_and_ps(_mm_cmplt_ps(r, _mm_setzero_ps()), one));
  q = _mm_add_ps(q, _mm_and_ps(_mm_cmpge_ps(r, d), one));
  return _mm_cvttps_epi32(q);
}

// When both weights are multiples of 255 with a sum of at most 255 * 255
// (every type with alpha2 = 255, the premultiplied ones but Plus, and the
// alphas 0 and 255), the result is Round((A k1' + B k2') / 255) with
// 16-bit products: eight bytes per multiply.
static void CompRow16(const uint8_t* a, const uint8_t* b, uint8_t* d, int bytes, TCompWeights w) {
  const __m128i zero = _mm_setzero_si128(), r128 = _mm_set1_epi16(128);
  const __m128i k1 = _mm_set1_epi16(short(w.K1 / 255)), k2 = _mm_set1_epi16(short(w.K2 / 255));
  auto half = [&](__m128i va, __m128i vb) {
    __m128i t = _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(va, k1), _mm_mullo_epi16(vb, k2)), r128);
    return _mm_srli_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), 8);
  };
  int i = 0;
  for (; i + 16 <= bytes; i += 16) {
    __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
    __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
    __m128i lo = half(_mm_unpacklo_epi8(va, zero), _mm_unpacklo_epi8(vb, zero));
    __m128i hi = half(_mm_unpackhi_epi8(va, zero), _mm_unpackhi_epi8(vb, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), _mm_packus_epi16(lo, hi));
  }
  CompRowScalar(a + i, b + i, d + i, bytes - i, w);
}

void CompRowSse2(const uint8_t* a, const uint8_t* b, uint8_t* d, int bytes, TCompWeights w) {
  // One operand taken whole (alpha 255 over anything, or alpha 0 over 255).
  if ((w.K1 == 65025 && w.K2 == 0) || (w.K1 == 0 && w.K2 == 65025)) {
    const uint8_t* s = w.K1 ? a : b;
    if (s != d) __builtin_memmove(d, s, size_t(bytes));
    return;
  }
  if (w.K1 % 255 == 0 && w.K2 % 255 == 0 && w.K1 + w.K2 <= 65025) return CompRow16(a, b, d, bytes, w);
  const __m128i zero = _mm_setzero_si128();
  const __m128 k1 = _mm_set1_ps(float(w.K1)), k2 = _mm_set1_ps(float(w.K2));
  int i = 0;
  for (; i + 16 <= bytes; i += 16) {
    __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
    __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
    __m128i alo = _mm_unpacklo_epi8(va, zero), ahi = _mm_unpackhi_epi8(va, zero);
    __m128i blo = _mm_unpacklo_epi8(vb, zero), bhi = _mm_unpackhi_epi8(vb, zero);
    __m128i q0 = CompQuad(_mm_unpacklo_epi16(alo, zero), _mm_unpacklo_epi16(blo, zero), k1, k2);
    __m128i q1 = CompQuad(_mm_unpackhi_epi16(alo, zero), _mm_unpackhi_epi16(blo, zero), k1, k2);
    __m128i q2 = CompQuad(_mm_unpacklo_epi16(ahi, zero), _mm_unpacklo_epi16(bhi, zero), k1, k2);
    __m128i q3 = CompQuad(_mm_unpackhi_epi16(ahi, zero), _mm_unpackhi_epi16(bhi, zero), k1, k2);
    __m128i out = _mm_packus_epi16(_mm_packs_epi32(q0, q1), _mm_packs_epi32(q2, q3));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), out);
  }
  CompRowScalar(a + i, b + i, d + i, bytes - i, w);
}

// Saturating add or subtract of a 48-byte repeating pattern (the per-channel
// constant, period 3 or 4), three vectors per step.
template <bool Add>
static void SatRow(uint8_t* p, int bytes, const uint8_t* pattern) {
  const __m128i p0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pattern));
  const __m128i p1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pattern + 16));
  const __m128i p2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pattern + 32));
  int i = 0;
  for (; i + 48 <= bytes; i += 48) {
    __m128i* q = reinterpret_cast<__m128i*>(p + i);
    __m128i v0 = _mm_loadu_si128(q), v1 = _mm_loadu_si128(q + 1), v2 = _mm_loadu_si128(q + 2);
    if (Add) {
      v0 = _mm_adds_epu8(v0, p0), v1 = _mm_adds_epu8(v1, p1), v2 = _mm_adds_epu8(v2, p2);
    } else {
      v0 = _mm_subs_epu8(v0, p0), v1 = _mm_subs_epu8(v1, p1), v2 = _mm_subs_epu8(v2, p2);
    }
    _mm_storeu_si128(q, v0), _mm_storeu_si128(q + 1, v1), _mm_storeu_si128(q + 2, v2);
  }
  // i is a multiple of 48, so the pattern restarts at the tail.
  if (Add) AddSatRowScalar(p + i, bytes - i, pattern);
  else SubSatRowScalar(p + i, bytes - i, pattern);
}

void AddSatRowSse2(uint8_t* p, int bytes, const uint8_t* pattern) { SatRow<true>(p, bytes, pattern); }
void SubSatRowSse2(uint8_t* p, int bytes, const uint8_t* pattern) { SatRow<false>(p, bytes, pattern); }

void Fill32Sse2(uint32_t* p, int len, uint32_t v) {
  const __m128i vv = _mm_set1_epi32(int(v));
  int i = 0;
  for (; i + 16 <= len; i += 16) {
    __m128i* q = reinterpret_cast<__m128i*>(p + i);
    _mm_storeu_si128(q, vv), _mm_storeu_si128(q + 1, vv), _mm_storeu_si128(q + 2, vv), _mm_storeu_si128(q + 3, vv);
  }
  for (; i + 4 <= len; i += 4) _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i), vv);
  Fill32Scalar(p + i, len - i, v);
}

void OrRowSse2(uint32_t* p, int len, uint32_t v) {
  const __m128i vv = _mm_set1_epi32(int(v));
  int i = 0;
  for (; i + 8 <= len; i += 8) {
    __m128i* q = reinterpret_cast<__m128i*>(p + i);
    _mm_storeu_si128(q, _mm_or_si128(_mm_loadu_si128(q), vv));
    _mm_storeu_si128(q + 1, _mm_or_si128(_mm_loadu_si128(q + 1), vv));
  }
  OrRowScalar(p + i, len - i, v);
}

void IppStoreFence() { _mm_sfence(); }

// Resize, horizontal: a pixel's four channels are one float vector.
void ResampleRowC4Sse2(const uint8_t* src, const TTaps& taps, int width, float* out) {
  const __m128i zero = _mm_setzero_si128();
  for (int j = 0; j < width; ++j) {
    __m128 acc = _mm_setzero_ps();
    const int first = taps.First[j], end = first + taps.Count[j];
    for (int t = first; t < end; ++t) {
      int32_t px;
      __builtin_memcpy(&px, src + taps.Index[t] * 4, 4);
      __m128i v = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(px), zero), zero);
      acc = _mm_add_ps(acc, _mm_mul_ps(_mm_set1_ps(taps.Weight[t]), _mm_cvtepi32_ps(v)));
    }
    _mm_storeu_ps(out + 4 * j, acc);
  }
}

// Sixteen outputs per step, each summed over all taps in registers.
void VerticalRowSse2(const float* const* rows, const float* w, int taps, size_t n, uint8_t* out) {
  const __m128 zero = _mm_setzero_ps(), top = _mm_set1_ps(255.0f), half = _mm_set1_ps(0.5f);
  auto bytes = [&](__m128 x) { return _mm_cvttps_epi32(_mm_add_ps(_mm_min_ps(_mm_max_ps(x, zero), top), half)); };
  size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    __m128 a0 = zero, a1 = zero, a2 = zero, a3 = zero;
    for (int t = 0; t < taps; ++t) {
      const __m128 vw = _mm_set1_ps(w[t]);
      const float* r = rows[t] + i;
      a0 = _mm_add_ps(a0, _mm_mul_ps(vw, _mm_loadu_ps(r)));
      a1 = _mm_add_ps(a1, _mm_mul_ps(vw, _mm_loadu_ps(r + 4)));
      a2 = _mm_add_ps(a2, _mm_mul_ps(vw, _mm_loadu_ps(r + 8)));
      a3 = _mm_add_ps(a3, _mm_mul_ps(vw, _mm_loadu_ps(r + 12)));
    }
    __m128i lo = _mm_packs_epi32(bytes(a0), bytes(a1)), hi = _mm_packs_epi32(bytes(a2), bytes(a3));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(lo, hi));
  }
  for (; i < n; ++i) {
    float acc = 0.0f;
    for (int t = 0; t < taps; ++t) acc = acc + w[t] * rows[t][i];
    FloatsToBytesScalar(&acc, out + i, 1);
  }
}

// max(v, 0) answers 0 for NaN (the second operand), as the scalar form does.
void FloatsToBytesSse2(const float* v, uint8_t* out, size_t n) {
  const __m128 zero = _mm_setzero_ps(), top = _mm_set1_ps(255.0f), half = _mm_set1_ps(0.5f);
  auto conv = [&](const float* p) {
    __m128 x = _mm_min_ps(_mm_max_ps(_mm_loadu_ps(p), zero), top);
    return _mm_cvttps_epi32(_mm_add_ps(x, half));
  };
  size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    __m128i a = _mm_packs_epi32(conv(v + i), conv(v + i + 4));
    __m128i b = _mm_packs_epi32(conv(v + i + 8), conv(v + i + 12));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(a, b));
  }
  FloatsToBytesScalar(v + i, out + i, n - i);
}

// 64 bytes per step: four loads, then four stores. Streaming stores need an
// aligned destination, so the head up to the first 16-byte boundary is
// copied plainly; the caller ends a streaming copy with IppStoreFence.
void CopyRowSse2(uint8_t* d, const uint8_t* s, size_t bytes, bool streaming) {
  size_t i = 0;
  if (streaming) {
    size_t head = (16 - (reinterpret_cast<uintptr_t>(d) & 15)) & 15;
    if (head > bytes) head = bytes;
    CopyRowScalar(d, s, head);
    i = head;
    for (; i + 64 <= bytes; i += 64) {
      __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
      __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + 16));
      __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + 32));
      __m128i e = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + 48));
      _mm_stream_si128(reinterpret_cast<__m128i*>(d + i), a);
      _mm_stream_si128(reinterpret_cast<__m128i*>(d + i + 16), b);
      _mm_stream_si128(reinterpret_cast<__m128i*>(d + i + 32), c);
      _mm_stream_si128(reinterpret_cast<__m128i*>(d + i + 48), e);
    }
  } else {
    for (; i + 64 <= bytes; i += 64) {
      __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
      __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + 16));
      __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + 32));
      __m128i e = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + 48));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), a);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i + 16), b);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i + 32), c);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i + 48), e);
    }
  }
  for (; i + 16 <= bytes; i += 16)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i)));
  CopyRowScalar(d + i, s + i, bytes - i);
}

// Box mean of one row, four channels. First the running window sums (one
// vector holds a pixel's four channel sums) go to scratch, then the means
// are taken four pixels at a time with no dependency between pixels.
//
// MeanHalfEven with one multiply: with y = 2 sum + n and d = 2 n, the
// half-up mean is floor(y / d). The reciprocal is taken a little large,
// (1 / d)(1 + 2^-20), so that y * inv never falls below an exact integer
// quotient, while its excess (under 256 * 2^-19) stays below the gap 1 / d
// to the next integer: exact for n <= IppBoxSse2MaxCells. Ties (y mod d = 0)
// exist only for even n; there an odd result steps down to even.
template <bool EvenN>
static inline __m128i BoxMean(__m128i s, __m128 nf, __m128 d, __m128 inv) {
  __m128 sf = _mm_cvtepi32_ps(s);
  __m128 y = _mm_add_ps(_mm_add_ps(sf, sf), nf);
  __m128i q = _mm_cvttps_epi32(_mm_mul_ps(y, inv));
  if (!EvenN) return q;
  __m128 r = _mm_sub_ps(y, _mm_mul_ps(_mm_cvtepi32_ps(q), d));
  __m128i tie = _mm_castps_si128(_mm_cmpeq_ps(r, _mm_setzero_ps()));
  return _mm_sub_epi32(q, _mm_and_si128(tie, _mm_and_si128(q, _mm_set1_epi32(1))));
}

template <bool EvenN>
static void BoxMeans(const uint32_t* sums, uint8_t* dst, int width, uint32_t n) {
  const __m128 nf = _mm_set1_ps(float(n)), d = _mm_set1_ps(float(2 * n));
  const __m128 inv = _mm_set1_ps(float((1.0 / (2.0 * n)) * (1.0 + 1.0 / 1048576.0)));
  auto sum = [&](int px) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(sums + 4 * px)); };
  int x = 0;
  for (; x + 4 <= width; x += 4) {
    __m128i q0 = BoxMean<EvenN>(sum(x), nf, d, inv), q1 = BoxMean<EvenN>(sum(x + 1), nf, d, inv);
    __m128i q2 = BoxMean<EvenN>(sum(x + 2), nf, d, inv), q3 = BoxMean<EvenN>(sum(x + 3), nf, d, inv);
    __m128i out = _mm_packus_epi16(_mm_packs_epi32(q0, q1), _mm_packs_epi32(q2, q3));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 4 * x), out);
  }
  for (; x < width; ++x) {
    __m128i q = BoxMean<EvenN>(sum(x), nf, d, inv);
    __m128i packed = _mm_packus_epi16(_mm_packs_epi32(q, q), q);
    uint32_t out = uint32_t(_mm_cvtsi128_si32(packed));
    __builtin_memcpy(dst + 4 * x, &out, 4);
  }
}

void BoxRowC4Sse2(const uint32_t* cols, uint8_t* dst, int width, int maskW, uint32_t n, uint32_t* scratch) {
  auto load = [&](int px) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(cols + 4 * px)); };
  __m128i s = _mm_setzero_si128();
  for (int i = 0; i < maskW; ++i) s = _mm_add_epi32(s, load(i));
  for (int x = 0;; ++x) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(scratch + 4 * x), s);
    if (x + 1 >= width) break;
    s = _mm_sub_epi32(_mm_add_epi32(s, load(x + maskW)), load(x));
  }
  if (n & 1) BoxMeans<false>(scratch, dst, width, n);
  else BoxMeans<true>(scratch, dst, width, n);
}

void ColumnAddRowSse2(uint32_t* cols, const uint8_t* add, const uint8_t* sub, int count) {
  const __m128i zero = _mm_setzero_si128();
  int i = 0;
  for (; i + 16 <= count; i += 16) {
    __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(add + i));
    __m128i vs = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sub + i));
    __m128i alo = _mm_unpacklo_epi8(va, zero), ahi = _mm_unpackhi_epi8(va, zero);
    __m128i slo = _mm_unpacklo_epi8(vs, zero), shi = _mm_unpackhi_epi8(vs, zero);
    __m128i dlo = _mm_sub_epi16(alo, slo), dhi = _mm_sub_epi16(ahi, shi);  // -255..255
    // Sign-extend the 16-bit differences to 32 bits.
    __m128i d0 = _mm_srai_epi32(_mm_unpacklo_epi16(dlo, dlo), 16);
    __m128i d1 = _mm_srai_epi32(_mm_unpackhi_epi16(dlo, dlo), 16);
    __m128i d2 = _mm_srai_epi32(_mm_unpacklo_epi16(dhi, dhi), 16);
    __m128i d3 = _mm_srai_epi32(_mm_unpackhi_epi16(dhi, dhi), 16);
    __m128i* c = reinterpret_cast<__m128i*>(cols + i);
    _mm_storeu_si128(c, _mm_add_epi32(_mm_loadu_si128(c), d0));
    _mm_storeu_si128(c + 1, _mm_add_epi32(_mm_loadu_si128(c + 1), d1));
    _mm_storeu_si128(c + 2, _mm_add_epi32(_mm_loadu_si128(c + 2), d2));
    _mm_storeu_si128(c + 3, _mm_add_epi32(_mm_loadu_si128(c + 3), d3));
  }
  ColumnAddRowScalar(cols + i, add + i, sub + i, count - i);
}

}  // namespace qv_ipp
#endif
