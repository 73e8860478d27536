/*
 * Plain per-byte and per-lane loops for compositing, filling, resizing and box-averaging rows of
 * pixels. CompWeights turns a composition type and two alphas into the weight pair that
 * CompRowScalar applies to each byte. Resizing runs in two passes: a horizontal kernel writes a
 * row of floats or 16-bit values, and a vertical kernel sums several such rows into bytes. The box
 * mean also has two parts: the column kernels keep running sums down the rows, and the BoxRow
 * kernels slide a window along them. Nothing is held between calls, and buffer sizes are the
 * caller's duty.
 */
#include "platform/dsp/IppInternal.h"

// Scalar references of the row kernels. They define the results; the SSE2
// paths beside them (IppKernels_sse2.cpp) must equal them byte for byte.

namespace qv_ipp {

// For ippAlphaOver with a1 = 128, a2 = 255 the weights are 32640 and 32385, which total 65025, or
// exactly one. The Plus types can total 130050, twice that.
bool CompWeights(IppiAlphaType type, uint32_t a1, uint32_t a2, TCompWeights& w) {
  // Each composition is (A k1 + B k2) / 255^2 with the alphas in 0..255:
  // the colour formula of the type with aA = a1 / 255, aB = a2 / 255. The
  // premultiplied types drop the factor of the image's own alpha.
  const uint32_t F = 255, FF = 65025;
  switch (type) {
    case ippAlphaOver: w = {F * a1, (F - a1) * a2}; return true;
    case ippAlphaIn: w = {a1 * a2, 0}; return true;
    case ippAlphaOut: w = {a1 * (F - a2), 0}; return true;
    case ippAlphaATop: w = {a1 * a2, (F - a1) * a2}; return true;
    case ippAlphaXor: w = {a1 * (F - a2), (F - a1) * a2}; return true;
    case ippAlphaPlus: w = {F * a1, F * a2}; return true;
    case ippAlphaOverPremul: w = {FF, (F - a1) * F}; return true;
    case ippAlphaInPremul: w = {F * a2, 0}; return true;
    case ippAlphaOutPremul: w = {F * (F - a2), 0}; return true;
    case ippAlphaATopPremul: w = {F * a2, (F - a1) * F}; return true;
    case ippAlphaXorPremul: w = {F * (F - a2), (F - a1) * F}; return true;
    case ippAlphaPlusPremul: w = {FF, FF}; return true;
  }
  // An unlisted type leaves w untouched, so the result must be checked before w is used.
  return false;
}

void PremulRowScalar(uint8_t* p, int pixels) {
  for (int i = 0; i < pixels; ++i, p += 4) {
    uint32_t a = p[3];
    p[0] = MulDiv255(p[0], a);
    p[1] = MulDiv255(p[1], a);
    p[2] = MulDiv255(p[2], a);
  }
}

void CompRowScalar(const uint8_t* a, const uint8_t* b, uint8_t* d, int bytes, TCompWeights w) {
  for (int i = 0; i < bytes; ++i) d[i] = CompByte(a[i], b[i], w);
}

void AddSatRowScalar(uint8_t* p, int bytes, const uint8_t* pattern) {
  // The pattern is 48 bytes long and restarts with each call; 48 is a multiple of both 3 and 4, so
  // whole pixels of either size repeat in step.
  for (int i = 0, k = 0; i < bytes; ++i, k = k == 47 ? 0 : k + 1) {
    int v = p[i] + pattern[k];
    p[i] = uint8_t(v > 255 ? 255 : v);
  }
}

void SubSatRowScalar(uint8_t* p, int bytes, const uint8_t* pattern) {
  for (int i = 0, k = 0; i < bytes; ++i, k = k == 47 ? 0 : k + 1) {
    int v = p[i] - pattern[k];
    p[i] = uint8_t(v < 0 ? 0 : v);
  }
}

void Fill32Scalar(uint32_t* p, int len, uint32_t v) {
  for (int i = 0; i < len; ++i) p[i] = v;
}

void OrRowScalar(uint32_t* p, int len, uint32_t v) {
  for (int i = 0; i < len; ++i) p[i] |= v;
}

void CopyRowScalar(uint8_t* d, const uint8_t* s, size_t bytes) {
  for (size_t i = 0; i < bytes; ++i) d[i] = s[i];
}

void ResampleRowScalar(const uint8_t* src, int ch, const TTaps& taps, int width, float* out) {
  for (int j = 0; j < width; ++j) {
    // Room for four channels, so ch may not exceed 4.
    float acc[4] = {};
    const int first = taps.First[j], end = first + taps.Count[j];
    for (int t = first; t < end; ++t) {
      const uint8_t* px = src + taps.Index[t] * ch;
      const float w = taps.Weight[t];
      // Float sums depend on their order, so a vector form has to add the taps in this same order
      // to match.
      for (int c = 0; c < ch; ++c) acc[c] = acc[c] + w * float(px[c]);
    }
    for (int c = 0; c < ch; ++c) out[j * ch + c] = acc[c];
  }
}

void VerticalRowScalar(const float* const* rows, const float* w, int taps, size_t n, uint8_t* out) {
  for (size_t i = 0; i < n; ++i) {
    float acc = 0.0f;
    for (int t = 0; t < taps; ++t) acc = acc + w[t] * rows[t][i];
    FloatsToBytesScalar(&acc, out + i, 1);
  }
}

void FloatsToBytesScalar(const float* v, uint8_t* out, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    float x = v[i];
    x = x > 0.0f ? x : 0.0f;  // NaN too
    x = x < 255.0f ? x : 255.0f;
    // Adding a half and truncating rounds halves up: 2.5 gives 3. The clamp above keeps the result
    // at 255 or less.
    out[i] = uint8_t(int(x + 0.5f));
  }
}

void ResampleRow16Scalar(const uint8_t* src, int ch, const TTaps16& taps, int width, int16_t* out) {
  for (int j = 0; j < width; ++j) {
    int32_t acc[4] = {};  // ResizeRowValue adds half; the rest of RowRound here
    // RowShift must be at least 1, or this shift count turns negative.
    for (int c = 0; c < ch; ++c) acc[c] = taps.RowRound - (1 << (taps.RowShift - 1));
    const int first = taps.First[j], end = first + taps.Count[j];
    for (int t = first; t < end; ++t) {
      const uint8_t* px = src + taps.Index[t] * ch;
      for (int c = 0; c < ch; ++c) acc[c] += int32_t(taps.Weight[t]) * px[c];
    }
    for (int c = 0; c < ch; ++c) out[j * ch + c] = ResizeRowValue(acc[c], taps.RowShift);
  }
}

// Writes four ints per pixel, a start and three weight pairs, and returns the tap count shared by
// all pixels. It returns 0, with runs unwritten, when the counts differ or do not suit.
int BuildRuns(const TTaps16& taps, int width, int srcFirst, int32_t* runs) {
  if (width <= 0) return 0;
  const int k = taps.Count[0];
  if (k != 2 && k != 4 && k != 6) return 0;
  for (int j = 0; j < width; ++j)
    if (taps.Count[j] != k) return 0;
  for (int j = 0; j < width; ++j) {
    const int32_t* idx = taps.Index + taps.First[j];
    const int16_t* w = taps.Weight + taps.First[j];
    bool run = true;
    for (int t = 1; t < k; ++t) run = run && idx[t] == idx[0] + t;
    int32_t* r = runs + 4 * j;
    // With srcFirst 10, taps 12, 13, 14, 15 give start 2, while clamped taps such as 10, 10, 11,
    // 12 give -1. No index may lie before srcFirst, or a real run would look like a missing one.
    r[0] = run ? idx[0] - srcFirst : -1;
    for (int p = 0; p < 3; ++p)
      r[1 + p] = 2 * p < k ? int32_t(uint32_t(uint16_t(w[2 * p])) | uint32_t(uint16_t(w[2 * p + 1])) << 16) : 0;
  }
  return k;
}

void VerticalRow16Scalar(const int16_t* const* rows, const int16_t* w, int taps, size_t n, uint8_t* out) {
  for (size_t i = 0; i < n; ++i) {
    int32_t acc = 0;
    for (int t = 0; t < taps; ++t) acc += int32_t(w[t]) * rows[t][i];
    out[i] = ResizeByte(acc);
  }
}

void ResampleRowPhasesC4Scalar(const uint8_t* src, const TPhases16& ph, int groups, int16_t* out) {
  for (int i = 0; i < 4 * groups; ++i) {
    // Outputs 0, 1, 2, 3 start at source pixels 0, 1, 1, 2, half a pixel per output. Six taps each
    // mean that src must hold 2 * groups + 6 pixels.
    const uint8_t* px = src + 4 * ((i + 1) / 2);
    const int16_t* w = i & 1 ? ph.B : ph.A;
    for (int c = 0; c < 4; ++c) {
      int32_t acc = ph.Round - (1 << (ph.Shift - 1));  // ResizeRowValue adds its own
      for (int t = 0; t < 6; ++t) acc += int32_t(w[t]) * px[4 * t + c];
      out[4 * i + c] = ResizeRowValue(acc, ph.Shift);
    }
  }
}

void VerticalPair16Scalar(const int16_t* const* rows, const int16_t* wa, const int16_t* wb, size_t n, uint8_t* outA,
                          uint8_t* outB, int32_t round) {
  for (size_t i = 0; i < n; ++i) {
    // A round of 0 cancels the half that ResizeByte adds, for rows that already carry their bias.
    int32_t a = round - (1 << 19), b = a;  // ResizeByte adds its own
    for (int t = 0; t < 6; ++t) {
      a += int32_t(wa[t]) * rows[t][i];
      b += int32_t(wb[t]) * rows[t][i];
    }
    outA[i] = ResizeByte(a);
    outB[i] = ResizeByte(b);
  }
}

void VerticalMirror16Scalar(const int16_t* const* rows, const TMirror16& m, size_t n, uint8_t* out, uint8_t* mirror) {
  for (size_t i = 0; i < n; ++i) {
    int32_t p = 0, q = 0;
    for (int k = 0; k < 3; ++k) {
      const int32_t a = rows[k][i], b = rows[5 - k][i];
      // a (P + M) + b (P - M) equals P (a + b) + M (a - b), up to rounding. Negating the second
      // part swaps the weights of a and b, so one set of products serves both the row and its
      // mirror.
      p += MulRound16(a + b, m.P[k]);
      q += MulRound16(a - b, m.M[k]);
    }
    out[i] = MirrorByte(p, q, m.Sign > 0);
    if (mirror) mirror[i] = MirrorByte(p, q, m.Sign < 0);
  }
}

void HalveRowC4Scalar(const uint8_t* r0, const uint8_t* r1, uint8_t* out, int width) {
  // The 2 rounds halves up: 1, 2, 2, 1 sum to 6 and give 2. Four bytes of 255 give 255, so no
  // clamp is needed.
  for (int px = 0; px < width; ++px, r0 += 8, r1 += 8, out += 4)
    for (int c = 0; c < 4; ++c) out[c] = uint8_t((r0[c] + r0[4 + c] + r1[c] + r1[4 + c] + 2) >> 2);
}

void BoxRowScalar(const uint32_t* cols, uint8_t* dst, int width, int channels, int maskW, uint32_t n) {
  for (int c = 0; c < channels; ++c) {
    uint32_t s = 0;
    for (int i = 0; i < maskW; ++i) s += cols[i * channels + c];
    for (int x = 0;; ++x) {
      dst[x * channels + c] = uint8_t(MeanHalfEven(s, n));
      // Leaving before the slide keeps the last pixel from reading beyond column width + maskW -
      // 1. The first pixel is written before this test, so width must be at least 1.
      if (x + 1 >= width) break;
      s += cols[(x + maskW) * channels + c];
      s -= cols[x * channels + c];
    }
  }
}

void ColumnAddRowScalar(uint32_t* cols, const uint8_t* add, const uint8_t* sub, int count) {
  // The difference may wrap below zero, but the unsigned sum still comes out right: 50 + 10 - 30
  // is 30.
  for (int i = 0; i < count; ++i) cols[i] += uint32_t(add[i]) - uint32_t(sub[i]);
}

void ColumnAdd16Scalar(uint16_t* cols, const uint8_t* add, uint8_t* slot, int count) {
  for (int i = 0; i < count; ++i) {
    cols[i] = uint16_t(cols[i] + add[i] - slot[i]);
    // The old byte must be subtracted before it is replaced; the slot then holds the entering row
    // until that row leaves.
    slot[i] = add[i];
  }
}

void BoxRow16Scalar(const uint16_t* cols, uint8_t* dst, int width, int channels, int maskW, const TBoxDivisor& d) {
  for (int c = 0; c < channels; ++c) {
    // The window sum plus Bias has to fit in 16 bits, since z wraps at 65536.
    uint16_t z = uint16_t(d.Bias);
    for (int i = 0; i < maskW; ++i) z = uint16_t(z + cols[i * channels + c]);
    for (int x = 0;; ++x) {
      dst[x * channels + c] = BoxMean16(z, d);
      if (x + 1 >= width) break;
      z = uint16_t(z + cols[(x + maskW) * channels + c] - cols[x * channels + c]);
    }
  }
}

}  // namespace qv_ipp
