/*
 * Checks TDIB's TGA reader on files built in memory: an 18-byte header from TgaHeader, then any id
 * field and colour map, then pixels. The cases cover row order, pixel depths, skipped fields and
 * compressed types. Malformed input must raise EDIBInvalid and keep the bitmap's current image.
 */
#include <gtest/gtest.h>

#include "graphics/DIBmp.h"
#include "tests/graphics/dib/DIBTestUtil.h"

namespace {

// A nonzero MapLength also sets the colour map flag and 24-bit entries, so the caller must then
// supply MapLength * 3 bytes before the pixels.
TBytes TgaHeader(uint8_t Type, uint16_t W, uint16_t H, uint8_t Depth, uint8_t Descriptor, uint8_t IdLength = 0,
                 uint16_t MapLength = 0) {
  TBytes b;
  b.U8(IdLength).U8(MapLength ? 1 : 0).U8(Type).U16(0).U16(MapLength).U8(MapLength ? 24 : 0);
  b.U16(0).U16(0).U16(W).U16(H).U8(Depth).U8(Descriptor);
  return b;
}

void LoadTga(TDIB& B, const std::vector<uint8_t>& File) {
  TMemoryStream s(File.data(), int64_t(File.size()));
  B.LoadFromTGA(s);
}

}  // namespace

TEST(DIBTga, TopDownAndBottomUpRows) {
  // 24-bit 2 x 2: rows a, b in the file.
  for (bool topDown : {true, false}) {
    TBytes f = TgaHeader(2, 2, 2, 24, topDown ? 0x20 : 0);
    f.Raw({1, 2, 3, 4, 5, 6}).Raw({7, 8, 9, 10, 11, 12});
    TDIB b;
    LoadTga(b, f.D);
    ASSERT_EQ(b.BitCount(), 24);
    // Descriptor bit 0x20 means top-down; without it the first row in the file is the bottom one,
    // y = 1.
    const int first = topDown ? 0 : 1;
    EXPECT_EQ(Pixel24(b, 0, first), 0x030201u);
    EXPECT_EQ(Pixel24(b, 1, first), 0x060504u);
    EXPECT_EQ(Pixel24(b, 1, 1 - first), 0x0C0B0Au);
  }
}

TEST(DIBTga, DepthsIdFieldAndColourMap) {
  TBytes f = TgaHeader(2, 1, 1, 32, 0x28, 3, 2);
  // The 3 id bytes and 2 * 3 = 6 map bytes must be skipped to reach the pixel. Its colours stay
  // unmultiplied although PremultiplyOnLoad is on by default.
  f.Raw({'i', 'd', '!'}).Fill(6, 0xEE).Raw({1, 2, 3, 0x80});
  TDIB b;
  LoadTga(b, f.D);
  ASSERT_EQ(b.BitCount(), 32);
  EXPECT_EQ(Pixel32(b, 0, 0), 0x80030201u);

  TBytes g = TgaHeader(2, 2, 1, 16, 0);
  g.U16(0x7C00).U16(0x001F);
  LoadTga(b, g.D);
  ASSERT_EQ(b.BitCount(), 16);
  b.SetBitCount(24);
  EXPECT_EQ(Pixel24(b, 0, 0), 0xFF0000u);
  EXPECT_EQ(Pixel24(b, 1, 0), 0x0000FFu);

  // Compressed types are not decoded: a blank bitmap of the stated size.
  TBytes r = TgaHeader(10, 3, 2, 24, 0);
  // The filler is nonzero, so copying it as raw pixels would make the zero check below fail.
  r.Fill(20, 0x55);
  LoadTga(b, r.D);
  EXPECT_EQ(b.Width(), 3);
  EXPECT_EQ(Pixel24(b, 2, 1), 0u);
}

TEST(DIBTga, MalformedFilesRaiseAndKeepTheBitmap) {
  // The 17 zero bytes are one short of a header.
  std::vector<std::vector<uint8_t>> cases = {
      {},
      std::vector<uint8_t>(17, 0),
      TgaHeader(2, 2, 2, 24, 0).Fill(11, 0).D,  // one byte short
      TgaHeader(2, 2, 2, 7, 0).Fill(100, 0).D,  // odd depth
      TgaHeader(2, 40000, 1, 8, 0).D,
      TgaHeader(2, 1, 1, 24, 0, 200).Fill(10, 0).D,  // id field past the end
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    TDIB b(2, 2, 32, true);
    TDIBSharedImage* img = b.Image();
    EXPECT_THROW(LoadTga(b, cases[i]), EDIBInvalid) << i;
    EXPECT_EQ(b.Image(), img) << i;
  }
}
