#include "platform/dsp/IppInternal.h"

// SSE2 paths of the row kernels in IppKernels.cpp, equal to them byte for
// byte. Unaligned loads and stores throughout: rows of a bitmap start
// anywhere. Each loop ends with the scalar kernel for the tail.

#if QV_IPP_HAVE_SSE2
#include <emmintrin.h>

namespace qv_ipp {

// Round(t / 255) for t <= 65025 in 16-bit lanes: with u = t + 128,
// (u + (u >> 8)) >> 8 is the high half of u * 257 (Div255Round).
static inline __m128i Div255Round16(__m128i t) {
  return _mm_mulhi_epu16(_mm_add_epi16(t, _mm_set1_epi16(128)), _mm_set1_epi16(257));
}

// Premultiply, 8 pixels per step. In 16-bit lanes c a (at most 65025), then
// Div255Round16. The alpha lanes are multiplied too and then restored from
// the source.
static inline __m128i Premul4(__m128i px) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i alphaMask = _mm_set1_epi32(int(0xFF000000u));
  __m128i lo = _mm_unpacklo_epi8(px, zero), hi = _mm_unpackhi_epi8(px, zero);
  __m128i alo = _mm_shufflehi_epi16(_mm_shufflelo_epi16(lo, 0xFF), 0xFF);
  __m128i ahi = _mm_shufflehi_epi16(_mm_shufflelo_epi16(hi, 0xFF), 0xFF);
  __m128i out = _mm_packus_epi16(Div255Round16(_mm_mullo_epi16(lo, alo)), Div255Round16(_mm_mullo_epi16(hi, ahi)));
  return _mm_or_si128(_mm_andnot_si128(alphaMask, out), _mm_and_si128(alphaMask, px));
}

void PremulRowSse2(uint8_t* p, int pixels) {
  int i = 0;
  for (; i + 8 <= pixels; i += 8) {
    __m128i* q = reinterpret_cast<__m128i*>(p + 4 * i);
    __m128i a = _mm_loadu_si128(q), b = _mm_loadu_si128(q + 1);
    _mm_storeu_si128(q, Premul4(a));
    _mm_storeu_si128(q + 1, Premul4(b));
  }
  for (; i + 4 <= pixels; i += 4) {
    __m128i* q = reinterpret_cast<__m128i*>(p + 4 * i);
    _mm_storeu_si128(q, Premul4(_mm_loadu_si128(q)));
  }
  PremulRowScalar(p + 4 * i, pixels - i);
}

// (A k1 + B k2) / 65025 rounded and saturated, four bytes per vector of
// 32-bit lanes. ab holds (A, B) pairs of 16-bit lanes; the weights are split
// into high and low bytes so that pmaddwd's signed 16-bit factors hold
// them: num = 256 (A k1h + B k2h) + (A k1l + B k2l), exact. The division
// is the exact multiply by IppDiv65025Magic, 32 x 32 -> 64 bits on two
// lanes at a time.
template <bool Clamp>
static inline __m128i CompQuad(__m128i ab, __m128i kh, __m128i kl) {
  __m128i num = _mm_add_epi32(_mm_slli_epi32(_mm_madd_epi16(ab, kh), 8), _mm_madd_epi16(ab, kl));
  if (Clamp) {  // only the Plus types can pass 255 * 65025
    const __m128i cap = _mm_set1_epi32(255 * 65025);
    __m128i over = _mm_cmpgt_epi32(num, cap);
    num = _mm_or_si128(_mm_andnot_si128(over, num), _mm_and_si128(over, cap));
  }
  const __m128i x = _mm_add_epi32(num, _mm_set1_epi32(32512));
  const __m128i m = _mm_set1_epi32(int(IppDiv65025Magic));
  __m128i q02 = _mm_srli_epi64(_mm_mul_epu32(x, m), 40);
  __m128i q13 = _mm_srli_epi64(_mm_mul_epu32(_mm_srli_epi64(x, 32), m), 40);
  return _mm_or_si128(q02, _mm_slli_epi64(q13, 32));
}

template <bool Clamp>
static void CompRowGeneral(const uint8_t* a, const uint8_t* b, uint8_t* d, int bytes, TCompWeights w) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i kh = _mm_set1_epi32(int((w.K2 >> 8) << 16 | (w.K1 >> 8)));
  const __m128i kl = _mm_set1_epi32(int((w.K2 & 255) << 16 | (w.K1 & 255)));
  int i = 0;
  for (; i + 16 <= bytes; i += 16) {
    __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
    __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
    __m128i alo = _mm_unpacklo_epi8(va, zero), ahi = _mm_unpackhi_epi8(va, zero);
    __m128i blo = _mm_unpacklo_epi8(vb, zero), bhi = _mm_unpackhi_epi8(vb, zero);
    __m128i q0 = CompQuad<Clamp>(_mm_unpacklo_epi16(alo, blo), kh, kl);
    __m128i q1 = CompQuad<Clamp>(_mm_unpackhi_epi16(alo, blo), kh, kl);
    __m128i q2 = CompQuad<Clamp>(_mm_unpacklo_epi16(ahi, bhi), kh, kl);
    __m128i q3 = CompQuad<Clamp>(_mm_unpackhi_epi16(ahi, bhi), kh, kl);
    __m128i out = _mm_packus_epi16(_mm_packs_epi32(q0, q1), _mm_packs_epi32(q2, q3));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), out);
  }
  CompRowScalar(a + i, b + i, d + i, bytes - i, w);
}

// When both weights are multiples of 255 with a sum of at most 255 * 255
// (every type with alpha2 = 255, the premultiplied ones but Plus, and the
// alphas 0 and 255), the result is Round((A k1' + B k2') / 255) with
// 16-bit products: eight bytes per multiply.
static void CompRow16(const uint8_t* a, const uint8_t* b, uint8_t* d, int bytes, TCompWeights w) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i k1 = _mm_set1_epi16(short(w.K1 / 255)), k2 = _mm_set1_epi16(short(w.K2 / 255));
  auto half = [&](__m128i va, __m128i vb) {
    return Div255Round16(_mm_add_epi16(_mm_mullo_epi16(va, k1), _mm_mullo_epi16(vb, k2)));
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
  if (w.K1 + w.K2 <= 65025) CompRowGeneral<false>(a, b, d, bytes, w);
  else CompRowGeneral<true>(a, b, d, bytes, w);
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

// Resize, horizontal: the used span of the row is converted to floats once,
// then a pixel's four channels are one float vector per tap.
void ResampleRowC4Sse2(const uint8_t* src, const TTaps& taps, int width, float* out, int srcFirst, int srcCount,
                       float* scratch) {
  const __m128i zero = _mm_setzero_si128();
  const uint8_t* s = src + size_t(srcFirst) * 4;
  int i = 0;
  for (; i + 4 <= srcCount; i += 4) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4 * i));
    __m128i lo = _mm_unpacklo_epi8(v, zero), hi = _mm_unpackhi_epi8(v, zero);
    _mm_storeu_ps(scratch + 4 * i, _mm_cvtepi32_ps(_mm_unpacklo_epi16(lo, zero)));
    _mm_storeu_ps(scratch + 4 * i + 4, _mm_cvtepi32_ps(_mm_unpackhi_epi16(lo, zero)));
    _mm_storeu_ps(scratch + 4 * i + 8, _mm_cvtepi32_ps(_mm_unpacklo_epi16(hi, zero)));
    _mm_storeu_ps(scratch + 4 * i + 12, _mm_cvtepi32_ps(_mm_unpackhi_epi16(hi, zero)));
  }
  for (int k = 4 * i; k < 4 * srcCount; ++k) scratch[k] = float(s[k]);
  const float* f = scratch;  // indexed relative to srcFirst
  for (int j = 0; j < width; ++j) {
    __m128 acc = _mm_setzero_ps();
    const int first = taps.First[j], end = first + taps.Count[j];
    for (int t = first; t < end; ++t)
      acc = _mm_add_ps(acc, _mm_mul_ps(_mm_set1_ps(taps.Weight[t]), _mm_loadu_ps(f + 4 * (taps.Index[t] - srcFirst))));
    _mm_storeu_ps(out + 4 * j, acc);
  }
}

// Fixed-point horizontal pass, four channels: two taps at a time, their
// pixels' bytes interleaved into 16-bit lanes (a0 b0 a1 b1 ..) so that one
// multiply-add gives the four channel sums of the pair; an odd last tap
// pairs with itself at weight 0.
static inline __m128i PixelPair(const uint8_t* src, int32_t ia, int32_t ib) {
  uint32_t a, b;
  __builtin_memcpy(&a, src + 4 * ia, 4);
  __builtin_memcpy(&b, src + 4 * ib, 4);
  return _mm_unpacklo_epi8(_mm_unpacklo_epi8(_mm_cvtsi32_si128(int(a)), _mm_cvtsi32_si128(int(b))), _mm_setzero_si128());
}

static inline __m128i WeightPair(int16_t wa, int16_t wb) {
  return _mm_set1_epi32(int(uint32_t(uint16_t(wa)) | uint32_t(uint16_t(wb)) << 16));
}

// Pairs of neighbouring pixels (i, i + 1) of the used span, interleaved as
// PixelPair gives them, one vector per pixel: a tap pair on consecutive
// pixels (all but the clamped ones at the edges) is then a single load.
void PairRowSse2(const uint8_t* s, int count, void* out) {
  __m128i* pairs = static_cast<__m128i*>(out);
  const __m128i zero = _mm_setzero_si128();
  int i = 0;
  for (; i + 5 <= count; i += 4) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4 * i));
    const __m128i u = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4 * i + 4));
    const __m128i lo = _mm_unpacklo_epi8(v, u), hi = _mm_unpackhi_epi8(v, u);
    _mm_storeu_si128(pairs + i, _mm_unpacklo_epi8(lo, zero));
    _mm_storeu_si128(pairs + i + 1, _mm_unpackhi_epi8(lo, zero));
    _mm_storeu_si128(pairs + i + 2, _mm_unpacklo_epi8(hi, zero));
    _mm_storeu_si128(pairs + i + 3, _mm_unpackhi_epi8(hi, zero));
  }
  for (; i < count; ++i) _mm_storeu_si128(pairs + i, PixelPair(s, i, i + 1 < count ? i + 1 : i));
}

// A pixel of K taps on consecutive pixels from its run entry: one load for
// the start and the weights, K / 2 pair loads, no branches.
template <int K>
static inline __m128i PixelRun(const __m128i* pairs, __m128i entry, __m128i acc) {
  const int a = _mm_cvtsi128_si32(entry);
  acc = _mm_add_epi32(acc, _mm_madd_epi16(_mm_loadu_si128(pairs + a), _mm_shuffle_epi32(entry, 0x55)));
  if (K >= 4) acc = _mm_add_epi32(acc, _mm_madd_epi16(_mm_loadu_si128(pairs + a + 2), _mm_shuffle_epi32(entry, 0xAA)));
  if (K >= 6) acc = _mm_add_epi32(acc, _mm_madd_epi16(_mm_loadu_si128(pairs + a + 4), _mm_shuffle_epi32(entry, 0xFF)));
  return acc;
}

// Any taps of one pixel, two at a time; kept out of line so that the loop
// over run entries stays small.
__attribute__((noinline)) static __m128i PixelTaps(const uint8_t* s, const __m128i* pairs, const TTaps16& taps, int j,
                                                   int srcFirst) {
  const int first = taps.First[j], end = first + taps.Count[j];
  __m128i acc = _mm_set1_epi32(taps.RowRound);
  int t = first;
  for (; t + 2 <= end; t += 2) {
    const int32_t a = taps.Index[t] - srcFirst, b = taps.Index[t + 1] - srcFirst;
    const __m128i px = b == a + 1 ? _mm_loadu_si128(pairs + a) : PixelPair(s, a, b);
    acc = _mm_add_epi32(acc, _mm_madd_epi16(px, WeightPair(taps.Weight[t], taps.Weight[t + 1])));
  }
  if (t < end) {
    const int32_t a = taps.Index[t] - srcFirst;
    acc = _mm_add_epi32(acc, _mm_madd_epi16(PixelPair(s, a, a), WeightPair(taps.Weight[t], 0)));
  }
  return _mm_sra_epi32(acc, _mm_cvtsi32_si128(taps.RowShift));
}

template <int K>
static void Resample16C4(const uint8_t* s, const __m128i* pairs, const TTaps16& taps, int width, int16_t* out,
                         int srcFirst) {
  const __m128i round = _mm_set1_epi32(taps.RowRound), shift = _mm_cvtsi32_si128(taps.RowShift);
  const __m128i* runs = reinterpret_cast<const __m128i*>(taps.Runs);
  auto pixel = [&](int j) {
    if (K > 0) {
      const __m128i entry = _mm_load_si128(runs + j);
      if (__builtin_expect(_mm_cvtsi128_si32(entry) >= 0, 1)) return _mm_sra_epi32(PixelRun<K>(pairs, entry, round), shift);
    }
    return PixelTaps(s, pairs, taps, j, srcFirst);
  };
  int j = 0;
  for (; j + 2 <= width; j += 2)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * j), _mm_packs_epi32(pixel(j), pixel(j + 1)));
  if (j < width) {
    __m128i v = _mm_packs_epi32(pixel(j), pixel(j));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 4 * j), v);
  }
}

void ResampleRow16C4Sse2(const uint8_t* src, const TTaps16& taps, int width, int16_t* out, int srcFirst, int srcCount,
                         void* scratch) {
  const uint8_t* s = src + size_t(srcFirst) * 4;
  PairRowSse2(s, srcCount, scratch);
  ResamplePairsC4Sse2(s, scratch, taps, 0, width, out, srcFirst);
}

void ResamplePairsC4Sse2(const uint8_t* s, const void* pairRow, const TTaps16& taps, int j0, int j1, int16_t* out,
                         int srcFirst) {
  const __m128i* pairs = static_cast<const __m128i*>(pairRow);
  // The tables from pixel j0 on (taps' indices and weights are reached
  // through First, so they stay).
  TTaps16 t = taps;
  t.First += j0;
  t.Count += j0;
  if (t.Runs) t.Runs += 4 * j0;
  out += 4 * j0;
  const int width = j1 - j0;
  // With a run table, its tap count picks the unrolled form.
  switch (t.Runs ? t.RunTaps : 0) {
    case 2: Resample16C4<2>(s, pairs, t, width, out, srcFirst); break;
    case 4: Resample16C4<4>(s, pairs, t, width, out, srcFirst); break;
    case 6: Resample16C4<6>(s, pairs, t, width, out, srcFirst); break;
    default: Resample16C4<0>(s, pairs, t, width, out, srcFirst); break;
  }
}

// Fixed-point vertical pass: rows paired as for the horizontal pass, eight
// lanes of each pair interleaved; exact 32-bit sums, so the tap order does
// not matter.
// step(0) .. step(n - 1), written out when N (= n) is known.
template <int N, typename F>
static inline void Unrolled(int n, F&& step) {
  if (N == 0) {
    for (int p = 0; p < n; ++p) step(p);
    return;
  }
  step(0);
  if (N >= 2) step(1);
  if (N >= 3) step(2);
}

template <int Pairs>
static size_t Vertical16(const int16_t* const* ra, const int16_t* const* rb, const __m128i* wv, size_t n, uint8_t* out,
                         int pairs) {
  const __m128i round = _mm_set1_epi32(1 << 19);
  const int np = Pairs > 0 ? Pairs : pairs;
  size_t i = 0;
#if defined(__x86_64__) || defined(_M_X64)
  for (; i + 16 <= n; i += 16) {
    __m128i a0 = round, a1 = round, a2 = round, a3 = round;
    auto step = [&](int p) {
      const __m128i x0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(ra[p] + i));
      const __m128i y0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rb[p] + i));
      const __m128i x1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(ra[p] + i + 8));
      const __m128i y1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rb[p] + i + 8));
      a0 = _mm_add_epi32(a0, _mm_madd_epi16(_mm_unpacklo_epi16(x0, y0), wv[p]));
      a1 = _mm_add_epi32(a1, _mm_madd_epi16(_mm_unpackhi_epi16(x0, y0), wv[p]));
      a2 = _mm_add_epi32(a2, _mm_madd_epi16(_mm_unpacklo_epi16(x1, y1), wv[p]));
      a3 = _mm_add_epi32(a3, _mm_madd_epi16(_mm_unpackhi_epi16(x1, y1), wv[p]));
    };
    Unrolled<Pairs>(np, step);
    const __m128i lo = _mm_packs_epi32(_mm_srai_epi32(a0, 20), _mm_srai_epi32(a1, 20));
    const __m128i hi = _mm_packs_epi32(_mm_srai_epi32(a2, 20), _mm_srai_epi32(a3, 20));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(lo, hi));
  }
#endif
  // Eight lanes a step: what the eight vector registers of i686 hold
  // without spilling (two sums, the weights, one row pair).
  for (; i + 8 <= n; i += 8) {
    __m128i a0 = round, a1 = round;
    auto step = [&](int p) {
      const __m128i x0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(ra[p] + i));
      const __m128i y0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rb[p] + i));
      a0 = _mm_add_epi32(a0, _mm_madd_epi16(_mm_unpacklo_epi16(x0, y0), wv[p]));
      a1 = _mm_add_epi32(a1, _mm_madd_epi16(_mm_unpackhi_epi16(x0, y0), wv[p]));
    };
    Unrolled<Pairs>(np, step);
    const __m128i v = _mm_packs_epi32(_mm_srai_epi32(a0, 20), _mm_srai_epi32(a1, 20));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(v, v));
  }
  return i;
}

void VerticalRow16Sse2(const int16_t* const* rows, const int16_t* w, int taps, size_t n, uint8_t* out) {
  size_t i = 0;
  if (taps <= 8) {
    // Rows in pairs with their weights; an odd last row pairs with itself at weight 0.
    const int16_t* ra[4];
    const int16_t* rb[4];
    __m128i wv[4];
    const int pairs = (taps + 1) / 2;
    for (int p = 0; p < pairs; ++p) {
      const int t = 2 * p;
      const bool two = t + 1 < taps;
      ra[p] = rows[t];
      rb[p] = two ? rows[t + 1] : rows[t];
      wv[p] = WeightPair(w[t], two ? w[t + 1] : int16_t(0));
    }
    switch (pairs) {
      case 1: i = Vertical16<1>(ra, rb, wv, n, out, pairs); break;
      case 2: i = Vertical16<2>(ra, rb, wv, n, out, pairs); break;
      case 3: i = Vertical16<3>(ra, rb, wv, n, out, pairs); break;
      default: i = Vertical16<0>(ra, rb, wv, n, out, pairs); break;
    }
  }
  for (; i < n; ++i) {
    int32_t acc = 0;
    for (int t = 0; t < taps; ++t) acc += int32_t(w[t]) * rows[t][i];
    out[i] = ResizeByte(acc);
  }
}

// Pixels j0 .. j1 - 1 from any taps without a pair row (the few border
// pixels beside the two-phase kernels).
void ResampleTapsC4Sse2(const uint8_t* src, const TTaps16& taps, int j0, int j1, int16_t* out, int32_t round) {
  for (int j = j0; j < j1; ++j) {
    const int first = taps.First[j], end = first + taps.Count[j];
    __m128i acc = _mm_set1_epi32(round);
    int t = first;
    for (; t + 2 <= end; t += 2)
      acc = _mm_add_epi32(acc, _mm_madd_epi16(PixelPair(src, taps.Index[t], taps.Index[t + 1]),
                                              WeightPair(taps.Weight[t], taps.Weight[t + 1])));
    if (t < end)
      acc = _mm_add_epi32(acc, _mm_madd_epi16(PixelPair(src, taps.Index[t], taps.Index[t]), WeightPair(taps.Weight[t], 0)));
    acc = _mm_sra_epi32(acc, _mm_cvtsi32_si128(taps.RowShift));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 4 * j), _mm_packs_epi32(acc, acc));
  }
}

// Two phases from the pair row of the taps: destination pixels 2 m
// (source pixels from m) and 2 m + 1 (from m + 1), one vector of each.
void ResampleRowPhasesC4Sse2(const uint8_t* src, const TPhases16& ph, int groups, int16_t* out, void* scratch) {
  if (groups <= 0) return;
  const int span = 2 * groups + 6;  // the pixels of all taps
  PairRowSse2(src, span, scratch);
  const __m128i* p = static_cast<const __m128i*>(scratch);
  const __m128i a0 = WeightPair(ph.A[0], ph.A[1]), a1 = WeightPair(ph.A[2], ph.A[3]), a2 = WeightPair(ph.A[4], ph.A[5]);
  const __m128i b0 = WeightPair(ph.B[0], ph.B[1]), b1 = WeightPair(ph.B[2], ph.B[3]), b2 = WeightPair(ph.B[4], ph.B[5]);
  const __m128i round = _mm_set1_epi32(ph.Round), shift = _mm_cvtsi32_si128(ph.Shift);
  for (int m = 0; m < 2 * groups; ++m, ++p) {
    __m128i se = _mm_add_epi32(_mm_madd_epi16(_mm_loadu_si128(p), a0), _mm_madd_epi16(_mm_loadu_si128(p + 2), a1));
    __m128i so = _mm_add_epi32(_mm_madd_epi16(_mm_loadu_si128(p + 1), b0), _mm_madd_epi16(_mm_loadu_si128(p + 3), b1));
    se = _mm_add_epi32(se, _mm_add_epi32(_mm_madd_epi16(_mm_loadu_si128(p + 4), a2), round));
    so = _mm_add_epi32(so, _mm_add_epi32(_mm_madd_epi16(_mm_loadu_si128(p + 5), b2), round));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8 * m),
                     _mm_packs_epi32(_mm_sra_epi32(se, shift), _mm_sra_epi32(so, shift)));
  }
}

// Both rows' sums over the same unpacked row pairs, eight lanes a step.
void VerticalPair16Sse2(const int16_t* const* rows, const int16_t* wa, const int16_t* wb, size_t n, uint8_t* outA,
                        uint8_t* outB, int32_t roundTerm) {
  const __m128i round = _mm_set1_epi32(roundTerm);
  const __m128i wa0 = WeightPair(wa[0], wa[1]), wa1 = WeightPair(wa[2], wa[3]), wa2 = WeightPair(wa[4], wa[5]);
  const __m128i wb0 = WeightPair(wb[0], wb[1]), wb1 = WeightPair(wb[2], wb[3]), wb2 = WeightPair(wb[4], wb[5]);
  const int16_t *r0 = rows[0], *r1 = rows[1], *r2 = rows[2], *r3 = rows[3], *r4 = rows[4], *r5 = rows[5];
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r0 + i));
    __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r1 + i));
    __m128i lo = _mm_unpacklo_epi16(x, y), hi = _mm_unpackhi_epi16(x, y);
    __m128i a0 = _mm_add_epi32(round, _mm_madd_epi16(lo, wa0)), a1 = _mm_add_epi32(round, _mm_madd_epi16(hi, wa0));
    __m128i b0 = _mm_add_epi32(round, _mm_madd_epi16(lo, wb0)), b1 = _mm_add_epi32(round, _mm_madd_epi16(hi, wb0));
    x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r2 + i));
    y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r3 + i));
    lo = _mm_unpacklo_epi16(x, y), hi = _mm_unpackhi_epi16(x, y);
    a0 = _mm_add_epi32(a0, _mm_madd_epi16(lo, wa1)), a1 = _mm_add_epi32(a1, _mm_madd_epi16(hi, wa1));
    b0 = _mm_add_epi32(b0, _mm_madd_epi16(lo, wb1)), b1 = _mm_add_epi32(b1, _mm_madd_epi16(hi, wb1));
    x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r4 + i));
    y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r5 + i));
    lo = _mm_unpacklo_epi16(x, y), hi = _mm_unpackhi_epi16(x, y);
    a0 = _mm_add_epi32(a0, _mm_madd_epi16(lo, wa2)), a1 = _mm_add_epi32(a1, _mm_madd_epi16(hi, wa2));
    b0 = _mm_add_epi32(b0, _mm_madd_epi16(lo, wb2)), b1 = _mm_add_epi32(b1, _mm_madd_epi16(hi, wb2));
    const __m128i va = _mm_packs_epi32(_mm_srai_epi32(a0, 20), _mm_srai_epi32(a1, 20));
    const __m128i vb = _mm_packs_epi32(_mm_srai_epi32(b0, 20), _mm_srai_epi32(b1, 20));
    const __m128i v = _mm_packus_epi16(va, vb);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(outA + i), v);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(outB + i), _mm_unpackhi_epi64(v, v));
  }
  if (i >= n) return;
  const int16_t* rest[6] = {r0 + i, r1 + i, r2 + i, r3 + i, r4 + i, r5 + i};
  VerticalPair16Scalar(rest, wa, wb, n - i, outA + i, outB + i, roundTerm);
}

// pmulhrsw in SSE2: with the product h 2^16 + l (l unsigned), its
// rounding after 15 bits is 2 h plus the carry of l + 2^14 past 2^15,
// which only the top two bits c of l decide: (c + 1) >> 1.
static inline __m128i MulRound16(__m128i a, __m128i b) {
  const __m128i hi = _mm_mulhi_epi16(a, b), lo = _mm_mullo_epi16(a, b);
  const __m128i carry = _mm_srli_epi16(_mm_add_epi16(_mm_srli_epi16(lo, 14), _mm_set1_epi16(1)), 1);
  return _mm_add_epi16(_mm_add_epi16(hi, hi), carry);
}

// Eight lanes a step; the mirrored row's bytes from the same products.
void VerticalMirror16Sse2(const int16_t* const* rows, const TMirror16& m, size_t n, uint8_t* out, uint8_t* mirror) {
  const __m128i p0 = _mm_set1_epi16(m.P[0]), p1 = _mm_set1_epi16(m.P[1]), p2 = _mm_set1_epi16(m.P[2]);
  const __m128i m0 = _mm_set1_epi16(m.M[0]), m1 = _mm_set1_epi16(m.M[1]), m2 = _mm_set1_epi16(m.M[2]);
  const int16_t *r0 = rows[0], *r1 = rows[1], *r2 = rows[2], *r3 = rows[3], *r4 = rows[4], *r5 = rows[5];
  auto load = [](const int16_t* r) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(r)); };
  uint8_t* plusOut = m.Sign > 0 ? out : mirror;
  uint8_t* minusOut = m.Sign > 0 ? mirror : out;
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m128i x0 = load(r0 + i), x5 = load(r5 + i), x1 = load(r1 + i), x4 = load(r4 + i);
    const __m128i x2 = load(r2 + i), x3 = load(r3 + i);
    __m128i p = _mm_add_epi16(MulRound16(_mm_add_epi16(x0, x5), p0), MulRound16(_mm_add_epi16(x1, x4), p1));
    __m128i q = _mm_add_epi16(MulRound16(_mm_sub_epi16(x0, x5), m0), MulRound16(_mm_sub_epi16(x1, x4), m1));
    p = _mm_add_epi16(p, MulRound16(_mm_add_epi16(x2, x3), p2));
    q = _mm_add_epi16(q, MulRound16(_mm_sub_epi16(x2, x3), m2));
    const __m128i plus = _mm_srai_epi16(_mm_add_epi16(p, q), 5), minus = _mm_srai_epi16(_mm_sub_epi16(p, q), 5);
    const __m128i v = _mm_packus_epi16(plus, minus);
    if (plusOut) _mm_storel_epi64(reinterpret_cast<__m128i*>(plusOut + i), v);
    if (minusOut) _mm_storel_epi64(reinterpret_cast<__m128i*>(minusOut + i), _mm_unpackhi_epi64(v, v));
  }
  if (i >= n) return;
  const int16_t* rest[6] = {r0 + i, r1 + i, r2 + i, r3 + i, r4 + i, r5 + i};
  VerticalMirror16Scalar(rest, m, n - i, out + i, mirror ? mirror + i : nullptr);
}

// Four output pixels per step: the two rows added in 16-bit lanes, then
// the low halves (left pixels) of two vectors added to their high halves.
void HalveRowC4Sse2(const uint8_t* r0, const uint8_t* r1, uint8_t* out, int width) {
  const __m128i zero = _mm_setzero_si128(), two = _mm_set1_epi16(2);
  int i = 0;
  for (; i + 4 <= width; i += 4) {
    __m128i a0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r0 + 8 * i));
    __m128i a1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r0 + 8 * i + 16));
    __m128i b0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r1 + 8 * i));
    __m128i b1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r1 + 8 * i + 16));
    __m128i v0 = _mm_add_epi16(_mm_unpacklo_epi8(a0, zero), _mm_unpacklo_epi8(b0, zero));  // px 0, 1
    __m128i v1 = _mm_add_epi16(_mm_unpackhi_epi8(a0, zero), _mm_unpackhi_epi8(b0, zero));  // px 2, 3
    __m128i v2 = _mm_add_epi16(_mm_unpacklo_epi8(a1, zero), _mm_unpacklo_epi8(b1, zero));
    __m128i v3 = _mm_add_epi16(_mm_unpackhi_epi8(a1, zero), _mm_unpackhi_epi8(b1, zero));
    __m128i s01 = _mm_add_epi16(_mm_unpacklo_epi64(v0, v1), _mm_unpackhi_epi64(v0, v1));
    __m128i s23 = _mm_add_epi16(_mm_unpacklo_epi64(v2, v3), _mm_unpackhi_epi64(v2, v3));
    s01 = _mm_srli_epi16(_mm_add_epi16(s01, two), 2);
    s23 = _mm_srli_epi16(_mm_add_epi16(s23, two), 2);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * i), _mm_packus_epi16(s01, s23));
  }
  HalveRowC4Scalar(r0 + 8 * i, r1 + 8 * i, out + 4 * i, width - i);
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

void ColumnAdd16Sse2(uint16_t* cols, const uint8_t* add, uint8_t* slot, int count) {
  const __m128i zero = _mm_setzero_si128();
  int i = 0;
  for (; i + 16 <= count; i += 16) {
    __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(add + i));
    __m128i vs = _mm_loadu_si128(reinterpret_cast<const __m128i*>(slot + i));
    __m128i* c = reinterpret_cast<__m128i*>(cols + i);
    __m128i c0 = _mm_sub_epi16(_mm_add_epi16(_mm_loadu_si128(c), _mm_unpacklo_epi8(va, zero)), _mm_unpacklo_epi8(vs, zero));
    __m128i c1 = _mm_sub_epi16(_mm_add_epi16(_mm_loadu_si128(c + 1), _mm_unpackhi_epi8(va, zero)), _mm_unpackhi_epi8(vs, zero));
    _mm_storeu_si128(c, c0);
    _mm_storeu_si128(c + 1, c1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(slot + i), va);
  }
  ColumnAdd16Scalar(cols + i, add + i, slot + i, count - i);
}

namespace {

// BoxMean16 in eight lanes.
struct TMean16 {
  __m128i Magic, Shift, N, One;
  explicit TMean16(const TBoxDivisor& d)
      : Magic(_mm_set1_epi16(short(d.Magic))), Shift(_mm_cvtsi32_si128(int(d.Shift))), N(_mm_set1_epi16(short(d.N))),
        One(_mm_set1_epi16(1)) {}
  template <bool EvenN>
  __m128i operator()(__m128i z) const {
    __m128i q = _mm_srl_epi16(_mm_mulhi_epu16(z, Magic), Shift);
    if (!EvenN) return q;
    __m128i tie = _mm_cmpeq_epi16(_mm_mullo_epi16(q, N), z);
    return _mm_sub_epi16(q, _mm_and_si128(tie, _mm_and_si128(q, One)));
  }
};

inline void Store8(uint8_t* p, __m128i q) { _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_packus_epi16(q, q)); }

// Pixels x and x + 1 in one vector: the next pair's sum adds the pair
// sum maskW pixels on and drops the pair sum at x.
template <bool EvenN>
int BoxRun16C4(const uint16_t* cols, uint8_t* dst, int width, int maskW, const TBoxDivisor& d) {
  if (width < 2) return 0;
  const TMean16 mean(d);
  auto L = [&](int px) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(cols + 4 * px)); };
  __m128i z = _mm_set1_epi16(short(d.Bias));
  for (int j = 0; j < maskW; ++j) z = _mm_add_epi16(z, L(j));
  int x = 0;
  for (;;) {
    Store8(dst + 4 * x, mean.template operator()<EvenN>(z));
    if (x + 4 > width) return x + 2;
    z = _mm_add_epi16(z, _mm_sub_epi16(_mm_add_epi16(L(x + maskW), L(x + maskW + 1)), _mm_add_epi16(L(x), L(x + 1))));
    x += 2;
  }
}

// BoxRun16C4 followed by the column update of the next row in the same
// pass: once the window has moved past pixels x and x + 1, their column
// sums (already in a register) take the entering row and drop the leaving
// one. Answers the pixels output; columns below that less two are updated.
template <bool EvenN>
int BoxRunAdvance16C4(uint16_t* cols, uint8_t* dst, int width, int maskW, const TBoxDivisor& d, const uint8_t* add,
                      uint8_t* slot, int* updated) {
  *updated = 0;
  if (width < 2) return 0;
  const TMean16 mean(d);
  const __m128i zero = _mm_setzero_si128();
  auto L = [&](int px) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(cols + 4 * px)); };
  __m128i z = _mm_set1_epi16(short(d.Bias));
  for (int j = 0; j < maskW; ++j) z = _mm_add_epi16(z, L(j));
  int x = 0;
  // Four pixels a step while the pair after them is complete (its window
  // ends inside the columns): one 16-byte load or store each for the means,
  // the entering row and the ring slot.
  for (; x + 6 <= width; x += 4) {
    const __m128i h0 = L(x), h1 = L(x + 1), h2 = L(x + 2), h3 = L(x + 3);
    const __m128i q0 = mean.template operator()<EvenN>(z);
    z = _mm_add_epi16(z, _mm_sub_epi16(_mm_add_epi16(L(x + maskW), L(x + maskW + 1)), _mm_add_epi16(h0, h1)));
    const __m128i q1 = mean.template operator()<EvenN>(z);
    z = _mm_add_epi16(z, _mm_sub_epi16(_mm_add_epi16(L(x + maskW + 2), L(x + maskW + 3)), _mm_add_epi16(h2, h3)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 4 * x), _mm_packus_epi16(q0, q1));
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(add + 4 * x));
    const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(slot + 4 * x));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(cols + 4 * x),
                     _mm_sub_epi16(_mm_add_epi16(h0, _mm_unpacklo_epi8(a, zero)), _mm_unpacklo_epi8(s, zero)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(cols + 4 * x + 8),
                     _mm_sub_epi16(_mm_add_epi16(h2, _mm_unpackhi_epi8(a, zero)), _mm_unpackhi_epi8(s, zero)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(slot + 4 * x), a);
  }
  for (;;) {
    Store8(dst + 4 * x, mean.template operator()<EvenN>(z));
    if (x + 4 > width) {
      *updated = x;
      return x + 2;
    }
    const __m128i here = L(x);
    z = _mm_add_epi16(z, _mm_sub_epi16(_mm_add_epi16(L(x + maskW), L(x + maskW + 1)), _mm_add_epi16(here, L(x + 1))));
    const __m128i a = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(add + 4 * x));
    const __m128i s = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(slot + 4 * x));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(cols + 4 * x),
                     _mm_sub_epi16(_mm_add_epi16(here, _mm_unpacklo_epi8(a, zero)), _mm_unpacklo_epi8(s, zero)));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(slot + 4 * x), a);
    x += 2;
  }
}

// Any channel count: each lane's window summed directly.
template <bool EvenN>
int BoxDirect16(const uint16_t* cols, uint8_t* dst, int width, int ch, int maskW, const TBoxDivisor& d) {
  const TMean16 mean(d);
  const __m128i bias = _mm_set1_epi16(short(d.Bias));
  const int lanes = width * ch;
  int i = 0;
  for (; i + 8 <= lanes; i += 8) {
    __m128i z = bias;
    for (int j = 0; j < maskW; ++j)
      z = _mm_add_epi16(z, _mm_loadu_si128(reinterpret_cast<const __m128i*>(cols + i + j * ch)));
    Store8(dst + i, mean.template operator()<EvenN>(z));
  }
  return i;
}

}  // namespace

void BoxRowAdvance16Sse2(uint16_t* cols, uint8_t* dst, int width, int ch, int maskW, const TBoxDivisor& d,
                         const uint8_t* add, uint8_t* slot) {
  const int lanes = (width + maskW - 1) * ch;
  if (ch != 4) {
    BoxRow16Sse2(cols, dst, width, ch, maskW, d);
    ColumnAdd16Sse2(cols, add, slot, lanes);
    return;
  }
  int updated = 0;
  const int done = d.N & 1 ? BoxRunAdvance16C4<false>(cols, dst, width, maskW, d, add, slot, &updated)
                           : BoxRunAdvance16C4<true>(cols, dst, width, maskW, d, add, slot, &updated);
  if (done < width) BoxRow16Scalar(cols + 4 * done, dst + 4 * done, width - done, 4, maskW, d);
  const int from = 4 * updated;
  ColumnAdd16Sse2(cols + from, add + from, slot + from, lanes - from);
}

void BoxRow16Sse2(const uint16_t* cols, uint8_t* dst, int width, int ch, int maskW, const TBoxDivisor& d) {
  const bool even = !(d.N & 1);
  if (ch == 4) {
    const int done = even ? BoxRun16C4<true>(cols, dst, width, maskW, d) : BoxRun16C4<false>(cols, dst, width, maskW, d);
    if (done < width) BoxRow16Scalar(cols + 4 * done, dst + 4 * done, width - done, 4, maskW, d);
    return;
  }
  const int lanes = even ? BoxDirect16<true>(cols, dst, width, ch, maskW, d) : BoxDirect16<false>(cols, dst, width, ch, maskW, d);
  // The tail lanes, one by one (they may start inside a pixel).
  for (int i = lanes; i < width * ch; ++i) {
    uint32_t z = d.Bias;
    for (int j = 0; j < maskW; ++j) z += cols[i + j * ch];
    dst[i] = BoxMean16(uint16_t(z), d);
  }
}

}  // namespace qv_ipp
#endif
