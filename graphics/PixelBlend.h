#pragma once
#include <cstdint>

// Every per-byte blend of the pixel operations, each with its rounding, in
// one place. Bytes are 0..255, alphas 0..256 (256 opaque). The shifts by 8
// stand in for divisions by 255 on purpose: these exact results are the look
// of the toolkit, and the row kernels (scalar and SSE2) are tested against
// these definitions.

namespace pixel {

inline uint8_t Clamp255(int32_t V) { return uint8_t(V < 0 ? 0 : V > 255 ? 255 : V); }

// Signed 16-bit fixed point: ((x shl 4) * (a shl 4)) shr 16, the product a
// signed 32-bit value shifted arithmetically. For |x| <= 255 and a <= 256
// this is floor(x * a / 256).
inline int32_t MulShift16(int32_t X, int32_t A) { return ((X << 4) * (A << 4)) >> 16; }

// BlendPixel in pxNormal and pxChannel: d + floor((c - d) * a / 256).
inline uint8_t Mix(uint8_t D, uint8_t C, int32_t A) { return Clamp255(D + MulShift16(int32_t(C) - D, A)); }
// BlendPixel in pxAdd / pxSubtract: the colour weighted by a, added or taken off, saturating.
inline uint8_t AddWeighted(uint8_t D, uint8_t C, int32_t A) { return Clamp255(D + MulShift16(C, A)); }
inline uint8_t SubWeighted(uint8_t D, uint8_t C, int32_t A) { return Clamp255(D - MulShift16(C, A)); }
// SetPixel in pxAdd / pxSubtract.
inline uint8_t AddSat(uint8_t D, uint8_t C) { return Clamp255(int32_t(D) + C); }
inline uint8_t SubSat(uint8_t D, uint8_t C) { return Clamp255(int32_t(D) - C); }

// Translucent FillRect of 32-bit pixels: (d * (256 - a) + c * a) shr 8, in
// 16 bits. Equal to Mix for 0 <= a <= 256, written as the fill computes it.
inline uint8_t FillMix32(uint8_t D, uint8_t C, int32_t A) {
  return uint8_t((uint32_t(D) * uint32_t(256 - A) + uint32_t(C) * uint32_t(A)) >> 8);
}
// Translucent FillRect of 24-bit pixels: each term truncated on its own.
inline uint8_t FillMix24(uint8_t D, uint8_t C, int32_t A) {
  return uint8_t(((uint32_t(D) * uint32_t(256 - A)) >> 8) + ((uint32_t(C) * uint32_t(A)) >> 8));
}
// A colour byte weighted by an alpha before an add or subtract fill, and a
// destination byte faded before a translucent gradient is added: c * a shr 8.
inline uint8_t Scale(uint8_t C, int32_t A) { return uint8_t((uint32_t(C) * uint32_t(A)) >> 8); }

// Premultiplied "over" of BlendTo: s + ((d + 1) * (255 - sa)) shr 8,
// saturated; computed as ((d + 1) * ((sa xor 255) shl 8)) shr 16.
inline uint8_t Over(uint8_t S, uint8_t D, uint8_t SA) {
  return Clamp255(S + int32_t(((uint32_t(D) + 1) * (uint32_t(SA ^ 255) << 8)) >> 16));
}
// Source bytes of a translucent BlendTo: ((s shl 4) * (alpha shl 4)) shr 16.
inline uint8_t ScaleSource(uint8_t S, int32_t A) { return uint8_t(MulShift16(S, A)); }

// Multiply of 32-bit pixels: ((byte shl 8) * f) shr 16, saturating; f = Round(Factor * 256) >= 0.
inline uint8_t MulFactor(uint8_t B, uint32_t F) {
  uint64_t v = (uint64_t(B) << 8) * F >> 16;
  return uint8_t(v > 255 ? 255 : v);
}

// Unpremultiply: min(255, byte * 255 div alpha) for 0 < alpha < 255.
inline uint8_t Unpremul(uint8_t B, uint8_t A) {
  uint32_t v = uint32_t(B) * 255u / A;
  return uint8_t(v > 255 ? 255 : v);
}

// 32-bit pixels as four bytes: blue, green, red, alpha from the low byte up.
inline uint8_t Byte(uint32_t P, int I) { return uint8_t(P >> (8 * I)); }
inline uint32_t WithByte(uint32_t P, int I, uint8_t B) {
  return (P & ~(0xFFu << (8 * I))) | (uint32_t(B) << (8 * I));
}

// Applies Op to the four bytes of two 32-bit values.
template <class Op>
inline uint32_t PerByte(uint32_t D, uint32_t C, Op op) {
  return uint32_t(op(Byte(D, 0), Byte(C, 0))) | uint32_t(op(Byte(D, 1), Byte(C, 1))) << 8 |
         uint32_t(op(Byte(D, 2), Byte(C, 2))) << 16 | uint32_t(op(Byte(D, 3), Byte(C, 3))) << 24;
}

}  // namespace pixel
