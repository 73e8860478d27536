/*
 * Does arithmetic on packed 32-bit colours, with red in the lowest byte, and converts between RGB
 * and HSL. Scaling, adding and mixing share one per-byte helper and differ in what they do with
 * the top byte. Shading builds on the adding step and weights its amounts by the colour's
 * brightness.
 */
#include "graphics/ColorUtils.h"

#include <algorithm>
#include <cmath>

#include "graphics/PixelBlend.h"
#include "util/Rounding.h"

namespace {

// The weights add up to 65536, so the result is the 0 to 255 luma with 16 fraction bits.
uint32_t Luma24(uint32_t C) { return (C & 0xFF) * 19595u + ((C >> 8) & 0xFF) * 38470u + ((C >> 16) & 0xFF) * 7471u; }

// Applies Op to the three low bytes, keeping the top byte of Keep.
template <class Op>
uint32_t PerColorByte(uint32_t C, uint32_t Keep, Op op) {
  uint32_t out = Keep & 0xFF000000u;
  for (int i = 0; i < 3; ++i) out |= uint32_t(op(i, pixel::Byte(C, i))) << (8 * i);
  return out;
}

// A is a factor in 256ths, and a negative one counts as 0. The 64-bit product cannot overflow: 200
// with A = 384 gives 300, stored as 255.
uint8_t ScaleByteSat(uint8_t B, int32_t A) {
  int64_t v = (int64_t(B) * std::max(A, 0)) >> 8;
  return uint8_t(v > 255 ? 255 : v);
}

}  // namespace

uint32_t ColorLuma(uint32_t C) { return Luma24(C) >> 16; }

uint32_t ScaleColor(uint32_t C, int32_t A) {
  return PerColorByte(C, uint32_t(ScaleByteSat(pixel::Byte(C, 3), A)) << 24,
                      [&](int, uint8_t b) { return ScaleByteSat(b, A); });
}

uint32_t ScaleColorRGB(uint32_t C, int32_t A) {
  return PerColorByte(C, C, [&](int, uint8_t b) { return ScaleByteSat(b, A); });
}

uint32_t AddToColor(uint32_t C, int32_t V) {
  // A step of 255 already saturates any byte, so the clamp changes no result and keeps the sum
  // below from overflowing.
  V = std::clamp(V, -255, 255);
  return PerColorByte(C, C, [&](int, uint8_t b) { return pixel::Clamp255(int32_t(b) + V); });
}

uint32_t LerpColor(uint32_t C1, uint32_t C2, int32_t A) {
  A = std::clamp(A, 0, 256);
  // The top byte comes from C2 whatever A is; only the three low bytes are mixed.
  return PerColorByte(C1, C2, [&](int i, uint8_t b1) {
    const uint8_t b2 = pixel::Byte(C2, i);
    return pixel::Clamp255(b2 + pixel::MulShift16(int32_t(b1) - b2, A));
  });
}

THSL RGBToHSL(TColor C) {
  const float r = (C & 0xFF) / 255.0f, g = ((C >> 8) & 0xFF) / 255.0f, b = ((C >> 16) & 0xFF) / 255.0f;
  const float mx = std::max({r, g, b}), mn = std::min({r, g, b});
  THSL out;
  out.L = (mx + mn) / 2;
  if (mx == mn) return out;  // grey: no hue, no saturation
  const float d = mx - mn;
  out.S = out.L > 0.5f ? d / (2 - mx - mn) : d / (mx + mn);
  float h;
  // The 6 keeps the hue from going negative: r = 1, g = 0, b = 0.5 gives -0.5 + 6 = 5.5, so H is
  // about 0.917.
  if (mx == r) h = (g - b) / d + (g < b ? 6 : 0);
  else if (mx == g) h = (b - r) / d + 2;
  else h = (r - g) / d + 4;
  out.H = h / 6;
  return out;
}

namespace {

// One channel of the hexcone: the 1/6, 1/2 and 2/3 breakpoints.
float HueToChannel(float P, float Q, float T) {
  // T arrives as a hue in 0 to 1 shifted by at most a third, so one wrap is enough.
  if (T < 0) T += 1;
  if (T > 1) T -= 1;
  if (T < 1.0f / 6) return P + (Q - P) * 6 * T;
  if (T < 0.5f) return Q;
  if (T < 2.0f / 3) return P + (Q - P) * (2.0f / 3 - T) * 6;
  return P;
}

uint8_t ToByte(float V) { return uint8_t(RoundHalfEven(std::clamp(V, 0.0f, 1.0f) * 255.0)); }

}  // namespace

TColor HSLToRGB(float H, float S, float L) {
  // NaN is the one value unequal to itself; it would pass through the clamps and reach the byte
  // conversion.
  if (!(H == H)) H = 0;
  if (!(S == S)) S = 0;
  if (!(L == L)) L = 0;
  H = H - std::floor(H);
  S = std::clamp(S, 0.0f, 1.0f);
  L = std::clamp(L, 0.0f, 1.0f);
  if (S == 0) return RGBColor(ToByte(L), ToByte(L), ToByte(L));
  const float q = L < 0.5f ? L * (1 + S) : L + S - L * S;
  const float p = 2 * L - q;
  return RGBColor(ToByte(HueToChannel(p, q, H + 1.0f / 3)), ToByte(HueToChannel(p, q, H)),
                  ToByte(HueToChannel(p, q, H - 1.0f / 3)));
}

TColor HSLToRGB(const THSL& HSL) { return HSLToRGB(HSL.H, HSL.S, HSL.L); }

TColorShades ShadeColor(uint32_t C, float Amount) { return ShadeColor(C, Amount, Amount); }

TColorShades ShadeColor(uint32_t C, float DarkAmount, float LightAmount) {
  // Dividing by 2^24 brings luma to just under 1. White with an amount of 40 moves by 39.84,
  // rounded to 40: the dark shade has bytes of 215 and the light one stays at 255. Black does not
  // move at all.
  const double luma = double(Luma24(C)) / 16777216.0;
  return TColorShades{AddToColor(C, -RoundHalfEven(DarkAmount * luma)), AddToColor(C, RoundHalfEven(LightAmount * luma))};
}
