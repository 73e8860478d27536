/*
 * Turns a gradient's 256 straight-alpha entries into premultiplied pixels, clamping channels
 * before multiplying by alpha.
 */
#include "platform/dsp/AggPaint.h"

void AggGradientLut(const int16_t* Table, uint32_t* Lut) {
  for (int I = 0; I < 256; ++I) {
    uint32_t C[4];
    for (int K = 0; K < 4; ++K) {
      int32_t V = (int32_t(Table[I * 4 + K]) + 64) >> 7;  // nearest whole step
      // 32767 rounds to 256, which unclamped could spill into the next byte.
      C[K] = uint32_t(V < 0 ? 0 : V > 255 ? 255 : V);
    }
    uint32_t A = C[3];
    Lut[I] = (A << 24) | (AggPix::Div255(C[0] * A) << 16) | (AggPix::Div255(C[1] * A) << 8) |
             AggPix::Div255(C[2] * A);
  }
}
