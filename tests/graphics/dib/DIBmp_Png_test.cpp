/*
 * Checks how TDIB writes and reads PNG, using bitmaps saved by TDIB itself and files built byte by
 * byte. The hand-built files go from raw filtered rows through zlib and chunk framing to
 * LoadFromPNG, which lets a case state bit depths, filters, interlacing or damage directly.
 * Expected pixels are written out or computed in the test rather than taken from another decoder.
 * Failed loads must raise EDIBInvalid and leave the bitmap holding the same image object. The
 * splicing tests depend on IHDR ending at byte 33.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>

#include "graphics/DIBmp.h"
#include "tests/graphics/dib/DIBTestUtil.h"

namespace {

// Appends one chunk: big-endian data length, type, data, CRC. The length counts the data alone,
// while the CRC covers type and data, so start is taken after the length is written.
void Chunk(TBytes& B, const char* Type, const std::vector<uint8_t>& Data) {
  B.BE32(uint32_t(Data.size()));
  size_t start = B.D.size();
  B.Str(Type).Raw(Data);
  B.BE32(uint32_t(crc32(0, B.D.data() + start, uInt(B.D.size() - start))));
}

// A PNG made by hand: IHDR, optional PLTE and pHYs, one IDAT of the given
// filtered rows (each starting with its filter byte), IEND.
std::vector<uint8_t> MakePng(uint32_t W, uint32_t H, uint8_t Depth, uint8_t ColorType, const std::vector<uint8_t>& Raw,
                             const std::vector<uint8_t>& Plte = {}, int32_t Ppm = -1, uint8_t Interlace = 0) {
  TBytes b;
  b.Raw({137, 80, 78, 71, 13, 10, 26, 10});
  TBytes ihdr;
  ihdr.BE32(W).BE32(H).U8(Depth).U8(ColorType).U8(0).U8(0).U8(Interlace);
  Chunk(b, "IHDR", ihdr.D);
  if (!Plte.empty()) Chunk(b, "PLTE", Plte);
  // Zero is still written as a pHYs chunk; a negative Ppm leaves it out. The final 1 gives the
  // unit as metres.
  if (Ppm >= 0) {
    TBytes p;
    p.BE32(uint32_t(Ppm)).BE32(uint32_t(Ppm)).U8(1);
    Chunk(b, "pHYs", p.D);
  }
  // n goes in as the buffer's capacity and comes back as the compressed size, so z must be cut to
  // it before it becomes IDAT data.
  uLongf n = compressBound(uLong(Raw.size()));
  std::vector<uint8_t> z(n);
  compress(z.data(), &n, Raw.data(), uLong(Raw.size()));
  z.resize(n);
  Chunk(b, "IDAT", z);
  Chunk(b, "IEND", {});
  return b.D;
}

void LoadPng(TDIB& B, const std::vector<uint8_t>& File) {
  TMemoryStream s(File.data(), int64_t(File.size()));
  B.LoadFromPNG(s);
}

std::vector<uint8_t> SavePng(TDIB& B, bool Fastest = false) {
  TMemoryStream s;
  B.SaveToPNG(s, Fastest);
  return s.Bytes();
}

}  // namespace

TEST(DIBPng, RoundTripsOf24And32BitBitmaps) {
  for (bool fastest : {false, true}) {
    for (int bits : {24, 32}) {
      // The widths give 24-bit rows of 3, 21 and 39 bytes, none a multiple of four, so row padding
      // that slipped into the PNG data would shift later pixels.
      for (auto [w, h] : {std::pair{1, 1}, {1, 7}, {7, 1}, {13, 5}}) {
        TDIB b(w, h, bits, true);
        FillPattern32(b);
        TDIB c;
        c.PremultiplyOnLoad = true;
        LoadPng(c, SavePng(b, fastest));
        ASSERT_EQ(c.BitCount(), 24) << bits;  // RGB only: a 32-bit bitmap loses its alpha
        ASSERT_EQ(c.Width(), w);
        ASSERT_EQ(c.Height(), h);
        for (int y = 0; y < h; ++y)
          for (int x = 0; x < w; ++x) {
            uint32_t want = bits == 24 ? Pixel24(b, x, y) : Pixel32(b, x, y) & 0xFFFFFF;
            ASSERT_EQ(Pixel24(c, x, y), want) << x << "," << y;
          }
        EXPECT_TRUE(c.MemoryImage());
      }
    }
  }
  // An 8-bit paletted bitmap is refused for saving.
  TDIB p(2, 2, 8, true);
  TMemoryStream s;
  EXPECT_THROW(p.SaveToPNG(s), EDIBInvalid);
}

TEST(DIBPng, PixelsPerInchTravelsInPhys) {
  TDIB b(2, 2, 24, true);
  b.SetPixelsPerInch(144);
  std::vector<uint8_t> file = SavePng(b);
  // pHYs follows IHDR: 8 + 25 bytes in, then length, type, X, Y, unit.
  ASSERT_EQ(std::memcmp(file.data() + 33 + 4, "pHYs", 4), 0);
  EXPECT_EQ(file[33 + 8] << 24 | file[33 + 9] << 16 | file[33 + 10] << 8 | file[33 + 11], 5669);  // round(144 x 39.37)
  TDIB c;
  LoadPng(c, file);
  EXPECT_EQ(c.PixelsPerInch(), 144);
  LoadPng(c, MakePng(1, 1, 8, 2, {0, 1, 2, 3}, {}, 1000));  // 25 ppi: at least 96
  EXPECT_EQ(c.PixelsPerInch(), 96);
}

TEST(DIBPng, RgbaPixelLoadsPremultipliedOrNot) {
  // Red 255 at alpha 128 premultiplies to (255 * 128 + 127) / 255 = 128, hence 0x80 in the red
  // byte; with the flag off it stays 0xFF.
  std::vector<uint8_t> file = MakePng(1, 1, 8, 6, {0, 255, 0, 0, 128});
  TDIB a;
  LoadPng(a, file);
  ASSERT_EQ(a.BitCount(), 32);
  EXPECT_EQ(Pixel32(a, 0, 0), 0x80800000u);
  TDIB b;
  b.PremultiplyOnLoad = false;
  LoadPng(b, file);
  EXPECT_EQ(Pixel32(b, 0, 0), 0x80FF0000u);
}

// Samples under 8 bits are scaled to the full range: 4-bit 5 becomes 5 * 17 = 0x55. 16-bit samples
// keep their high byte, so 0x1234 gives 0x12. In "filters", row 0 uses Sub, which adds the pixel
// to the left: 10, 20, 30 plus 1, 1, 1 is 0x0B151F. Alpha is dropped, even where it is 0.
TEST(DIBPng, OtherKindsBecome24BitWithoutTransparency) {
  struct Case {
    const char* Name;
    std::vector<uint8_t> File;
    uint32_t Pixel0, Pixel1;
  } cases[] = {
      {"gray 1-bit", MakePng(2, 1, 1, 0, {0, 0x40}), 0x000000, 0xFFFFFF},
      {"gray 4-bit", MakePng(2, 1, 4, 0, {0, 0x5F}), 0x555555, 0xFFFFFF},
      {"gray 16-bit", MakePng(2, 1, 16, 0, {0, 0x12, 0x34, 0xAB, 0xCD}), 0x121212, 0xABABAB},
      {"gray alpha", MakePng(2, 1, 8, 4, {0, 0x10, 0, 0x20, 0xFF}), 0x101010, 0x202020},
      {"rgb 16-bit", MakePng(1, 1, 16, 2, {0, 1, 0, 2, 0, 3, 0}), 0x010203, 0x010203},
      {"rgba 16-bit", MakePng(1, 1, 16, 6, {0, 1, 0, 2, 0, 3, 0, 0, 0}), 0x010203, 0x010203},
      {"palette 2-bit", MakePng(2, 1, 2, 3, {0, 0x70}, {1, 2, 3, 4, 5, 6}), 0x040506, 0x000000},  // index 3 is past PLTE
      {"filters", MakePng(2, 2, 8, 2, {1, 10, 20, 30, 1, 1, 1, 2, 1, 1, 1, 1, 1, 1}), 0x0A141E, 0x0B151F},
      {"paeth and average", MakePng(1, 2, 8, 2, {4, 5, 6, 7, 3, 2, 2, 2}), 0x050607, 0x050607},
  };
  for (const Case& c : cases) {
    TDIB b;
    LoadPng(b, c.File);
    ASSERT_EQ(b.BitCount(), 24) << c.Name;
    EXPECT_EQ(Pixel24(b, 0, 0), c.Pixel0) << c.Name;
    // In one-pixel-wide cases this reads the first pixel again, so their Pixel1 repeats Pixel0.
    EXPECT_EQ(Pixel24(b, b.Width() - 1, 0), c.Pixel1) << c.Name;
  }
}

// At this size passes 2 and 3 hold no pixels and contribute no bytes, not even a filter byte. Pass
// 6 covers two rows, so it has two filter bytes.
TEST(DIBPng, Adam7InterlacedImage) {
  // 3 x 3 gray: passes 1 (0,0), 4 (2,0), 5 (0,2)(2,2), 6 (1,0)(1,2), 7 rows 1.
  std::vector<uint8_t> raw = {0, 1,  0, 2,  0, 3, 4,  0, 5,  0, 6, 0, 7, 8, 9};
  TDIB b;
  LoadPng(b, MakePng(3, 3, 8, 0, raw, {}, -1, 1));
  const uint32_t expect[3][3] = {{1, 5, 2}, {7, 8, 9}, {3, 6, 4}};
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(Pixel24(b, x, y) & 0xFF, expect[y][x]) << x << "," << y;
}

TEST(DIBPng, MalformedFilesRaiseAndKeepTheBitmap) {
  // Two RGB pixels in one row; the damaged files below are cut from or patched into this valid
  // one.
  std::vector<uint8_t> good = MakePng(2, 1, 8, 2, {0, 1, 2, 3, 4, 5, 6});
  struct Case {
    const char* Name;
    std::vector<uint8_t> File;
  };
  std::vector<Case> cases = {
      {"empty", {}},
      {"signature", std::vector<uint8_t>(good.begin(), good.begin() + 7)},
      {"truncated", std::vector<uint8_t>(good.begin(), good.end() - 5)},
      {"zero width", MakePng(0, 1, 8, 2, {0})},
      {"huge", MakePng(40000, 1, 8, 2, {0})},
      {"too many pixels", MakePng(20000, 20000, 8, 0, {0})},
      {"bad depth", MakePng(1, 1, 4, 2, {0, 0})},
      {"bad colour type", MakePng(1, 1, 8, 5, {0, 0})},
      {"palette without PLTE", MakePng(1, 1, 8, 3, {0, 0})},
      {"too little data", MakePng(2, 2, 8, 2, {0, 1, 2, 3})},
      {"bad filter", MakePng(1, 1, 8, 0, {5, 0})},
      {"interlace 2", MakePng(1, 1, 8, 0, {0, 0}, {}, -1, 2)},
  };
  std::vector<uint8_t> crc = good;
  crc[30] ^= 1;  // inside IHDR's CRC
  cases.push_back({"crc", crc});
  std::vector<uint8_t> zdata = good;
  zdata[33 + 8] ^= 0xFF;  // the zlib header of IDAT
  cases.push_back({"zlib", zdata});
  TBytes unknown;
  // The first 33 bytes are the signature (8) and the whole IHDR chunk (25), so the new chunk lands
  // between IHDR and IDAT with a correct CRC. Its upper-case first letter is what marks it
  // critical.
  unknown.D.assign(good.begin(), good.begin() + 33);
  Chunk(unknown, "ZZZZ", {1});  // unknown critical chunk
  unknown.D.insert(unknown.D.end(), good.begin() + 33, good.end());
  cases.push_back({"unknown critical", unknown.D});
  for (const Case& c : cases) {
    TDIB b(2, 2, 32, true);
    FillPattern32(b);
    // Comparing the image pointer shows that a failed load did not replace the image, which
    // comparing sizes alone could miss.
    TDIBSharedImage* img = b.Image();
    EXPECT_THROW(LoadPng(b, c.File), EDIBInvalid) << c.Name;
    EXPECT_EQ(b.Image(), img) << c.Name;
  }
  // Unknown ancillary chunks are skipped.
  TBytes extra;
  extra.D.assign(good.begin(), good.begin() + 33);
  // The lower-case first letter marks this chunk ancillary, so a reader may pass over it.
  Chunk(extra, "tEXt", {'a', 0, 'b'});
  extra.D.insert(extra.D.end(), good.begin() + 33, good.end());
  TDIB b;
  LoadPng(b, extra.D);
  EXPECT_EQ(Pixel24(b, 1, 0), 0x040506u);
}

// Adding 127 before dividing by 255 rounds to nearest: colour 1 at alpha 128 gives 255 / 255 = 1,
// at alpha 127 gives 254 / 255 = 0. No tie can occur because 255 is odd. R, G and B are equal
// here, so checking byte 0 is enough for the colour.
TEST(DIBPng, PremultiplyingRoundsToNearestForEveryByte) {
  // One RGBA row holding every colour byte at alpha a, for a few alphas.
  for (int a : {0, 1, 2, 127, 128, 254, 255}) {
    std::vector<uint8_t> raw = {0};
    for (int c = 0; c < 256; ++c) raw.insert(raw.end(), {uint8_t(c), uint8_t(c), uint8_t(c), uint8_t(a)});
    TDIB b;
    LoadPng(b, MakePng(256, 1, 8, 6, raw));
    for (int c = 0; c < 256; ++c) {
      const uint32_t want = uint32_t((c * a + 127) / 255);
      ASSERT_EQ(b.PixelPtr(c, 0)[0], want) << c << " " << a;
      ASSERT_EQ(b.PixelPtr(c, 0)[3], a);
    }
  }
}
