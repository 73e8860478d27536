/*
 * Reads and writes pixels by computing their address from the row stride and pixel size, so
 * neither clipping nor pixel modes apply. Coordinates are not checked and must lie inside the
 * bitmap.
 */
#include "tests/graphics/pixels/PixelTestUtil.h"

#include <cstring>

uint32_t Raw(TDIB& B, int32_t X, int32_t Y) {
  const uint8_t* p = B.Bits() + intptr_t(Y) * B.WidthBytes() + intptr_t(X) * B.BytesPerPixel();
  uint32_t v = 0;
  std::memcpy(&v, p, size_t(B.BytesPerPixel()));
  return v;
}

void SetRaw(TDIB& B, int32_t X, int32_t Y, uint32_t V) {
  uint8_t* p = B.Bits() + intptr_t(Y) * B.WidthBytes() + intptr_t(X) * B.BytesPerPixel();
  std::memcpy(p, &V, size_t(B.BytesPerPixel()));
}

void FillRaw(TDIB& B, uint32_t V) {
  for (int32_t y = 0; y < B.Height(); ++y)
    for (int32_t x = 0; x < B.Width(); ++x) SetRaw(B, x, y, V);
}

void FillNoise(TDIB& B, uint32_t Seed) {
  // The xorshift steps below never leave a state of zero, so the added 1 keeps seed 0 from filling
  // the bitmap with zeros.
  uint32_t s = Seed * 2654435761u + 1;
  for (int32_t y = 0; y < B.Height(); ++y)
    for (int32_t x = 0; x < B.Width(); ++x) {
      s ^= s << 13;
      s ^= s >> 17;
      s ^= s << 5;
      SetRaw(B, x, y, s);
    }
}

std::vector<uint32_t> Snapshot(TDIB& B) {
  std::vector<uint32_t> out;
  for (int32_t y = 0; y < B.Height(); ++y)
    for (int32_t x = 0; x < B.Width(); ++x) out.push_back(Raw(B, x, y));
  return out;
}
