// PNG reading and writing over zlib, our own chunk layer (ISO/IEC 15948:
// chunk layout, CRC-32 over type and data, the five row filters, Adam7).
// Reading checks every CRC and every size, inflates into a buffer bounded by
// what the rest of the stream can expand to (so a tiny file cannot make us
// allocate what its header claims), and refuses anything the image limits do
// not allow. Writing produces 8-bit RGB with pHYs.

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "graphics/DIBmp.h"
#include "graphics/DIBmp_Internal.h"

namespace {

constexpr uint8_t PngSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
constexpr double InchesPerMetre = 39.37007874015748;

constexpr uint32_t ChunkType(const char (&T)[5]) {
  return (uint32_t(uint8_t(T[0])) << 24) | (uint32_t(uint8_t(T[1])) << 16) | (uint32_t(uint8_t(T[2])) << 8) |
         uint32_t(uint8_t(T[3]));
}

struct TPngHeader {
  int32_t Width = 0, Height = 0;
  int32_t BitDepth = 0, ColorType = 0, Interlace = 0;
  int32_t Channels = 0;
};

struct TAdam7Pass {
  int32_t X0, Y0, DX, DY;
};
constexpr TAdam7Pass Adam7[7] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                 {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
constexpr TAdam7Pass NoInterlace[1] = {{0, 0, 1, 1}};

int32_t PassSize(int32_t Size, int32_t Start, int32_t Step) { return Size > Start ? (Size - Start + Step - 1) / Step : 0; }

int64_t RowBytes(const TPngHeader& H, int64_t Width) { return (Width * H.Channels * H.BitDepth + 7) / 8; }

bool HeaderValid(const TPngHeader& H) {
  switch (H.ColorType) {
    case 0: return H.BitDepth == 1 || H.BitDepth == 2 || H.BitDepth == 4 || H.BitDepth == 8 || H.BitDepth == 16;
    case 3: return H.BitDepth == 1 || H.BitDepth == 2 || H.BitDepth == 4 || H.BitDepth == 8;
    case 2: case 4: case 6: return H.BitDepth == 8 || H.BitDepth == 16;
    default: return false;
  }
}

// Paeth predictor, with the distances written so that the compiler can
// select without branches: |p - a| = |b - c|, |p - b| = |a - c|, |p - c| = |a + b - 2c|.
inline uint8_t Paeth(int32_t A, int32_t B, int32_t C) {
  const int32_t pa = std::abs(B - C), pb = std::abs(A - C), pc = std::abs(A + B - 2 * C);
  const int32_t bc = pb <= pc ? B : C;
  return uint8_t(pa <= pb && pa <= pc ? A : bc);
}

// Undoes one row's filter in place; false for an unknown filter type. The
// first pixel of a row has no left neighbour, so each filter runs in two parts.
bool Unfilter(int32_t Type, uint8_t* Row, const uint8_t* Prev, int64_t Bytes, int32_t Bpp) {
  const int64_t head = std::min<int64_t>(Bpp, Bytes);
  switch (Type) {
    case 0: return true;
    case 1:
      for (int64_t i = Bpp; i < Bytes; ++i) Row[i] = uint8_t(Row[i] + Row[i - Bpp]);
      return true;
    case 2:
      for (int64_t i = 0; i < Bytes; ++i) Row[i] = uint8_t(Row[i] + Prev[i]);
      return true;
    case 3:
      for (int64_t i = 0; i < head; ++i) Row[i] = uint8_t(Row[i] + (Prev[i] >> 1));
      for (int64_t i = Bpp; i < Bytes; ++i) Row[i] = uint8_t(Row[i] + ((Row[i - Bpp] + Prev[i]) >> 1));
      return true;
    case 4:
      for (int64_t i = 0; i < head; ++i) Row[i] = uint8_t(Row[i] + Prev[i]);  // Paeth(0, b, 0) = b
      for (int64_t i = Bpp; i < Bytes; ++i) Row[i] = uint8_t(Row[i] + Paeth(Row[i - Bpp], Prev[i], Prev[i - Bpp]));
      return true;
    default: return false;
  }
}

// Sample I (0-based) of a row of samples of Depth bits, scaled to 8 bits.
uint32_t Sample(const uint8_t* Row, int64_t I, int32_t Depth) {
  switch (Depth) {
    case 8: return Row[I];
    case 16: return Row[2 * I];  // the high byte
    default: {
      int64_t bit = I * Depth;
      return (Row[bit >> 3] >> (8 - Depth - (bit & 7))) & ((1u << Depth) - 1);
    }
  }
}

uint8_t ScaleGray(uint32_t V, int32_t Depth) {
  if (Depth >= 8) return uint8_t(V);
  return uint8_t(V * 255 / ((1u << Depth) - 1));
}

class TPngReader {
public:
  explicit TPngReader(TStream& Stream) : FStream(Stream) {}
  ~TPngReader() {
    if (FInflating) inflateEnd(&FZ);
  }

  // Everything up to IEND; raises "DIB is invalid" on any fault.
  void Read() {
    uint8_t sig[8];
    if (!FStream.ReadExact(sig, 8) || std::memcmp(sig, PngSignature, 8) != 0) RaiseDIBInvalid();
    bool first = true, seenIDAT = false, idatEnded = false;
    for (;;) {
      uint8_t head[8];
      if (!FStream.ReadExact(head, 8)) RaiseDIBInvalid();
      const uint32_t length = GetBE32(head), type = GetBE32(head + 4);
      if (length > 0x7FFFFFFFu || int64_t(length) + 4 > FStream.Remaining()) RaiseDIBInvalid();
      if (first != (type == ChunkType("IHDR"))) RaiseDIBInvalid();
      first = false;
      uint32_t crc = crc32(0, head + 4, 4);
      if (type == ChunkType("IDAT")) {
        if (idatEnded || FHeader.Width == 0) RaiseDIBInvalid();
        seenIDAT = true;
        crc = StreamIDAT(length, crc);
      } else {
        if (seenIDAT) idatEnded = true;
        crc = ReadSmallChunk(type, length, crc);
      }
      uint8_t c[4];
      if (!FStream.ReadExact(c, 4) || GetBE32(c) != crc) RaiseDIBInvalid();
      if (type == ChunkType("IEND")) break;
    }
    if (!seenIDAT || FRawSize != FExpected) RaiseDIBInvalid();
  }

  const TPngHeader& Header() const { return FHeader; }
  bool HasPhys() const { return FPhysUnit == 1; }
  uint32_t PhysX() const { return FPhysX; }

  // For non-interlaced images: unfilters each row and hands it to PutRow(y, row).
  template <class TPutRow>
  void Rows(TPutRow&& PutRow) {
    const TPngHeader& h = FHeader;
    const int32_t bpp = std::max(1, h.Channels * h.BitDepth / 8);
    const int64_t rb = RowBytes(h, h.Width);
    std::vector<uint8_t> zero(size_t(rb), 0);
    const uint8_t* prev = zero.data();
    for (int32_t y = 0; y < h.Height; ++y) {
      uint8_t* row = FRaw.get() + int64_t(y) * (rb + 1) + 1;
      if (!Unfilter(row[-1], row, prev, rb, bpp)) RaiseDIBInvalid();
      PutRow(y, row);
      prev = row;
    }
  }

  // Unfilters the raw data and hands each pixel to Put(x, y, r, g, b, a).
  template <class TPut>
  void Pixels(TPut&& Put) {
    const TPngHeader& h = FHeader;
    const int32_t bpp = std::max(1, h.Channels * h.BitDepth / 8);
    const TAdam7Pass* passes = h.Interlace ? Adam7 : NoInterlace;
    const int32_t passCount = h.Interlace ? 7 : 1;
    int64_t at = 0;
    std::vector<uint8_t> zero;
    for (int32_t p = 0; p < passCount; ++p) {
      const TAdam7Pass& ps = passes[p];
      const int32_t pw = PassSize(h.Width, ps.X0, ps.DX), ph = PassSize(h.Height, ps.Y0, ps.DY);
      if (pw == 0 || ph == 0) continue;
      const int64_t rb = RowBytes(h, pw);
      zero.assign(size_t(rb), 0);
      const uint8_t* prev = zero.data();
      for (int32_t j = 0; j < ph; ++j) {
        uint8_t* row = FRaw.get() + at + 1;
        if (!Unfilter(row[-1], row, prev, rb, bpp)) RaiseDIBInvalid();
        const int32_t y = ps.Y0 + j * ps.DY;
        for (int32_t i = 0; i < pw; ++i) {
          const int32_t x = ps.X0 + i * ps.DX;
          uint8_t r, g, b, a = 255;
          const int64_t s = int64_t(i) * h.Channels;
          switch (h.ColorType) {
            case 0: r = g = b = ScaleGray(Sample(row, s, h.BitDepth), h.BitDepth); break;
            case 2:
              r = uint8_t(Sample(row, s, h.BitDepth));
              g = uint8_t(Sample(row, s + 1, h.BitDepth));
              b = uint8_t(Sample(row, s + 2, h.BitDepth));
              break;
            case 3: {
              uint32_t index = Sample(row, s, h.BitDepth);
              if (index < FPaletteCount) {
                r = FPalette[index * 3];
                g = FPalette[index * 3 + 1];
                b = FPalette[index * 3 + 2];
              } else {
                r = g = b = 0;
              }
              break;
            }
            case 4:
              r = g = b = uint8_t(Sample(row, s, h.BitDepth));
              a = uint8_t(Sample(row, s + 1, h.BitDepth));
              break;
            default:
              r = uint8_t(Sample(row, s, h.BitDepth));
              g = uint8_t(Sample(row, s + 1, h.BitDepth));
              b = uint8_t(Sample(row, s + 2, h.BitDepth));
              a = uint8_t(Sample(row, s + 3, h.BitDepth));
              break;
          }
          Put(x, y, r, g, b, a);
        }
        prev = row;
        at += rb + 1;
      }
    }
  }

private:
  uint32_t ReadSmallChunk(uint32_t Type, uint32_t Length, uint32_t Crc) {
    // The chunks we interpret are small; anything else is read in blocks for its CRC.
    const bool critical = !(Type & 0x20000000u);
    if (Type == ChunkType("IHDR") || Type == ChunkType("PLTE") || Type == ChunkType("pHYs") ||
        Type == ChunkType("IEND")) {
      if (Length > 768) RaiseDIBInvalid();
      uint8_t d[768];
      if (!FStream.ReadExact(d, Length)) RaiseDIBInvalid();
      Crc = crc32(Crc, d, Length);
      if (Type == ChunkType("IHDR")) ParseHeader(d, Length);
      else if (Type == ChunkType("PLTE")) {
        if (Length % 3 != 0 || Length == 0 || FPaletteCount) RaiseDIBInvalid();
        std::memcpy(FPalette, d, Length);
        FPaletteCount = Length / 3;
      } else if (Type == ChunkType("pHYs") && Length == 9) {
        FPhysX = GetBE32(d);
        FPhysUnit = d[8];
      } else if (Type == ChunkType("IEND") && Length != 0) {
        RaiseDIBInvalid();
      }
      return Crc;
    }
    if (critical) RaiseDIBInvalid();  // an unknown critical chunk: we cannot show this image
    uint8_t buf[4096];
    uint32_t left = Length;
    while (left > 0) {
      uint32_t n = std::min<uint32_t>(left, sizeof buf);
      if (!FStream.ReadExact(buf, n)) RaiseDIBInvalid();
      Crc = crc32(Crc, buf, n);
      left -= n;
    }
    return Crc;
  }

  void ParseHeader(const uint8_t* D, uint32_t Length) {
    if (Length != 13) RaiseDIBInvalid();
    const uint32_t w = GetBE32(D), hgt = GetBE32(D + 4);
    if (!DIBSizeAllowed(w, hgt)) RaiseDIBInvalid();
    FHeader.Width = int32_t(w);
    FHeader.Height = int32_t(hgt);
    FHeader.BitDepth = D[8];
    FHeader.ColorType = D[9];
    FHeader.Interlace = D[12];
    if (!HeaderValid(FHeader) || D[10] != 0 || D[11] != 0 || D[12] > 1) RaiseDIBInvalid();
    static const int32_t channels[7] = {1, 0, 3, 1, 2, 0, 4};
    FHeader.Channels = channels[FHeader.ColorType];
    // Size of the filtered data: rows of every pass, each with its filter byte.
    const TAdam7Pass* passes = FHeader.Interlace ? Adam7 : NoInterlace;
    const int32_t passCount = FHeader.Interlace ? 7 : 1;
    FExpected = 0;
    for (int32_t p = 0; p < passCount; ++p) {
      const int64_t pw = PassSize(FHeader.Width, passes[p].X0, passes[p].DX);
      const int64_t ph = PassSize(FHeader.Height, passes[p].Y0, passes[p].DY);
      if (pw && ph) FExpected += ph * (1 + RowBytes(FHeader, pw));
    }
    // Deflate expands at most about 1032:1, so the data still in the stream
    // bounds what can arrive: a small file cannot make us reserve what its
    // header claims.
    FCapacity = std::min<int64_t>(FExpected, FStream.Remaining() * 1032 + 65536);
    FRaw.reset(new uint8_t[size_t(std::max<int64_t>(FCapacity, 1))]);
    if (inflateInit(&FZ) != Z_OK) RaiseDIBInvalid();
    FInflating = true;
  }

  uint32_t StreamIDAT(uint32_t Length, uint32_t Crc) {
    if (FHeader.ColorType == 3 && FPaletteCount == 0) RaiseDIBInvalid();
    uint8_t buf[16384];
    uint32_t left = Length;
    while (left > 0) {
      uint32_t n = std::min<uint32_t>(left, sizeof buf);
      if (!FStream.ReadExact(buf, n)) RaiseDIBInvalid();
      Crc = crc32(Crc, buf, n);
      left -= n;
      Inflate(buf, n);
    }
    return Crc;
  }

  void Inflate(uint8_t* In, uint32_t Count) {
    if (FStreamEnded) return;  // data after the end of the zlib stream is ignored
    FZ.next_in = In;
    FZ.avail_in = Count;
    while (FZ.avail_in > 0) {
      uint8_t sink[256];
      const bool full = FRawSize >= FCapacity;
      // Past the announced size only a sink is offered: any byte landing there
      // is more image data than the header allows.
      FZ.next_out = full ? sink : FRaw.get() + FRawSize;
      FZ.avail_out = full ? uInt(sizeof sink) : uInt(std::min<int64_t>(FCapacity - FRawSize, 1 << 30));
      const uInt offered = FZ.avail_out;
      int rc = inflate(&FZ, Z_NO_FLUSH);
      if (full) {
        if (FZ.avail_out != offered) RaiseDIBInvalid();
      } else {
        FRawSize += offered - FZ.avail_out;
      }
      if (rc == Z_STREAM_END) {
        FStreamEnded = true;
        return;
      }
      if (rc == Z_BUF_ERROR && FZ.avail_in == 0) return;
      if (rc != Z_OK) RaiseDIBInvalid();
    }
  }

  TStream& FStream;
  TPngHeader FHeader;
  uint8_t FPalette[768] = {};
  uint32_t FPaletteCount = 0;
  uint32_t FPhysX = 0;
  uint8_t FPhysUnit = 0;
  int64_t FExpected = 0;
  std::unique_ptr<uint8_t[]> FRaw;  // filtered rows as inflated, FRawSize of FCapacity bytes used
  int64_t FRawSize = 0, FCapacity = 0;
  z_stream FZ{};
  bool FInflating = false;
  bool FStreamEnded = false;
};

// Premultiplied colour: c * a / 255, rounded to nearest.
// Premultiplied colour: c * a / 255 rounded to nearest, which for bytes equals
// (t + (t >> 8)) >> 8 with t = c * a + 128 (an exact half never occurs).
inline uint8_t Premultiplied(uint32_t C, uint32_t A) {
  const uint32_t t = C * A + 128;
  return uint8_t((t + (t >> 8)) >> 8);
}

void WriteChunk(TStream& S, const char (&Type)[5], const uint8_t* Data, uint32_t Length) {
  uint8_t head[8];
  PutBE32(head, Length);
  std::memcpy(head + 4, Type, 4);
  uint32_t crc = crc32(0, head + 4, 4);
  if (Length) crc = crc32(crc, Data, Length);
  uint8_t tail[4];
  PutBE32(tail, crc);
  if (!S.WriteExact(head, 8) || !S.WriteExact(Data, Length) || !S.WriteExact(tail, 4)) {
    throw EDIBStreamError(u"Stream write error");
  }
}

}  // namespace

void TDIB::LoadFromPNG(TStream& Stream) {
  TPngReader reader(Stream);
  reader.Read();
  const TPngHeader& h = reader.Header();
  // 8-bit RGBA keeps its alpha; every other kind loses its transparency and
  // becomes a 24-bit bitmap.
  const bool rgba = h.ColorType == 6 && h.BitDepth == 8;
  TImageGuard img(TDIBSharedImage::Make(h.Width, h.Height, rgba ? 32 : 24, TDIBPixelFormat::Default(), true, nullptr));
  uint8_t* bits = img->FBits;
  const int32_t stride = img->FWidthBytes;
  std::memset(bits, 0, size_t(img->FSizeImage));
  const bool premultiply = rgba && PremultiplyOnLoad;
  const int32_t w = h.Width;
  if (h.Interlace == 0 && h.BitDepth == 8 && (h.ColorType == 6 || h.ColorType == 2)) {
    // The common files, a row at a time.
    reader.Rows([&](int32_t y, const uint8_t* row) {
      uint8_t* p = bits + intptr_t(y) * stride;
      if (!rgba) {
        for (int32_t x = 0; x < w; ++x, p += 3, row += 3) {
          p[0] = row[2];
          p[1] = row[1];
          p[2] = row[0];
        }
      } else if (premultiply) {
        for (int32_t x = 0; x < w; ++x, p += 4, row += 4) {
          const uint32_t a = row[3];
          p[0] = Premultiplied(row[2], a);
          p[1] = Premultiplied(row[1], a);
          p[2] = Premultiplied(row[0], a);
          p[3] = uint8_t(a);
        }
      } else {
        for (int32_t x = 0; x < w; ++x, p += 4, row += 4) {
          p[0] = row[2];
          p[1] = row[1];
          p[2] = row[0];
          p[3] = row[3];
        }
      }
    });
  } else if (rgba) {
    reader.Pixels([&](int32_t x, int32_t y, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
      uint8_t* p = bits + intptr_t(y) * stride + intptr_t(x) * 4;
      if (premultiply) {
        p[0] = Premultiplied(b, a);
        p[1] = Premultiplied(g, a);
        p[2] = Premultiplied(r, a);
      } else {
        p[0] = b;
        p[1] = g;
        p[2] = r;
      }
      p[3] = a;
    });
  } else {
    reader.Pixels([&](int32_t x, int32_t y, uint8_t r, uint8_t g, uint8_t b, uint8_t) {
      uint8_t* p = bits + intptr_t(y) * stride + intptr_t(x) * 3;
      p[0] = b;
      p[1] = g;
      p[2] = r;
    });
  }
  int32_t ppi = 96;
  if (reader.HasPhys()) {
    double v = std::nearbyint(double(reader.PhysX()) / InchesPerMetre);
    ppi = v > 96 ? int32_t(std::min(v, 1e6)) : 96;
  }
  SetImage(img.Take());
  FPixelsPerInch = ppi;
  Changed();
}

void TDIB::SaveToPNG(TStream& Stream, bool Fastest) {
  if (Empty()) return;
  if (FBitCount != 24 && FBitCount != 32) throw EDIBInvalid(SInvalidDIB);
  PrepareAccess();
  const int32_t w = FWidth, hgt = FHeight, bpp = FBytesPerPixel;
  const size_t rowBytes = size_t(w) * 3;
  // Filtered rows: a filter byte and the row's RGB bytes. Fastest saving skips
  // the filter search; otherwise each row takes the filter with the smallest
  // sum of absolute values (the usual heuristic).
  std::vector<uint8_t> raw(size_t(hgt) * (rowBytes + 1));
  std::vector<uint8_t> cur(rowBytes), prev(rowBytes, 0), trial(rowBytes), best(rowBytes);
  for (int32_t y = 0; y < hgt; ++y) {
    const uint8_t* s = FImage->FBits + intptr_t(y) * FWidthBytes;
    for (int32_t x = 0; x < w; ++x) {
      cur[size_t(x) * 3] = s[x * bpp + 2];
      cur[size_t(x) * 3 + 1] = s[x * bpp + 1];
      cur[size_t(x) * 3 + 2] = s[x * bpp];
    }
    uint8_t* out = raw.data() + size_t(y) * (rowBytes + 1);
    int bestType = 0;
    best = cur;
    if (!Fastest) {
      uint64_t bestSum = UINT64_MAX;
      for (int t = 0; t < 5; ++t) {
        uint64_t sum = 0;
        for (size_t i = 0; i < rowBytes; ++i) {
          int a = i >= 3 ? cur[i - 3] : 0, b = prev[i], c = i >= 3 ? prev[i - 3] : 0;
          uint8_t pred = t == 0 ? 0 : t == 1 ? uint8_t(a) : t == 2 ? uint8_t(b) : t == 3 ? uint8_t((a + b) >> 1) : Paeth(a, b, c);
          trial[i] = uint8_t(cur[i] - pred);
          sum += trial[i] < 128 ? trial[i] : 256 - trial[i];
        }
        if (sum < bestSum) {
          bestSum = sum;
          bestType = t;
          best = trial;
        }
      }
    }
    out[0] = uint8_t(bestType);
    std::memcpy(out + 1, best.data(), rowBytes);
    std::swap(prev, cur);
  }
  uLongf packedSize = compressBound(uLong(raw.size()));
  std::vector<uint8_t> packed(packedSize);
  if (compress2(packed.data(), &packedSize, raw.data(), uLong(raw.size()), Fastest ? 0 : Z_DEFAULT_COMPRESSION) != Z_OK) {
    throw EDIBOutOfResources(SCannotBeMade(u"PNG"));
  }
  if (!Stream.WriteExact(PngSignature, 8)) throw EDIBStreamError(u"Stream write error");
  uint8_t ihdr[13] = {};
  PutBE32(ihdr, uint32_t(w));
  PutBE32(ihdr + 4, uint32_t(hgt));
  ihdr[8] = 8;   // bit depth
  ihdr[9] = 2;   // RGB
  WriteChunk(Stream, "IHDR", ihdr, 13);
  uint8_t phys[9];
  const uint32_t ppm = uint32_t(std::nearbyint(double(std::max(FPixelsPerInch, 96)) * InchesPerMetre));
  PutBE32(phys, ppm);
  PutBE32(phys + 4, ppm);
  phys[8] = 1;  // metres
  WriteChunk(Stream, "pHYs", phys, 9);
  WriteChunk(Stream, "IDAT", packed.data(), uint32_t(packedSize));
  WriteChunk(Stream, "IEND", nullptr, 0);
}
