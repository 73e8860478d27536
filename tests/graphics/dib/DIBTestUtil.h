/*
 * Builds BMP and DIB bytes in memory and reads single pixels back from a TDIB as integers. A test
 * chains appends on a TBytes, often starting with InfoHeader, adds palette and pixels, and passes
 * the block through WithFileHeader to get a loadable file. The pixel readers return stored values
 * unconverted, so the caller must pick the reader that suits the bit count.
 */
#pragma once
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "graphics/DIBmp.h"

// Little builders for hand-made image files, so that each test shows its bytes.
struct TBytes {
  std::vector<uint8_t> D;
  TBytes& U8(uint32_t V) { D.push_back(uint8_t(V)); return *this; }
  // Low byte first: U8 keeps the low 8 bits, so U16(0x4D42) appends 42 4D, the letters "BM".
  TBytes& U16(uint32_t V) { U8(V); return U8(V >> 8); }
  TBytes& U32(uint32_t V) { U16(V); return U16(V >> 16); }
  TBytes& BE32(uint32_t V) { U8(V >> 24); U8(V >> 16); U8(V >> 8); return U8(V); }
  TBytes& Raw(std::initializer_list<uint8_t> B) { D.insert(D.end(), B.begin(), B.end()); return *this; }
  TBytes& Raw(const std::vector<uint8_t>& B) { D.insert(D.end(), B.begin(), B.end()); return *this; }
  TBytes& Str(const char* S) { while (*S) U8(uint8_t(*S++)); return *this; }
  TBytes& Fill(size_t N, uint8_t V) { D.insert(D.end(), N, V); return *this; }
};

// A 40-byte info header.
inline TBytes& InfoHeader(TBytes& B, int32_t W, int32_t H, uint16_t Bits, uint32_t Compression = 0,
                          uint32_t SizeImage = 0, uint32_t ClrUsed = 0) {
  // The 1 is the plane count; the fields add up to the 40 bytes that the first one announces.
  return B.U32(40).U32(uint32_t(W)).U32(uint32_t(H)).U16(1).U16(Bits).U32(Compression).U32(SizeImage).U32(0).U32(0)
      .U32(ClrUsed).U32(0);
}

// "BM" file header in front of a DIB block, with the pixel offset given.
inline std::vector<uint8_t> WithFileHeader(const std::vector<uint8_t>& Dib, uint32_t OffBits) {
  TBytes f;
  f.U16(0x4D42).U32(uint32_t(14 + Dib.size())).U16(0).U16(0).U32(OffBits).Raw(Dib);
  return f.D;
}

inline uint32_t Pixel32(TDIB& B, int X, int Y) {
  const uint8_t* p = B.PixelPtr(X, Y);
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline uint32_t Pixel24(TDIB& B, int X, int Y) {
  const uint8_t* p = B.PixelPtr(X, Y);
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
}
inline uint32_t Index(TDIB& B, int X, int Y) {
  const uint8_t* row = B.ScanLine(Y);
  int bits = B.BitCount();
  if (bits == 8) return row[X];
  int bit = X * bits;
  // The leftmost pixel sits in the highest bits. At 4 bits, X = 1 gives bit 4, a shift of 0 and so
  // the low nibble.
  return (row[bit >> 3] >> (8 - bits - (bit & 7))) & ((1u << bits) - 1);
}

// A bitmap filled with a recognisable pattern.
inline void FillPattern32(TDIB& B) {
  for (int y = 0; y < B.Height(); ++y)
    for (int x = 0; x < B.Width(); ++x) {
      uint8_t* p = B.PixelPtr(x, y);
      p[0] = uint8_t(x * 7 + y);
      p[1] = uint8_t(x + y * 13);
      p[2] = uint8_t(x * y + 5);
      // A 24-bit pixel has no fourth byte; writing one would touch its neighbour.
      if (B.BitCount() == 32) p[3] = uint8_t(255 - x - y);
    }
}

inline uint32_t GetLE32Bytes(const uint8_t* P) {
  return uint32_t(P[0]) | uint32_t(P[1]) << 8 | uint32_t(P[2]) << 16 | uint32_t(P[3]) << 24;
}
