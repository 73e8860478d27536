#include "platform/dsp/IppInternal.h"

// AVX2 forms of the hottest row kernels, equal to the scalar references
// byte for byte like the SSE2 ones. Only the functions of this file use
// AVX2 instructions (per-function target), and the dispatch in
// IppInternal.h calls them only when CpuHasAvx2(): the library still runs
// on a processor with SSE2 alone. Tails go to the SSE2 kernels.

#if QV_IPP_HAVE_SSE2
#include <immintrin.h>

#include <algorithm>

#define QV_AVX2 __attribute__((target("avx2")))

namespace qv_ipp {

bool CpuHasAvx2() {
  static const bool yes = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return yes;
}

namespace {

QV_AVX2 inline __m256i Load(const void* p) { return _mm256_loadu_si256(static_cast<const __m256i*>(p)); }
QV_AVX2 inline void Store(void* p, __m256i v) { _mm256_storeu_si256(static_cast<__m256i*>(p), v); }
// The four 64-bit quarters in the order 0, 2, 1, 3: puts the halves of
// two in-lane packs back in pixel order.
QV_AVX2 inline __m256i Unlane(__m256i v) { return _mm256_permute4x64_epi64(v, 0xD8); }

// Round(t / 255) for t <= 65025 in 16-bit lanes (Div255Round).
QV_AVX2 inline __m256i Div255Round16(__m256i t) {
  return _mm256_mulhi_epu16(_mm256_add_epi16(t, _mm256_set1_epi16(128)), _mm256_set1_epi16(257));
}

// Eight pixels: c a per 16-bit lane, the alpha spread over its pixel's
// lanes by a byte shuffle, then Div255Round16; the alpha bytes come back
// from the source.
QV_AVX2 inline __m256i Premul8(__m256i px) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i spread = _mm256_setr_epi8(6, 7, 6, 7, 6, 7, 6, 7, 14, 15, 14, 15, 14, 15, 14, 15, 6, 7, 6, 7, 6, 7,
                                          6, 7, 14, 15, 14, 15, 14, 15, 14, 15);
  const __m256i lo = _mm256_unpacklo_epi8(px, zero), hi = _mm256_unpackhi_epi8(px, zero);
  const __m256i plo = Div255Round16(_mm256_mullo_epi16(lo, _mm256_shuffle_epi8(lo, spread)));
  const __m256i phi = Div255Round16(_mm256_mullo_epi16(hi, _mm256_shuffle_epi8(hi, spread)));
  const __m256i alpha = _mm256_set1_epi32(int(0xFF000000u));
  return _mm256_blendv_epi8(_mm256_packus_epi16(plo, phi), px, alpha);
}

}  // namespace

// Sixteen pixels a step; a group that is all opaque stays as it is.
QV_AVX2 void PremulRowAvx2(uint8_t* p, int pixels) {
  const __m256i alpha = _mm256_set1_epi32(int(0xFF000000u));
  int i = 0;
  for (; i + 16 <= pixels; i += 16) {
    uint8_t* q = p + 4 * i;
    const __m256i a = Load(q), b = Load(q + 32);
    if (_mm256_testc_si256(_mm256_and_si256(a, b), alpha)) continue;
    Store(q, Premul8(a));
    Store(q + 32, Premul8(b));
  }
  if (i + 8 <= pixels) {
    Store(p + 4 * i, Premul8(Load(p + 4 * i)));
    i += 8;
  }
  PremulRowSse2(p + 4 * i, pixels - i);
}

// Eight source pixels of each row to four outputs (see below).
QV_AVX2 static inline __m256i HalveSums(const uint8_t* a, const uint8_t* b, __m256i pairs) {
  const __m256i ones = _mm256_set1_epi8(1);
  const __m256i sa = _mm256_maddubs_epi16(_mm256_shuffle_epi8(Load(a), pairs), ones);
  const __m256i sb = _mm256_maddubs_epi16(_mm256_shuffle_epi8(Load(b), pairs), ones);
  return _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(sa, sb), _mm256_set1_epi16(2)), 2);
}

// Eight output pixels a step. A byte shuffle puts the same channel of two
// neighbouring pixels side by side, so that a multiply-add with ones sums
// each horizontal pair in a 16-bit lane; the two rows' pair sums are added,
// rounded and packed.
QV_AVX2 void HalveRowC4Avx2(const uint8_t* r0, const uint8_t* r1, uint8_t* out, int width) {
  const __m256i pairs = _mm256_setr_epi8(0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15, 0, 4, 1, 5, 2, 6, 3,
                                         7, 8, 12, 9, 13, 10, 14, 11, 15);
  int i = 0;
  for (; i + 8 <= width; i += 8) {
    // Outputs 0 1 | 2 3 and 4 5 | 6 7 by lanes; the pack interleaves them.
    const __m256i s0 = HalveSums(r0 + 8 * i, r1 + 8 * i, pairs), s1 = HalveSums(r0 + 8 * i + 32, r1 + 8 * i + 32, pairs);
    Store(out + 4 * i, Unlane(_mm256_packus_epi16(s0, s1)));
  }
  HalveRowC4Sse2(r0 + 8 * i, r1 + 8 * i, out + 4 * i, width - i);
}

namespace {

// BoxMean16 in sixteen lanes.
struct TMean16x16 {
  __m256i Magic, N, One;
  __m128i Shift;
  QV_AVX2 explicit TMean16x16(const TBoxDivisor& d)
      : Magic(_mm256_set1_epi16(short(d.Magic))), N(_mm256_set1_epi16(short(d.N))), One(_mm256_set1_epi16(1)),
        Shift(_mm_cvtsi32_si128(int(d.Shift))) {}
  template <bool EvenN>
  QV_AVX2 __m256i Mean(__m256i z) const {
    __m256i q = _mm256_srl_epi16(_mm256_mulhi_epu16(z, Magic), Shift);
    if (!EvenN) return q;
    __m256i tie = _mm256_cmpeq_epi16(_mm256_mullo_epi16(q, N), z);
    return _mm256_sub_epi16(q, _mm256_and_si256(tie, _mm256_and_si256(q, One)));
  }
};

QV_AVX2 inline __m256i L(const uint16_t* cols, int px) { return Load(cols + 4 * px); }
// Pair sums from p: lane k holds columns p + k and p + k + 1.
QV_AVX2 inline __m256i Q(const uint16_t* c, int px) { return _mm256_add_epi16(L(c, px), L(c, px + 1)); }
// Sums of four columns from p (lane k: p + k .. p + k + 3) out of the pair
// sums from p and from p + 4: those from p + 2 are the upper half of the
// first and the lower half of the second.
QV_AVX2 inline __m256i Quads(__m256i q, __m256i next) {
  return _mm256_add_epi16(q, _mm256_permute2x128_si256(q, next, 0x21));
}

// Eight columns' sums move down a row: the entering row's bytes added, the
// leaving row's (kept in slot) taken away, and the entering row kept in its place.
QV_AVX2 inline void NextColumns(uint16_t* cols, int x, __m256i h0, __m256i h1, const uint8_t* add, uint8_t* slot) {
  const __m256i a = Load(add + 4 * x), s = Load(slot + 4 * x);
  const __m256i a0 = _mm256_cvtepu8_epi16(_mm256_castsi256_si128(a));
  const __m256i a1 = _mm256_cvtepu8_epi16(_mm256_extracti128_si256(a, 1));
  const __m256i s0 = _mm256_cvtepu8_epi16(_mm256_castsi256_si128(s));
  const __m256i s1 = _mm256_cvtepu8_epi16(_mm256_extracti128_si256(s, 1));
  Store(cols + 4 * x, _mm256_sub_epi16(_mm256_add_epi16(h0, a0), s0));
  Store(cols + 4 * x + 16, _mm256_sub_epi16(_mm256_add_epi16(h1, a1), s1));
  Store(slot + 4 * x, a);
}

// Four pixels per vector (their window sums z). With T(p) the sum of the
// column vectors at p .. p + 3, the next four windows are
// z + T(x + maskW) - T(x). Eight pixels a step while the windows after
// them end inside the columns (the pair sums eight pixels on are taken
// ahead and kept for the next step); then the columns of those pixels,
// which no later window reads, take the entering row and drop the leaving
// one. Answers the pixels done (and columns updated).
#if defined(__x86_64__)
template <bool EvenN>
QV_AVX2 int BoxRunAdvance16C4(uint16_t* cols, uint8_t* dst, int width, int maskW, const TBoxDivisor& d,
                              const uint8_t* add, uint8_t* slot) {
  if (width < 14) return 0;
  const TMean16x16 mean(d);
  // The first four windows: lane k sums columns k .. k + maskW - 1.
  __m256i z = _mm256_set1_epi16(short(d.Bias));
  for (int j = 0; j < maskW; ++j) z = _mm256_add_epi16(z, L(cols, j));
  __m256i qx = Q(cols, 0), qm = Q(cols, maskW);  // pair sums at x and x + maskW
  int x = 0;
  for (; x + 14 <= width; x += 8) {
    const __m256i h0 = L(cols, x), h1 = L(cols, x + 4);
    const __m256i qx4 = _mm256_add_epi16(h1, L(cols, x + 5)), qx8 = Q(cols, x + 8);
    const __m256i qm4 = Q(cols, x + maskW + 4), qm8 = Q(cols, x + maskW + 8);
    const __m256i q0 = mean.template Mean<EvenN>(z);
    z = _mm256_add_epi16(z, _mm256_sub_epi16(Quads(qm, qm4), Quads(qx, qx4)));
    const __m256i q1 = mean.template Mean<EvenN>(z);
    z = _mm256_add_epi16(z, _mm256_sub_epi16(Quads(qm4, qm8), Quads(qx4, qx8)));
    qx = qx8;
    qm = qm8;
    Store(dst + 4 * x, Unlane(_mm256_packus_epi16(q0, q1)));
    NextColumns(cols, x, h0, h1, add, slot);
  }
  return x;
}
#else
// i686 has eight vector registers: the pair sums carried above would
// spill, so each step loads the column sums it needs afresh (lane k of
// T(p): columns p + k .. p + k + 3).
QV_AVX2 inline __m256i T(const uint16_t* c, int px) {
  return _mm256_add_epi16(_mm256_add_epi16(L(c, px), L(c, px + 1)), _mm256_add_epi16(L(c, px + 2), L(c, px + 3)));
}

template <bool EvenN>
QV_AVX2 int BoxRunAdvance16C4(uint16_t* cols, uint8_t* dst, int width, int maskW, const TBoxDivisor& d,
                              const uint8_t* add, uint8_t* slot) {
  if (width < 12) return 0;
  const TMean16x16 mean(d);
  __m256i z = _mm256_set1_epi16(short(d.Bias));
  for (int j = 0; j < maskW; ++j) z = _mm256_add_epi16(z, L(cols, j));
  int x = 0;
  for (; x + 12 <= width; x += 8) {
    const __m256i h0 = L(cols, x), h1 = L(cols, x + 4);
    const __m256i q0 = mean.template Mean<EvenN>(z);
    z = _mm256_add_epi16(z, _mm256_sub_epi16(T(cols, x + maskW), T(cols, x)));
    const __m256i q1 = mean.template Mean<EvenN>(z);
    z = _mm256_add_epi16(z, _mm256_sub_epi16(T(cols, x + maskW + 4), T(cols, x + 4)));
    Store(dst + 4 * x, Unlane(_mm256_packus_epi16(q0, q1)));
    NextColumns(cols, x, h0, h1, add, slot);
  }
  return x;
}
#endif

}  // namespace

QV_AVX2 void BoxRowAdvance16Avx2(uint16_t* cols, uint8_t* dst, int width, int ch, int maskW, const TBoxDivisor& d,
                                 const uint8_t* add, uint8_t* slot) {
  int done = 0;
  if (ch == 4)
    done = d.N & 1 ? BoxRunAdvance16C4<false>(cols, dst, width, maskW, d, add, slot)
                   : BoxRunAdvance16C4<true>(cols, dst, width, maskW, d, add, slot);
  // The rest of the row from its own columns, which are not updated yet.
  const int from = done * ch;
  BoxRowAdvance16Sse2(cols + from, dst + from, width - done, ch, maskW, d, add + from, slot + from);
}

namespace {

// Sixteen lanes a step (what i686's eight registers hold with three
// weight pairs): rows in pairs, lanes of a pair interleaved for the
// multiply-add, exact 32-bit sums as in the SSE2 form.
template <int Pairs, bool Streaming>
QV_AVX2 size_t Vertical16(const int16_t* const* ra, const int16_t* const* rb, const int32_t* wp, size_t n,
                          uint8_t* out, int pairs) {
  const __m256i round = _mm256_set1_epi32(1 << 19);
  const int np = Pairs > 0 ? Pairs : pairs;
  __m256i w[4];
  for (int p = 0; p < np; ++p) w[p] = _mm256_set1_epi32(wp[p]);
  size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    __m256i a0 = round, a1 = round;
    for (int p = 0; p < np; ++p) {
      const __m256i x = Load(ra[p] + i), y = Load(rb[p] + i);
      a0 = _mm256_add_epi32(a0, _mm256_madd_epi16(_mm256_unpacklo_epi16(x, y), w[p]));
      a1 = _mm256_add_epi32(a1, _mm256_madd_epi16(_mm256_unpackhi_epi16(x, y), w[p]));
    }
    // The in-lane unpacks and packs undo each other: lanes in order.
    const __m256i v = _mm256_packs_epi32(_mm256_srai_epi32(a0, 20), _mm256_srai_epi32(a1, 20));
    const __m256i b = Unlane(_mm256_packus_epi16(v, v));
    if (Streaming) _mm_stream_si128(reinterpret_cast<__m128i*>(out + i), _mm256_castsi256_si128(b));
    else _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm256_castsi256_si128(b));
  }
  return i;
}

}  // namespace

QV_AVX2 void VerticalRow16Avx2(const int16_t* const* rows, const int16_t* w, int taps, size_t n, uint8_t* out,
                               bool streaming) {
  if (taps > 8) return VerticalRow16Sse2(rows, w, taps, n, out);
  // Streaming stores need a 16-byte aligned destination: the lanes before
  // the first boundary go first, plainly.
  size_t head = streaming ? ((16 - (reinterpret_cast<uintptr_t>(out) & 15)) & 15) : 0;
  if (head > n) head = n;
  if (head) {
    VerticalRow16Scalar(rows, w, taps, head, out);
    const int16_t* moved[8];
    for (int t = 0; t < taps; ++t) moved[t] = rows[t] + head;
    return VerticalRow16Avx2(moved, w, taps, n - head, out + head, streaming);
  }
  // Rows in pairs with their weights; an odd last row pairs with itself at weight 0.
  const int16_t* ra[4];
  const int16_t* rb[4];
  int32_t wp[4];
  const int pairs = (taps + 1) / 2;
  for (int p = 0; p < pairs; ++p) {
    const int t = 2 * p;
    const bool two = t + 1 < taps;
    ra[p] = rows[t];
    rb[p] = two ? rows[t + 1] : rows[t];
    wp[p] = int32_t(uint32_t(uint16_t(w[t])) | uint32_t(uint16_t(two ? w[t + 1] : int16_t(0))) << 16);
  }
  size_t i = 0;
  switch (pairs * 2 + (streaming ? 1 : 0)) {
    case 2: i = Vertical16<1, false>(ra, rb, wp, n, out, pairs); break;
    case 3: i = Vertical16<1, true>(ra, rb, wp, n, out, pairs); break;
    case 4: i = Vertical16<2, false>(ra, rb, wp, n, out, pairs); break;
    case 5: i = Vertical16<2, true>(ra, rb, wp, n, out, pairs); break;
    case 6: i = Vertical16<3, false>(ra, rb, wp, n, out, pairs); break;
    case 7: i = Vertical16<3, true>(ra, rb, wp, n, out, pairs); break;
    default: i = streaming ? Vertical16<0, true>(ra, rb, wp, n, out, pairs) : Vertical16<0, false>(ra, rb, wp, n, out, pairs); break;
  }
  if (i >= n) return;
  const int16_t* rest[8];
  for (int t = 0; t < taps; ++t) rest[t] = rows[t] + i;
  VerticalRow16Sse2(rest, w, taps, n - i, out + i);
}

namespace {

// Two destination pixels per vector: their run entries (start, weight
// pairs) are neighbours in the table, so one load gives both, and each
// tap pair is two 16-byte loads from the pair row into the two lanes.
template <int K>
QV_AVX2 inline __m256i RunPair(const __m128i* pairs, const int32_t* runs, int j, __m256i round, __m128i shift) {
  const __m256i e = Load(runs + 4 * j);
  const int a = runs[4 * j], b = runs[4 * j + 4];
  __m256i acc = round;
  acc = _mm256_add_epi32(acc, _mm256_madd_epi16(_mm256_loadu2_m128i(pairs + b, pairs + a), _mm256_shuffle_epi32(e, 0x55)));
  if (K >= 4)
    acc = _mm256_add_epi32(acc, _mm256_madd_epi16(_mm256_loadu2_m128i(pairs + b + 2, pairs + a + 2), _mm256_shuffle_epi32(e, 0xAA)));
  if (K >= 6)
    acc = _mm256_add_epi32(acc, _mm256_madd_epi16(_mm256_loadu2_m128i(pairs + b + 4, pairs + a + 4), _mm256_shuffle_epi32(e, 0xFF)));
  return _mm256_sra_epi32(acc, shift);
}

// Four pixels a step where all four have runs; a group with a pixel
// that has none (the clamped taps at the edges) takes the SSE2 form.
template <int K>
QV_AVX2 void Resample16C4(const uint8_t* s, const __m128i* pairs, const TTaps16& taps, int width, int16_t* out,
                          int srcFirst) {
  const int32_t* runs = taps.Runs;
  const __m256i round = _mm256_set1_epi32(taps.RowRound);
  const __m128i shift = _mm_cvtsi32_si128(taps.RowShift);
  int j = 0;
  while (j + 4 <= width) {
    const __m128i starts = _mm_setr_epi32(runs[4 * j], runs[4 * j + 4], runs[4 * j + 8], runs[4 * j + 12]);
    if (_mm_movemask_ps(_mm_castsi128_ps(starts))) {  // a start of -1
      ResamplePairsC4Sse2(s, pairs, taps, j, j + 4, out, srcFirst);
      j += 4;
      continue;
    }
    const __m256i v =
        _mm256_packs_epi32(RunPair<K>(pairs, runs, j, round, shift), RunPair<K>(pairs, runs, j + 2, round, shift));
    Store(out + 4 * j, Unlane(v));  // packed as j, j + 2 | j + 1, j + 3
    j += 4;
  }
  if (j < width) ResamplePairsC4Sse2(s, pairs, taps, j, width, out, srcFirst);
}

}  // namespace

QV_AVX2 void ResampleRow16C4Avx2(const uint8_t* src, const TTaps16& taps, int width, int16_t* out, int srcFirst,
                                 int srcCount, void* scratch) {
  const uint8_t* s = src + size_t(srcFirst) * 4;
  PairRowSse2(s, srcCount, scratch);
  const __m128i* pairs = static_cast<const __m128i*>(scratch);
  switch (taps.Runs ? taps.RunTaps : 0) {
    case 2: Resample16C4<2>(s, pairs, taps, width, out, srcFirst); break;
    case 4: Resample16C4<4>(s, pairs, taps, width, out, srcFirst); break;
    case 6: Resample16C4<6>(s, pairs, taps, width, out, srcFirst); break;
    default: ResamplePairsC4Sse2(s, pairs, taps, 0, width, out, srcFirst); break;
  }
}

namespace {

QV_AVX2 inline __m256i PairWeights(const int16_t* w, int t) {
  return _mm256_set1_epi32(int(uint32_t(uint16_t(w[t])) | uint32_t(uint16_t(w[t + 1])) << 16));
}

// Source pixels j .. j + 3 in both lanes.
QV_AVX2 inline __m256i Quad(const uint8_t* src, int j) {
  return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 4 * j)));
}

struct TPhaseWeights {
  __m256i A0, A1, A2, B0, B1, B2, Round;
  __m128i Shift;
};
// Four pixels from the tap pairs of the even (x) and odd (y) ones.
QV_AVX2 inline void PhaseGroup(int16_t* out, const TPhaseWeights& w, __m256i x0, __m256i y0, __m256i x1, __m256i y1,
                               __m256i x2, __m256i y2) {
  __m256i se = _mm256_add_epi32(_mm256_madd_epi16(x0, w.A0), _mm256_add_epi32(_mm256_madd_epi16(x1, w.A1), w.Round));
  __m256i so = _mm256_add_epi32(_mm256_madd_epi16(y0, w.B0), _mm256_add_epi32(_mm256_madd_epi16(y1, w.B1), w.Round));
  se = _mm256_add_epi32(se, _mm256_madd_epi16(x2, w.A2));
  so = _mm256_add_epi32(so, _mm256_madd_epi16(y2, w.B2));
  Store(out, _mm256_packs_epi32(_mm256_sra_epi32(se, w.Shift), _mm256_sra_epi32(so, w.Shift)));
}

}  // namespace

// Group g (destination pixels 4 g .. 4 g + 3, taps from source pixels
// 2 g, 2 g + 1, 2 g + 1, 2 g + 2): the even pixels 4 g and 4 g + 2 by
// lanes take the tap pairs (j, j + 1) of pixels j = 2 g + t and 2 g + t + 1,
// the odd ones those of 2 g + t + 1 and 2 g + t + 2, t = 0, 2, 4. Both come
// from the four pixels at 2 g + t by byte shuffles that also widen to 16
// bits, and the pairs at t = 2, 4 are the next group's at t = 0, 2: one
// load and two shuffles a group. The pack of even and odd sums puts the
// four pixels in order.
QV_AVX2 void ResampleRowPhasesC4Avx2(const uint8_t* src, const TPhases16& ph, int groups, int16_t* out) {
  const char z = char(0x80);
  // Lane 0: pixels 0, 1 (0, 1 | 1, 2 for the odd pixels); lane 1 one pixel on.
  const __m256i even = _mm256_setr_epi8(0, z, 4, z, 1, z, 5, z, 2, z, 6, z, 3, z, 7, z,  //
                                        4, z, 8, z, 5, z, 9, z, 6, z, 10, z, 7, z, 11, z);
  const __m256i odd = _mm256_setr_epi8(4, z, 8, z, 5, z, 9, z, 6, z, 10, z, 7, z, 11, z,  //
                                       8, z, 12, z, 9, z, 13, z, 10, z, 14, z, 11, z, 15, z);
  const __m256i a0 = PairWeights(ph.A, 0), a1 = PairWeights(ph.A, 2), a2 = PairWeights(ph.A, 4);
  const __m256i b0 = PairWeights(ph.B, 0), b1 = PairWeights(ph.B, 2), b2 = PairWeights(ph.B, 4);
  const __m256i round = _mm256_set1_epi32(ph.Round);
  if (groups <= 0) return;
  __m256i q0 = Quad(src, 0), q1 = Quad(src, 2);
  __m256i e0 = _mm256_shuffle_epi8(q0, even), o0 = _mm256_shuffle_epi8(q0, odd);
  __m256i e1 = _mm256_shuffle_epi8(q1, even), o1 = _mm256_shuffle_epi8(q1, odd);
  const TPhaseWeights wt{a0, a1, a2, b0, b1, b2, round, _mm_cvtsi32_si128(ph.Shift)};
  auto group = [&](int g, __m256i x0, __m256i y0, __m256i x1, __m256i y1, __m256i x2, __m256i y2)
                   QV_AVX2 { PhaseGroup(out + 16 * g, wt, x0, y0, x1, y1, x2, y2); };
  int g = 0;
#if defined(__x86_64__)
  // Two groups a step: the carried pairs stay in their registers (i686's
  // eight would spill them).
  // Pointers stepped rather than indices scaled: fewer integer
  // instructions a step.
  const uint8_t* next = src + 16;  // Quad(src, 2 g + 4)
  int16_t* o = out;
  for (; g + 2 <= groups; g += 2, next += 16, o += 32) {
    const __m256i q2 = Quad(next, 0), q3 = Quad(next, 2);
    const __m256i e2 = _mm256_shuffle_epi8(q2, even), o2 = _mm256_shuffle_epi8(q2, odd);
    const __m256i e3 = _mm256_shuffle_epi8(q3, even), o3 = _mm256_shuffle_epi8(q3, odd);
    PhaseGroup(o, wt, e0, o0, e1, o1, e2, o2);
    PhaseGroup(o + 16, wt, e1, o1, e2, o2, e3, o3);
    e0 = e2, o0 = o2, e1 = e3, o1 = o3;
  }
#endif
#if !defined(__x86_64__)
  // i686: the pairs taken afresh from the source each group rather than
  // carried in registers that would spill.
  for (; g < groups; ++g) {
    const uint8_t* at = src + 8 * g;
    const __m256i p0 = Quad(at, 0), p1 = Quad(at, 2), p2 = Quad(at, 4);
    group(g, _mm256_shuffle_epi8(p0, even), _mm256_shuffle_epi8(p0, odd), _mm256_shuffle_epi8(p1, even),
          _mm256_shuffle_epi8(p1, odd), _mm256_shuffle_epi8(p2, even), _mm256_shuffle_epi8(p2, odd));
  }
#endif
  for (; g < groups; ++g) {
    const __m256i q2 = Quad(src, 2 * g + 4);
    const __m256i e2 = _mm256_shuffle_epi8(q2, even), o2 = _mm256_shuffle_epi8(q2, odd);
    group(g, e0, o0, e1, o1, e2, o2);
    e0 = e1, o0 = o1, e1 = e2, o1 = o2;
  }
}

namespace {

// The sums of both rows for sixteen lanes from the same unpacked row
// pairs, packed to 16 bits (lanes in order); Round is the rounding term
// (none for biased rows).
struct TPairSums {
  __m256i A, B;
};
#if !defined(__x86_64__)
// i686 has eight vector registers: one half (low or high lanes of the row
// pairs) at a time, its three unpacked pairs feeding both rows' sums.
template <bool Round, bool High>
QV_AVX2 inline void HalfSums16(const int16_t* const* r, size_t i, const __m256i* wa, const __m256i* wb, __m256i round,
                               __m256i& a, __m256i& b) {
  auto pair = [&](int p) QV_AVX2 {
    const __m256i x = Load(r[2 * p] + i), y = Load(r[2 * p + 1] + i);
    return High ? _mm256_unpackhi_epi16(x, y) : _mm256_unpacklo_epi16(x, y);
  };
  const __m256i u0 = pair(0), u1 = pair(1), u2 = pair(2);
  a = _mm256_add_epi32(_mm256_add_epi32(_mm256_madd_epi16(u0, wa[0]), _mm256_madd_epi16(u1, wa[1])),
                       _mm256_madd_epi16(u2, wa[2]));
  b = _mm256_add_epi32(_mm256_add_epi32(_mm256_madd_epi16(u0, wb[0]), _mm256_madd_epi16(u1, wb[1])),
                       _mm256_madd_epi16(u2, wb[2]));
  if (Round) a = _mm256_add_epi32(a, round), b = _mm256_add_epi32(b, round);
  // Both sums complete here: the compiler would otherwise sink their adds
  // to the pack and keep all twelve products live, spilling most of them.
  __asm__("" : "+x"(a), "+x"(b));
}
template <bool Round>
QV_AVX2 inline TPairSums PairSums16(const int16_t* const* r, size_t i, const __m256i* wa, const __m256i* wb,
                                    __m256i round) {
  __m256i a0, b0, a1, b1;
  HalfSums16<Round, false>(r, i, wa, wb, round, a0, b0);
  HalfSums16<Round, true>(r, i, wa, wb, round, a1, b1);
  return {_mm256_packs_epi32(_mm256_srai_epi32(a0, 20), _mm256_srai_epi32(a1, 20)),
          _mm256_packs_epi32(_mm256_srai_epi32(b0, 20), _mm256_srai_epi32(b1, 20))};
}
#else
template <bool Round>
QV_AVX2 inline TPairSums PairSums16(const int16_t* const* r, size_t i, const __m256i* wa, const __m256i* wb,
                                    __m256i round) {
  __m256i x = Load(r[0] + i), y = Load(r[1] + i);
  __m256i lo = _mm256_unpacklo_epi16(x, y), hi = _mm256_unpackhi_epi16(x, y);
  __m256i a0 = _mm256_madd_epi16(lo, wa[0]), a1 = _mm256_madd_epi16(hi, wa[0]);
  __m256i b0 = _mm256_madd_epi16(lo, wb[0]), b1 = _mm256_madd_epi16(hi, wb[0]);
  if (Round) {
    a0 = _mm256_add_epi32(a0, round), a1 = _mm256_add_epi32(a1, round);
    b0 = _mm256_add_epi32(b0, round), b1 = _mm256_add_epi32(b1, round);
  }
  for (int p = 1; p < 3; ++p) {
    x = Load(r[2 * p] + i), y = Load(r[2 * p + 1] + i);
    lo = _mm256_unpacklo_epi16(x, y), hi = _mm256_unpackhi_epi16(x, y);
    a0 = _mm256_add_epi32(a0, _mm256_madd_epi16(lo, wa[p]));
    a1 = _mm256_add_epi32(a1, _mm256_madd_epi16(hi, wa[p]));
    b0 = _mm256_add_epi32(b0, _mm256_madd_epi16(lo, wb[p]));
    b1 = _mm256_add_epi32(b1, _mm256_madd_epi16(hi, wb[p]));
  }
  return {_mm256_packs_epi32(_mm256_srai_epi32(a0, 20), _mm256_srai_epi32(a1, 20)),
          _mm256_packs_epi32(_mm256_srai_epi32(b0, 20), _mm256_srai_epi32(b1, 20))};
}
#endif

template <bool Streaming, bool Round>
QV_AVX2 size_t VerticalPair16Run(const int16_t* const* r, const __m256i* wa, const __m256i* wb, size_t n,
                                 uint8_t* outA, uint8_t* outB, __m256i round) {
  size_t i = 0;
#if defined(__x86_64__)
  // Thirty-two lanes a step where sixteen registers hold them: whole
  // 32-byte stores.
  for (; i + 32 <= n; i += 32) {
    const TPairSums s0 = PairSums16<Round>(r, i, wa, wb, round), s1 = PairSums16<Round>(r, i + 16, wa, wb, round);
    const __m256i va = Unlane(_mm256_packus_epi16(s0.A, s1.A)), vb = Unlane(_mm256_packus_epi16(s0.B, s1.B));
    if (Streaming) {
      _mm256_stream_si256(reinterpret_cast<__m256i*>(outA + i), va);
      _mm256_stream_si256(reinterpret_cast<__m256i*>(outB + i), vb);
    } else {
      Store(outA + i, va);
      Store(outB + i, vb);
    }
  }
  if (Streaming) return i;  // the rest is not 32-byte aligned
#endif
  for (; i + 16 <= n; i += 16) {
    const TPairSums s = PairSums16<Round>(r, i, wa, wb, round);
    // Row A in the low half of each lane, row B in the high half.
    const __m256i v = Unlane(_mm256_packus_epi16(s.A, s.B));
    if (Streaming) {
      _mm_stream_si128(reinterpret_cast<__m128i*>(outA + i), _mm256_castsi256_si128(v));
      _mm_stream_si128(reinterpret_cast<__m128i*>(outB + i), _mm256_extracti128_si256(v, 1));
    } else {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(outA + i), _mm256_castsi256_si128(v));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(outB + i), _mm256_extracti128_si256(v, 1));
    }
  }
  return i;
}

}  // namespace

QV_AVX2 void VerticalPair16Avx2(const int16_t* const* rows, const int16_t* wa, const int16_t* wb, size_t n,
                                uint8_t* outA, uint8_t* outB, bool streaming, int32_t roundTerm) {
  // Streaming stores need both destinations aligned (32 bytes on x86-64,
  // else 16) at the same lane: the lanes before the boundary go first,
  // plainly; rows that do not share the alignment are written plainly.
#if defined(__x86_64__)
  const uintptr_t align = 32;
#else
  const uintptr_t align = 16;
#endif
  const uintptr_t misA = reinterpret_cast<uintptr_t>(outA) & (align - 1), misB = reinterpret_cast<uintptr_t>(outB) & (align - 1);
  if (streaming && misA != misB) streaming = false;
  size_t head = streaming ? ((align - misA) & (align - 1)) : 0;
  if (head > n) head = n;
  const int16_t* r[6];
  for (int t = 0; t < 6; ++t) r[t] = rows[t] + head;
  if (head) VerticalPair16Sse2(rows, wa, wb, head, outA, outB, roundTerm);
  __m256i va[3], vb[3];
  for (int p = 0; p < 3; ++p) va[p] = PairWeights(wa, 2 * p), vb[p] = PairWeights(wb, 2 * p);
  const __m256i round = _mm256_set1_epi32(roundTerm);
  const size_t m = n - head;
  uint8_t* a = outA + head;
  uint8_t* b = outB + head;
  size_t i;
  if (roundTerm == 0)
    i = streaming ? VerticalPair16Run<true, false>(r, va, vb, m, a, b, round)
                  : VerticalPair16Run<false, false>(r, va, vb, m, a, b, round);
  else
    i = streaming ? VerticalPair16Run<true, true>(r, va, vb, m, a, b, round)
                  : VerticalPair16Run<false, true>(r, va, vb, m, a, b, round);
  if (i >= m) return;
  for (int t = 0; t < 6; ++t) r[t] += i;
  VerticalPair16Sse2(r, wa, wb, m - i, a + i, b + i, roundTerm);
}

namespace {

// The sums P + M and P - M of sixteen lanes, 4 fraction bits (TMirror16).
struct TMirrorSums {
  __m256i Plus, Minus;
};
#if defined(__x86_64__)
QV_AVX2 inline TMirrorSums MirrorSums(const int16_t* const* r, size_t i, const __m256i* w) {
  const __m256i x0 = Load(r[0] + i), x5 = Load(r[5] + i), x1 = Load(r[1] + i), x4 = Load(r[4] + i);
  const __m256i x2 = Load(r[2] + i), x3 = Load(r[3] + i);
  __m256i p = _mm256_add_epi16(_mm256_mulhrs_epi16(_mm256_add_epi16(x0, x5), w[0]),
                               _mm256_mulhrs_epi16(_mm256_add_epi16(x1, x4), w[1]));
  __m256i q = _mm256_add_epi16(_mm256_mulhrs_epi16(_mm256_sub_epi16(x0, x5), w[3]),
                               _mm256_mulhrs_epi16(_mm256_sub_epi16(x1, x4), w[4]));
  p = _mm256_add_epi16(p, _mm256_mulhrs_epi16(_mm256_add_epi16(x2, x3), w[2]));
  q = _mm256_add_epi16(q, _mm256_mulhrs_epi16(_mm256_sub_epi16(x2, x3), w[5]));
  return {_mm256_srai_epi16(_mm256_add_epi16(p, q), 5), _mm256_srai_epi16(_mm256_sub_epi16(p, q), 5)};
}
#else
// i686 has eight vector registers: one row pair at a time into both sums,
// the weights as memory operands; the compiler would otherwise keep the
// weights in registers and spill the rows. (Thirty-two lanes a step, each
// row pointer read once for both halves, ran faster alone but about 10 %
// slower in the whole resize at 1920 x 1080 by two.)
QV_AVX2 inline TMirrorSums MirrorSums(const int16_t* const* r, size_t i, const __m256i* w) {
  __asm__("" : "+r"(w));  // the weights read from memory here, not held in registers
  auto at = [&](int k) QV_AVX2 { return _mm256_lddqu_si256(reinterpret_cast<const __m256i*>(r[k] + i)); };
  __m256i a = at(0), b = at(5);
  __m256i p = _mm256_mulhrs_epi16(_mm256_add_epi16(a, b), w[0]);
  __m256i q = _mm256_mulhrs_epi16(_mm256_sub_epi16(a, b), w[3]);
  a = at(1), b = at(4);
  p = _mm256_add_epi16(p, _mm256_mulhrs_epi16(_mm256_add_epi16(a, b), w[1]));
  q = _mm256_add_epi16(q, _mm256_mulhrs_epi16(_mm256_sub_epi16(a, b), w[4]));
  a = at(2), b = at(3);
  p = _mm256_add_epi16(p, _mm256_mulhrs_epi16(_mm256_add_epi16(a, b), w[2]));
  q = _mm256_add_epi16(q, _mm256_mulhrs_epi16(_mm256_sub_epi16(a, b), w[5]));
  return {_mm256_srai_epi16(_mm256_add_epi16(p, q), 5), _mm256_srai_epi16(_mm256_sub_epi16(p, q), 5)};
}
#endif

}  // namespace

namespace {

// Both: the row and its mirror (else one of the outputs is null).
template <bool Streaming, bool Both>
QV_AVX2 size_t VerticalMirror16Run(const int16_t* const* r, const __m256i* w, size_t i, size_t n, uint8_t* plusOut,
                                   uint8_t* minusOut) {
#if defined(__x86_64__)
  for (; i + 32 <= n; i += 32) {
    const TMirrorSums a = MirrorSums(r, i, w), b = MirrorSums(r, i + 16, w);
    const __m256i plus = Unlane(_mm256_packus_epi16(a.Plus, b.Plus));
    const __m256i minus = Unlane(_mm256_packus_epi16(a.Minus, b.Minus));
    if (Streaming) {
      _mm256_stream_si256(reinterpret_cast<__m256i*>(plusOut + i), plus);
      _mm256_stream_si256(reinterpret_cast<__m256i*>(minusOut + i), minus);
    } else {
      if (Both || plusOut) Store(plusOut + i, plus);
      if (Both || minusOut) Store(minusOut + i, minus);
    }
  }
  if (Streaming) return i;  // the rest is not 32-byte aligned
#endif
  for (; i + 16 <= n; i += 16) {
    const TMirrorSums a = MirrorSums(r, i, w);
    // plus in the low half of each lane, minus in the high half.
    const __m256i v = Unlane(_mm256_packus_epi16(a.Plus, a.Minus));
    const __m128i plus = _mm256_castsi256_si128(v), minus = _mm256_extracti128_si256(v, 1);
    if (Streaming) {
      _mm_stream_si128(reinterpret_cast<__m128i*>(plusOut + i), plus);
      _mm_stream_si128(reinterpret_cast<__m128i*>(minusOut + i), minus);
    } else {
      if (Both || plusOut) _mm_storeu_si128(reinterpret_cast<__m128i*>(plusOut + i), plus);
      if (Both || minusOut) _mm_storeu_si128(reinterpret_cast<__m128i*>(minusOut + i), minus);
    }
  }
  return i;
}

}  // namespace

// As VerticalMirror16Sse2: thirty-two lanes a step where sixteen
// registers hold them (whole 32-byte stores), else sixteen. Streaming
// stores (a row and its mirror, at the same alignment) go from the first
// aligned lane on; the lanes before it and after the last whole step are
// stored plainly.
QV_AVX2 void VerticalMirror16Avx2(const int16_t* const* rows, const TMirror16& m, size_t n, uint8_t* out,
                                  uint8_t* mirror, bool streaming) {
#if defined(__x86_64__)
  const uintptr_t align = 32;
#else
  const uintptr_t align = 16;
#endif
  __m256i w[6];
  for (int k = 0; k < 3; ++k) w[k] = _mm256_set1_epi16(m.P[k]), w[3 + k] = _mm256_set1_epi16(m.M[k]);
  const int16_t* r[6] = {rows[0], rows[1], rows[2], rows[3], rows[4], rows[5]};
  uint8_t* plusOut = m.Sign > 0 ? out : mirror;
  uint8_t* minusOut = m.Sign > 0 ? mirror : out;
  const uintptr_t mis = reinterpret_cast<uintptr_t>(out) & (align - 1);
  if (!mirror || (reinterpret_cast<uintptr_t>(mirror) & (align - 1)) != mis) streaming = false;
  size_t i = 0;
  if (streaming) {
    i = std::min(n, size_t((align - mis) & (align - 1)));
    if (i) VerticalMirror16Sse2(rows, m, i, out, mirror);
    i = VerticalMirror16Run<true, true>(r, w, i, n, plusOut, minusOut);
  }
  i = mirror ? VerticalMirror16Run<false, true>(r, w, i, n, plusOut, minusOut)
             : VerticalMirror16Run<false, false>(r, w, i, n, plusOut, minusOut);
  if (i >= n) return;
  const int16_t* rest[6] = {r[0] + i, r[1] + i, r[2] + i, r[3] + i, r[4] + i, r[5] + i};
  VerticalMirror16Sse2(rest, m, n - i, out + i, mirror ? mirror + i : nullptr);
}

}  // namespace qv_ipp
#endif
