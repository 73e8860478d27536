// The "DIB" stream (BITMAPINFO then pixels), BMP files around it, and the
// RLE4/RLE8 decoder. Headers are the Windows info header (40 bytes) and the
// OS/2 core header (12 bytes); everything is read through the stream's bounded
// reads, every size is checked against the image limits and against what the
// stream still holds before anything is allocated, and a stream that fails a
// check leaves the bitmap as it was.

#include <algorithm>
#include <cstring>

#include "graphics/DIBmp.h"
#include "graphics/DIBmp_Internal.h"

namespace {

constexpr uint16_t BitmapFileType = 0x4D42;  // "BM"
constexpr int32_t FileHeaderSize = 14;

void PutIndex(uint8_t* Row, int32_t X, int32_t Bits, uint32_t Index) {
  if (Bits == 8) {
    Row[X] = uint8_t(Index);
  } else {
    int32_t shift = (X & 1) ? 0 : 4;
    Row[X >> 1] = uint8_t((Row[X >> 1] & ~(0xF << shift)) | ((Index & 0xF) << shift));
  }
}

}  // namespace

// --- RLE ---

void DIBDecodeRLE(const uint8_t* D, int32_t Size, int32_t Compression, bool TopDown, TDIBSharedImage& Image) {
  const bool rle8 = Compression == 1;
  const int32_t bits = rle8 ? 8 : 4;
  if (Image.FBitCount != bits || !D) return;
  const int32_t w = Image.FWidth, h = Image.FHeight;
  int32_t x = 0, row = 0;  // row counts from the first row stored (the bottom one unless TopDown)
  int32_t pos = 0;
  auto put = [&](uint32_t index) {
    if (x < w) {
      int32_t y = TopDown ? row : h - 1 - row;
      PutIndex(Image.FBits + intptr_t(y) * Image.FWidthBytes, x, bits, index);
      ++x;
    }
  };
  while (pos + 2 <= Size && row < h) {
    const uint32_t count = D[pos], value = D[pos + 1];
    pos += 2;
    if (count > 0) {
      // Encoded run: pixels past the row's end are dropped.
      for (uint32_t i = 0; i < count && x < w; ++i) put(rle8 ? value : (i & 1) ? value & 0xF : value >> 4);
      continue;
    }
    switch (value) {
      case 0:  // end of line
        x = 0;
        ++row;
        break;
      case 1:  // end of bitmap
        return;
      case 2:  // delta
        if (pos + 2 > Size) return;
        x = std::min(x + D[pos], w);
        row += D[pos + 1];
        pos += 2;
        break;
      default: {  // absolute run of `value` pixels, padded to a 16-bit boundary
        const int32_t n = int32_t(value);
        const int32_t bytes = rle8 ? n : (n + 1) / 2;
        const int32_t avail = std::min(bytes, Size - pos);
        for (int32_t i = 0; i < n && x < w; ++i) {
          int32_t at = rle8 ? i : i / 2;
          if (at >= avail) break;
          uint8_t b = D[pos + at];
          put(rle8 ? b : (i & 1) ? b & 0xF : b >> 4);
        }
        if (avail < bytes) return;
        pos += bytes + (bytes & 1);
        break;
      }
    }
  }
}

// --- Reading ---

void TDIB::ReadData(TStream& Stream) { LoadDIB(Stream, -1); }

void TDIB::LoadDIB(TStream& Stream, int64_t PixelOffset) {
  uint8_t h[40];
  int32_t got = 0;
  while (got < 4) {
    int32_t n = Stream.Read(h + got, 4 - got);
    if (n <= 0) break;
    got += n;
  }
  if (got == 0) return;  // nothing there: the bitmap stays as it is
  if (got < 4) RaiseDIBInvalid();
  const uint32_t headerSize = GetLE32(h);
  int64_t width, height;
  uint32_t bitCount, compression, clrUsed;
  int32_t entrySize;
  if (headerSize == 12) {
    if (!Stream.ReadExact(h + 4, 8)) RaiseDIBInvalid();
    width = GetLE16(h + 4);
    height = GetLE16(h + 6);
    bitCount = GetLE16(h + 10);
    compression = 0;
    clrUsed = 0;
    entrySize = 3;
  } else if (headerSize == 40) {
    if (!Stream.ReadExact(h + 4, 36)) RaiseDIBInvalid();
    width = int32_t(GetLE32(h + 4));
    height = int32_t(GetLE32(h + 8));
    bitCount = GetLE16(h + 14);
    compression = GetLE32(h + 16);
    clrUsed = GetLE32(h + 32);
    entrySize = 4;
  } else {
    RaiseDIBInvalid();
  }
  if (!DIBBitCountValid(int32_t(bitCount)) || bitCount == 15) RaiseDIBInvalid();

  TDIBPixelFormat format = bitCount == 16 ? TDIBPixelFormat::RGB555() : TDIBPixelFormat::Default();
  switch (compression) {
    case 0: break;
    case 1: if (bitCount != 8) RaiseDIBInvalid(); break;
    case 2: if (bitCount != 4) RaiseDIBInvalid(); break;
    case 3: {
      if (bitCount != 16 && bitCount != 32) RaiseDIBInvalid();
      uint8_t m[12];
      if (!Stream.ReadExact(m, 12)) RaiseDIBInvalid();
      if (!TDIBPixelFormat::FromMasks(GetLE32(m), GetLE32(m + 4), GetLE32(m + 8), format)) RaiseDIBInvalid();
      break;
    }
    default: RaiseDIBInvalid();
  }

  const bool topDown = height < 0;
  if (topDown) height = -height;  // 64-bit: INT32_MIN cannot wrap
  if (!DIBSizeAllowed(width, height)) RaiseDIBInvalid();
  const bool compressed = compression == 1 || compression == 2;
  if (compressed && topDown) RaiseDIBInvalid();  // RLE data is always stored bottom-up

  // Palette: biClrUsed entries, or the full table of a paletted depth; only
  // the first 256 are kept, the rest is skipped.
  uint32_t entries = clrUsed;
  if (entries == 0 && bitCount <= 8) entries = 1u << bitCount;
  TRGBQuad palette[256] = {};
  const uint32_t kept = std::min<uint32_t>(entries, 256);
  uint8_t raw[256 * 4];
  if (!Stream.ReadExact(raw, int64_t(kept) * entrySize)) RaiseDIBInvalid();
  for (uint32_t i = 0; i < kept; ++i) {
    const uint8_t* e = raw + i * entrySize;
    palette[i] = TRGBQuad{e[0], e[1], e[2], 0};
  }
  if (entries > kept) {
    int64_t extra = int64_t(entries - kept) * entrySize;
    if (extra > Stream.Remaining() || !Stream.Skip(extra)) RaiseDIBInvalid();
  }
  // A file header's pixel offset, when it points ahead into the stream, skips
  // whatever a writer put between the table and the pixels.
  if (PixelOffset >= 0) {
    int64_t gap = PixelOffset - Stream.Position();
    if (gap > 0 && gap <= Stream.Remaining() && !Stream.Skip(gap)) RaiseDIBInvalid();
  }

  const int64_t rowBytes = DIBWidthBytes(width, int32_t(bitCount));
  if (compressed) {
    const int64_t dataSize = GetLE32(h + 20);
    if (dataSize > Stream.Remaining() || dataSize > (int64_t(1) << 28)) RaiseDIBInvalid();
    TImageGuard img(TDIBSharedImage::Make(int32_t(width), int32_t(height), int32_t(bitCount), format, FMemoryFlag,
                                          palette, int32_t(dataSize), int32_t(compression)));
    if (!Stream.ReadExact(img->FBits, dataSize)) RaiseDIBInvalid();
    SetImage(img.Take());
  } else {
    if (rowBytes * height > Stream.Remaining()) RaiseDIBInvalid();
    TImageGuard img(TDIBSharedImage::Make(int32_t(width), int32_t(height), int32_t(bitCount), format, FMemoryFlag,
                                          palette));
    if (img->FDC) DIBGdiFlush();
    if (topDown) {
      if (!Stream.ReadExact(img->FBits, int64_t(img->FSizeImage))) RaiseDIBInvalid();
    } else {
      for (int64_t y = height - 1; y >= 0; --y) {
        if (!Stream.ReadExact(img->FBits + y * img->FWidthBytes, rowBytes)) RaiseDIBInvalid();
      }
    }
    SetImage(img.Take());
  }
  Changed();
}

void TDIB::LoadFromStream(TStream& Stream) {
  uint8_t f[FileHeaderSize];
  const int64_t start = Stream.Position();
  int32_t got = 0;
  while (got < FileHeaderSize) {
    int32_t n = Stream.Read(f + got, FileHeaderSize - got);
    if (n <= 0) break;
    got += n;
  }
  if (got == 0) return;
  if (got < FileHeaderSize || GetLE16(f) != BitmapFileType) RaiseDIBInvalid();
  const uint32_t offBits = GetLE32(f + 10);
  LoadDIB(Stream, offBits >= uint32_t(FileHeaderSize + 12) ? start + int64_t(offBits) : -1);
}

// --- Writing ---

void TDIB::WriteData(TStream& Stream) {
  if (Empty()) return;
  if (FImage->FCompressed) Decompress();
  FlushIfSection();
  if (!Stream.WriteExact(FImage->FBitmapInfo, FImage->FBitmapInfoSize) ||
      !Stream.WriteExact(FImage->FBits, FImage->FSizeImage)) {
    throw EDIBStreamError(u"Stream write error");
  }
}

void TDIB::SaveToStream(TStream& Stream) {
  if (Empty()) return;
  if (FImage->FCompressed) Decompress();
  uint8_t f[FileHeaderSize] = {};
  PutLE16(f, BitmapFileType);
  PutLE32(f + 2, uint32_t(FileHeaderSize + FImage->FBitmapInfoSize + FImage->FSizeImage));
  PutLE32(f + 10, uint32_t(FileHeaderSize + FImage->FBitmapInfoSize));
  if (!Stream.WriteExact(f, FileHeaderSize)) throw EDIBStreamError(u"Stream write error");
  WriteData(Stream);
}
