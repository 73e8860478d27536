#include "FontRaster.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

void FontRaster::Reset(int32_t Width, int32_t Height) {
  FWidth = std::max(0, Width);
  FHeight = std::max(0, Height);
  FStride = (FWidth + 2 + 3) & ~3;
  const size_t Need = size_t(FStride) * size_t(FHeight);
  if (!FClean) std::fill(FAcc.begin(), FAcc.end(), 0.0f);
  if (FAcc.size() < Need) FAcc.resize(Need, 0.0f);
  FClean = false;
}

namespace {
// floor and ceil for the non-negative values a clamped line has, without a libm call.
inline int32_t FloorPos(float V) { return int32_t(V); }
inline int32_t CeilPos(float V) {
  int32_t I = int32_t(V);
  return I + (float(I) < V);
}
}  // namespace

void FontRaster::Line(float X0, float Y0, float X1, float Y1) {
  const float W = float(FWidth), H = float(FHeight);
  X0 = std::clamp(X0, 0.0f, W);
  X1 = std::clamp(X1, 0.0f, W);
  Y0 = std::clamp(Y0, 0.0f, H);
  Y1 = std::clamp(Y1, 0.0f, H);
  if (Y0 == Y1) return;
  float Dir = 1;
  if (Y0 > Y1) {
    std::swap(X0, X1);
    std::swap(Y0, Y1);
    Dir = -1;
  }
  const float DxDy = (X1 - X0) / (Y1 - Y0);
  const size_t Stride = size_t(FStride);
  float X = X0, YTop = Y0;
  int32_t YEnd = std::min(FHeight, CeilPos(Y1));
  float* Acc = FAcc.data();
  for (int32_t Y = FloorPos(Y0); Y < YEnd; ++Y) {
    float* Row = Acc + size_t(Y) * Stride;
    // The part of the line inside this row, its height D (signed by direction).
    const float YBottom = std::min(float(Y + 1), Y1);
    float Dy = YBottom - YTop;
    YTop = YBottom;
    float XNext = X + DxDy * Dy;
    float D = Dy * Dir;
    float A = std::min(X, XNext), B = std::max(X, XNext);
    int32_t Ai = FloorPos(A);
    float AFloor = float(Ai);
    int32_t Bi = CeilPos(B);
    if (Bi <= Ai + 1) {
      // Inside one pixel column: the trapezoid's area splits at its mean x.
      float Mid = 0.5f * (X + XNext) - AFloor;
      Row[Ai] += D - D * Mid;
      Row[Ai + 1] += D * Mid;
    } else {
      // Across columns: triangle in the first, slabs of slope S, triangle in the last.
      float S = 1.0f / (B - A);
      float AFrac = A - AFloor;
      float A0 = 0.5f * S * (1 - AFrac) * (1 - AFrac);
      float BFrac = B - float(Bi) + 1;
      float Am = 0.5f * S * BFrac * BFrac;
      Row[Ai] += D * A0;
      if (Bi == Ai + 2) {
        Row[Ai + 1] += D * (1 - A0 - Am);
      } else {
        float A1 = S * (1.5f - AFrac);
        Row[Ai + 1] += D * (A1 - A0);
        for (int32_t I = Ai + 2; I < Bi - 1; ++I) Row[I] += D * S;
        float A2 = A1 + float(Bi - Ai - 3) * S;
        Row[Bi - 1] += D * (1 - A2 - Am);
      }
      Row[Bi] += D * Am;
    }
    X = XNext;
  }
}

void FontRaster::Quad(float X0, float Y0, float Cx, float Cy, float X1, float Y1) {
  // Flattened so that the chord error stays under 1/20 pixel: error ~ |P0 - 2C + P1| / (8 n^2).
  float Ex = X0 - 2 * Cx + X1, Ey = Y0 - 2 * Cy + Y1;
  float Dev = std::sqrt(Ex * Ex + Ey * Ey);
  int N = 1;
  if (Dev >= 0.4f) {
    const float Q = std::sqrt(Dev * 2.5f);  // positive and finite here: ceil without a library call
    N = Q < 64 ? int(Q) : 64;
    N += N < 64 && float(N) < Q;
  }
  if (N == 1) return Line(X0, Y0, X1, Y1);
  // Forward differences: B(t) = P0 + 2t(C - P0) + t^2 (P0 - 2C + P1).
  const float H = 1.0f / float(N);
  float Dx = 2 * (Cx - X0) * H + Ex * H * H, Dy = 2 * (Cy - Y0) * H + Ey * H * H;
  const float DDx = 2 * Ex * H * H, DDy = 2 * Ey * H * H;
  float Px = X0, Py = Y0;
  for (int I = 1; I < N; ++I) {
    float Qx = Px + Dx, Qy = Py + Dy;
    Line(Px, Py, Qx, Qy);
    Px = Qx, Py = Qy;
    Dx += DDx, Dy += DDy;
  }
  Line(Px, Py, X1, Y1);
}

void FontRaster::Resolve(std::vector<float>& Coverage) const {
  Coverage.resize(size_t(FWidth) * size_t(FHeight));
  const size_t Stride = size_t(FStride);
  for (int32_t Y = 0; Y < FHeight; ++Y) {
    const float* Row = FAcc.data() + size_t(Y) * Stride;
    float* Out = Coverage.data() + size_t(Y) * size_t(FWidth);
    float Sum = 0;
    for (int32_t X = 0; X < FWidth; ++X) {
      Sum += Row[X];
      Out[X] = std::min(1.0f, std::fabs(Sum));
    }
  }
}

void FontRaster::ResolveBytesScalar(uint8_t* Out, const uint8_t* Tone, int32_t* Ink) const {
  // Locals throughout: a byte store may alias any member, which would reload them per pixel.
  const int32_t W = FWidth, H = FHeight;
  const size_t Stride = size_t(FStride);
  const float* Acc = FAcc.data();
  int32_t IL = W, IT = H, IR = 0, IB = 0;
  for (int32_t Y = 0; Y < H; ++Y) {
    const float* Row = Acc + size_t(Y) * Stride;
    uint8_t* O = Out + size_t(Y) * size_t(W);
    float Sum = 0;
    for (int32_t X = 0; X < W; ++X) {
      Sum += Row[X];
      float V = std::fabs(Sum);
      V = V < 1.0f ? V : 1.0f;
      const int32_t I = int32_t(V * 255.0f + 0.5f);
      const uint8_t B = Tone ? Tone[I] : uint8_t(I);
      O[X] = B;
      if (B) IL = std::min(IL, X), IR = std::max(IR, X + 1), IT = std::min(IT, Y), IB = Y + 1;
    }
  }
  Ink[0] = IL, Ink[1] = IT, Ink[2] = IR, Ink[3] = IB;
}

void FontRaster::ResolveBytes(uint8_t* Out, const uint8_t* Tone, int32_t* Ink) {
#if defined(__SSE2__)
  const int32_t W = FWidth, H = FHeight;
  const size_t Stride = size_t(FStride);
  float* Acc = FAcc.data();
  const bool Identity = !Tone;
  const __m128 Abs = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF)), One = _mm_set1_ps(1.0f);
  const __m128 K255 = _mm_set1_ps(255.0f), Half = _mm_set1_ps(0.5f);
  const __m128 Zero = _mm_setzero_ps();
  int32_t IL = W, IT = H, IR = 0, IB = 0;
  const int32_t Full = W & ~3, Tail = W - Full;
  for (int32_t Y = 0; Y < H; ++Y) {
    float* Row = Acc + size_t(Y) * Stride;
    uint8_t* O = Out + size_t(Y) * size_t(W);
    __m128 Sum = Zero;
    int32_t RowL = W, RowR = 0;
    // Four pixels: coverage bytes, the sum carried on, the accumulation emptied.
    auto Four = [&](int32_t X) {
      __m128 V = _mm_loadu_ps(Row + X);
      _mm_storeu_ps(Row + X, Zero);
      V = _mm_add_ps(V, _mm_castsi128_ps(_mm_slli_si128(_mm_castps_si128(V), 4)));
      V = _mm_add_ps(V, _mm_castsi128_ps(_mm_slli_si128(_mm_castps_si128(V), 8)));
      V = _mm_add_ps(V, Sum);
      Sum = _mm_shuffle_ps(V, V, 0xFF);
      const __m128i I = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(_mm_min_ps(_mm_and_ps(V, Abs), One), K255), Half));
      if (Identity) return uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(_mm_packs_epi32(I, I), I)));
      alignas(16) int32_t Lane[4];
      _mm_store_si128(reinterpret_cast<__m128i*>(Lane), I);
      return uint32_t(Tone[Lane[0]]) | uint32_t(Tone[Lane[1]]) << 8 | uint32_t(Tone[Lane[2]]) << 16 |
             uint32_t(Tone[Lane[3]]) << 24;
    };
    auto Bounds = [&](int32_t X, uint32_t F) {
      if (!F) return;
      RowL = std::min(RowL, X + __builtin_ctz(F) / 8);
      RowR = X + (31 - __builtin_clz(F)) / 8 + 1;
    };
    int32_t X = 0;
    for (; X < Full; X += 4) {
      const uint32_t F = Four(X);
      Bounds(X, F);
      std::memcpy(O + X, &F, 4);
    }
    if (Tail) {
      const uint32_t F = Four(X) & ((1u << (8 * Tail)) - 1);  // lanes past the row's end
      Bounds(X, F);
      // Four bytes may spill into the rows below, which overwrite them; the end goes byte by byte.
      if (size_t(Y) * size_t(W) + size_t(X) + 4 <= size_t(W) * size_t(H)) std::memcpy(O + X, &F, 4);
      else for (int32_t K = 0; K < Tail; ++K) O[X + K] = uint8_t(F >> (8 * K));
      X += 4;
    }
    for (; X < FStride; X += 4) _mm_storeu_ps(Row + X, Zero);  // the columns right of the last pixel
    if (RowR > RowL) IL = std::min(IL, RowL), IR = std::max(IR, RowR), IT = std::min(IT, Y), IB = Y + 1;
  }
  Ink[0] = IL, Ink[1] = IT, Ink[2] = IR, Ink[3] = IB;
  FClean = true;
#else
  ResolveBytesScalar(Out, Tone, Ink);
  std::fill(FAcc.begin(), FAcc.end(), 0.0f);
  FClean = true;
#endif
}
