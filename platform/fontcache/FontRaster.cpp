#include "FontRaster.h"

#include <algorithm>
#include <cmath>

void FontRaster::Reset(int32_t Width, int32_t Height) {
  FWidth = std::max(0, Width);
  FHeight = std::max(0, Height);
  FAcc.assign(size_t(FWidth + 2) * size_t(FHeight), 0.0f);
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
  const size_t Stride = size_t(FWidth) + 2;
  float X = X0;
  int32_t YEnd = std::min(FHeight, CeilPos(Y1));
  for (int32_t Y = FloorPos(Y0); Y < YEnd; ++Y) {
    float* Row = FAcc.data() + size_t(Y) * Stride;
    // The part of the line inside this row, its height D (signed by direction).
    float Dy = std::min(float(Y + 1), Y1) - std::max(float(Y), Y0);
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
  int N = Dev < 0.4f ? 1 : std::min(64, int(std::ceil(std::sqrt(Dev * 2.5f))));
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
  const size_t Stride = size_t(FWidth) + 2;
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

void FontRaster::ResolveBytes(uint8_t* Out, const uint8_t* Tone) const {
  // Locals throughout: a byte store may alias any member, which would reload them per pixel.
  const int32_t W = FWidth, H = FHeight;
  const size_t Stride = size_t(W) + 2;
  const float* Acc = FAcc.data();
  for (int32_t Y = 0; Y < H; ++Y) {
    const float* Row = Acc + size_t(Y) * Stride;
    uint8_t* O = Out + size_t(Y) * size_t(W);
    float Sum = 0;
    for (int32_t X = 0; X < W; ++X) {
      Sum += Row[X];
      float V = std::fabs(Sum);
      V = V < 1.0f ? V : 1.0f;
      O[X] = Tone[int32_t(V * 255.0f + 0.5f)];
    }
  }
}
