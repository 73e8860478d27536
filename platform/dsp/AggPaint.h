#pragma once
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "platform/dsp/AggPath.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#define QV_AGG_SSE2 1
#endif
#if defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__)) && (defined(__clang__) || defined(__GNUC__))
#include <immintrin.h>
// Long runs take eight pixels a step where the processor has AVX2 (decided
// at run time; the build itself assumes SSE2 only).
#define QV_AGG_AVX2 1
#endif

// Paints and pixel operations of the renderer. Pixels are 0xAARRGGBB with the
// colour bytes premultiplied; covers run 0..256 (256 = the whole pixel). Each
// operation takes the unscaled source pixel and the cover, so that the source
// mode can blend by cover rather than by source alpha. The blend modes are
// the separable ones of the W3C compositing standard written for
// premultiplied values (cs, cb colour, as, ab alpha, all /255):
//   co = cs (1 - ab) + cb (1 - as) + B,  ao = as + ab - as ab
//   screen:     co = cs + cb - cs cb
//   hard light: B = 2 cs cb when 2 cs <= as, else as ab - 2 (ab - cb)(as - cs)
//   overlay:    hard light with source and backdrop exchanged in the test (2 cb <= ab)
// A cover below 256 scales the source first, which for these modes is the
// same as mixing the full result with the backdrop by the cover.

namespace AggPix {

// Round(X / 255) for X in 0..65535+: (X + 128 + ((X + 128) >> 8)) >> 8.
constexpr uint32_t Div255(uint32_t X) {
  X += 128;
  return (X + (X >> 8)) >> 8;
}

// Channel scale by Cover/256 with rounding, two channels per multiply:
// 0x00RR00BB lanes are 16 bits wide, 255 * 256 + 128 still fits.
inline uint32_t Scale(uint32_t P, uint32_t Cover) {
  if (Cover >= 256) return P;
  uint32_t RB = (((P & 0x00FF00FFu) * Cover + 0x00800080u) >> 8) & 0x00FF00FFu;
  uint32_t AG = ((((P >> 8) & 0x00FF00FFu) * Cover + 0x00800080u) >> 8) & 0x00FF00FFu;
  return RB | (AG << 8);
}

// Channel scale by K/255 with rounding.
inline uint32_t Scale255(uint32_t P, uint32_t K) {
  uint32_t RB = (P & 0x00FF00FFu) * K + 0x00800080u;
  RB = ((RB + ((RB >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
  uint32_t AG = ((P >> 8) & 0x00FF00FFu) * K + 0x00800080u;
  AG = (AG + ((AG >> 8) & 0x00FF00FFu)) & 0xFF00FF00u;
  return RB | AG;
}

// Div255(c K) for every c in 0..255 as one rounding multiply, (c B + 2^14) >> 15
// (the AVX2 runs' multiply-high-round), with B = RoundMulFactor(K): each c
// bounds B to 32768 n - 16384 <= c B <= 32768 n + 16383 with n = Div255(c K),
// and the middle of what all of them leave is taken.
constexpr int16_t RoundMulFactor(uint32_t K) {
  int32_t Lo = 0, Hi = 32767;
  for (int32_t C = 1; C < 256; ++C) {
    int32_t N = int32_t(Div255(uint32_t(C) * K));
    Lo = std::max(Lo, (32768 * N - 16384 + C - 1) / C);  // a bound below 0 leaves Lo at 0
    Hi = std::min(Hi, (32768 * N + 16383) / C);
  }
  return int16_t((Lo + Hi) / 2);
}

struct TRoundMulTable {
  int16_t Factor[256];
  constexpr TRoundMulTable() : Factor() {
    for (uint32_t K = 0; K < 256; ++K) Factor[K] = RoundMulFactor(K);
  }
};
inline constexpr TRoundMulTable RoundMul{};

inline uint32_t Ch(uint32_t P, int Shift) { return (P >> Shift) & 255; }

// A renderer colour (0xAABBGGRR, straight) as a premultiplied pixel.
inline uint32_t FromColor(uint32_t C) {
  uint32_t R = C & 255, G = (C >> 8) & 255, B = (C >> 16) & 255, A = C >> 24;
  return (A << 24) | (Div255(R * A) << 16) | (Div255(G * A) << 8) | Div255(B * A);
}

}  // namespace AggPix

// --- Pixel operations: Apply(Backdrop, Source, Cover) ---

struct TAggOpOver {
  static uint32_t Apply(uint32_t D, uint32_t S, uint32_t Cover) {
    if (Cover >= 256 && (S >> 24) == 255) return S;
    S = AggPix::Scale(S, Cover);
    return S + AggPix::Scale255(D, 255 - (S >> 24));
  }
};

struct TAggOpSource {
  static uint32_t Apply(uint32_t D, uint32_t S, uint32_t Cover) {
    if (Cover >= 256) return S;
    // One rounding for both terms, so a channel never passes 255.
    uint32_t K = 256 - Cover;
    uint32_t RB = (((S & 0x00FF00FFu) * Cover + (D & 0x00FF00FFu) * K + 0x00800080u) >> 8) & 0x00FF00FFu;
    uint32_t AG = ((((S >> 8) & 0x00FF00FFu) * Cover + ((D >> 8) & 0x00FF00FFu) * K + 0x00800080u) >> 8) &
                  0x00FF00FFu;
    return RB | (AG << 8);
  }
};

struct TAggOpScreen {
  static uint32_t Apply(uint32_t D, uint32_t S, uint32_t Cover) {
    S = AggPix::Scale(S, Cover);
    uint32_t R = 0;
    for (int Sh = 0; Sh < 32; Sh += 8) {
      uint32_t Cs = AggPix::Ch(S, Sh), Cb = AggPix::Ch(D, Sh);
      R |= (Cs + Cb - AggPix::Div255(Cs * Cb)) << Sh;
    }
    return R;
  }
};

template <bool Overlay>
struct TAggOpHardLightT {
  static uint32_t Apply(uint32_t D, uint32_t S, uint32_t Cover) {
    S = AggPix::Scale(S, Cover);
    uint32_t As = S >> 24, Ab = D >> 24;
    uint32_t R = (As + Ab - AggPix::Div255(As * Ab)) << 24;
    for (int Sh = 0; Sh < 24; Sh += 8) {
      int32_t Cs = int32_t(AggPix::Ch(S, Sh)), Cb = int32_t(AggPix::Ch(D, Sh));
      bool Low = Overlay ? 2 * Cb <= int32_t(Ab) : 2 * Cs <= int32_t(As);
      int32_t B = Low ? 2 * Cs * Cb : int32_t(As * Ab) - 2 * (int32_t(Ab) - Cb) * (int32_t(As) - Cs);
      int32_t V = Cs * (255 - int32_t(Ab)) + Cb * (255 - int32_t(As)) + B;
      if (V < 0) V = 0;
      uint32_t C = AggPix::Div255(uint32_t(V));
      R |= (C > 255 ? 255 : C) << Sh;
    }
    return R;
  }
};
using TAggOpHardLight = TAggOpHardLightT<false>;
using TAggOpOverlay = TAggOpHardLightT<true>;

// --- Paints ---

// A paint resolved for one drawing: a premultiplied solid pixel, or a
// gradient that maps each pixel centre to an entry of its table.
struct TAggPaintSource {
  enum TKind : uint8_t { Solid, Linear, Radial };
  TKind Kind = Solid;
  uint32_t Pixel = 0xFF000000u;     // solid paint, or the start colour of a degenerate gradient
  TAggAffine ToGradient;            // bitmap pixel -> gradient space (t = x, or t = |(x, y)|)
  const uint32_t* Lut = nullptr;    // 256 premultiplied pixels
  bool Opaque = false;              // every entry of Lut is opaque

  bool IsSolid() const { return Kind == Solid; }
  static uint32_t Index(double T) {
    double V = T * 255.0 + 0.5;
    if (!(V > 0)) return 0;  // also NaN
    if (V >= 255) return 255;
    return uint32_t(V);
  }
  // Whether every row gets the same pixels (a linear gradient along x only).
  bool RowsAlike() const { return Kind == Linear && ToGradient.C == 0; }
  // Whether each row is one colour (a linear gradient down the rows only).
  bool ColumnsAlike() const { return Kind == Linear && ToGradient.A == 0; }

  // Entry index of a linear gradient in 32.32 fixed point at pixel 0 of row Y
  // and its step per pixel; false when the row runs so far outside the
  // gradient's range (beyond Width pixels) that doubles are needed.
  bool LinearFixed(int32_t Y, int32_t Width, int64_t& V0, int64_t& DV) const {
    const TAggAffine& M = ToGradient;
    double A = M.A * 255.0, B = (M.C * (Y + 0.5) + M.E + M.A * 0.5) * 255.0 + 0.5;
    double Far = B + A * Width;
    if (!(std::fabs(B) < 1e6) || !(std::fabs(Far) < 1e6) || !(std::fabs(A) < 1e5)) return false;
    V0 = int64_t(B * 4294967296.0);
    DV = int64_t(A * 4294967296.0);
    return true;
  }
  // Pixels X .. X + Len - 1 of a linear row from LinearFixed: a function of
  // the pixel's position alone, so any split of a row gives the same pixels.
  void LinearRun(int64_t V0, int64_t DV, int32_t X, int32_t Len, uint32_t* Out) const {
    int64_t V = V0 + int64_t(X) * DV;
    for (int32_t I = 0; I < Len; ++I, V += DV) {
      int64_t K = V >> 32;
      Out[I] = Lut[K < 0 ? 0 : K > 255 ? 255 : K];
    }
  }
  // Width bounds the pixel positions (the bitmap's width) for the fixed-point walk.
  void Row(int32_t Y, int32_t X, int32_t Len, uint32_t* Out, int32_t Width = 1 << 20) const {
    const TAggAffine& M = ToGradient;
    if (Kind == Linear) {
      int64_t V0, DV;
      int32_t Reach = std::max(Width, X + Len);
      if (X >= 0 && LinearFixed(Y, Reach, V0, DV)) {
        LinearRun(V0, DV, X, Len, Out);
        return;
      }
      double PX = X + 0.5, PY = Y + 0.5;
      double GX = M.A * PX + M.C * PY + M.E;
      for (int32_t I = 0; I < Len; ++I, GX += M.A) Out[I] = Lut[Index(GX)];
      return;
    }
    double PX = X + 0.5, PY = Y + 0.5;
    double GX = M.A * PX + M.C * PY + M.E, GY = M.B * PX + M.D * PY + M.F;
    for (int32_t I = 0; I < Len; ++I, GX += M.A, GY += M.B) {
      Out[I] = Lut[Index(std::sqrt(GX * GX + GY * GY))];
    }
  }
};

// Builds the premultiplied lookup of a gradient table (red, green, blue,
// alpha in 1/128 steps, rounded to whole steps and held to 0..255).
void AggGradientLut(const int16_t* Table, uint32_t* Lut);

// --- Runs of pixels: source over with a constant or a per-pixel source ---
// Each SSE2 routine has its scalar reference beside it (the tests compare
// them); both need premultiplied sources (no channel above alpha), for which
// the sum never carries between channels.

namespace AggSpan {

// D = P + D (255 - Pa) / 255 for Len pixels.
inline void OverSolidRef(uint32_t* D, int32_t Len, uint32_t P) {
  uint32_t K = 255 - (P >> 24);
  for (int32_t I = 0; I < Len; ++I) D[I] = P + AggPix::Scale255(D[I], K);
}

// D = S + D (255 - Sa) / 255, pixel by pixel.
inline void OverRowRef(uint32_t* D, const uint32_t* S, int32_t Len) {
  for (int32_t I = 0; I < Len; ++I) D[I] = S[I] + AggPix::Scale255(D[I], 255 - (S[I] >> 24));
}

#if QV_AGG_SSE2
// Eight 16-bit channels times K/255 with rounding: t = c K + 128, then
// (t + (t >> 8)) >> 8, which equals (t 257) >> 16 for t below 65536.
inline __m128i Scale255x8(__m128i C, __m128i K) {
  __m128i T = _mm_add_epi16(_mm_mullo_epi16(C, K), _mm_set1_epi16(128));
  return _mm_mulhi_epu16(T, _mm_set1_epi16(257));
}
#endif

#if QV_AGG_AVX2
// Whether the AVX2 runs may be used; tests turn them off to reach the SSE2 ones.
struct TAggCpu {
  static bool& Avx2() {
    static bool On = __builtin_cpu_supports("avx2");
    return On;
  }
};

// The AVX2 steps of the runs below; each returns how many pixels it did, the
// caller finishes the rest.

// Lanes 0 .. N - 1 set (N in 1..7): the last pixels of a run in one masked step
// (a masked load never touches, nor faults on, the lanes left out).
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i TailMask(int32_t N) {
  return _mm256_cmpgt_epi32(_mm256_set1_epi32(N), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
}

// The whole run, its last 1..7 pixels masked.
// Len >= 8. Sixty-four pixels a step, then the rest in steps of eight, the
// last of them ending at the run's end (stores of one value may overlap).
[[gnu::target("avx2")]] inline int32_t FillAvx2(uint32_t* D, int32_t Len, uint32_t P) {
  const __m256i PP = _mm256_set1_epi32(int32_t(P));
  int32_t I = 0;
  // The first eight pixels, then on from the first 32-byte boundary: a store
  // across two cache lines costs two, and a wide fill is bound by its stores.
  if (const uintptr_t Mis = reinterpret_cast<uintptr_t>(D) & 31; Mis != 0 && (Mis & 3) == 0) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(D), PP);
    I = int32_t((32 - Mis) >> 2);
  }
  for (; I + 64 <= Len; I += 64) {
    __m256i* Q = reinterpret_cast<__m256i*>(D + I);
    _mm256_storeu_si256(Q, PP);
    _mm256_storeu_si256(Q + 1, PP);
    _mm256_storeu_si256(Q + 2, PP);
    _mm256_storeu_si256(Q + 3, PP);
    _mm256_storeu_si256(Q + 4, PP);
    _mm256_storeu_si256(Q + 5, PP);
    _mm256_storeu_si256(Q + 6, PP);
    _mm256_storeu_si256(Q + 7, PP);
  }
  __m256i* Q = reinterpret_cast<__m256i*>(D + I);
  switch ((Len - I - 1) >> 3) {  // whole steps of eight before the last one
    case 7: _mm256_storeu_si256(Q + 6, PP); [[fallthrough]];
    case 6: _mm256_storeu_si256(Q + 5, PP); [[fallthrough]];
    case 5: _mm256_storeu_si256(Q + 4, PP); [[fallthrough]];
    case 4: _mm256_storeu_si256(Q + 3, PP); [[fallthrough]];
    case 3: _mm256_storeu_si256(Q + 2, PP); [[fallthrough]];
    case 2: _mm256_storeu_si256(Q + 1, PP); [[fallthrough]];
    case 1: _mm256_storeu_si256(Q, PP); [[fallthrough]];
    default: break;
  }
  if (I < Len) _mm256_storeu_si256(reinterpret_cast<__m256i*>(D + Len - 8), PP);
  return Len;
}

// The straight rows of a shape in one opaque colour S, Rows rows of Len
// pixels (Len - 2 >= 8) from Row on: each row's end pixels D[0] and
// D[Len - 1] get the scaled colours in P over them (the factors in K, as
// OverEnds), the pixels between S. One call for all rows: a row's own call,
// set-up and checks cost as much as its two end pixels.
[[gnu::target("avx2")]] inline void EdgedRowsOpaqueAvx2(uint8_t* Row, intptr_t Stride, int32_t Rows, int32_t Len,
                                                      uint32_t S, __m128i P, __m128i K) {
  const __m128i Z = _mm_setzero_si128();
  for (int32_t Y = 0; Y < Rows; ++Y, Row += Stride) {
    uint32_t* D = reinterpret_cast<uint32_t*>(Row);
    const __m128i V = _mm_unpacklo_epi32(_mm_cvtsi32_si128(int32_t(D[0])), _mm_cvtsi32_si128(int32_t(D[Len - 1])));
    const __m128i R = _mm_add_epi8(_mm_packus_epi16(Scale255x8(_mm_unpacklo_epi8(V, Z), K), Z), P);
    D[0] = uint32_t(_mm_cvtsi128_si32(R));
    D[Len - 1] = uint32_t(_mm_cvtsi128_si32(_mm_shuffle_epi32(R, 1)));
    FillAvx2(D + 1, Len - 2, S);
  }
}

// Eight pixels: P + V (255 - Pa) / 255, per 16-bit channel one rounding
// multiply by B = RoundMulFactor(255 - Pa), which gives Scale255's bytes.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i OverSolid8(__m256i V, __m256i PP, __m256i B) {
  const __m256i Z = _mm256_setzero_si256();
  __m256i Lo = _mm256_mulhrs_epi16(_mm256_unpacklo_epi8(V, Z), B);
  __m256i Hi = _mm256_mulhrs_epi16(_mm256_unpackhi_epi8(V, Z), B);
  return _mm256_add_epi8(_mm256_packus_epi16(Lo, Hi), PP);
}
[[gnu::target("avx2"), gnu::always_inline]] inline void OverSolid8(uint32_t* Q, __m256i PP, __m256i B) {
  __m256i* P = reinterpret_cast<__m256i*>(Q);
  _mm256_storeu_si256(P, OverSolid8(_mm256_loadu_si256(P), PP, B));
}

[[gnu::target("avx2")]] inline int32_t CopyAvx2(uint32_t* D, const uint32_t* S, int32_t Len) {
  int32_t I = 0;
  for (; I + 32 <= Len; I += 32) {
    const __m256i* P = reinterpret_cast<const __m256i*>(S + I);
    __m256i A = _mm256_loadu_si256(P), B = _mm256_loadu_si256(P + 1);
    __m256i C = _mm256_loadu_si256(P + 2), E = _mm256_loadu_si256(P + 3);
    __m256i* Q = reinterpret_cast<__m256i*>(D + I);
    _mm256_storeu_si256(Q, A);
    _mm256_storeu_si256(Q + 1, B);
    _mm256_storeu_si256(Q + 2, C);
    _mm256_storeu_si256(Q + 3, E);
  }
  for (; I + 8 <= Len; I += 8)
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(D + I), _mm256_loadu_si256(reinterpret_cast<const __m256i*>(S + I)));
  // The last eight again, overlapping what is done (Len >= 8).
  if (I < Len)
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(D + Len - 8),
                        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(S + Len - 8)));
  return Len;
}

// Source pixels scaled by Cover, (c Cover + 128) >> 8, then over D, eight a step.
[[gnu::target("avx2")]] inline int32_t OverRowCoverAvx2(uint32_t* D, const uint32_t* S, int32_t Len, uint32_t Cover) {
  const __m256i Z = _mm256_setzero_si256(), C = _mm256_set1_epi16(int16_t(Cover)), Half = _mm256_set1_epi16(128);
  const __m256i Full = _mm256_set1_epi32(255), M = _mm256_set1_epi16(257);
  int32_t I = 0;
  for (; I + 8 <= Len; I += 8) {
    __m256i Src = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(S + I));
    __m256i SL = _mm256_srli_epi16(_mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(Src, Z), C), Half), 8);
    __m256i SH = _mm256_srli_epi16(_mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(Src, Z), C), Half), 8);
    __m256i P = _mm256_packus_epi16(SL, SH);
    __m256i K = _mm256_sub_epi32(Full, _mm256_srli_epi32(P, 24));
    K = _mm256_or_si256(K, _mm256_slli_epi32(K, 16));
    __m256i V = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(D + I));
    __m256i Lo = _mm256_mulhi_epu16(
        _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(V, Z), _mm256_unpacklo_epi32(K, K)), Half), M);
    __m256i Hi = _mm256_mulhi_epu16(
        _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(V, Z), _mm256_unpackhi_epi32(K, K)), Half), M);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(D + I), _mm256_add_epi8(_mm256_packus_epi16(Lo, Hi), P));
  }
  return I;
}

// The whole run, its last 1..7 pixels masked.
[[gnu::target("avx2")]] inline int32_t OverSolidAvx2(uint32_t* D, int32_t Len, uint32_t P) {
  const __m256i PP = _mm256_set1_epi32(int32_t(P));
  const __m256i B = _mm256_set1_epi16(AggPix::RoundMul.Factor[255 - (P >> 24)]);
  int32_t I = 0;
  for (; I + 32 <= Len; I += 32) {
    OverSolid8(D + I, PP, B);
    OverSolid8(D + I + 8, PP, B);
    OverSolid8(D + I + 16, PP, B);
    OverSolid8(D + I + 24, PP, B);
  }
  if (I + 16 <= Len) {
    OverSolid8(D + I, PP, B);
    OverSolid8(D + I + 8, PP, B);
    I += 16;
  }
  if (I + 8 <= Len) {
    OverSolid8(D + I, PP, B);
    I += 8;
  }
  if (I < Len) {
    const __m256i M = TailMask(Len - I);
    int* Q = reinterpret_cast<int*>(D + I);
    _mm256_maskstore_epi32(Q, M, OverSolid8(_mm256_maskload_epi32(Q, M), PP, B));
  }
  return Len;
}
#endif

// D = S for Len pixels (runs that do not overlap); the library's copy costs
// more than the copy itself on the short runs of a shape's rows.
inline void Copy(uint32_t* D, const uint32_t* S, int32_t Len) {
  int32_t I = 0;
#if QV_AGG_AVX2
  if (Len >= 16 && TAggCpu::Avx2()) I = CopyAvx2(D, S, Len);
#endif
  if (Len > I) std::memcpy(D + I, S + I, size_t(Len - I) * 4);
}

// D = P for Len pixels.
inline void FillRef(uint32_t* D, int32_t Len, uint32_t P) {
  for (int32_t I = 0; I < Len; ++I) D[I] = P;
}

inline void Fill(uint32_t* D, int32_t Len, uint32_t P) {
  int32_t I = 0;
#if QV_AGG_AVX2
  if (Len >= 32 && TAggCpu::Avx2()) {
    FillAvx2(D, Len, P);
    return;
  }
#endif
#if QV_AGG_SSE2
  const __m128i PP = _mm_set1_epi32(int32_t(P));
  for (; I + 16 <= Len; I += 16) {
    __m128i* Q = reinterpret_cast<__m128i*>(D + I);
    _mm_storeu_si128(Q, PP);
    _mm_storeu_si128(Q + 1, PP);
    _mm_storeu_si128(Q + 2, PP);
    _mm_storeu_si128(Q + 3, PP);
  }
  for (; I + 4 <= Len; I += 4) _mm_storeu_si128(reinterpret_cast<__m128i*>(D + I), PP);
  // The last one to three pixels in a step ending at the run's end, over pixels just stored.
  if (I < Len && Len >= 4) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(D + Len - 4), PP);
    return;
  }
#endif
  FillRef(D + I, Len - I, P);
}

inline void OverSolid(uint32_t* D, int32_t Len, uint32_t P) {
  int32_t I = 0;
#if QV_AGG_AVX2
  // Shorter runs stay in SSE2: measured under the i686 build, the AVX2
  // call costs more than it saves there (not so natively).
  // It does the whole run: a tail call, the caller's SSE2 state left alone.
  if (Len >= 16 && TAggCpu::Avx2()) {
    OverSolidAvx2(D, Len, P);
    return;
  }
#endif
#if QV_AGG_SSE2
  const __m128i Z = _mm_setzero_si128(), PP = _mm_set1_epi32(int32_t(P));
  const __m128i K = _mm_set1_epi16(int16_t(255 - (P >> 24)));
  for (; I + 4 <= Len; I += 4) {
    __m128i V = _mm_loadu_si128(reinterpret_cast<const __m128i*>(D + I));
    __m128i Lo = Scale255x8(_mm_unpacklo_epi8(V, Z), K), Hi = Scale255x8(_mm_unpackhi_epi8(V, Z), K);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(D + I), _mm_add_epi8(_mm_packus_epi16(Lo, Hi), PP));
  }
  // The last one to three pixels in one step of two lanes: cheaper than Scale255 each.
  if (I < Len) {
    __m128i V = Len - I >= 2 ? _mm_loadl_epi64(reinterpret_cast<const __m128i*>(D + I))
                             : _mm_cvtsi32_si128(int32_t(D[I]));
    if (Len - I == 3) V = _mm_unpacklo_epi64(V, _mm_cvtsi32_si128(int32_t(D[I + 2])));
    __m128i Lo = Scale255x8(_mm_unpacklo_epi8(V, Z), K), Hi = Scale255x8(_mm_unpackhi_epi8(V, Z), K);
    __m128i R = _mm_add_epi8(_mm_packus_epi16(Lo, Hi), PP);
    if (Len - I >= 2) {
      _mm_storel_epi64(reinterpret_cast<__m128i*>(D + I), R);
      if (Len - I == 3) D[I + 2] = uint32_t(_mm_cvtsi128_si32(_mm_unpackhi_epi64(R, R)));
    } else {
      D[I] = uint32_t(_mm_cvtsi128_si32(R));
    }
  }
  return;
#endif
  OverSolidRef(D + I, Len - I, P);
}

// D = Scale(S, Cover) + D (255 - its alpha) / 255, pixel by pixel; Cover below 256.
inline void OverRowCoverRef(uint32_t* D, const uint32_t* S, int32_t Len, uint32_t Cover) {
  for (int32_t I = 0; I < Len; ++I) {
    uint32_t P = AggPix::Scale(S[I], Cover);
    D[I] = P + AggPix::Scale255(D[I], 255 - (P >> 24));
  }
}

inline void OverRowCover(uint32_t* D, const uint32_t* S, int32_t Len, uint32_t Cover) {
  int32_t I = 0;
#if QV_AGG_AVX2
  if (Len >= 16 && TAggCpu::Avx2()) I = OverRowCoverAvx2(D, S, Len, Cover);
#endif
#if QV_AGG_SSE2
  const __m128i Z = _mm_setzero_si128(), C = _mm_set1_epi16(int16_t(Cover)), Half = _mm_set1_epi16(128);
  const __m128i Full = _mm_set1_epi32(255);
  for (; I + 4 <= Len; I += 4) {
    __m128i Src = _mm_loadu_si128(reinterpret_cast<const __m128i*>(S + I));
    // The source scaled by the cover: (c Cover + 128) >> 8 per channel.
    __m128i SL = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(Src, Z), C), Half), 8);
    __m128i SH = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(Src, Z), C), Half), 8);
    __m128i P = _mm_packus_epi16(SL, SH);
    __m128i K = _mm_sub_epi32(Full, _mm_srli_epi32(P, 24));
    K = _mm_or_si128(K, _mm_slli_epi32(K, 16));
    __m128i V = _mm_loadu_si128(reinterpret_cast<const __m128i*>(D + I));
    __m128i Lo = Scale255x8(_mm_unpacklo_epi8(V, Z), _mm_unpacklo_epi32(K, K));
    __m128i Hi = Scale255x8(_mm_unpackhi_epi8(V, Z), _mm_unpackhi_epi32(K, K));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(D + I), _mm_add_epi8(_mm_packus_epi16(Lo, Hi), P));
  }
#endif
  OverRowCoverRef(D + I, S + I, Len - I, Cover);
}

inline void OverRow(uint32_t* D, const uint32_t* S, int32_t Len) {
  int32_t I = 0;
#if QV_AGG_SSE2
  const __m128i Z = _mm_setzero_si128(), Full = _mm_set1_epi32(255);
  for (; I + 4 <= Len; I += 4) {
    __m128i Src = _mm_loadu_si128(reinterpret_cast<const __m128i*>(S + I));
    __m128i K = _mm_sub_epi32(Full, _mm_srli_epi32(Src, 24));  // 255 - alpha per pixel
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(K, Z)) == 0xFFFF) {  // all opaque: a copy
      _mm_storeu_si128(reinterpret_cast<__m128i*>(D + I), Src);
      continue;
    }
    K = _mm_or_si128(K, _mm_slli_epi32(K, 16));  // K in both halves of each pixel
    __m128i V = _mm_loadu_si128(reinterpret_cast<const __m128i*>(D + I));
    __m128i Lo = Scale255x8(_mm_unpacklo_epi8(V, Z), _mm_unpacklo_epi32(K, K));
    __m128i Hi = Scale255x8(_mm_unpackhi_epi8(V, Z), _mm_unpackhi_epi32(K, K));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(D + I), _mm_add_epi8(_mm_packus_epi16(Lo, Hi), Src));
  }
#endif
  OverRowRef(D + I, S + I, Len - I);
}

// D = Scale(P, Covers[i]) + D (255 - its alpha) / 255: a solid colour over
// with a cover per pixel (covers 0..256), the edge pixels of every shape.
inline void OverSolidCoversRef(uint32_t* D, const uint16_t* Covers, int32_t Len, uint32_t P) {
  for (int32_t I = 0; I < Len; ++I) {
    uint32_t Q = AggPix::Scale(P, Covers[I]);
    D[I] = Q + AggPix::Scale255(D[I], 255 - (Q >> 24));
  }
}

// The same with a pixel of its own for each cover.
inline void OverRowCoversRef(uint32_t* D, const uint32_t* S, const uint16_t* Covers, int32_t Len) {
  for (int32_t I = 0; I < Len; ++I) {
    uint32_t Q = AggPix::Scale(S[I], Covers[I]);
    D[I] = Q + AggPix::Scale255(D[I], 255 - (Q >> 24));
  }
}

#if QV_AGG_SSE2
// Four pixels V of source S (16-bit lanes lo, hi: two pixels each) scaled by
// four covers C (16-bit lanes 0..3), then over V.
[[gnu::always_inline]] inline __m128i OverCoversStep(__m128i V, __m128i SL, __m128i SH, __m128i C) {
  const __m128i Z = _mm_setzero_si128(), Half = _mm_set1_epi16(128), Full = _mm_set1_epi32(255);
  // Covers c0 c1 c2 c3 -> c0 x4, c1 x4 | c2 x4, c3 x4.
  C = _mm_unpacklo_epi16(C, C);
  __m128i CL = _mm_unpacklo_epi32(C, C), CH = _mm_unpackhi_epi32(C, C);
  SL = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(SL, CL), Half), 8);
  SH = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(SH, CH), Half), 8);
  __m128i P = _mm_packus_epi16(SL, SH);
  __m128i K = _mm_sub_epi32(Full, _mm_srli_epi32(P, 24));
  K = _mm_or_si128(K, _mm_slli_epi32(K, 16));
  __m128i Lo = Scale255x8(_mm_unpacklo_epi8(V, Z), _mm_unpacklo_epi32(K, K));
  __m128i Hi = Scale255x8(_mm_unpackhi_epi8(V, Z), _mm_unpackhi_epi32(K, K));
  return _mm_add_epi8(_mm_packus_epi16(Lo, Hi), P);
}

inline void OverCovers4(uint32_t* D, __m128i SL, __m128i SH, const uint16_t* Covers) {
  __m128i* Q = reinterpret_cast<__m128i*>(D);
  const __m128i C = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(Covers));
  _mm_storeu_si128(Q, OverCoversStep(_mm_loadu_si128(Q), SL, SH, C));
}

// The first N (1..3) pixels at D into lanes 0 .. N - 1, and back: a run's
// last pixels in one vector step, nothing read or written past them.
[[gnu::always_inline]] inline __m128i LoadFew(const uint32_t* D, int32_t N) {
  __m128i V = N >= 2 ? _mm_loadl_epi64(reinterpret_cast<const __m128i*>(D)) : _mm_cvtsi32_si128(int32_t(D[0]));
  if (N == 3) V = _mm_unpacklo_epi64(V, _mm_cvtsi32_si128(int32_t(D[2])));
  return V;
}
[[gnu::always_inline]] inline void StoreFew(uint32_t* D, int32_t N, __m128i V) {
  if (N >= 2) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(D), V);
    if (N == 3) D[2] = uint32_t(_mm_cvtsi128_si32(_mm_unpackhi_epi64(V, V)));
  } else {
    D[0] = uint32_t(_mm_cvtsi128_si32(V));
  }
}
[[gnu::always_inline]] inline __m128i LoadFewCovers(const uint16_t* C, int32_t N) {
  __m128i V = _mm_cvtsi32_si128(int32_t(N >= 2 ? uint32_t(C[0]) | uint32_t(C[1]) << 16 : uint32_t(C[0])));
  if (N == 3) V = _mm_insert_epi16(V, C[2], 2);
  return V;
}
#endif

// The two end pixels of a run, A with source SA and cover CA, B likewise, in
// one step: TAggOpOver::Apply on each.
inline void OverEnds(uint32_t* A, uint32_t SA, uint32_t CA, uint32_t* B, uint32_t SB, uint32_t CB) {
#if QV_AGG_SSE2
  const __m128i Z = _mm_setzero_si128();
  const __m128i V = _mm_unpacklo_epi32(_mm_cvtsi32_si128(int32_t(*A)), _mm_cvtsi32_si128(int32_t(*B)));
  const __m128i Src = _mm_unpacklo_epi8(_mm_unpacklo_epi32(_mm_cvtsi32_si128(int32_t(SA)), _mm_cvtsi32_si128(int32_t(SB))), Z);
  const __m128i R = OverCoversStep(V, Src, Src, _mm_cvtsi32_si128(int32_t(CA | CB << 16)));
  *A = uint32_t(_mm_cvtsi128_si32(R));
  *B = uint32_t(_mm_cvtsi128_si32(_mm_shuffle_epi32(R, 1)));
#else
  *A = TAggOpOver::Apply(*A, SA, CA);
  *B = TAggOpOver::Apply(*B, SB, CB);
#endif
}

inline void OverSolidCovers(uint32_t* D, const uint16_t* Covers, int32_t Len, uint32_t P) {
#if QV_AGG_SSE2
  const __m128i SL = _mm_unpacklo_epi8(_mm_set1_epi32(int32_t(P)), _mm_setzero_si128());
  int32_t I = 0;
  for (; I + 4 <= Len; I += 4) OverCovers4(D + I, SL, SL, Covers + I);
  if (I < Len) StoreFew(D + I, Len - I, OverCoversStep(LoadFew(D + I, Len - I), SL, SL, LoadFewCovers(Covers + I, Len - I)));
#else
  OverSolidCoversRef(D, Covers, Len, P);
#endif
}

inline void OverRowCovers(uint32_t* D, const uint32_t* S, const uint16_t* Covers, int32_t Len) {
#if QV_AGG_SSE2
  const __m128i Z = _mm_setzero_si128();
  int32_t I = 0;
  for (; I + 4 <= Len; I += 4) {
    __m128i Src = _mm_loadu_si128(reinterpret_cast<const __m128i*>(S + I));
    OverCovers4(D + I, _mm_unpacklo_epi8(Src, Z), _mm_unpackhi_epi8(Src, Z), Covers + I);
  }
  if (I < Len) {
    const int32_t N = Len - I;
    const __m128i Src = LoadFew(S + I, N);
    StoreFew(D + I, N, OverCoversStep(LoadFew(D + I, N), _mm_unpacklo_epi8(Src, Z), _mm_unpackhi_epi8(Src, Z),
                                      LoadFewCovers(Covers + I, N)));
  }
#else
  OverRowCoversRef(D, S, Covers, Len);
#endif
}

}  // namespace AggSpan

// --- Fillers: consume the rasteriser's spans ---

template <class Op>
struct TAggFiller {
  uint8_t* Bits = nullptr;
  intptr_t Stride = 0;
  const TAggPaintSource* Paint = nullptr;
  uint32_t* Scratch = nullptr;  // one row of gradient pixels, Width long
  int32_t Width = 1 << 20;      // the bitmap's width (the scratch row's length)
  // Rows alike: Scratch holds the row's pixels at their own x in [CacheLo, CacheHi),
  // walked from V0 by DV (decided once: Alike 0 unknown, 1 cached, -1 per row).
  int32_t CacheLo = 0, CacheHi = 0;
  int32_t Alike = 0;
  int64_t V0 = 0, DV = 0;

  uint32_t* RowPtr(int32_t Y, int32_t X) const { return reinterpret_cast<uint32_t*>(Bits + Y * Stride) + X; }

  // The paint's pixels for X .. X + Len - 1 of row Y. Rows that are all alike
  // are computed once per drawing, each pixel where it lies in the scratch row.
  const uint32_t* Source(int32_t Y, int32_t X, int32_t Len) {
    if (Alike > 0 && X >= CacheLo && X + Len <= CacheHi) return Scratch + X;
    return SourceMiss(Y, X, Len);
  }
  [[gnu::noinline]] const uint32_t* SourceMiss(int32_t Y, int32_t X, int32_t Len) {
    if (Alike == 0) Alike = Paint->RowsAlike() && Paint->LinearFixed(0, Width, V0, DV) ? 1 : -1;
    if (Alike > 0 && X >= 0 && X + Len <= Width) {
      if (CacheHi <= CacheLo || X > CacheHi || X + Len < CacheLo) {
        Paint->LinearRun(V0, DV, X, Len, Scratch + X);
        CacheLo = X;
        CacheHi = X + Len;
      } else {
        if (X < CacheLo) Paint->LinearRun(V0, DV, X, CacheLo - X, Scratch + X);
        if (X + Len > CacheHi) Paint->LinearRun(V0, DV, CacheHi, X + Len - CacheHi, Scratch + CacheHi);
        CacheLo = std::min(CacheLo, X);
        CacheHi = std::max(CacheHi, X + Len);
      }
      return Scratch + X;
    }
    Paint->Row(Y, X, Len, Scratch, Width);
    return Scratch;
  }

  // A gradient down the rows only is one colour per row: drawn as a solid
  // paint of that row's colour (the colour of any of its pixels).
  int32_t ColourY = INT32_MIN;
  uint32_t ColourPixel = 0;
  bool RowColour(int32_t Y, uint32_t& S) {
    if (!Paint->ColumnsAlike()) return false;
    if (Y != ColourY) {
      Paint->Row(Y, 0, 1, &ColourPixel, Width);
      ColourY = Y;
    }
    S = ColourPixel;
    return true;
  }

  // --- One colour S ---
  [[gnu::always_inline]] static void SolidOf(uint32_t* D, int32_t Len, uint32_t Cover, uint32_t S) {
    // Fast path: an opaque or replacing fill over a whole run is a plain store.
    constexpr bool Replaces = std::is_same_v<Op, TAggOpSource>;
    if (Cover >= 256 && (Replaces || (std::is_same_v<Op, TAggOpOver> && (S >> 24) == 255))) {
      AggSpan::Fill(D, Len, S);
      return;
    }
    if constexpr (std::is_same_v<Op, TAggOpOver>) {
      AggSpan::OverSolid(D, Len, AggPix::Scale(S, Cover));
      return;
    }
    for (int32_t I = 0; I < Len; ++I) D[I] = Op::Apply(D[I], S, Cover);
  }
  [[gnu::always_inline]] static void EdgedOf(uint32_t* D, int32_t Len, uint32_t First, uint32_t Last, uint32_t S) {
    const int32_t Inner = Len - 2;
    if constexpr (std::is_same_v<Op, TAggOpOver>) {
      AggSpan::OverEnds(D, S, First, D + Len - 1, S, Last);
    } else {
      D[0] = Op::Apply(D[0], S, First);
      D[Len - 1] = Op::Apply(D[Len - 1], S, Last);
    }
    SolidOf(D + 1, Inner, 256, S);
  }
  [[gnu::always_inline]] static void SpanOf(uint32_t* D, int32_t Len, const uint16_t* Covers, uint32_t S) {
    if constexpr (std::is_same_v<Op, TAggOpOver>) {
      AggSpan::OverSolidCovers(D, Covers, Len, S);
      return;
    }
    for (int32_t I = 0; I < Len; ++I) D[I] = Op::Apply(D[I], S, Covers[I]);
  }

  // Inline into the sweep: most runs are a few pixels long.
  [[gnu::always_inline]] void Solid(int32_t Y, int32_t X, int32_t Len, uint32_t Cover) {
    uint32_t* D = RowPtr(Y, X);
    uint32_t C;
    if (Paint->IsSolid()) {
      SolidOf(D, Len, Cover, Paint->Pixel);
      return;
    }
    if (RowColour(Y, C)) {
      SolidOf(D, Len, Cover, C);
      return;
    }
    const uint32_t* S = Source(Y, X, Len);
    if constexpr (std::is_same_v<Op, TAggOpOver> || std::is_same_v<Op, TAggOpSource>) {
      if (Cover >= 256 && (Paint->Opaque || std::is_same_v<Op, TAggOpSource>)) {
        AggSpan::Copy(D, S, Len);
        return;
      }
    }
    if constexpr (std::is_same_v<Op, TAggOpOver>) {
      if (Cover >= 256)
        AggSpan::OverRow(D, S, Len);
      else
        AggSpan::OverRowCover(D, S, Len, Cover);
      return;
    }
    for (int32_t I = 0; I < Len; ++I) D[I] = Op::Apply(D[I], S[I], Cover);
  }

  // Edged for the rows Y0 .. Y1 - 1, the same run on each (the straight rows
  // of a rounded rectangle): a solid paint's ends are scaled once for all rows.
  [[gnu::always_inline]] void EdgedRows(int32_t Y0, int32_t Y1, int32_t X, int32_t Len, uint32_t First, uint32_t Last) {
#if QV_AGG_SSE2
    if constexpr (std::is_same_v<Op, TAggOpOver>) {
      if (Paint->IsSolid() && Y0 < Y1) {
        const uint32_t S = Paint->Pixel, PA = AggPix::Scale(S, First), PB = AggPix::Scale(S, Last);
        const __m128i Z = _mm_setzero_si128();
        const __m128i P = _mm_unpacklo_epi32(_mm_cvtsi32_si128(int32_t(PA)), _mm_cvtsi32_si128(int32_t(PB)));
        const __m128i K = _mm_unpacklo_epi64(_mm_set1_epi16(int16_t(255 - (PA >> 24))),
                                             _mm_set1_epi16(int16_t(255 - (PB >> 24))));
        uint8_t* Row = reinterpret_cast<uint8_t*>(RowPtr(Y0, X));
#if QV_AGG_AVX2
        if ((S >> 24) == 255 && Len - 2 >= 32 && AggSpan::TAggCpu::Avx2()) {
          AggSpan::EdgedRowsOpaqueAvx2(Row, Stride, Y1 - Y0, Len, S, P, K);
          return;
        }
#endif
        for (int32_t Y = Y0; Y < Y1; ++Y, Row += Stride) {
          uint32_t* D = reinterpret_cast<uint32_t*>(Row);
          const __m128i V = _mm_unpacklo_epi32(_mm_cvtsi32_si128(int32_t(D[0])), _mm_cvtsi32_si128(int32_t(D[Len - 1])));
          const __m128i R = _mm_add_epi8(_mm_packus_epi16(AggSpan::Scale255x8(_mm_unpacklo_epi8(V, Z), K), Z), P);
          D[0] = uint32_t(_mm_cvtsi128_si32(R));
          D[Len - 1] = uint32_t(_mm_cvtsi128_si32(_mm_shuffle_epi32(R, 1)));
          SolidOf(D + 1, Len - 2, 256, S);
        }
        return;
      }
    }
#endif
    for (int32_t Y = Y0; Y < Y1; ++Y) Edged(Y, X, Len, First, Last);
  }

  // A run whose first and last pixels have covers of their own (Len >= 2).
  [[gnu::always_inline]] void Edged(int32_t Y, int32_t X, int32_t Len, uint32_t First, uint32_t Last) {
    uint32_t* D = RowPtr(Y, X);
    uint32_t C;
    if (Paint->IsSolid()) {
      EdgedOf(D, Len, First, Last, Paint->Pixel);
      return;
    }
    if (RowColour(Y, C)) {
      EdgedOf(D, Len, First, Last, C);
      return;
    }
    const int32_t Inner = Len - 2;
    const uint32_t* S = Source(Y, X, Len);
    if constexpr (std::is_same_v<Op, TAggOpOver>) {
      AggSpan::OverEnds(D, S[0], First, D + Len - 1, S[Len - 1], Last);
    } else {
      D[0] = Op::Apply(D[0], S[0], First);
      D[Len - 1] = Op::Apply(D[Len - 1], S[Len - 1], Last);
    }
    if constexpr (std::is_same_v<Op, TAggOpOver> || std::is_same_v<Op, TAggOpSource>) {
      if (Paint->Opaque || std::is_same_v<Op, TAggOpSource>) {
        AggSpan::Copy(D + 1, S + 1, Inner);
        return;
      }
    }
    if constexpr (std::is_same_v<Op, TAggOpOver>) {
      AggSpan::OverRow(D + 1, S + 1, Inner);
      return;
    }
    for (int32_t I = 1; I <= Inner; ++I) D[I] = Op::Apply(D[I], S[I], 256);
  }

  [[gnu::always_inline]] void Span(int32_t Y, int32_t X, int32_t Len, const uint16_t* Covers) {
    uint32_t* D = RowPtr(Y, X);
    uint32_t C;
    if (Paint->IsSolid()) {
      SpanOf(D, Len, Covers, Paint->Pixel);
      return;
    }
    if (RowColour(Y, C)) {
      SpanOf(D, Len, Covers, C);
      return;
    }
    const uint32_t* S = Source(Y, X, Len);
    if constexpr (std::is_same_v<Op, TAggOpOver>) {
      AggSpan::OverRowCovers(D, S, Covers, Len);
      return;
    }
    for (int32_t I = 0; I < Len; ++I) D[I] = Op::Apply(D[I], S[I], Covers[I]);
  }
};
