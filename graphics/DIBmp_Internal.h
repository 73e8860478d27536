#pragma once
#include <cstdint>
#include <cstring>

#include "graphics/DIBmp.h"

// What the portable bitmap code needs from its platform half (DIBmp_win.cpp
// on Windows, plain memory in the portable build), and helpers the codec files share.

// Makes the DIB section (and its DC) of an image whose BitmapInfo is filled in.
[[nodiscard]] bool DIBCreateSection(TDIBSharedImage& Image);
void DIBFreeSection(TDIBSharedImage& Image);
void DIBReleasePaletteHandle(TDIBSharedImage& Image);
void DIBSetSectionColorTable(TDIBSharedImage& Image, const TRGBQuad* Entries, int32_t Count);
void DIBGdiFlush();
void DIBFreeCanvas(void*& Canvas);
void DIBUnbindCanvas(void* Canvas);
// Loads a file of an extension the bitmap does not read itself.
void DIBLoadOtherFile(TDIB& Bitmap, const String& FileName);

// RLE8 (Compression 1) or RLE4 (2) data decoded into Image's rows (bottom-up
// unless TopDown); anything that runs past a row or the last row is dropped.
void DIBDecodeRLE(const uint8_t* Data, int32_t Size, int32_t Compression, bool TopDown, TDIBSharedImage& Image);

// Little-endian fields of file headers.
inline uint16_t GetLE16(const uint8_t* P) { return uint16_t(P[0] | (P[1] << 8)); }
inline uint32_t GetLE32(const uint8_t* P) {
  return uint32_t(P[0]) | (uint32_t(P[1]) << 8) | (uint32_t(P[2]) << 16) | (uint32_t(P[3]) << 24);
}
inline void PutLE16(uint8_t* P, uint32_t V) {
  P[0] = uint8_t(V);
  P[1] = uint8_t(V >> 8);
}
inline void PutLE32(uint8_t* P, uint32_t V) {
  P[0] = uint8_t(V);
  P[1] = uint8_t(V >> 8);
  P[2] = uint8_t(V >> 16);
  P[3] = uint8_t(V >> 24);
}
inline uint32_t GetBE32(const uint8_t* P) {
  return (uint32_t(P[0]) << 24) | (uint32_t(P[1]) << 16) | (uint32_t(P[2]) << 8) | uint32_t(P[3]);
}
inline void PutBE32(uint8_t* P, uint32_t V) {
  P[0] = uint8_t(V >> 24);
  P[1] = uint8_t(V >> 16);
  P[2] = uint8_t(V >> 8);
  P[3] = uint8_t(V);
}

[[noreturn]] inline void RaiseDIBInvalid() { throw EDIBInvalid(SDIBIsInvalid); }

// Owns a freshly made image until it is handed to a bitmap, so that an error
// on the way frees it.
class TImageGuard {
public:
  explicit TImageGuard(TDIBSharedImage* Image) : FImage(Image) {}
  ~TImageGuard() {
    if (FImage) FImage->Release();
  }
  TImageGuard(const TImageGuard&) = delete;
  TImageGuard& operator=(const TImageGuard&) = delete;
  TDIBSharedImage* operator->() const { return FImage; }
  TDIBSharedImage* Get() const { return FImage; }
  TDIBSharedImage* Take() {
    TDIBSharedImage* i = FImage;
    FImage = nullptr;
    return i;
  }

private:
  TDIBSharedImage* FImage;
};
