#pragma once
#include <cmath>
#include <cstdint>
#include <type_traits>

#include "platform/dsp/AggPath.h"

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
inline uint32_t Div255(uint32_t X) {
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

  bool IsSolid() const { return Kind == Solid; }
  static uint32_t Index(double T) {
    double V = T * 255.0 + 0.5;
    if (!(V > 0)) return 0;  // also NaN
    if (V >= 255) return 255;
    return uint32_t(V);
  }
  void Row(int32_t Y, int32_t X, int32_t Len, uint32_t* Out) const {
    const TAggAffine& M = ToGradient;
    double PX = X + 0.5, PY = Y + 0.5;
    double GX = M.A * PX + M.C * PY + M.E, GY = M.B * PX + M.D * PY + M.F;
    if (Kind == Linear) {
      // Entry index in 16.16 fixed point, stepped per pixel; doubles only when
      // the row runs far outside the gradient's range.
      double V0 = GX * 255.0 + 0.5, V1 = (GX + M.A * Len) * 255.0 + 0.5;
      if (std::fabs(V0) < 1e6 && std::fabs(V1) < 1e6) {
        int64_t V = int64_t(V0 * 65536.0), DV = int64_t(M.A * 255.0 * 65536.0);
        for (int32_t I = 0; I < Len; ++I, V += DV) {
          int64_t K = V >> 16;
          Out[I] = Lut[K < 0 ? 0 : K > 255 ? 255 : K];
        }
        return;
      }
      for (int32_t I = 0; I < Len; ++I, GX += M.A) Out[I] = Lut[Index(GX)];
    } else {
      for (int32_t I = 0; I < Len; ++I, GX += M.A, GY += M.B) {
        Out[I] = Lut[Index(std::sqrt(GX * GX + GY * GY))];
      }
    }
  }
};

// Builds the premultiplied lookup of a gradient table (red, green, blue,
// alpha in 1/128 steps, rounded to whole steps and held to 0..255).
void AggGradientLut(const int16_t* Table, uint32_t* Lut);

// --- Fillers: consume the rasteriser's spans ---

template <class Op>
struct TAggFiller {
  uint8_t* Bits = nullptr;
  intptr_t Stride = 0;
  const TAggPaintSource* Paint = nullptr;
  uint32_t* Scratch = nullptr;  // one row of gradient pixels

  uint32_t* RowPtr(int32_t Y, int32_t X) const { return reinterpret_cast<uint32_t*>(Bits + Y * Stride) + X; }

  void Solid(int32_t Y, int32_t X, int32_t Len, uint32_t Cover) {
    uint32_t* D = RowPtr(Y, X);
    if (Paint->IsSolid()) {
      uint32_t S = Paint->Pixel;
      // Fast path: an opaque or replacing fill over a whole run is a plain store.
      constexpr bool Replaces = std::is_same_v<Op, TAggOpSource>;
      if (Cover >= 256 && (Replaces || (std::is_same_v<Op, TAggOpOver> && (S >> 24) == 255))) {
        for (int32_t I = 0; I < Len; ++I) D[I] = S;
        return;
      }
      if constexpr (std::is_same_v<Op, TAggOpOver>) {
        uint32_t P = AggPix::Scale(S, Cover), K = 255 - (P >> 24);
        for (int32_t I = 0; I < Len; ++I) D[I] = P + AggPix::Scale255(D[I], K);
        return;
      }
      for (int32_t I = 0; I < Len; ++I) D[I] = Op::Apply(D[I], S, Cover);
      return;
    }
    Paint->Row(Y, X, Len, Scratch);
    for (int32_t I = 0; I < Len; ++I) D[I] = Op::Apply(D[I], Scratch[I], Cover);
  }

  void Span(int32_t Y, int32_t X, int32_t Len, const uint16_t* Covers) {
    uint32_t* D = RowPtr(Y, X);
    if (Paint->IsSolid()) {
      uint32_t S = Paint->Pixel;
      for (int32_t I = 0; I < Len; ++I) D[I] = Op::Apply(D[I], S, Covers[I]);
      return;
    }
    Paint->Row(Y, X, Len, Scratch);
    for (int32_t I = 0; I < Len; ++I) D[I] = Op::Apply(D[I], Scratch[I], Covers[I]);
  }
};
