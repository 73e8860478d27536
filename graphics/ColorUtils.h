#pragma once
#include <cstdint>

#include "util/Types.h"

// Colour arithmetic used with the pixel operations. The byte-wise functions
// work on any 32-bit colour whose three low bytes are the colour channels
// (TColor 0x00BBGGRR or TDIBColor 0xAARRGGBB); ColorLuma and the HSL and
// shade functions read the low byte as red (TColor order).

// (R * 19595 + G * 38470 + B * 7471) shr 16, R the low byte.
uint32_t ColorLuma(uint32_t C);
// Each of the four bytes * A shr 8, saturating at 255 (256 keeps, above brightens).
uint32_t ScaleColor(uint32_t C, int32_t A);
// The three colour bytes scaled as ScaleColor; the top byte unchanged.
uint32_t ScaleColorRGB(uint32_t C, int32_t A);
// V added to the three colour bytes, each clamped to 0..255; the top byte unchanged.
uint32_t AddToColor(uint32_t C, int32_t V);
// Per colour byte C2 + (((C1 - C2) shl 4) * (A shl 4)) shr 16, clamped;
// A 0..256 (256 gives C1, 0 gives C2); the top byte is that of C2.
uint32_t LerpColor(uint32_t C1, uint32_t C2, int32_t A);

// Hue, saturation and lightness, each 0..1 (hexcone model).
struct THSL {
  float H = 0, S = 0, L = 0;
};
THSL RGBToHSL(TColor C);
// The top byte of the result is 0.
TColor HSLToRGB(const THSL& HSL);
TColor HSLToRGB(float H, float S, float L);

// A darker and a lighter variant of a colour.
struct TColorShades {
  uint32_t Dark = 0, Light = 0;
};
// (AddToColor(C, -k), AddToColor(C, k)), k = Round(Amount * luma24 / 2^24)
// with luma24 = R * 19595 + G * 38470 + B * 7471.
TColorShades ShadeColor(uint32_t C, float Amount);
// Separate amounts for the darker and the lighter colour.
TColorShades ShadeColor(uint32_t C, float DarkAmount, float LightAmount);
