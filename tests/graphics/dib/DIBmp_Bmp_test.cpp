/*
 * Feeds hand-built BMP streams to TDIB and checks the pixels, palettes and masks that come out,
 * then the headers it writes itself. Load and Save wrap a memory stream around the calls under
 * test. Expected pixels are given top row first, although most of the hand-made files store the
 * bottom row first. Bad input has to raise EDIBInvalid and leave the previous image in place,
 * which the tests check by comparing the shared image pointer.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>

#include "graphics/DIBmp.h"
#include "tests/graphics/dib/DIBTestUtil.h"

namespace {

void Load(TDIB& B, const std::vector<uint8_t>& File) {
  TMemoryStream s(File.data(), int64_t(File.size()));
  B.LoadFromStream(s);
}

std::vector<uint8_t> Save(TDIB& B) {
  TMemoryStream s;
  B.SaveToStream(s);
  return s.Bytes();
}

// An 8-bit 2 x 2 file whose palette has the given entries.
std::vector<uint8_t> Small8Bit() {
  TBytes b;
  // A colour count of 2 shortens the palette to 8 bytes; 0 would mean all 256 entries and move the
  // pixels.
  InfoHeader(b, 2, 2, 8, 0, 0, 2);
  // Entries are stored blue, green, red, reserved: 0x00FF8040 becomes 40 80 FF 00, which the tests
  // expect as TRGBQuad{0x40, 0x80, 0xFF, 0}.
  b.U32(0x00000000).U32(0x00FF8040);
  // Rows are padded to a multiple of 4 bytes, so two 1-byte pixels take four.
  b.Raw({1, 0, 0, 0}).Raw({0, 1, 0, 0});  // bottom row first
  return WithFileHeader(b.D, 14 + 40 + 8);
}

}  // namespace

TEST(DIBStream, A32BitRoundTripKeepsAlphaAndIsTopDown) {
  TDIB b(5, 3, 32, true);
  FillPattern32(b);
  std::vector<uint8_t> file = Save(b);
  // At 32 bits a row needs no padding: 14 + 40 + 5 * 3 * 4 = 114 bytes.
  ASSERT_EQ(file.size(), 14u + 40 + 5 * 3 * 4);
  EXPECT_EQ(file[0], 'B');
  EXPECT_EQ(file[1], 'M');
  EXPECT_EQ(int32_t(GetLE32Bytes(file.data() + 14 + 8)), -3);  // negative height
  EXPECT_EQ(GetLE32Bytes(file.data() + 10), 54u);
  TDIB c;
  Load(c, file);
  ASSERT_EQ(c.BitCount(), 32);
  ASSERT_EQ(c.Width(), 5);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) EXPECT_EQ(Pixel32(c, x, y), Pixel32(b, x, y));

  // The "DIB" property: the same bytes without the file header, read by ReadData.
  TMemoryStream data;
  b.WriteData(data);
  EXPECT_EQ(data.Bytes(), std::vector<uint8_t>(file.begin() + 14, file.end()));
  data.SetPosition(0);
  TDIB d;
  d.ReadData(data);
  EXPECT_EQ(Pixel32(d, 4, 2), Pixel32(b, 4, 2));
  TMemoryStream none;
  // An empty bitmap writes nothing at all, not even a header.
  TDIB().WriteData(none);
  TDIB().SaveToStream(none);
  EXPECT_EQ(none.Size(), 0);
}

TEST(DIBStream, HeaderOnlyAndEmptyStreamsLeaveTheBitmapAlone) {
  TDIB b(3, 3, 24, true);
  TDIBSharedImage* img = b.Image();
  int changes = 0;
  b.OnChange = [&](auto*) { ++changes; };
  // The stream ends right after the 14-byte file header. That counts as nothing to load, whereas a
  // file header that is itself cut short raises, as the malformed cases show.
  std::vector<uint8_t> headerOnly = WithFileHeader({}, 54);
  Load(b, headerOnly);
  Load(b, {});
  // The same image pointer shows that the image was not even replaced by an equal copy.
  EXPECT_EQ(b.Image(), img);
  EXPECT_EQ(changes, 0);
}

TEST(DIBStream, PalettedBottomUpAndOs2Files) {
  TDIB b;
  Load(b, Small8Bit());
  ASSERT_EQ(b.BitCount(), 8);
  EXPECT_EQ(Index(b, 0, 0), 0u);  // top row came last in the file
  EXPECT_EQ(Index(b, 1, 0), 1u);
  EXPECT_EQ(Index(b, 0, 1), 1u);
  EXPECT_EQ(b.ColorTable()[1], (TRGBQuad{0x40, 0x80, 0xFF, 0}));
  // The palette is written with the full 256 entries and read back.
  TDIB c;
  Load(c, Save(b));
  EXPECT_EQ(c.ColorTable()[1], (TRGBQuad{0x40, 0x80, 0xFF, 0}));
  EXPECT_EQ(Index(c, 1, 0), 1u);

  // OS/2: 16-bit sizes and 3-byte palette entries.
  TBytes o;
  // The 12-byte header holds its size, then width 3, height 1, one plane and 1 bit per pixel. Two
  // 3-byte colours follow, so the pixels start at 14 + 12 + 6 = 32.
  o.U32(12).U16(3).U16(1).U16(1).U16(1);
  o.Raw({0, 0, 0}).Raw({0x11, 0x22, 0x33});
  // 0xA0 is 1010 0000 in binary; the top three bits are the pixels and the rest is padding.
  o.Raw({0xA0, 0, 0, 0});  // pixels 1 0 1
  TDIB os2;
  Load(os2, WithFileHeader(o.D, 14 + 12 + 6));
  ASSERT_EQ(os2.BitCount(), 1);
  EXPECT_EQ(os2.Width(), 3);
  EXPECT_EQ(Index(os2, 0, 0), 1u);
  EXPECT_EQ(Index(os2, 1, 0), 0u);
  EXPECT_EQ(Index(os2, 2, 0), 1u);
  EXPECT_EQ(os2.ColorTable()[1], (TRGBQuad{0x11, 0x22, 0x33, 0}));

  // A gap between the table and the pixels, named by the file header.
  TBytes g;
  InfoHeader(g, 1, 1, 24);
  // The 9s fill the gap. A loader that ignored the offset of 58 and read straight after the header
  // would return 0x090909.
  g.Raw({9, 9, 9, 9}).Raw({1, 2, 3, 0});
  TDIB gap;
  Load(gap, WithFileHeader(g.D, 14 + 40 + 4));
  EXPECT_EQ(Pixel24(gap, 0, 0), 0x030201u);
}

TEST(DIBStream, SixteenBitBitFields) {
  TBytes b;
  // Compression 3 means bit fields: three 32-bit masks follow the header, which puts the pixels at
  // 14 + 52. The height of -1 makes it a single top-down row.
  InfoHeader(b, 3, -1, 16, 3);
  b.U32(0xF800).U32(0x07E0).U32(0x001F);
  // Three pixels take 6 bytes; the last zero pads the row to 8.
  b.U16(0xF800).U16(0x07E0).U16(0x8410).U16(0);
  TDIB d;
  Load(d, WithFileHeader(b.D, 14 + 52));
  ASSERT_EQ(d.BitCount(), 16);
  EXPECT_EQ(d.PixelFormat().GBitMask, 0x07E0);
  d.SetBitCount(32);
  EXPECT_EQ(Pixel32(d, 0, 0), 0xFFFF0000u);
  EXPECT_EQ(Pixel32(d, 1, 0), 0xFF00FF00u);
  // 0x8410 holds red 16, green 32 and blue 16, each 0x80 once moved to the top of a byte. The
  // expected 0x90 is 0x80 | 0x80 >> 3 and 0xA0 is 0x80 | 0x80 >> 2; by the same sum full channels
  // reach 0xFF.
  EXPECT_EQ(Pixel32(d, 2, 0), 0xFF90A090u);
  // Written back, a 16-bit bitmap carries its masks.
  TDIB e;
  // SetBitCount has turned d into 32 bits, so the 16-bit file is loaded again before saving.
  Load(d, WithFileHeader(b.D, 14 + 52));
  std::vector<uint8_t> file = Save(d);
  // Offset 16 of the info header is the compression field; the masks start after its 40 bytes,
  // with green second.
  EXPECT_EQ(GetLE32Bytes(file.data() + 14 + 16), 3u);
  EXPECT_EQ(GetLE32Bytes(file.data() + 14 + 40 + 4), 0x07E0u);
  Load(e, file);
  EXPECT_EQ(e.PixelPtr(1, 0)[0] | e.PixelPtr(1, 0)[1] << 8, 0x07E0);
}

TEST(DIBStream, Rle8DecodesWhenMadeUnique) {
  // 6 x 3, bottom-up: row y=2: run of three 4s, absolute 45 56 67 (padded);
  // row y=1: two 7s, then a delta of (2, 1) to y=0 x=4: two 9s; end.
  const std::vector<uint8_t> rle = {3, 4, 0, 3, 0x45, 0x56, 0x67, 0, 0, 0, 2, 7, 0, 2, 2, 1, 2, 9, 0, 1};
  TBytes b;
  InfoHeader(b, 6, 3, 8, 1, uint32_t(rle.size()), 1);
  b.U32(0).Raw(rle);
  TDIB d;
  Load(d, WithFileHeader(b.D, 14 + 44));
  // Loading keeps the RLE data as it is; reading pixels through Index, and so ScanLine, is what
  // decodes it.
  EXPECT_TRUE(d.Compressed());
  TDIB shared;
  shared.AssignDIB(&d);
  EXPECT_TRUE(shared.Compressed());
  // Pixels that the delta or an early end of row skips are expected to be 0.
  const uint32_t expect[3][6] = {{0, 0, 0, 0, 9, 9}, {7, 7, 0, 0, 0, 0}, {4, 4, 4, 0x45, 0x56, 0x67}};
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 6; ++x) EXPECT_EQ(Index(d, x, y), expect[y][x]) << x << "," << y;
  EXPECT_FALSE(d.Compressed());
  EXPECT_TRUE(shared.Compressed());  // still the shared RLE image until it is touched
  shared.Unshare(true);
  EXPECT_EQ(Index(shared, 5, 0), 9u);
  // Writing a decoded image gives plain pixels.
  TDIB e;
  Load(e, Save(d));
  // Compression 0: the RLE form is not restored once the image has been decoded.
  EXPECT_EQ(GetLE32Bytes(Save(d).data() + 14 + 16), 0u);
  EXPECT_EQ(Index(e, 3, 2), 0x45u);
}

TEST(DIBStream, Rle4DecodesNibbles) {
  // 5 x 2: bottom row (y=1) a run 1 2 1 2 1; top row absolute A B C, then F 0.
  const std::vector<uint8_t> rle = {5, 0x12, 0, 0, 0, 3, 0xAB, 0xC0, 2, 0xF0, 0, 1};
  TBytes b;
  // With a colour count of 0 the palette has all 16 entries, 64 bytes, so the data starts at 14 +
  // 40 + 64.
  InfoHeader(b, 5, 2, 4, 2, uint32_t(rle.size()), 0);
  b.Fill(16 * 4, 0).Raw(rle);
  TDIB d;
  Load(d, WithFileHeader(b.D, 14 + 40 + 64));
  const uint32_t expect[2][5] = {{0xA, 0xB, 0xC, 0xF, 0}, {1, 2, 1, 2, 1}};
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 5; ++x) EXPECT_EQ(Index(d, x, y), expect[y][x]) << x << "," << y;
}

TEST(DIBStream, RleThatRunsPastItsRowsStopsAtTheEdge) {
  // 4 x 2: a run of 10 clips at the row's end; a delta far right and down,
  // an absolute run past the row and one that claims more bytes than there are.
  const std::vector<uint8_t> rle = {10, 5, 0, 0, 0, 6, 1, 2, 3, 4, 5, 6, 0, 2, 255, 255, 3, 3, 0, 200, 1};
  TBytes b;
  InfoHeader(b, 4, 2, 8, 1, uint32_t(rle.size()), 1);
  b.U32(0).Raw(rle);
  TDIB d;
  Load(d, WithFileHeader(b.D, 14 + 44));
  // The run of 10 fills the bottom row with four 5s. Of the absolute run's six bytes four fit, and
  // all six must be consumed to stay in step. The delta then leaves the bitmap, and the final run
  // claims 200 bytes where one is left; neither raises nor alters a pixel.
  const uint32_t expect[2][4] = {{1, 2, 3, 4}, {5, 5, 5, 5}};
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(Index(d, x, y), expect[y][x]) << x << "," << y;
}

TEST(DIBStream, MalformedStreamsRaiseAndKeepTheBitmap) {
  // Returns the builder rather than bytes, so that each case can append its own palette or pixels.
  auto info = [](int32_t W, int32_t H, uint16_t Bits, uint32_t Compression, uint32_t SizeImage, uint32_t ClrUsed) {
    TBytes b;
    InfoHeader(b, W, H, Bits, Compression, SizeImage, ClrUsed);
    return b;
  };
  struct Case {
    const char* Name;
    std::vector<uint8_t> File;
  };
  std::vector<Case> cases;
  cases.push_back({"short file header", {0x42, 0x4D, 0, 0}});
  cases.push_back({"not BM", WithFileHeader(info(1, 1, 24, 0, 0, 0).Fill(4, 0).D, 54)});
  // WithFileHeader writes a valid "BM", so the signature is spoilt afterwards.
  cases.back().File[0] = 'X';
  cases.push_back({"short header size", WithFileHeader({40, 0}, 54)});
  cases.push_back({"header size 108", WithFileHeader(TBytes().U32(108).Fill(104, 0).D, 122)});
  cases.push_back({"truncated info header", WithFileHeader(TBytes().U32(40).Fill(10, 0).D, 54)});
  cases.push_back({"compression 4", WithFileHeader(info(1, 1, 24, 4, 0, 0).Fill(4, 0).D, 54)});
  cases.push_back({"bit count 7", WithFileHeader(info(1, 1, 7, 0, 0, 0).Fill(4, 0).D, 54)});
  cases.push_back({"bit count 0", WithFileHeader(info(1, 1, 0, 0, 0, 0).Fill(4, 0).D, 54)});
  cases.push_back({"width 0", WithFileHeader(info(0, 1, 24, 0, 0, 0).D, 54)});
  cases.push_back({"negative width", WithFileHeader(info(-4, 1, 24, 0, 0, 0).Fill(16, 0).D, 54)});
  // INT32_MIN has no positive counterpart in 32 bits, so simply negating a top-down height would
  // overflow.
  cases.push_back({"height INT_MIN", WithFileHeader(info(1, INT32_MIN, 24, 0, 0, 0).Fill(4, 0).D, 54)});
  cases.push_back({"too wide", WithFileHeader(info(MaxDIBSide + 1, 1, 8, 0, 0, 0).D, 54)});
  // 30000 * 30000 * 4 is 3.6 billion bytes, more than a signed 32-bit size can hold.
  cases.push_back({"too many pixels", WithFileHeader(info(30000, 30000, 32, 0, 0, 0).D, 54)});
  // Four rows of 16 bytes need 64; only 60 are there.
  cases.push_back({"truncated pixels", WithFileHeader(info(4, 4, 32, 0, 0, 0).Fill(60, 0).D, 54)});
  // A colour count of 0 at 8 bits asks for 256 entries, 1024 bytes, but 100 follow.
  cases.push_back({"truncated palette", WithFileHeader(info(1, 1, 8, 0, 0, 0).Fill(100, 0).D, 54)});
  // Four bytes per entry would wrap in 32-bit arithmetic, so the count has to be checked before it
  // is multiplied.
  cases.push_back({"huge colour count", WithFileHeader(info(1, 1, 24, 0, 0, 0xFFFFFFFF).Fill(100, 0).D, 54)});
  cases.push_back({"RLE8 on 4 bits", WithFileHeader(info(1, 1, 4, 1, 2, 0).Fill(70, 0).D, 54)});
  // 1030 bytes cover the full 1024-byte palette and 6 more, so the case does not fail merely for
  // being short; the 70 bytes above do the same for 16 entries.
  cases.push_back({"RLE4 on 8 bits", WithFileHeader(info(1, 1, 8, 2, 2, 0).Fill(1030, 0).D, 54)});
  cases.push_back({"top-down RLE", WithFileHeader(info(1, -1, 8, 1, 2, 1).Fill(6, 0).D, 54)});
  cases.push_back({"RLE size past the end", WithFileHeader(info(8, 8, 8, 1, 0x7FFFFFFF, 1).Fill(6, 0).D, 54)});
  cases.push_back({"bit fields on 24 bits", WithFileHeader(info(1, 1, 24, 3, 0, 0).Fill(16, 0).D, 54)});
  cases.push_back({"zero bit fields", WithFileHeader(info(1, 1, 16, 3, 0, 0).Fill(16, 0).D, 54)});
  // The masks need 12 bytes and get 5.
  cases.push_back({"truncated masks", WithFileHeader(info(1, 1, 16, 3, 0, 0).Fill(5, 0).D, 54)});
  cases.push_back({"OS/2 width 0", WithFileHeader(TBytes().U32(12).U16(0).U16(1).U16(1).U16(24).D, 26)});
  for (const Case& c : cases) {
    // Each case gets a fresh patterned bitmap, so damage done by one cannot hide in or spill into
    // the next.
    TDIB b(2, 2, 32, true);
    FillPattern32(b);
    TDIBSharedImage* img = b.Image();
    uint32_t p = Pixel32(b, 1, 1);
    EXPECT_THROW(Load(b, c.File), EDIBInvalid) << c.Name;
    EXPECT_EQ(b.Image(), img) << c.Name;
    EXPECT_EQ(Pixel32(b, 1, 1), p) << c.Name;
  }
}
