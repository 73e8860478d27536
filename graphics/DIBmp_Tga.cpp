// TGA reading: the 18-byte header, then uncompressed true-colour pixels
// (image type 2). Other image types give a blank bitmap of the stated size.
// The identification field and a colour map, when the header announces one,
// are skipped before the pixels.

#include <cstring>

#include "graphics/DIBmp.h"
#include "graphics/DIBmp_Internal.h"

void TDIB::LoadFromTGA(TStream& Stream) {
  uint8_t h[18];
  if (!Stream.ReadExact(h, 18)) RaiseDIBInvalid();
  const int32_t idLength = h[0], colorMapType = h[1], imageType = h[2];
  const int32_t colorMapLength = GetLE16(h + 5), colorMapBits = h[7];
  const int32_t width = GetLE16(h + 12), height = GetLE16(h + 14), depth = h[16], descriptor = h[17];
  if (width == 0 || height == 0) {
    SetImage(TDIBSharedImage::EmptyImage());
    Changed();
    return;
  }
  if (depth != 8 && depth != 15 && depth != 16 && depth != 24 && depth != 32) RaiseDIBInvalid();
  if (!DIBSizeAllowed(width, height)) RaiseDIBInvalid();
  const int32_t bitCount = depth == 15 ? 16 : depth;
  TImageGuard img(TDIBSharedImage::Make(width, height, bitCount, TDIBPixelFormat::RGB555(), FMemoryFlag, nullptr));
  if (img->FDC) DIBGdiFlush();
  std::memset(img->FBits, 0, size_t(img->FSizeImage));
  if (imageType == 2) {
    int64_t skip = idLength;
    if (colorMapType == 1) skip += int64_t(colorMapLength) * ((colorMapBits + 7) / 8);
    const int32_t bytesPerPixel = depth == 15 || depth == 16 ? 2 : depth == 24 ? 3 : depth == 32 ? 4 : 1;
    const int64_t rowBytes = int64_t(width) * bytesPerPixel;
    if (skip + rowBytes * height > Stream.Remaining() || !Stream.Skip(skip)) RaiseDIBInvalid();
    const bool topDown = (descriptor & 0x20) != 0;
    for (int32_t r = 0; r < height; ++r) {
      const int32_t y = topDown ? r : height - 1 - r;
      if (!Stream.ReadExact(img->FBits + intptr_t(y) * img->FWidthBytes, rowBytes)) RaiseDIBInvalid();
    }
  }
  SetImage(img.Take());
  Changed();
}
