#include "FontRaster.h"

#include <algorithm>
#include <cmath>

void FontRaster::Reset(int32_t Width, int32_t Height) {
  FWidth = std::max(0, Width);
  FHeight = std::max(0, Height);
  FAcc.assign(size_t(FWidth + 2) * size_t(FHeight), 0.0f);
}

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
  int32_t YEnd = std::min(FHeight, int32_t(std::ceil(Y1)));
  for (int32_t Y = int32_t(Y0); Y < YEnd; ++Y) {
    float* Row = FAcc.data() + size_t(Y) * Stride;
    // The part of the line inside this row, its height D (signed by direction).
    float Dy = std::min(float(Y + 1), Y1) - std::max(float(Y), Y0);
    float XNext = X + DxDy * Dy;
    float D = Dy * Dir;
    float A = std::min(X, XNext), B = std::max(X, XNext);
    float AFloor = std::floor(A);
    int32_t Ai = int32_t(AFloor);
    int32_t Bi = int32_t(std::ceil(B));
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
  float Px = X0, Py = Y0;
  for (int I = 1; I <= N; ++I) {
    float T = float(I) / float(N), U = 1 - T;
    float Qx = U * U * X0 + 2 * U * T * Cx + T * T * X1;
    float Qy = U * U * Y0 + 2 * U * T * Cy + T * T * Y1;
    Line(Px, Py, Qx, Qy);
    Px = Qx;
    Py = Qy;
  }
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
