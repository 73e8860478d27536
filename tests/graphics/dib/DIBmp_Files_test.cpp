/*
 * Saves bitmaps to the temporary directory and loads them back to check that the file extension
 * picks the format, whatever its letter case. The formats are told apart by what survives: PNG
 * keeps the 192 ppi but returns 24 bits, BMP keeps 32 bits but returns 96 ppi.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "graphics/DIBmp.h"
#include "tests/graphics/dib/DIBTestUtil.h"

namespace {
String TempName(const char16_t* Name) {
  return (std::filesystem::temp_directory_path() / std::filesystem::path(std::u16string(Name))).u16string();
}
}  // namespace

TEST(DIBFiles, ChosenByUpperCasedExtension) {
  TDIB b(9, 4, 32, true);
  FillPattern32(b);
  b.SetPixelsPerInch(192);
  struct Case {
    const char16_t* Name;
    int BitCount;
    int Ppi;
  } cases[] = {{u"qv_dib_files.bmp", 32, 96}, {u"qv_dib_files.Bmp", 32, 96}, {u"qv_dib_files.png", 24, 192},
               {u"qv_dib_files.PNG", 24, 192}, {u"qv_dib_files.dat.bmp", 32, 96}};
  for (const Case& c : cases) {
    String path = TempName(c.Name);
    b.SaveToFile(path);
    TDIB d;
    d.LoadFromFile(path);
    EXPECT_EQ(d.BitCount(), c.BitCount);
    EXPECT_EQ(d.PixelsPerInch(), c.Ppi);
    // The top byte is masked off because a PNG comes back with 24 bits.
    EXPECT_EQ(Pixel32(d, 8, 3) & 0xFFFFFF, Pixel32(b, 8, 3) & 0xFFFFFF);
    std::filesystem::remove(std::filesystem::path(std::u16string(path)));
  }
  // Any other extension is written as BMP.
  String other = TempName(u"qv_dib_files.tga");
  b.SaveToFile(other);
  TDIB d;
  {
    // The inner block closes the file before remove, which Windows would refuse while it is open.
    TFileStream f(other, fmOpenRead);
    d.LoadFromStream(f);
  }
  EXPECT_EQ(Pixel32(d, 8, 3), Pixel32(b, 8, 3));
  std::filesystem::remove(std::filesystem::path(std::u16string(other)));

  TDIB keep(2, 2, 24, true);
  TDIBSharedImage* img = keep.Image();
  EXPECT_THROW(keep.LoadFromFile(TempName(u"qv_dib_missing.png")), EDIBStreamError);
  // The unknown extension is reported here, not the missing file, hence the different exception.
  EXPECT_THROW(keep.LoadFromFile(TempName(u"qv_dib_missing.unknownext")), EDIBInvalid);
  EXPECT_EQ(keep.Image(), img);
}
