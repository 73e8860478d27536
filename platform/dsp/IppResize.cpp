#include "platform/dsp/IppInternal.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if QV_IPP_HAVE_SSE2
#include <emmintrin.h>
#endif

// Square-pixel resize. Pixels are unit squares: source pixel i covers
// [i, i + 1), and the mapping x_dst = xFactor * x_src + xShift scales the
// squares, so a 7 x 7 image scaled by 2 covers 14 x 14. A destination pixel
// is written when its centre lies inside the mapped source ROI and it is
// inside dstRoi; nothing else is touched.
//
// Destination pixel xd samples the source at xs = (xd + 0.5 - shift) / factor
// - 0.5 (pixel centres at integer xs). Taps outside the source ROI take the
// nearest edge pixel (replicated border). The work is separable: the taps
// of each axis are tabulated once, each needed source row is resampled
// horizontally into a ring of float rows, and every output row is the
// weighted sum of the ring rows it needs, rounded half up and saturated.
// The fixed-width methods other than nearest run in fixed point (Q14
// weights, 16-bit rows; IppInternal.h), super-sampling in floats; the
// vertical pass of Lanczos takes mirrored sums (TMirror16), a row and the
// row with its weights mirrored in one pass.
//
// Methods: nearest; linear; the (B, C) cubics (plain cubic taken as
// Catmull-Rom); Lanczos with 3 lobes over 6 taps from int(xs) - 2 (LanczosBase), weights
// renormalised to sum 1; super-sampling, the area-weighted mean of the
// source rectangle a destination pixel covers, clipped to the source ROI.
// The edge flags and the bitmap layer's border bits are accepted and have no
// effect.
//
// Scaling by two on the pixel grid has two phases: the interior pixels of
// an axis take one of two fixed sets of taps. Where the tables show that
// pattern (their own quantised weights, so the results stay those of the
// general kernels), four channels run a horizontal kernel with the taps in
// registers, and row pairs on the same six source rows share one vertical
// pass; the borders and clipped parts take the general kernels. The time
// goes about one third to the horizontal pass and two thirds to the
// vertical one (1920 x 1080 by two, AVX2); both run at the processor's
// rate of vector operations, whichever cache level holds the rows.
//
// The tables (and what the call derives from them) are built in the
// caller's work buffer behind a keyed header (TTablesHeader), and a later
// call with the same key into the same buffer takes them as they are: at
// 558 x 232 by two their build was about a tenth of a call. Nothing is kept
// anywhere else, so a caller that passes a fresh buffer each time only
// pays the build, and nothing outlives the library.

using namespace qv_ipp;

namespace {

constexpr int KnownFlags = IppResizeBorderConst | IppResizeBorderReplicate | IPPI_ANTIALIASING |
                           IPPI_SUBPIXEL_EDGE | IPPI_SMOOTH_EDGE;

// Taps per destination pixel for the fixed-width methods; super-sampling
// needs (source width + destination width + 1) over a whole axis.
int MethodTaps(int method) {
  switch (method) {
    case IPPI_INTER_NN: return 1;
    case IPPI_INTER_LINEAR: return 2;
    case IPPI_INTER_CUBIC:
    case IPPI_INTER_CUBIC2P_BSPLINE:
    case IPPI_INTER_CUBIC2P_CATMULLROM:
    case IPPI_INTER_CUBIC2P_B05C03: return 4;
    case IPPI_INTER_LANCZOS: return 6;
    case IPPI_INTER_SUPER: return -1;
  }
  return 0;
}

int64_t AxisTapCapacity(int method, int srcLen, int dstLen) {
  int k = MethodTaps(method);
  return k > 0 ? int64_t(k) * dstLen : int64_t(srcLen) + dstLen + 2;
}

// Rows the vertical pass may need at once.
int64_t RingRows(int method, int srcH) {
  int k = MethodTaps(method);
  int64_t r = k > 0 ? k : int64_t(srcH) + 1;
  return r < srcH ? r : srcH;
}

// The tables of a call stay in the caller's buffer behind a header, so
// that a caller that keeps its buffer skips building them on the next call
// with the same geometry: nothing of it lives outside the buffer, and a
// buffer whose header and tables do not match (fresh, foreign, written
// over, or laid out for another call) only costs a rebuild. The key holds
// everything that shapes the tables; the state, what the call derived from
// them. All fields are 4 or 8 bytes wide, with no padding, so that they are
// compared and summed as bytes.
struct TTablesKey {
  uint64_t XFactor, YFactor, XShift, YShift;  // the doubles' bits
  int64_t Bytes;                              // the layout's size
  int32_t Magic, Channels, Interpolation, Switches;
  int32_t SrcWidth, SrcHeight;
  int32_t SrcX, SrcY, SrcW, SrcH;
  int32_t DstX, DstY, DstW, DstH;
};
static_assert(sizeof(TTablesKey) == 5 * 8 + 14 * 4, "the key has no padding");
struct TTablesState {
  int32_t TapsX, TapsY;  // taps in use on each axis
  int32_t Halving;       // IsHalving on both axes (super-sampling, four channels)
  int32_t Quantized;     // the Q14 weights of both axes are valid
  int32_t PhasesX, Mirrored, Biased, RunTaps;
  int32_t RunQ0, RunGroups, RunS0;
  int16_t RunA[6], RunB[6];
  int32_t EdgesOk, LeftGroups, RightGroups, LeftFirst, RightFirst;
};
static_assert(sizeof(TTablesState) == 16 * 4 + 24, "the state has no padding");
struct TTablesHeader {
  TTablesKey Key;
  TTablesState State;
  uint64_t Sum;  // TablesSum of the key, the state and the tables in use
};
static_assert(sizeof(TTablesHeader) % 16 == 0, "the tables after the header stay aligned");

struct TLayout {
  int64_t TapsX, TapsY, Ring, Pointers, RowFloats, SrcFloats, Bytes;
};

TLayout Layout(int method, int srcW, int srcH, int dstW, int dstH, int ch) {
  TLayout l;
  l.TapsX = AxisTapCapacity(method, srcW, dstW);
  l.TapsY = AxisTapCapacity(method, srcH, dstH);
  l.Ring = RingRows(method, srcH);
  // Taps of one output row: the method's count (repeating clamped rows of a
  // short source), or for super-sampling at most the ring.
  l.Pointers = std::max<int64_t>(MethodTaps(method), l.Ring);
  l.RowFloats = int64_t(dstW) * ch;
  l.SrcFloats = int64_t(srcW) * 4;  // one source row as floats, for the four-channel path
  // The tables header (TTablesHeader), then the tables: first/count per
  // destination pixel, index and weight per tap, the fixed-point weights per
  // tap and the run table of the horizontal taps; then the work space: the
  // ring, its row tags, the row pointers of one output row and one source
  // row as floats. Each of the sixteen pieces (and the start) is aligned to
  // 16 bytes. The fixed-point path keeps its 16-bit rows in the ring of
  // float rows.
  l.Bytes = int64_t(sizeof(TTablesHeader)) + 8 * (int64_t(dstW) + dstH) + 8 * (l.TapsX + l.TapsY) +
            4 * l.RowFloats * l.Ring + 4 * l.Ring + int64_t(sizeof(float*)) * l.Pointers + 4 * l.SrcFloats +
            2 * (l.TapsX + l.TapsY) + 16 * int64_t(dstW) + 17 * 16;
  return l;
}

constexpr double Pi = 3.14159265358979323846;

// std::floor without the library call (the build targets SSE2, which has
// no rounding instruction), for |x| below 2^62; other values go to it.
inline double Floor(double x) {
  if (!(std::fabs(x) < 4.6e18)) return std::floor(x);
  const double t = double(int64_t(x));
  return t > x ? t - 1 : t;
}

// Where Lanczos's six taps start, less 2: the sample position truncated
// toward zero, as the library documents it (int(xs)), not its floor. The two
// differ only left of or above the source's first pixel, where the taps
// clamp to the edge: truncating drops the farthest tap on the edge pixel and
// gives the sixth tap, beyond three pixels, no weight.
inline int64_t LanczosBase(double xs) {
  if (!(std::fabs(xs) < 4.6e18)) return int64_t(Floor(xs));
  return int64_t(xs);
}

// The six Lanczos weights sinc(t) sinc(t / 3) at t = f - k, k = -2 .. 3,
// for the offset -1 < f < 1 from the base: the sines of all six taps follow from those
// of f by sin(pi (f - k)) = (-1)^k sin(pi f) and the angle difference for
// the third, three library calls per pixel instead of twelve.
void LanczosWeights(double f, double out[6]) {
  const double s1 = std::sin(Pi * f), s3 = std::sin(Pi * f / 3), c3 = std::cos(Pi * f / 3);
  static const double kCos[6] = {-0.5, 0.5, 1.0, 0.5, -0.5, -1.0};  // cos(pi k / 3), k = -2 .. 3
  static const double kSin[6] = {-0.86602540378443864676, -0.86602540378443864676, 0.0,
                                 0.86602540378443864676,  0.86602540378443864676,  0.0};
  for (int i = 0; i < 6; ++i) {
    const int k = i - 2;
    const double t = f - k;
    if (std::fabs(t) < 1e-9) {
      out[i] = 1.0;
      continue;
    }
    if (std::fabs(t) >= 3) {
      out[i] = 0.0;
      continue;
    }
    const double sinT = (k & 1) ? -s1 : s1;                  // sin(pi t)
    const double sinT3 = s3 * kCos[i] - c3 * kSin[i];         // sin(pi t / 3)
    out[i] = (sinT / (Pi * t)) * (sinT3 / (Pi * t / 3));
  }
}

// Mitchell-Netravali (B, C) cubic.
double CubicBC(double t, double B, double C) {
  t = std::fabs(t);
  if (t < 1) return ((12 - 9 * B - 6 * C) * t * t * t + (-18 + 12 * B + 6 * C) * t * t + (6 - 2 * B)) / 6;
  if (t < 2) return ((-B - 6 * C) * t * t * t + (6 * B + 30 * C) * t * t + (-12 * B - 48 * C) * t + (8 * B + 24 * C)) / 6;
  return 0;
}

struct TAxis {
  int32_t* First;
  int32_t* Count;
  int32_t* Index;
  float* Weight;
  int Span = 1;  // largest index range of one destination pixel
};

// Tabulates the taps of destination pixels d0..d1-1 over source s0..s1-1.
// used: the taps written.
bool BuildAxis(TAxis& a, int method, double factor, double shift, int s0, int s1, int d0, int d1, int64_t cap,
               int64_t& used) {
  int64_t n = 0;
  auto clampIdx = [&](int64_t i) { return int32_t(i < s0 ? s0 : i >= s1 ? s1 - 1 : i); };
  // The normalised Lanczos weights of the last two fractions: a scale by
  // a small ratio repeats a few fractions, and the weights are a function
  // of the fraction alone.
  double cacheF[2] = {std::nan(""), std::nan("")};
  float cacheW[2][6];
  int cacheNext = 0, missed = -1;
  const bool cache = ResizeFastPaths();
  // A power of two has an exact reciprocal: multiplying by it gives the
  // quotient's very bits, without a division per pixel.
  int exponent = 0;
  const bool exactInverse = std::frexp(factor, &exponent) == 0.5;
  const double inverse = 1 / factor;
  for (int d = d0; d < d1; ++d) {
    const int j = d - d0;
    const int64_t start = n;
    const double xs = (exactInverse ? (d + 0.5 - shift) * inverse : (d + 0.5 - shift) / factor) - 0.5;
    auto add = [&](int64_t i, double w) {
      if (n >= cap) return false;
      a.Index[n] = clampIdx(i);
      a.Weight[n] = float(w);
      ++n;
      return true;
    };
    bool ok = true;
    if (method == IPPI_INTER_NN) {
      ok = add(int64_t(std::floor(xs + 0.5)), 1.0);
    } else if (method == IPPI_INTER_LINEAR) {
      double i0 = std::floor(xs), f = xs - i0;
      ok = add(int64_t(i0), 1 - f) && add(int64_t(i0) + 1, f);
    } else if (method == IPPI_INTER_LANCZOS) {
      int64_t i0 = LanczosBase(xs);
      const double f = xs - double(i0);
      const float* hit = !cache ? nullptr : f == cacheF[0] ? cacheW[0] : f == cacheF[1] ? cacheW[1] : nullptr;
      if (hit && i0 - 2 >= s0 && i0 + 3 < s1 && n + 6 <= cap) {
        // Inside the source: the six indices need no clamping.
        for (int k = 0; k < 6; ++k) {
          a.Index[n + k] = int32_t(i0 - 2 + k);
          a.Weight[n + k] = hit[k];
        }
        n += 6;
        a.First[j] = int32_t(start);
        a.Count[j] = 6;
        a.Span = std::max(a.Span, 6);
        continue;
      }
      if (hit) {
        for (int k = -2; k <= 3 && ok; ++k) ok = add(i0 + k, hit[k + 2]);
        if (!ok) return false;
        a.First[j] = int32_t(start);
        a.Count[j] = 6;
        a.Span = std::max(a.Span, a.Index[n - 1] - a.Index[start] + 1);
        continue;
      }
      double lw[6];
      LanczosWeights(f, lw);
      for (int k = -2; k <= 3 && ok; ++k) ok = add(i0 + k, lw[k + 2]);
      missed = cacheNext;
      cacheF[cacheNext] = f;
      cacheNext ^= 1;
    } else if (method == IPPI_INTER_SUPER) {
      double lo = (d - shift) / factor, hi = (d + 1 - shift) / factor;
      lo = lo < s0 ? s0 : lo;
      hi = hi > s1 ? s1 : hi;
      if (hi <= lo) {
        ok = add(int64_t(std::floor(xs + 0.5)), 1.0);
      } else {
        int64_t i = int64_t(std::floor(lo)), last = int64_t(std::ceil(hi)) - 1;
        for (; i <= last && ok; ++i) {
          double ov = std::fmin(hi, double(i + 1)) - std::fmax(lo, double(i));
          if (ov > 0) ok = add(i, ov);
        }
      }
    } else {
      double B = 0, C = 0.5;
      if (method == IPPI_INTER_CUBIC2P_BSPLINE) B = 1, C = 0;
      else if (method == IPPI_INTER_CUBIC2P_B05C03) B = 0.5, C = 0.3;
      int64_t i0 = int64_t(std::floor(xs));
      for (int k = -1; k <= 2 && ok; ++k) ok = add(i0 + k, CubicBC(xs - double(i0 + k), B, C));
    }
    if (!ok) return false;
    double sum = 0;
    for (int64_t t = start; t < n; ++t) sum += a.Weight[t];
    if (sum != 0 && sum != 1)
      for (int64_t t = start; t < n; ++t) a.Weight[t] = float(a.Weight[t] / sum);
    if (missed >= 0) {
      for (int k = 0; k < 6; ++k) cacheW[missed][k] = a.Weight[start + k];
      missed = -1;
    }
    a.First[j] = int32_t(start);
    a.Count[j] = int32_t(n - start);
    int span = a.Index[n - 1] - a.Index[start] + 1;
    if (span > a.Span) a.Span = span;
  }
  used = n;
  return true;
}

// The taps of count destination pixels in Q14 (IppResizeWeightBits): each
// weight rounded half up, the remainder that keeps the sum at exactly 2^14
// (constant images stay constant) added to the largest tap. False when the
// absolute weights of a pixel sum above 2, where 16-bit rows could saturate.
bool QuantizeAxis(const TAxis& a, int count, int16_t* out) {
  const int one = 1 << IppResizeWeightBits;
  const bool reuse = ResizeFastPaths();
  for (int j = 0; j < count; ++j) {
    const int first = a.First[j], end = first + a.Count[j];
    // The weights of one of the two pixels before (the phases of a scale
    // by a small ratio): the same taps.
    bool copied = false;
    for (int back = 2; back >= 1 && !copied && reuse; --back) {
      if (back > j) continue;
      const int pf = a.First[j - back];
      // Equal bits are equal weights (the converse misses only signed
      // zeros, which then quantize alike anyway).
      const int n = a.Count[j];
      bool same = a.Count[j - back] == n;
      if (same && n == 6) {  // the Lanczos taps, compared inline
        uint32_t x[6], y[6], d = 0;
        std::memcpy(x, a.Weight + pf, 24), std::memcpy(y, a.Weight + first, 24);
        for (int k = 0; k < 6; ++k) d |= x[k] ^ y[k];
        same = d == 0;
      } else if (same) {
        same = std::memcmp(a.Weight + pf, a.Weight + first, sizeof(float) * size_t(n)) == 0;
      }
      if (same) {
        if (n == 6) std::memcpy(out + first, out + pf, 12);  // a constant size: inlined
        else std::memcpy(out + first, out + pf, 2 * size_t(n));
        copied = true;
      }
    }
    if (copied) continue;
    int sum = 0, best = first;
    for (int t = first; t < end; ++t) {
      const int v = int(Floor(double(a.Weight[t]) * one + 0.5));
      if (v < -2 * one || v > 2 * one) return false;
      out[t] = int16_t(v);
      sum += v;
      if (std::fabs(a.Weight[t]) > std::fabs(a.Weight[best])) best = t;
    }
    const int fixed = out[best] + (one - sum);
    if (fixed < -32768 || fixed > 32767) return false;
    out[best] = int16_t(fixed);
    int abs = 0;
    for (int t = first; t < end; ++t) abs += out[t] < 0 ? -out[t] : out[t];
    if (abs > 2 * one) return false;
  }
  return true;
}

// Six 16-bit weights equal (inline: called per destination pixel).
inline bool SameWeights6(const int16_t* a, const int16_t* b) {
  uint32_t x[3], y[3];
  std::memcpy(x, a, 12), std::memcpy(y, b, 12);
  return ((x[0] ^ y[0]) | (x[1] ^ y[1]) | (x[2] ^ y[2])) == 0;
}

// Taps that pair consecutive source pixels 2 j + base and 2 j + base + 1
// with weights of exactly one half each.
bool IsHalving(const TAxis& a, int count) {
  const int base = a.Index[a.First[0]];
  for (int j = 0; j < count; ++j) {
    const int t = a.First[j];
    if (a.Count[j] != 2 || a.Index[t] != base + 2 * j || a.Index[t + 1] != base + 2 * j + 1 ||
        a.Weight[t] != 0.5f || a.Weight[t + 1] != 0.5f)
      return false;
  }
  return true;
}

// Whether super-sampling by 0.5 along an axis with this shift makes every
// destination pixel d0 .. d1 - 1 the mean of source pixels 2 d - 2 shift and
// the one after it, all inside s0 .. s1 - 1: exactly the taps BuildAxis
// gives then (IsHalving holds), found without building them. The first
// source pixel goes to base.
bool HalvingAxis(double factor, double shift, int s0, int s1, int d0, int d1, int* base) {
  if (factor != 0.5) return false;
  const double twice = 2 * shift;
  if (!(std::fabs(twice) < 1e9) || twice != std::floor(twice)) return false;
  const int64_t first = 2 * int64_t(d0) - int64_t(twice), last = 2 * int64_t(d1 - 1) - int64_t(twice);
  if (first < s0 || last + 2 > s1) return false;
  *base = int(first);
  return true;
}

// The six taps of destination pixel j when they lie on consecutive source
// pixels (none clamped): the first one, else -1.
int Run6(const TTaps16& t, int j) {
  if (t.Count[j] != 6) return -1;
  const int32_t* idx = t.Index + t.First[j];
  for (int k = 1; k < 6; ++k)
    if (idx[k] != idx[0] + k) return -1;
  return idx[0];
}

// The interior of a horizontal axis scaled by two: from destination pixel
// q0 on, groups of four pixels whose taps are the two phases of
// ResampleRowPhasesC4 (the table's own weights, so that the results are
// the general path's). False when the table has no such run.
struct TPhaseRun {
  int Q0 = 0, Groups = 0, S0 = 0;
  TPhases16 Ph;
};
bool FindPhaseRun(const TTaps16& t, int width, TPhaseRun& r) {
  // The run starts within the left border: a few pixels in.
  for (int q0 = 0; q0 + 4 <= width && q0 < 16; ++q0) {
    const int s0 = Run6(t, q0);
    if (s0 < 0 || Run6(t, q0 + 1) != s0 + 1) continue;
    const int16_t* a = t.Weight + t.First[q0];
    const int16_t* b = t.Weight + t.First[q0 + 1];
    int n = 2;
    for (; q0 + n < width; ++n) {
      const int16_t* w = n & 1 ? b : a;
      if (Run6(t, q0 + n) != s0 + (n + 1) / 2 || !SameWeights6(t.Weight + t.First[q0 + n], w)) break;
    }
    if (n < 4) return false;
    r.Q0 = q0;
    r.Groups = n / 4;
    r.S0 = s0;
    std::memcpy(r.Ph.A, a, 12);
    std::memcpy(r.Ph.B, b, 12);
    return true;
  }
  return false;
}

// The border pixels beside a two-phase run as more groups of it over a
// copy of the source with the clamped pixels written out: a group's taps
// are those of the run continued, with indices clamped to the source ROI.
// Holds when every border pixel has six taps with the weights of its phase
// on the clamped indices (what BuildAxis gives for a scale by two).
struct TPhaseEdges {
  static constexpr int MaxGroups = 8;  // per side
  int LeftGroups = 0, RightGroups = 0;
  int LeftFirst = 0, RightFirst = 0;  // source pixel (unclamped) of each copy's first pixel
  bool Ok = false;
};
bool FindPhaseEdges(const TTaps16& t, int width, const TPhaseRun& r, int s0, int s1, TPhaseEdges& e) {
  const int q1 = r.Q0 + 4 * r.Groups;
  e.LeftGroups = (r.Q0 + 3) / 4;
  e.RightGroups = (width - q1 + 3) / 4;
  if (e.LeftGroups > TPhaseEdges::MaxGroups || e.RightGroups > TPhaseEdges::MaxGroups) return false;
  e.LeftFirst = r.S0 - 2 * e.LeftGroups;
  e.RightFirst = r.S0 + 2 * r.Groups;
  for (int q = 0; q < width; ++q) {
    if (q == r.Q0) q = q1;  // the run itself
    if (q >= width) break;
    const int i = q - r.Q0;  // position in the run continued
    const int first = r.S0 + (i + 1 >= 0 ? (i + 1) / 2 : -((-(i + 1) + 1) / 2));  // floor((i + 1) / 2)
    if (t.Count[q] != 6 || !SameWeights6(t.Weight + t.First[q], i & 1 ? r.Ph.B : r.Ph.A)) return false;
    for (int k = 0; k < 6; ++k) {
      const int want = std::clamp(first + k, s0, s1 - 1);
      if (t.Index[t.First[q] + k] != want) return false;
    }
  }
  e.Ok = true;
  return true;
}

// Border groups of one row: n groups from source pixel first (clamped
// to s0 .. s1 - 1), destination pixels from q (those inside 0 .. width - 1
// are written to out, at pixel 0).
template <typename F>
void PhaseEdge(const uint8_t* src, const TPhases16& ph, int groups, int first, int s0, int s1, int q, int width,
               int16_t* out, F&& kernel) {
  if (groups <= 0) return;
  alignas(32) uint8_t copy[4 * (2 * TPhaseEdges::MaxGroups + 8)];
  alignas(32) int16_t sums[16 * TPhaseEdges::MaxGroups];
  alignas(32) uint8_t scratch[16 * (2 * TPhaseEdges::MaxGroups + 8)];  // the SSE2 kernel's pair row
  const int pixels = 2 * groups + 8;  // the taps, and what a vector load past them reads
  // The pixels inside the source in one copy, the clamped ones beside them.
  const int in0 = std::clamp(s0 - first, 0, pixels), in1 = std::clamp(s1 - first, in0, pixels);
  if (in1 > in0) std::memcpy(copy + 4 * in0, src + 4 * size_t(first + in0), 4 * size_t(in1 - in0));
  for (int p = 0; p < in0; ++p) std::memcpy(copy + 4 * p, src + 4 * size_t(s0), 4);
  for (int p = in1; p < pixels; ++p) std::memcpy(copy + 4 * p, src + 4 * size_t(s1 - 1), 4);
  kernel(copy, ph, groups, sums, scratch);
  const int from = std::max(0, -q), to = std::min(4 * groups, width - q);
  if (to > from) std::memcpy(out + 4 * size_t(q + from), sums + 4 * from, 8 * size_t(to - from));
}

// --- The tables in the caller's buffer ---

constexpr int32_t TablesMagic = 0x51525A31;

// A Fletcher-style sum in four lanes of 8-byte words: a += w, b += a per
// lane. A changed word changes a, moved words change b; the zero-padded
// tail of a piece counts as whole words.
class TTableSum {
public:
  void Add(const void* p, size_t bytes) {
    const uint8_t* s = static_cast<const uint8_t*>(p);
    const size_t whole = bytes & ~size_t(31);
    AddChunks(s, whole / 32);
    if (whole < bytes) {
      alignas(16) uint8_t tail[32] = {};
      std::memcpy(tail, s + whole, bytes - whole);
      AddChunks(tail, 1);
    }
  }
  uint64_t Value() const {
    uint64_t v[8];
#if QV_IPP_HAVE_SSE2
    _mm_storeu_si128(reinterpret_cast<__m128i*>(v), FA[0]);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(v + 2), FA[1]);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(v + 4), FB[0]);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(v + 6), FB[1]);
#else
    std::memcpy(v, FA, 32), std::memcpy(v + 4, FB, 32);
#endif
    uint64_t h = 0;
    for (uint64_t x : v) h = (h ^ x) * 0x9E3779B97F4A7C15ull + (h >> 29);
    return h;
  }

private:
  void AddChunks(const uint8_t* s, size_t n) {
#if QV_IPP_HAVE_SSE2
    __m128i a0 = FA[0], a1 = FA[1], b0 = FB[0], b1 = FB[1];
    for (size_t i = 0; i < n; ++i, s += 32) {
      a0 = _mm_add_epi64(a0, _mm_loadu_si128(reinterpret_cast<const __m128i*>(s)));
      a1 = _mm_add_epi64(a1, _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 16)));
      b0 = _mm_add_epi64(b0, a0);
      b1 = _mm_add_epi64(b1, a1);
    }
    FA[0] = a0, FA[1] = a1, FB[0] = b0, FB[1] = b1;
#else
    for (size_t i = 0; i < n; ++i, s += 32)
      for (int k = 0; k < 4; ++k) {
        uint64_t w;
        std::memcpy(&w, s + 8 * k, 8);
        FA[k] += w;
        FB[k] += FA[k];
      }
#endif
  }
#if QV_IPP_HAVE_SSE2
  __m128i FA[2] = {_mm_setzero_si128(), _mm_setzero_si128()}, FB[2] = {_mm_setzero_si128(), _mm_setzero_si128()};
#else
  uint64_t FA[4] = {}, FB[4] = {};
#endif
};

uint64_t Bits(double v) {
  uint64_t b;
  std::memcpy(&b, &v, 8);
  return b;
}

// The tables of one call, in the buffer after the header.
struct TTables {
  TAxis X, Y;
  int16_t* Wx;
  int16_t* Wy;
  int32_t* Runs;
  int W, H;  // destination pixels written on each axis
};

// The sum of the header's key and state and of the tables the call reads
// (the horizontal ones not when the two-phase kernels take the whole row).
uint64_t TablesSum(const TTablesKey& key, const TTablesState& st, const TTables& t) {
  TTableSum sum;
  sum.Add(&key, sizeof key);
  sum.Add(&st, sizeof st);
  sum.Add(t.Y.First, 4 * size_t(t.H));
  sum.Add(t.Y.Count, 4 * size_t(t.H));
  sum.Add(t.Y.Index, 4 * size_t(st.TapsY));
  sum.Add(t.Y.Weight, 4 * size_t(st.TapsY));
  if (st.Quantized) sum.Add(t.Wy, 2 * size_t(st.TapsY));
  if (!(st.PhasesX && st.EdgesOk)) {
    sum.Add(t.X.First, 4 * size_t(t.W));
    sum.Add(t.X.Count, 4 * size_t(t.W));
    sum.Add(t.X.Index, 4 * size_t(st.TapsX));
    sum.Add(t.X.Weight, 4 * size_t(st.TapsX));
    if (st.Quantized) sum.Add(t.Wx, 2 * size_t(st.TapsX));
    if (st.RunTaps) sum.Add(t.Runs, 16 * size_t(t.W));
  }
  return sum.Value();
}

// Whether the header holds the tables of this key: the key itself, counts
// inside the layout (before anything is summed over them), and the sum.
bool TablesValid(const uint8_t* header, const TTablesKey& key, const TLayout& l, const TTables& t,
                 TTablesState& st) {
  TTablesHeader h;
  std::memcpy(&h, header, sizeof h);
  if (h.Key.Magic != TablesMagic || std::memcmp(&h.Key, &key, sizeof key) != 0) return false;
  st = h.State;
  if (st.TapsX < t.W || st.TapsX > l.TapsX || st.TapsY < t.H || st.TapsY > l.TapsY) return false;
  if (st.RunTaps != 0 && st.RunTaps != 2 && st.RunTaps != 4 && st.RunTaps != 6) return false;
  return TablesSum(key, st, t) == h.Sum;
}

void StoreTables(uint8_t* header, const TTablesKey& key, const TTablesState& st, const TTables& t) {
  TTablesHeader h;
  h.Key = key;
  h.State = st;
  h.Sum = TablesSum(key, st, t);
  std::memcpy(header, &h, sizeof h);
}

// Builds the tables of a call and what follows from them; false when they
// do not fit the layout (not with a buffer from the size query).
bool BuildTables(TTables& t, TTablesState& st, int ch, int method, double xF, double yF, double xS, double yS,
                 int sx0, int sx1, int sy0, int sy1, int x0, int y0, const TLayout& l) {
  st = TTablesState{};
  TAxis& ax = t.X;
  TAxis& ay = t.Y;
  int64_t nx = 0, ny = 0;
  if (!BuildAxis(ax, method, xF, xS, sx0, sx1, x0, x0 + t.W, l.TapsX, nx) ||
      !BuildAxis(ay, method, yF, yS, sy0, sy1, y0, y0 + t.H, l.TapsY, ny) || ay.Span > l.Ring)
    return false;
  st.TapsX = int32_t(nx), st.TapsY = int32_t(ny);
  const int w = t.W, h = t.H;
  if (method == IPPI_INTER_SUPER) {
    // Halving found from the tables (a shift HalvingAxis does not take).
    st.Halving = ch == 4 && IsHalving(ax, w) && IsHalving(ay, h);
    return true;
  }
  if (method == IPPI_INTER_NN) return true;
  st.Quantized = QuantizeAxis(ax, w, t.Wx) && QuantizeAxis(ay, h, t.Wy);
  if (!st.Quantized) return true;
  TTaps16 tx{ax.First, ax.Count, ax.Index, t.Wx};
  // Scaling by two: the two-phase kernels over the interior, the general
  // ones at the borders.
  TPhaseRun px;
  const bool phasesX = ch == 4 && ResizeFastPaths() && FindPhaseRun(tx, w, px);
  // Lanczos takes mirrored sums (TMirror16) over rows with one fraction
  // bit fewer, at every factor and with the fast paths on or off: a
  // row's bytes do not depend on the kernel that makes them.
  bool mirrored = method == IPPI_INTER_LANCZOS;
  for (int j = 0; j < h && mirrored; ++j) {
    TMirror16 m;
    mirrored = ay.Count[j] == 6 && MirrorWeights(t.Wy + ay.First[j], m);
  }
  if (ch == 4 && !phasesX) st.RunTaps = BuildRuns(tx, w, sx0, t.Runs);
  // With the two-phase kernels every row is biased (IppResizeBiasedRound)
  // and goes through the row-pair vertical kernel, a row without a
  // partner paired with itself; that kernel takes six taps.
  bool biased = phasesX && !mirrored;
  for (int j = 0; j < h && biased; ++j) biased = ay.Count[j] == 6;
  if (mirrored) tx.RowShift = IppMirrorRowShift, tx.RowRound = IppMirrorRowRound;
  TPhaseEdges edges;
  if (phasesX && ResizePhaseEdges()) FindPhaseEdges(tx, w, px, sx0, sx1, edges);
  st.PhasesX = phasesX, st.Mirrored = mirrored, st.Biased = biased;
  st.RunQ0 = px.Q0, st.RunGroups = px.Groups, st.RunS0 = px.S0;
  std::memcpy(st.RunA, px.Ph.A, sizeof st.RunA);
  std::memcpy(st.RunB, px.Ph.B, sizeof st.RunB);
  st.EdgesOk = edges.Ok, st.LeftGroups = edges.LeftGroups, st.RightGroups = edges.RightGroups;
  st.LeftFirst = edges.LeftFirst, st.RightFirst = edges.RightFirst;
  return true;
}

template <int CH>
IppStatus Resize(const Ipp8u* pSrc, IppiSize srcSize, int srcStep, IppiRect srcRoi, Ipp8u* pDst, int dstStep,
                 IppiRect dstRoi, double xF, double yF, double xS, double yS, int interpolation, Ipp8u* pBuffer) {
  if (!pSrc || !pDst || !pBuffer) return ippStsNullPtrErr;
  if (BadSize(srcSize) || srcRoi.width <= 0 || srcRoi.height <= 0 || dstRoi.width <= 0 || dstRoi.height <= 0 ||
      dstRoi.x < 0 || dstRoi.y < 0 || dstRoi.x > 0x7FFFFFFF / 8 - dstRoi.width)
    return ippStsSizeErr;
  if (BadStep(srcStep, srcSize.width, CH) || BadStep(dstStep, dstRoi.x + dstRoi.width, CH)) return ippStsStepErr;
  if (!(xF > 0) || !(yF > 0) || !std::isfinite(xF) || !std::isfinite(yF)) return ippStsResizeFactorErr;
  if (!std::isfinite(xS) || !std::isfinite(yS)) return ippStsBadArgErr;
  const int method = interpolation & 0xFFFF;
  if ((interpolation & ~0xFFFF & ~KnownFlags) || MethodTaps(method) == 0) return ippStsInterpolationErr;

  // The source ROI inside the image.
  const int sx0 = srcRoi.x < 0 ? 0 : srcRoi.x, sy0 = srcRoi.y < 0 ? 0 : srcRoi.y;
  const int64_t sx1 = std::min<int64_t>(int64_t(srcRoi.x) + srcRoi.width, srcSize.width);
  const int64_t sy1 = std::min<int64_t>(int64_t(srcRoi.y) + srcRoi.height, srcSize.height);
  if (sx1 <= sx0 || sy1 <= sy0) return ippStsWrongIntersectROI;

  // Destination pixels whose centres fall inside the mapped source ROI.
  auto firstCentre = [](double edge) { return std::ceil(edge - 0.5); };
  double dx0 = std::fmax(dstRoi.x, firstCentre(sx0 * xF + xS));
  double dx1 = std::fmin(double(dstRoi.x) + dstRoi.width, firstCentre(double(sx1) * xF + xS));
  double dy0 = std::fmax(dstRoi.y, firstCentre(sy0 * yF + yS));
  double dy1 = std::fmin(double(dstRoi.y) + dstRoi.height, firstCentre(double(sy1) * yF + yS));
  if (!(dx1 > dx0) || !(dy1 > dy0)) return ippStsWrongIntersectROI;
  const int x0 = int(dx0), x1 = int(dx1), y0 = int(dy0), y1 = int(dy1);
  const int w = x1 - x0, h = y1 - y0;

  // Super-sampling by exactly one half on the pixel grid: every pixel is a
  // 2 x 2 block mean, which the general path gives too (weights 1/2 are
  // exact in floats), done here in 16-bit lanes and without the tables.
  int hx = 0, hy = 0;
  if (CH == 4 && method == IPPI_INTER_SUPER && HalvingAxis(xF, xS, sx0, int(sx1), x0, x1, &hx) &&
      HalvingAxis(yF, yS, sy0, int(sy1), y0, y1, &hy)) {
    for (int j = 0; j < h; ++j) {
      const uint8_t* r0 = Row(pSrc, srcStep, hy + 2 * j) + size_t(hx) * 4;
      HalveRowC4(r0, r0 + intptr_t(srcStep), Row(pDst, dstStep, y0 + j) + x0 * CH, w);
    }
    return ippStsNoErr;
  }

  // The buffer is laid out for the whole ROIs (what the size query saw).
  const TLayout l = Layout(method, srcRoi.width, srcRoi.height, dstRoi.width, dstRoi.height, CH);
  uint8_t* base = pBuffer + ((16 - (reinterpret_cast<uintptr_t>(pBuffer) & 15)) & 15);
  auto take = [&](int64_t bytes) {
    uint8_t* p = base;
    base += (bytes + 15) & ~int64_t(15);
    return p;
  };
  uint8_t* header = take(sizeof(TTablesHeader));
  TTables t;
  TAxis& ax = t.X;
  TAxis& ay = t.Y;
  ax.First = reinterpret_cast<int32_t*>(take(4 * int64_t(dstRoi.width)));
  ax.Count = reinterpret_cast<int32_t*>(take(4 * int64_t(dstRoi.width)));
  ay.First = reinterpret_cast<int32_t*>(take(4 * int64_t(dstRoi.height)));
  ay.Count = reinterpret_cast<int32_t*>(take(4 * int64_t(dstRoi.height)));
  ax.Index = reinterpret_cast<int32_t*>(take(4 * l.TapsX));
  ax.Weight = reinterpret_cast<float*>(take(4 * l.TapsX));
  ay.Index = reinterpret_cast<int32_t*>(take(4 * l.TapsY));
  ay.Weight = reinterpret_cast<float*>(take(4 * l.TapsY));
  int16_t* wx = t.Wx = reinterpret_cast<int16_t*>(take(2 * l.TapsX));
  int16_t* wy = t.Wy = reinterpret_cast<int16_t*>(take(2 * l.TapsY));
  int32_t* runs = t.Runs = reinterpret_cast<int32_t*>(take(16 * int64_t(dstRoi.width)));
  t.W = w, t.H = h;

  // Everything that shapes the tables; the layout's size stands for the
  // ROIs the buffer was sized for.
  TTablesKey key;
  std::memset(&key, 0, sizeof key);
  key.XFactor = Bits(xF), key.YFactor = Bits(yF), key.XShift = Bits(xS), key.YShift = Bits(yS);
  key.Bytes = l.Bytes;
  key.Magic = TablesMagic, key.Channels = CH, key.Interpolation = interpolation;
  key.Switches = (ResizeFastPaths() ? 1 : 0) | (ResizePhaseEdges() ? 2 : 0);
  key.SrcWidth = srcSize.width, key.SrcHeight = srcSize.height;
  key.SrcX = srcRoi.x, key.SrcY = srcRoi.y, key.SrcW = srcRoi.width, key.SrcH = srcRoi.height;
  key.DstX = dstRoi.x, key.DstY = dstRoi.y, key.DstW = dstRoi.width, key.DstH = dstRoi.height;
  TTablesState st;
  if (!TablesValid(header, key, l, t, st)) {
    // Not trusted until the tables are whole again.
    std::memset(header, 0, sizeof(TTablesHeader));
    if (!BuildTables(t, st, CH, method, xF, yF, xS, yS, sx0, int(sx1), sy0, int(sy1), x0, y0, l))
      return ippStsSizeErr;  // cannot happen with a buffer from the size query
    ResizeTableBuilds().fetch_add(1, std::memory_order_relaxed);
    StoreTables(header, key, st, t);
  }

  if (st.Halving) {
    for (int j = 0; j < h; ++j) {
      const int sy = ay.Index[ay.First[j]];
      const uint8_t* r0 = Row(pSrc, srcStep, sy) + size_t(ax.Index[0]) * 4;
      const uint8_t* r1 = Row(pSrc, srcStep, sy + 1) + size_t(ax.Index[0]) * 4;
      HalveRowC4(r0, r1, Row(pDst, dstStep, y0 + j) + x0 * CH, w);
    }
    return ippStsNoErr;
  }

  if (method == IPPI_INTER_NN) {
    for (int j = 0; j < h; ++j) {
      const uint8_t* s = Row(pSrc, srcStep, ay.Index[ay.First[j]]);
      uint8_t* d = Row(pDst, dstStep, y0 + j) + x0 * CH;
      for (int i = 0; i < w; ++i) std::memcpy(d + i * CH, s + ax.Index[ax.First[i]] * CH, CH);
    }
    return ippStsNoErr;
  }

  const int ring = int(l.Ring);
  const size_t rowFloats = size_t(w) * CH;  // used width; the layout row is dstRoi wide
  float* rows = reinterpret_cast<float*>(take(4 * l.RowFloats * l.Ring));
  int32_t* tag = reinterpret_cast<int32_t*>(take(4 * l.Ring));
  // The ring rows of one output row's taps, in tap order.
  const float** rowPtr = reinterpret_cast<const float**>(take(int64_t(sizeof(float*)) * l.Pointers));
  float* srcFloats = reinterpret_cast<float*>(take(4 * l.SrcFloats));
  for (int r = 0; r < ring; ++r) tag[r] = -1;

  // The fixed-width methods in fixed point; super-sampling (any number of
  // taps) in floats.
  if (st.Quantized) {
    TTaps16 tx{ax.First, ax.Count, ax.Index, wx};
    const int16_t** rowPtr16 = reinterpret_cast<const int16_t**>(rowPtr);
    TPhaseRun px;
    px.Q0 = st.RunQ0, px.Groups = st.RunGroups, px.S0 = st.RunS0;
    std::memcpy(px.Ph.A, st.RunA, sizeof st.RunA);
    std::memcpy(px.Ph.B, st.RunB, sizeof st.RunB);
    const bool phasesX = st.PhasesX != 0, mirrored = st.Mirrored != 0, biased = st.Biased != 0;
    // A destination larger than the cache is written around it: its
    // lines are not read first, and the source rows stay cached. Not for
    // the two-phase path with exact row pairs: there plain stores came
    // out ahead (by about 5 % at 1920 x 1080 by two); the mirrored pass
    // gains about 10 % from them there. Writing that image still costs
    // about a sixth of the call (the same passes into two cached rows:
    // Ipp_ResizeKernels); stores in whole lines a step, the passes
    // interleaved in column chunks over a seventh ring row, and cached
    // rows copied out by rep movsb came out no better or slower.
    const bool streaming = (!phasesX || mirrored) && rowFloats * size_t(h) > IppStreamingCopyBytes;
    if (mirrored) tx.RowShift = IppMirrorRowShift, tx.RowRound = IppMirrorRowRound;
    tx.RunTaps = st.RunTaps;
    if (st.RunTaps) tx.Runs = runs;
    TTaps16 ty{ay.First, ay.Count, ay.Index, wy};
    px.Ph.Shift = tx.RowShift;
    px.Ph.Round = biased ? IppResizeBiasedRound : tx.RowRound;
    const int32_t verticalRound = biased ? 0 : 1 << 19;
    TPhaseEdges edges;
    edges.Ok = st.EdgesOk != 0;
    edges.LeftGroups = st.LeftGroups, edges.RightGroups = st.RightGroups;
    edges.LeftFirst = st.LeftFirst, edges.RightFirst = st.RightFirst;
    auto resample = [&](const uint8_t* s, int16_t* r) {
      if (!phasesX) return ResampleRow16(s, CH, tx, w, r, sx0, int(sx1) - sx0, srcFloats);
      const int q1 = px.Q0 + 4 * px.Groups;
      ResampleRowPhasesC4(s + size_t(px.S0) * CH, px.Ph, px.Groups, r + size_t(px.Q0) * CH, srcFloats);
      if (edges.Ok) {
        auto kernel = [](const uint8_t* c, const TPhases16& ph, int g, int16_t* o, void* scratch) {
          ResampleRowPhasesC4(c, ph, g, o, scratch);
        };
        PhaseEdge(s, px.Ph, edges.LeftGroups, edges.LeftFirst, sx0, int(sx1), px.Q0 - 4 * edges.LeftGroups, w, r,
                  kernel);
        PhaseEdge(s, px.Ph, edges.RightGroups, edges.RightFirst, sx0, int(sx1), q1, w, r, kernel);
        return;
      }
      ResampleTapsC4(s, tx, 0, px.Q0, r, px.Ph.Round);
      ResampleTapsC4(s, tx, q1, w, r, px.Ph.Round);
    };
    // The 16-bit rows use half of each ring slot: each starts five cache
    // lines further into its slot than the one before, so that rows a
    // multiple of 4 KiB apart do not meet in the same cache sets.
    const size_t slotSkew = 2 * size_t(l.RowFloats) >= size_t(ring) * 320 ? 160 : 0;  // in 16-bit values
    for (int j = 0; j < h;) {
      const int first = ay.First[j], count = ay.Count[j];
      for (int t = 0; t < count; ++t) {
        const int sy = ay.Index[first + t];
        const int slot = sy % ring;
        int16_t* r = reinterpret_cast<int16_t*>(rows + size_t(slot) * size_t(l.RowFloats)) + size_t(slot) * slotSkew;
        if (tag[slot] != sy) {
          resample(Row(pSrc, srcStep, sy), r);
          tag[slot] = sy;
        }
        rowPtr16[t] = r;
      }
      uint8_t* out = Row(pDst, dstStep, y0 + j) + x0 * CH;
      if (mirrored) {
        // The next row on the same rows with the mirrored weights (the
        // other phase of a scale by two) in the same pass; not for
        // symmetric weights, whose mirror is the row itself.
        TMirror16 m;
        MirrorWeights(wy + first, m);
        bool pair = ResizeFastPaths() && j + 1 < h && (m.M[0] | m.M[1] | m.M[2]) != 0;
        const int next = pair ? ay.First[j + 1] : 0;
        for (int t = 0; t < 6 && pair; ++t)
          pair = ay.Index[next + t] == ay.Index[first + t] && wy[next + t] == wy[first + 5 - t];
        VerticalMirror16(rowPtr16, m, rowFloats, out, pair ? Row(pDst, dstStep, y0 + j + 1) + x0 * CH : nullptr,
                         streaming);
        j += pair ? 2 : 1;
        continue;
      }
      // Two rows on the same six source rows (the phases of scaling by
      // two share them) in one pass.
      const int sy = j + 1 < h && ResizeFastPaths() ? Run6(ty, j) : -1;
      if (sy >= 0 && Run6(ty, j + 1) == sy) {
        VerticalPair16(rowPtr16, wy + first, wy + ay.First[j + 1], rowFloats, out,
                       Row(pDst, dstStep, y0 + j + 1) + x0 * CH, streaming, verticalRound);
        j += 2;
        continue;
      }
      if (biased) VerticalPair16(rowPtr16, wy + first, wy + first, rowFloats, out, out, streaming, 0);
      else VerticalRow16(rowPtr16, wy + first, count, rowFloats, out, streaming);
      ++j;
    }
    if (streaming) CopyFence();
    return ippStsNoErr;
  }
  for (int j = 0; j < h; ++j) {
    const int first = ay.First[j], count = ay.Count[j];
    for (int t = 0; t < count; ++t) {
      const int sy = ay.Index[first + t];
      const int slot = sy % ring;
      float* r = rows + size_t(slot) * size_t(l.RowFloats);
      if (tag[slot] != sy) {
        ResampleRow(Row(pSrc, srcStep, sy), CH, TTaps{ax.First, ax.Count, ax.Index, ax.Weight}, w, r, sx0,
                    int(sx1) - sx0, srcFloats);
        tag[slot] = sy;
      }
      rowPtr[t] = r;
    }
    VerticalRow(rowPtr, ay.Weight + first, count, rowFloats, Row(pDst, dstStep, y0 + j) + x0 * CH);
  }
  return ippStsNoErr;
}

}  // namespace

namespace qv_ipp {
bool& ResizeFastPaths() {
  static bool on = true;
  return on;
}
bool& ResizePhasesAvx2() {
  static bool on = true;
  return on;
}
bool& ResizePhaseEdges() {
  static bool on = true;
  return on;
}
std::atomic<uint32_t>& ResizeTableBuilds() {
  static std::atomic<uint32_t> builds{0};
  return builds;
}
}  // namespace qv_ipp

extern "C" IppStatus IPP_STDCALL ippiResizeGetBufSize(IppiRect srcRoi, IppiRect dstRoi, int nChannel,
                                                     int interpolation, int* pBufSize) {
  if (!pBufSize) return ippStsNullPtrErr;
  if (srcRoi.width <= 0 || srcRoi.height <= 0 || dstRoi.width <= 0 || dstRoi.height <= 0) return ippStsSizeErr;
  if (nChannel != 1 && nChannel != 3 && nChannel != 4) return ippStsBadArgErr;
  const int method = interpolation & 0xFFFF;
  if ((interpolation & ~0xFFFF & ~KnownFlags) || MethodTaps(method) == 0) return ippStsInterpolationErr;
  const TLayout l = Layout(method, srcRoi.width, srcRoi.height, dstRoi.width, dstRoi.height, nChannel);
  if (l.Bytes > 0x7FFFFFFF) return ippStsSizeErr;
  *pBufSize = int(l.Bytes);
  return ippStsNoErr;
}

extern "C" IppStatus IPP_STDCALL ippiResizeSqrPixel_8u_C1R(const Ipp8u* pSrc, IppiSize srcSize, int srcStep,
                                                          IppiRect srcRoi, Ipp8u* pDst, int dstStep, IppiRect dstRoi,
                                                          double xFactor, double yFactor, double xShift,
                                                          double yShift, int interpolation, Ipp8u* pBuffer) {
  return Resize<1>(pSrc, srcSize, srcStep, srcRoi, pDst, dstStep, dstRoi, xFactor, yFactor, xShift, yShift,
                   interpolation, pBuffer);
}

extern "C" IppStatus IPP_STDCALL ippiResizeSqrPixel_8u_C3R(const Ipp8u* pSrc, IppiSize srcSize, int srcStep,
                                                          IppiRect srcRoi, Ipp8u* pDst, int dstStep, IppiRect dstRoi,
                                                          double xFactor, double yFactor, double xShift,
                                                          double yShift, int interpolation, Ipp8u* pBuffer) {
  return Resize<3>(pSrc, srcSize, srcStep, srcRoi, pDst, dstStep, dstRoi, xFactor, yFactor, xShift, yShift,
                   interpolation, pBuffer);
}

extern "C" IppStatus IPP_STDCALL ippiResizeSqrPixel_8u_C4R(const Ipp8u* pSrc, IppiSize srcSize, int srcStep,
                                                          IppiRect srcRoi, Ipp8u* pDst, int dstStep, IppiRect dstRoi,
                                                          double xFactor, double yFactor, double xShift,
                                                          double yShift, int interpolation, Ipp8u* pBuffer) {
  return Resize<4>(pSrc, srcSize, srcStep, srcRoi, pDst, dstStep, dstRoi, xFactor, yFactor, xShift, yShift,
                   interpolation, pBuffer);
}
