#pragma once
#include "graphics/DIBmp.h"

// Private helpers shared by the pixel operation files.
struct TDIBPixelOps {
  // Pixel (X, Y) relative to the origin; no GdiFlush (per-pixel paths), RLE data decoded first.
  static uint8_t* At(TDIB& B, int32_t X, int32_t Y);
  static int32_t OriginX(const TDIB& B) { return B.FOriginX; }
  static int32_t OriginY(const TDIB& B) { return B.FOriginY; }
};
