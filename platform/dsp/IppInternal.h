#pragma once
// Shared by the primitives' own sources (and their tests): argument checks,
// the rounding rules, and the row kernels that have a scalar reference and an
// SSE2 path. Include this before anything else that includes IppPrimitives.h.
#define QV_IPP_BUILDING 1
#include "platform/dsp/IppPrimitives.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

#if defined(__SSE2__) || defined(_M_X64) || defined(_M_IX86_FP)
#define QV_IPP_HAVE_SSE2 1
#else
#define QV_IPP_HAVE_SSE2 0
#endif

namespace qv_ipp {

// --- Argument checks, in the order the library reports them ---
inline bool BadSize(IppiSize s) { return s.width <= 0 || s.height <= 0; }

// A row step must hold a row of the ROI; rows may run backwards (negative
// step) as long as each row itself fits.
inline bool BadStep(int step, int width, int bytesPerPixel) {
  int64_t need = int64_t(width) * bytesPerPixel;
  int64_t mag = step < 0 ? -int64_t(step) : int64_t(step);
  return mag < need;
}

inline uint8_t* Row(uint8_t* base, int step, int y) { return base + intptr_t(step) * y; }
inline const uint8_t* Row(const uint8_t* base, int step, int y) { return base + intptr_t(step) * y; }

inline uint8_t Saturate8(int64_t v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); }

// Integer result scaling: v times 2^-sf, rounded to nearest with ties to even.
// Negative sf multiplies; the result is then saturated by the caller.
inline int64_t ScaleHalfEven(int64_t v, int sf) {
  if (sf <= 0) {
    if (sf < -31) sf = -31;  // anything further saturates the same way
    return v * (int64_t(1) << -sf);
  }
  if (sf > 62) return 0;
  int64_t div = int64_t(1) << sf;
  int64_t q = v >> sf;  // floor
  int64_t r = v - q * div;
  int64_t half = div >> 1;
  if (r > half || (r == half && (q & 1))) ++q;
  return q;
}

// Rounded mean of n values summing to sum, ties to even: the rule of the box
// filter (mean of W x H cells).
inline uint32_t MeanHalfEven(uint32_t sum, uint32_t n) {
  uint32_t q = sum / n, r = sum - q * n;
  if (2 * r > n || (2 * r == n && (q & 1))) ++q;
  return q;
}

// Round(t / 255) for 0 <= t <= 255 * 255, exact, in 16-bit steps.
inline uint32_t Div255Round(uint32_t t) {
  t += 128;
  return (t + (t >> 8)) >> 8;
}
// Round(c * a / 255) for 8-bit c and a: the premultiply rule.
inline uint8_t MulDiv255(uint32_t c, uint32_t a) { return uint8_t(Div255Round(c * a)); }

// --- Constant-alpha composition: every output byte is (A k1 + B k2) / 255^2,
// rounded to nearest (no ties exist: 255^2 is odd) and saturated at 255. ---
struct TCompWeights {
  uint32_t K1 = 0, K2 = 0;
};
bool CompWeights(IppiAlphaType type, uint32_t alpha1, uint32_t alpha2, TCompWeights& out);
// floor(x / 65025) = (x * IppDiv65025Magic) >> 40 for every x below 2^24
// (the magic's excess over 2^40 / 65025, times 2^24, stays below 2^40).
constexpr uint64_t IppDiv65025Magic = 16909061;
inline uint8_t CompByte(uint32_t a, uint32_t b, TCompWeights w) {
  uint32_t v = (a * w.K1 + b * w.K2 + 32512) / 65025;
  return uint8_t(v > 255 ? 255 : v);
}

// The SSE2 box mean (one multiply by a rounded-up reciprocal) is exact up to
// this many cells; larger masks take the scalar path.
constexpr uint32_t IppBoxSse2MaxCells = 1500;

// The 16-bit box path. Window sums of up to IppBox16MaxCells cells fit 16
// bits (255 * 256 + 128 < 2^16), so column and window sums are kept modulo
// 2^16: the wrapped intermediate values still give the exact final sum.
// The mean needs no division: with z = sum + floor(n / 2) (folded into the
// running sum as its start), the half-up mean is floor(z / n) =
// (z * Magic) >> (16 + Shift), one 16-bit high multiply; for even n a tie
// (z a multiple of n) steps an odd result down to even. The magic is
// ceil(2^k / n) for the largest k that keeps it in 16 bits and keeps
// zmax * (Magic * n - 2^k) below 2^k, which makes the quotient exact for
// every z up to zmax (every n up to 185 has one; the others, and n = 1,
// take the 32-bit path). The tests check every sum of every n.
constexpr uint32_t IppBox16MaxCells = 256;
struct TBoxDivisor {
  uint32_t N = 0, Magic = 0, Shift = 0, Bias = 0;
  bool Ok = false;  // false: the 32-bit path
};
inline TBoxDivisor BoxDivisor(uint32_t n) {
  TBoxDivisor d;
  d.N = n;
  d.Bias = n / 2;
  if (n < 2 || n > IppBox16MaxCells) return d;
  const uint64_t zmax = uint64_t(255) * n + n / 2;
  for (int k = 31; k >= 16; --k) {
    const uint64_t p = uint64_t(1) << k, m = (p + n - 1) / n;
    if (m > 0xFFFF) continue;
    if ((m * n - p) * zmax < p) {
      d.Magic = uint32_t(m);
      d.Shift = uint32_t(k - 16);
      d.Ok = true;
      return d;
    }
  }
  return d;
}
// The lane operation of the 16-bit path on one biased sum z.
inline uint8_t BoxMean16(uint32_t z, const TBoxDivisor& d) {
  uint32_t q = ((z * d.Magic) >> 16) >> d.Shift;
  if (!(d.N & 1) && q * d.N == z && (q & 1)) --q;
  return uint8_t(q);
}

// --- Row kernels: scalar reference and SSE2 path with equal results ---
void PremulRowScalar(uint8_t* p, int pixels);
void CompRowScalar(const uint8_t* a, const uint8_t* b, uint8_t* d, int bytes, TCompWeights w);
// pattern: 48 bytes, the per-channel constant repeated (48 = a multiple of 3, 4 and 16).
void AddSatRowScalar(uint8_t* p, int bytes, const uint8_t* pattern);
void SubSatRowScalar(uint8_t* p, int bytes, const uint8_t* pattern);
void Fill32Scalar(uint32_t* p, int len, uint32_t v);
void OrRowScalar(uint32_t* p, int len, uint32_t v);
// Non-overlapping row copy. The library's memcpy slows down badly when
// source and destination rows are 4 KiB apart (page-aligned bitmaps); the
// streaming form bypasses the cache for copies larger than it.
void CopyRowScalar(uint8_t* d, const uint8_t* s, size_t bytes);
// Box sums: after a vertical pass into 32-bit column sums (channels of a pixel
// interleaved), one output row is the windowed mean of cols over maskW pixels.
void BoxRowScalar(const uint32_t* cols, uint8_t* dst, int width, int channels, int maskW, uint32_t n);
void ColumnAddRowScalar(uint32_t* cols, const uint8_t* add, const uint8_t* sub, int count);

// 16-bit box sums. cols += add - slot, then slot = add: the ring slot of
// the leaving row takes the entering one in the same pass.
void ColumnAdd16Scalar(uint16_t* cols, const uint8_t* add, uint8_t* slot, int count);
// One output row from 16-bit column sums (width + maskW - 1 pixels).
void BoxRow16Scalar(const uint16_t* cols, uint8_t* dst, int width, int channels, int maskW, const TBoxDivisor& d);

// Resize: the taps of one axis, per destination pixel j the taps
// First[j] .. First[j] + Count[j] - 1 of (source pixel Index, Weight).
struct TTaps {
  const int32_t* First;
  const int32_t* Count;
  const int32_t* Index;
  const float* Weight;
};
// One source row resampled horizontally into width * ch floats.
void ResampleRowScalar(const uint8_t* src, int ch, const TTaps& taps, int width, float* out);
// out[i] = bytes of (0 + w[0] rows[0][i] + w[1] rows[1][i] + ...), summed in
// tap order, rounded half up and saturated.
void VerticalRowScalar(const float* const* rows, const float* w, int taps, size_t n, uint8_t* out);
// Rounded half up and saturated to 0..255 (NaN gives 0).
void FloatsToBytesScalar(const float* v, uint8_t* out, size_t n);

// The fixed-point resize of the fixed-width methods (linear, cubics,
// Lanczos): weights in Q14 that sum to exactly 2^14 per destination pixel,
// the horizontal pass into 16-bit values with 6 fraction bits, rounded
// half up, the vertical pass summed exactly in 32 bits and rounded half up
// from 20 fraction bits, then saturated to bytes.
constexpr int IppResizeWeightBits = 14, IppResizeRowFractionBits = 6;
struct TTaps16 {
  const int32_t* First;
  const int32_t* Count;
  const int32_t* Index;
  const int16_t* Weight;
  // Optional, for the four-channel SSE2 pass (BuildRuns): per destination
  // pixel 4 values, 16-byte aligned: the first source pixel (relative to the
  // used span) of RunTaps taps on consecutive pixels, or -1, then the
  // weights in pairs (low half the first).
  const int32_t* Runs = nullptr;
  int RunTaps = 0;
  // Fraction bits the horizontal sums drop: 8 gives rows with
  // IppResizeRowFractionBits, 9 (Lanczos, IppMirrorRowShift) one fewer;
  // RowRound is added first (half up, or IppMirrorRowRound).
  int RowShift = 8;
  int32_t RowRound = 1 << 7;
};
// Fills runs for width destination pixels when every pixel has the same 2,
// 4 or 6 taps and answers that count; 0 (runs unused) otherwise.
int BuildRuns(const TTaps16& taps, int width, int srcFirst, int32_t* runs);
inline int16_t ResizeRowValue(int32_t acc, int shift = 8) {  // Q20 sum of a horizontal pass to Q6 (Q5), saturated
  const int32_t v = (acc + (1 << (shift - 1))) >> shift;
  return int16_t(v < -32768 ? -32768 : v > 32767 ? 32767 : v);
}
inline uint8_t ResizeByte(int32_t acc) {  // Q20 sum of a vertical pass to a byte
  const int32_t v = (acc + (1 << 19)) >> 20;
  return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
}
void ResampleRow16Scalar(const uint8_t* src, int ch, const TTaps16& taps, int width, int16_t* out);
void VerticalRow16Scalar(const int16_t* const* rows, const int16_t* w, int taps, size_t n, uint8_t* out);

// Scaling by two: the interior of an axis has two phases. Destination pixels
// q0 + i, i = 0 .. 4 * groups - 1, take six taps on consecutive source pixels
// from s0 + (i + 1) / 2 with weights a (i even) or b (i odd): src points at
// pixel s0, out at pixel q0, four channels. The vector forms keep the
// weights in registers and share each pair of unpacked pixels between both
// phases; the results equal ResampleRow16Scalar over the same taps.
struct TPhases16 {
  int16_t A[6], B[6];
  int32_t Round = 1 << 7;  // the horizontal pass's rounding term (or IppResizeBiasedRound)
  int Shift = 8;           // the fraction bits it drops (TTaps16::RowShift)
};
// Rows biased: the horizontal pass adds 32 to each value (the rounding
// term 2^7 + 32 * 2^8), which puts 32 * 2^14 = 2^19, the vertical pass's
// half, into every vertical sum whose weights sum to 2^14: the vertical
// pass then rounds with a term of 0. No value saturates either way (the
// absolute weights sum to at most 2^15: |value| <= 32640 + 32).
constexpr int32_t IppResizeBiasedRound = (1 << 7) + (32 << 8);
// Whether Resize uses the two-phase kernels where they apply and computes
// repeated table entries once (on by default; the tests turn it off to
// compare with the general path).
bool& ResizeFastPaths();
// Whether the two-phase kernels may take their AVX2 forms (where the
// processor has it); off, they take the SSE2 ones (tests).
bool& ResizePhasesAvx2();
// Whether the border pixels beside a two-phase run are taken as more
// groups of it (on by default; off, the general taps kernel takes them).
bool& ResizePhaseEdges();
// Calls of Resize that built their tables rather than finding them in the
// buffer (tests).
std::atomic<uint32_t>& ResizeTableBuilds();
void ResampleRowPhasesC4Scalar(const uint8_t* src, const TPhases16& ph, int groups, int16_t* out);
// Two output rows with the same six source rows (weights wa and wb): what
// VerticalRow16Scalar gives for each, each unpacked row pair used by both.
// round: the rounding term, 2^19 (0 for biased rows).
void VerticalPair16Scalar(const int16_t* const* rows, const int16_t* wa, const int16_t* wb, size_t n, uint8_t* outA,
                          uint8_t* outB, int32_t round = 1 << 19);

// Lanczos rows in fixed point go through mirrored sums. The six taps of a
// row, weights w (Q14), on rows x (Q5: IppMirrorRowShift), are split into
// the symmetric and antisymmetric halves:
//   2 A = sum_k p_k s_k + sum_k m_k d_k,  k = 0 .. 2,
//   p_k = w_k + w_(5-k), m_k = w_k - w_(5-k), s_k = x_k + x_(5-k), d_k = x_k - x_(5-k),
// both sums in 16-bit lanes, each product rounded to nearest (ties up)
// after 15 bits (round(v / 2^15), one pmulhrsw; SSE2 builds it from the
// low and high halves): P and M carry 5 fraction bits of A, and A = P + M,
// its mirror (weights w_(5-k), the other phase of a scale by two over the
// same rows) P - M; the output byte is that >> 5, saturated. The
// orientation is canonical: m is negated, Sign -1, when the innermost
// unequal pair has w_k < w_(5-k), so a row and its mirror give the same
// bytes alone as in one pass. Rounding: every row carries a bias of
// IppMirrorRowBias (the horizontal pass adds it with its rounding term),
// which adds exactly 16, half a unit of the shift, to P since the p_k sum
// to 2^14; the six roundings move P +- M by at most 3/32 of a level, with
// no bias, so a byte is the exact sums' rounding to nearest or next to it
// (the tests hold the whole resize within 1 of a double-precision
// reference). No lane overflows: rows are at most 16336 in magnitude
// (16320 from weights whose absolute sums are at most 2, QuantizeAxis,
// plus the bias), so |s_k| <= 32672 and |P|, |M|, |P +- M| <= 32676.
constexpr int IppMirrorRowShift = 9, IppMirrorRowBias = 16;
constexpr int32_t IppMirrorRowRound = (1 << (IppMirrorRowShift - 1)) + (IppMirrorRowBias << IppMirrorRowShift);
struct TMirror16 {
  int16_t P[3], M[3];
  int Sign = 1;
};
// False when a sum of two weights leaves 16 bits (then the exact path).
inline bool MirrorWeights(const int16_t* w, TMirror16& out) {
  int sign = 0;
  for (int k = 2; k >= 0 && sign == 0; --k) sign = w[k] > w[5 - k] ? 1 : w[k] < w[5 - k] ? -1 : 0;
  out.Sign = sign < 0 ? -1 : 1;
  for (int k = 0; k < 3; ++k) {
    const int p = w[k] + w[5 - k], m = out.Sign * (w[k] - w[5 - k]);
    if (p < -32768 || p > 32767 || m < -32768 || m > 32767) return false;
    out.P[k] = int16_t(p);
    out.M[k] = int16_t(m);
  }
  return true;
}
// The sum P + M (plus) or P - M, rounded and saturated: one output byte.
inline uint8_t MirrorByte(int32_t p, int32_t m, bool plus) { return Saturate8((plus ? p + m : p - m) >> 5); }
// What pmulhrsw gives for one lane.
inline int32_t MulRound16(int32_t v, int16_t w) { return (v * w + (1 << 14)) >> 15; }
// out: the row of the weights m was made from; mirror (may be null): the
// row of the mirrored weights, in the same pass.
void VerticalMirror16Scalar(const int16_t* const* rows, const TMirror16& m, size_t n, uint8_t* out, uint8_t* mirror);

// Halving in both directions (super-sampling by 0.5 on a pixel grid): the
// rounded-half-up mean of each 2 x 2 block, four channels; r0 and r1 are
// the two source rows at the block's left edge, 2 * width pixels long.
void HalveRowC4Scalar(const uint8_t* r0, const uint8_t* r1, uint8_t* out, int width);

// Copies above this many bytes in total use streaming stores.
constexpr size_t IppStreamingCopyBytes = size_t(4) << 20;

#if QV_IPP_HAVE_SSE2
// The processor runs AVX2 and the system keeps its registers; the *Avx2
// kernels may be called only then.
bool CpuHasAvx2();
void PremulRowAvx2(uint8_t* p, int pixels);
void HalveRowC4Avx2(const uint8_t* r0, const uint8_t* r1, uint8_t* out, int width);
void BoxRowAdvance16Avx2(uint16_t* cols, uint8_t* dst, int width, int channels, int maskW, const TBoxDivisor& d,
                         const uint8_t* add, uint8_t* slot);
// streaming: stores that bypass the cache (for destinations larger than
// it); the caller ends the pass with IppStoreFence.
void VerticalRow16Avx2(const int16_t* const* rows, const int16_t* w, int taps, size_t n, uint8_t* out,
                       bool streaming = false);
// As ResampleRow16C4Sse2.
void ResampleRow16C4Avx2(const uint8_t* src, const TTaps16& taps, int width, int16_t* out, int srcFirst, int srcCount,
                         void* scratch);
void ResampleRowPhasesC4Avx2(const uint8_t* src, const TPhases16& ph, int groups, int16_t* out);
// streaming as for VerticalRow16Avx2.
void VerticalPair16Avx2(const int16_t* const* rows, const int16_t* wa, const int16_t* wb, size_t n, uint8_t* outA,
                        uint8_t* outB, bool streaming = false, int32_t round = 1 << 19);
void IppStoreFence();
// streaming as for VerticalRow16Avx2 (used with a mirror row only).
void VerticalMirror16Avx2(const int16_t* const* rows, const TMirror16& m, size_t n, uint8_t* out, uint8_t* mirror,
                          bool streaming = false);
void HalveRowC4Sse2(const uint8_t* r0, const uint8_t* r1, uint8_t* out, int width);
// The taps read source pixels srcFirst .. srcFirst + srcCount - 1 only;
// scratch holds srcCount * 4 floats (the row converted once).
void ResampleRowC4Sse2(const uint8_t* src, const TTaps& taps, int width, float* out, int srcFirst, int srcCount,
                       float* scratch);
void VerticalRowSse2(const float* const* rows, const float* w, int taps, size_t n, uint8_t* out);
void FloatsToBytesSse2(const float* v, uint8_t* out, size_t n);
void PremulRowSse2(uint8_t* p, int pixels);
void CompRowSse2(const uint8_t* a, const uint8_t* b, uint8_t* d, int bytes, TCompWeights w);
void AddSatRowSse2(uint8_t* p, int bytes, const uint8_t* pattern);
void SubSatRowSse2(uint8_t* p, int bytes, const uint8_t* pattern);
void Fill32Sse2(uint32_t* p, int len, uint32_t v);
void OrRowSse2(uint32_t* p, int len, uint32_t v);
void CopyRowSse2(uint8_t* d, const uint8_t* s, size_t bytes, bool streaming);
// scratch: width * 4 values.
void BoxRowC4Sse2(const uint32_t* cols, uint8_t* dst, int width, int maskW, uint32_t n, uint32_t* scratch);
void ColumnAddRowSse2(uint32_t* cols, const uint8_t* add, const uint8_t* sub, int count);
// The taps read source pixels srcFirst .. srcFirst + srcCount - 1 only, and
// the indices of one pixel's taps never decrease (as the axis tables give
// them); scratch holds srcCount 16-byte vectors.
void ResampleRow16C4Sse2(const uint8_t* src, const TTaps16& taps, int width, int16_t* out, int srcFirst, int srcCount,
                         void* scratch);
void VerticalRow16Sse2(const int16_t* const* rows, const int16_t* w, int taps, size_t n, uint8_t* out);
// The pieces of ResampleRow16C4Sse2: the pair row of the used span (s is
// its first pixel, srcFirst), then destination pixels j0 .. j1 - 1 from it.
void PairRowSse2(const uint8_t* s, int count, void* pairs);
void ResamplePairsC4Sse2(const uint8_t* s, const void* pairs, const TTaps16& taps, int j0, int j1, int16_t* out,
                         int srcFirst);
void ColumnAdd16Sse2(uint16_t* cols, const uint8_t* add, uint8_t* slot, int count);
// Pixels j0 .. j1 - 1 of ResampleRow16Scalar (four channels), out at pixel 0.
void ResampleTapsC4Sse2(const uint8_t* src, const TTaps16& taps, int j0, int j1, int16_t* out,
                        int32_t round = 1 << 7);
// scratch: 2 * groups + 6 16-byte vectors (the pair row of the taps).
void ResampleRowPhasesC4Sse2(const uint8_t* src, const TPhases16& ph, int groups, int16_t* out, void* scratch);
void VerticalPair16Sse2(const int16_t* const* rows, const int16_t* wa, const int16_t* wb, size_t n, uint8_t* outA,
                        uint8_t* outB, int32_t round = 1 << 19);
void VerticalMirror16Sse2(const int16_t* const* rows, const TMirror16& m, size_t n, uint8_t* out, uint8_t* mirror);
// Four channels: a running window sum, two pixels per vector; other channel
// counts: the window summed directly, eight lanes per vector.
void BoxRow16Sse2(const uint16_t* cols, uint8_t* dst, int width, int channels, int maskW, const TBoxDivisor& d);
// BoxRow16 then ColumnAdd16 over the row's (width + maskW - 1) * channels
// sums, fused into one pass for four channels.
void BoxRowAdvance16Sse2(uint16_t* cols, uint8_t* dst, int width, int channels, int maskW, const TBoxDivisor& d,
                         const uint8_t* add, uint8_t* slot);
#endif

// The kernels the exported functions use: SSE2 where built, else scalar.
#if QV_IPP_HAVE_SSE2
inline void PremulRow(uint8_t* p, int n) {
  if (CpuHasAvx2()) PremulRowAvx2(p, n);
  else PremulRowSse2(p, n);
}
inline void CompRow(const uint8_t* a, const uint8_t* b, uint8_t* d, int n, TCompWeights w) { CompRowSse2(a, b, d, n, w); }
inline void AddSatRow(uint8_t* p, int n, const uint8_t* pat) { AddSatRowSse2(p, n, pat); }
inline void SubSatRow(uint8_t* p, int n, const uint8_t* pat) { SubSatRowSse2(p, n, pat); }
inline void Fill32(uint32_t* p, int n, uint32_t v) { Fill32Sse2(p, n, v); }
inline void OrRow(uint32_t* p, int n, uint32_t v) { OrRowSse2(p, n, v); }
inline void CopyRow(uint8_t* d, const uint8_t* s, size_t n, bool streaming) { CopyRowSse2(d, s, n, streaming); }
inline void CopyFence() { IppStoreFence(); }
inline void HalveRowC4(const uint8_t* r0, const uint8_t* r1, uint8_t* out, int w) {
  if (CpuHasAvx2()) HalveRowC4Avx2(r0, r1, out, w);
  else HalveRowC4Sse2(r0, r1, out, w);
}
inline void ResampleRow(const uint8_t* s, int ch, const TTaps& t, int w, float* out, int first, int count,
                        float* scratch) {
  if (ch == 4) ResampleRowC4Sse2(s, t, w, out, first, count, scratch);
  else ResampleRowScalar(s, ch, t, w, out);
}
inline void VerticalRow(const float* const* r, const float* w, int t, size_t n, uint8_t* o) { VerticalRowSse2(r, w, t, n, o); }
inline void FloatsToBytes(const float* v, uint8_t* out, size_t n) { FloatsToBytesSse2(v, out, n); }
inline void ColumnAddRow(uint32_t* c, const uint8_t* a, const uint8_t* s, int n) { ColumnAddRowSse2(c, a, s, n); }
inline void ColumnAdd16(uint16_t* c, const uint8_t* a, uint8_t* s, int n) { ColumnAdd16Sse2(c, a, s, n); }
inline void ResampleRow16(const uint8_t* s, int ch, const TTaps16& t, int w, int16_t* out, int first, int count,
                          void* scratch) {
  if (ch != 4) ResampleRow16Scalar(s, ch, t, w, out);
  else if (CpuHasAvx2()) ResampleRow16C4Avx2(s, t, w, out, first, count, scratch);
  else ResampleRow16C4Sse2(s, t, w, out, first, count, scratch);
}
inline void VerticalRow16(const int16_t* const* r, const int16_t* w, int t, size_t n, uint8_t* o, bool streaming) {
  if (CpuHasAvx2()) VerticalRow16Avx2(r, w, t, n, o, streaming);
  else VerticalRow16Sse2(r, w, t, n, o);
}
inline void BoxRow16(const uint16_t* c, uint8_t* o, int w, int ch, int mw, const TBoxDivisor& d) {
  BoxRow16Sse2(c, o, w, ch, mw, d);
}
inline void ResampleTapsC4(const uint8_t* s, const TTaps16& t, int j0, int j1, int16_t* out, int32_t round) {
  ResampleTapsC4Sse2(s, t, j0, j1, out, round);
}
inline void ResampleRowPhasesC4(const uint8_t* s, const TPhases16& ph, int groups, int16_t* out, void* scratch) {
  if (CpuHasAvx2() && ResizePhasesAvx2()) ResampleRowPhasesC4Avx2(s, ph, groups, out);
  else ResampleRowPhasesC4Sse2(s, ph, groups, out, scratch);
}
inline void VerticalPair16(const int16_t* const* r, const int16_t* wa, const int16_t* wb, size_t n, uint8_t* oa,
                           uint8_t* ob, bool streaming, int32_t round) {
  if (CpuHasAvx2() && ResizePhasesAvx2()) VerticalPair16Avx2(r, wa, wb, n, oa, ob, streaming, round);
  else VerticalPair16Sse2(r, wa, wb, n, oa, ob, round);
}
inline void VerticalMirror16(const int16_t* const* r, const TMirror16& m, size_t n, uint8_t* o, uint8_t* mirror,
                             bool streaming) {
  if (CpuHasAvx2() && ResizePhasesAvx2()) VerticalMirror16Avx2(r, m, n, o, mirror, streaming);
  else VerticalMirror16Sse2(r, m, n, o, mirror);
}
inline void BoxRowAdvance16(uint16_t* c, uint8_t* o, int w, int ch, int mw, const TBoxDivisor& d, const uint8_t* add,
                            uint8_t* slot) {
  if (CpuHasAvx2()) BoxRowAdvance16Avx2(c, o, w, ch, mw, d, add, slot);
  else BoxRowAdvance16Sse2(c, o, w, ch, mw, d, add, slot);
}
#else
inline void PremulRow(uint8_t* p, int n) { PremulRowScalar(p, n); }
inline void CompRow(const uint8_t* a, const uint8_t* b, uint8_t* d, int n, TCompWeights w) { CompRowScalar(a, b, d, n, w); }
inline void AddSatRow(uint8_t* p, int n, const uint8_t* pat) { AddSatRowScalar(p, n, pat); }
inline void SubSatRow(uint8_t* p, int n, const uint8_t* pat) { SubSatRowScalar(p, n, pat); }
inline void Fill32(uint32_t* p, int n, uint32_t v) { Fill32Scalar(p, n, v); }
inline void OrRow(uint32_t* p, int n, uint32_t v) { OrRowScalar(p, n, v); }
inline void CopyRow(uint8_t* d, const uint8_t* s, size_t n, bool) { CopyRowScalar(d, s, n); }
inline void CopyFence() {}
inline void HalveRowC4(const uint8_t* r0, const uint8_t* r1, uint8_t* out, int w) { HalveRowC4Scalar(r0, r1, out, w); }
inline void ResampleRow(const uint8_t* s, int ch, const TTaps& t, int w, float* out, int, int, float*) {
  ResampleRowScalar(s, ch, t, w, out);
}
inline void VerticalRow(const float* const* r, const float* w, int t, size_t n, uint8_t* o) { VerticalRowScalar(r, w, t, n, o); }
inline void FloatsToBytes(const float* v, uint8_t* out, size_t n) { FloatsToBytesScalar(v, out, n); }
inline void ColumnAddRow(uint32_t* c, const uint8_t* a, const uint8_t* s, int n) { ColumnAddRowScalar(c, a, s, n); }
inline void ColumnAdd16(uint16_t* c, const uint8_t* a, uint8_t* s, int n) { ColumnAdd16Scalar(c, a, s, n); }
inline void ResampleRow16(const uint8_t* s, int ch, const TTaps16& t, int w, int16_t* out, int, int, void*) {
  ResampleRow16Scalar(s, ch, t, w, out);
}
inline void VerticalRow16(const int16_t* const* r, const int16_t* w, int t, size_t n, uint8_t* o, bool) {
  VerticalRow16Scalar(r, w, t, n, o);
}
inline void BoxRow16(const uint16_t* c, uint8_t* o, int w, int ch, int mw, const TBoxDivisor& d) {
  BoxRow16Scalar(c, o, w, ch, mw, d);
}
inline void ResampleTapsC4(const uint8_t* s, const TTaps16& t, int j0, int j1, int16_t* out, int32_t round) {
  for (int j = j0; j < j1; ++j)
    for (int c = 0; c < 4; ++c) {
      int32_t acc = round - (1 << (t.RowShift - 1));  // ResizeRowValue adds half
      for (int k = t.First[j]; k < t.First[j] + t.Count[j]; ++k) acc += int32_t(t.Weight[k]) * s[4 * t.Index[k] + c];
      out[4 * j + c] = ResizeRowValue(acc, t.RowShift);
    }
}
inline void ResampleRowPhasesC4(const uint8_t* s, const TPhases16& ph, int groups, int16_t* out, void*) {
  ResampleRowPhasesC4Scalar(s, ph, groups, out);
}
inline void VerticalPair16(const int16_t* const* r, const int16_t* wa, const int16_t* wb, size_t n, uint8_t* oa,
                           uint8_t* ob, bool, int32_t round) {
  VerticalPair16Scalar(r, wa, wb, n, oa, ob, round);
}
inline void VerticalMirror16(const int16_t* const* r, const TMirror16& m, size_t n, uint8_t* o, uint8_t* mirror,
                             bool) {
  VerticalMirror16Scalar(r, m, n, o, mirror);
}
inline void BoxRowAdvance16(uint16_t* c, uint8_t* o, int w, int ch, int mw, const TBoxDivisor& d, const uint8_t* add,
                            uint8_t* slot) {
  BoxRow16Scalar(c, o, w, ch, mw, d);
  ColumnAdd16Scalar(c, add, slot, (w + mw - 1) * ch);
}
#endif

}  // namespace qv_ipp
