// The Windows half: DIB sections, the canvas, drawing to a device context,
// palettes, framework bitmaps and pictures, and the clipboard.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "graphics/DIBmp.h"
#include "platform/framework/Clipbrd.h"
#include "platform/framework/Pictures.h"
#include "tests/graphics/dib/DIBTestUtil.h"

namespace {

void FillGdi(TCanvas* C, const TRect& R, TColor Color) {
  C->Brush()->SetColor(Color);
  C->FillRect(R);
}

String TempFile(const char16_t* Name) { return std::filesystem::temp_directory_path().u16string() + u"\\" + Name; }

}  // namespace

TEST(DIBSection, IsATopDownSectionOnItsOwnDC) {
  TDIB b(7, 5, 32, false);
  ASSERT_FALSE(b.MemoryImage());
  ASSERT_NE(b.DC(), nullptr);
  DIBSECTION ds{};
  ASSERT_EQ(GetObjectW(GetCurrentObject(b.DC(), OBJ_BITMAP), sizeof ds, &ds), int(sizeof ds));
  EXPECT_EQ(ds.dsBmih.biBitCount, 32);
  EXPECT_EQ(ds.dsBm.bmBits, b.Bits());
  EXPECT_EQ(Pixel32(b, 6, 4), 0u);  // zero-filled
  // Row 0 of the memory is the top row that GDI sees.
  *reinterpret_cast<uint32_t*>(b.PixelPtr(0, 0)) = 0x00ABCDEF;
  EXPECT_EQ(GetPixel(b.DC(), 0, 0), RGB(0xAB, 0xCD, 0xEF));
  EXPECT_EQ(GetPixel(b.DC(), 0, 4), RGB(0, 0, 0));
  // GDI writes show in the pixels once flushed (the accessors flush).
  FillGdi(b.Canvas(), Rect(2, 1, 3, 2), RGB(0x10, 0x20, 0x30));
  EXPECT_EQ(Pixel32(b, 2, 1) & 0xFFFFFF, 0x102030u);
  EXPECT_EQ(Pixel32(b, 3, 1), 0u);

  // Heap and section swap kinds with their pixels.
  b.MakeMemoryImage();
  EXPECT_TRUE(b.MemoryImage());
  EXPECT_EQ(b.DC(), nullptr);
  EXPECT_EQ(Pixel32(b, 2, 1) & 0xFFFFFF, 0x102030u);
  b.MakeDIBSection();
  EXPECT_NE(b.DC(), nullptr);
  EXPECT_EQ(Pixel32(b, 2, 1) & 0xFFFFFF, 0x102030u);

  // Too large for any section: the out-of-resources error, the bitmap unchanged.
  TDIBSharedImage* img = b.Image();
  EXPECT_THROW(b.SetSize(MaxDIBSide * 2, 2, 32), EOutOfResources);
  EXPECT_EQ(b.Image(), img);
}

TEST(DIBSection, CanvasMakesASharedImageUnique) {
  TDIB a(4, 4, 32, true);
  FillPattern32(a);
  const uint32_t before = Pixel32(a, 1, 1);
  TDIB b;
  b.Assign(&a);
  EXPECT_EQ(b.Image(), a.Image());
  TCanvas* c = b.Canvas();
  FillGdi(c, Rect(0, 0, 4, 4), RGB(255, 0, 0));
  EXPECT_NE(b.Image(), a.Image());
  EXPECT_FALSE(b.MemoryImage());
  EXPECT_EQ(Pixel32(a, 1, 1), before);
  EXPECT_EQ(Pixel32(b, 1, 1) & 0xFFFFFF, 0xFF0000u);

  // Sharing from a bitmap whose canvas is bound lets the canvas go, so that
  // painting on it again copies first.
  TDIB d;
  d.Assign(&b);
  EXPECT_EQ(d.Image(), b.Image());
  FillGdi(c, Rect(0, 0, 1, 1), RGB(0, 0, 255));
  EXPECT_NE(d.Image(), b.Image());
  EXPECT_EQ(Pixel32(d, 0, 0) & 0xFFFFFF, 0xFF0000u);
  EXPECT_EQ(Pixel32(b, 0, 0) & 0xFFFFFF, 0x0000FFu);
}

TEST(DIBSection, DrawCopiesTheTopLeftRegion) {
  for (bool heap : {true, false}) {
    TDIB src(3, 2, 32, heap);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x) *reinterpret_cast<uint32_t*>(src.PixelPtr(x, y)) = 0xFF000000u | (y * 16 + x + 1);
    TDIB dst(6, 6, 32, false);
    src.Draw(dst.Canvas(), Rect(1, 2, 3, 4));  // 2 x 2 of the source's top-left
    EXPECT_EQ(Pixel32(dst, 1, 2) & 0xFFFFFF, 0x01u) << heap;
    EXPECT_EQ(Pixel32(dst, 2, 2) & 0xFFFFFF, 0x02u) << heap;
    EXPECT_EQ(Pixel32(dst, 1, 3) & 0xFFFFFF, 0x11u) << heap;
    EXPECT_EQ(Pixel32(dst, 3, 2), 0u) << heap;
    EXPECT_EQ(Pixel32(dst, 0, 0), 0u) << heap;
    TDIB().Draw(dst.Canvas(), Rect(0, 0, 6, 6));  // an empty bitmap draws nothing
    EXPECT_EQ(Pixel32(dst, 1, 2) & 0xFFFFFF, 0x01u);
  }
}

TEST(DIBPalette, CachedPerEntriesAndInstalledFromHandles) {
  TPaletteManager& pm = TPaletteManager::Instance();
  const int32_t items = pm.ItemCount();
  TDIB a(4, 1, 8, true), b(2, 2, 8, false);
  TRGBQuad pal[256] = {};
  pal[1] = TRGBQuad{1, 2, 3, 0};
  a.SetColorTable(pal, 256);
  b.SetColorTable(pal, 256);
  HPALETTE pa = a.Palette();
  ASSERT_NE(pa, nullptr);
  EXPECT_EQ(b.Palette(), pa);  // same entries, same handle
  EXPECT_EQ(pm.ItemCount(), items + 1);
  EXPECT_EQ(TDIB(2, 2, 24, true).Palette(), nullptr);

  // SetPalette takes a handle's entries (swapped to RGBQUAD order), frees it,
  // and updates the section's colour table.
  alignas(LOGPALETTE) uint8_t buf[sizeof(LOGPALETTE) + 2 * sizeof(PALETTEENTRY)];
  auto* lp = reinterpret_cast<LOGPALETTE*>(buf);
  lp->palVersion = 0x300;
  lp->palNumEntries = 2;
  lp->palPalEntry[0] = PALETTEENTRY{0x11, 0x22, 0x33, 0};
  lp->palPalEntry[1] = PALETTEENTRY{0xAA, 0xBB, 0xCC, 0};
  b.SetPalette(CreatePalette(lp));
  EXPECT_EQ(b.ColorTable()[1], (TRGBQuad{0xCC, 0xBB, 0xAA, 0}));
  RGBQUAD table[2] = {};
  ASSERT_EQ(GetDIBColorTable(b.DC(), 0, 2, table), 2u);
  EXPECT_EQ(table[1].rgbRed, 0xAA);
  EXPECT_NE(b.Palette(), pa);
  b.Clear();
  a.Clear();
  EXPECT_EQ(pm.ItemCount(), items);  // the last user frees its palette
}

TEST(DIBFramework, AssignFromBitmapsPicturesAndGraphics) {
  TBitmap bmp;
  bmp.SetPixelFormat(24);
  bmp.SetSize(5, 3);
  FillGdi(bmp.Canvas(), Rect(0, 0, 5, 3), RGB(0, 255, 0));
  FillGdi(bmp.Canvas(), Rect(4, 2, 5, 3), RGB(1, 2, 3));
  TDIB d;
  int changes = 0;
  d.OnChange = [&](TObject*) { ++changes; };
  d.Assign(&bmp);
  EXPECT_EQ(changes, 1);
  ASSERT_EQ(d.BitCount(), 24);
  EXPECT_EQ(Pixel24(d, 0, 0), 0x00FF00u);
  EXPECT_EQ(Pixel24(d, 4, 2), 0x010203u);  // bottom-up section, top-down bitmap

  TBitmap b16;
  b16.SetPixelFormat(16);
  b16.SetSize(2, 1);
  TDIB d16;
  d16.Assign(&b16);
  EXPECT_EQ(d16.BitCount(), 16);
  EXPECT_EQ(d16.PixelFormat().RBitMask, 0x7C00);

  // A picture gives its graphic; an empty one empties.
  TPicture pic;
  pic.SetGraphic(&d);
  TDIB e;
  e.Assign(&pic);
  EXPECT_EQ(Pixel24(e, 4, 2), 0x010203u);
  TPicture none;
  e.Assign(&none);
  EXPECT_TRUE(e.Empty());
  e.Assign(nullptr);
  EXPECT_TRUE(e.Empty());

  // A framework bitmap assigned from a bitmap draws it.
  TBitmap back;
  back.Assign(&d);
  TDIB f;
  f.Assign(&back);
  EXPECT_EQ(Pixel24(f, 4, 2), 0x010203u);
  EXPECT_EQ(Pixel24(f, 1, 1), 0x00FF00u);
}

TEST(DIBFramework, FilesByExtensionAndTheRegistry) {
  TDIB b(6, 4, 32, true);
  FillPattern32(b);
  for (const char16_t* name : {u"qv_dib_test.bmp", u"qv_dib_test.PNG"}) {
    String path = TempFile(name);
    b.SaveToFile(path);
    TDIB c;
    c.LoadFromFile(path);
    EXPECT_EQ(Pixel32(c, 5, 3) & 0xFFFFFF, Pixel32(b, 5, 3) & 0xFFFFFF);
    std::filesystem::remove(std::filesystem::path(path));
  }
  // Another extension goes through the picture registry and ends as a heap image.
  String path = TempFile(u"qv_dib_test.bmx");
  TBitmap bmp;
  bmp.SetSize(3, 2);
  FillGdi(bmp.Canvas(), Rect(0, 0, 3, 2), RGB(9, 8, 7));
  bmp.SaveToFile(path);
  TDIB c;
  EXPECT_THROW(c.LoadFromFile(path), EInvalidGraphic);  // nobody reads .bmx yet
  TGraphicClass cls = [] { return static_cast<TGraphic*>(new TBitmap()); };
  RegisterFileFormat(u"bmx", u"Test bitmap", cls);
  c.LoadFromFile(path);
  UnregisterGraphicClass(cls);
  EXPECT_TRUE(c.MemoryImage());
  EXPECT_EQ(c.Width(), 3);
  EXPECT_EQ(Pixel24(c, 2, 1), 0x090807u);
  std::filesystem::remove(std::filesystem::path(path));
  EXPECT_THROW(c.LoadFromFile(TempFile(u"qv_missing_file.bmp")), EStreamError);
  EXPECT_EQ(c.Width(), 3);
}

TEST(DIBClipboard, CfDibRoundTripKeepsAlpha) {
  TDIB a(5, 3, 32, true);
  FillPattern32(a);
  Clipboard()->Assign(&a);
  ASSERT_TRUE(Clipboard()->HasFormat(CF_DIB));
  TDIB b;
  b.Assign(Clipboard());
  ASSERT_EQ(b.BitCount(), 32);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) ASSERT_EQ(Pixel32(b, x, y), Pixel32(a, x, y));

  // AssignTo the clipboard goes through a framework bitmap (CF_BITMAP); the
  // system offers that as CF_DIB as well.
  struct TOpenDIB : TDIB {
    using TDIB::AssignTo;
    using TDIB::TDIB;
  };
  TOpenDIB c(4, 2, 24, false);
  FillGdi(c.Canvas(), Rect(0, 0, 4, 2), RGB(0x40, 0x50, 0x60));
  c.AssignTo(Clipboard());
  ASSERT_TRUE(Clipboard()->HasFormat(CF_BITMAP));
  TDIB d;
  d.Assign(Clipboard());
  EXPECT_EQ(d.Width(), 4);
  EXPECT_EQ(Pixel32(d, 3, 1) & 0xFFFFFF, 0x405060u);

  // A malformed CF_DIB block raises and leaves the bitmap alone.
  HGLOBAL junk = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 8);
  std::memcpy(GlobalLock(junk), "\x28\0\0\0\1\0\0\0", 8);
  GlobalUnlock(junk);
  Clipboard()->SetAsHandle(CF_DIB, junk);
  TDIBSharedImage* img = b.Image();
  EXPECT_THROW(b.Assign(Clipboard()), EInvalidGraphic);
  EXPECT_EQ(b.Image(), img);

  // Text, for the value menus.
  Clipboard()->SetAsText(u"0.25");
  EXPECT_EQ(Clipboard()->AsText(), u"0.25");
  EXPECT_FALSE(Clipboard()->HasFormat(CF_DIB));
}

TEST(DIBFramework, FrameworkBitmapFilesBothWays) {
  // Ours (top-down, 32-bit) read by the framework bitmap, and its files
  // (bottom-up, paletted too) read by us.
  TDIB a(5, 3, 32, true);
  FillPattern32(a);
  TMemoryStream ours;
  a.SaveToStream(ours);
  ours.SetPosition(0);
  TBitmap bmp;
  bmp.LoadFromStream(ours);
  EXPECT_EQ(bmp.Width(), 5);
  EXPECT_EQ(bmp.Height(), 3);
  EXPECT_EQ(bmp.PixelFormat(), 32);
  TMemoryStream theirs;
  bmp.SaveToStream(theirs);
  theirs.SetPosition(0);
  TDIB b;
  b.LoadFromStream(theirs);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) ASSERT_EQ(Pixel32(b, x, y), Pixel32(a, x, y));

  TBitmap p8;
  p8.SetPixelFormat(8);
  p8.SetSize(3, 2);
  FillGdi(p8.Canvas(), Rect(0, 0, 3, 2), RGB(255, 255, 255));  // the 8-bit default table has no white: nearest entry
  TMemoryStream f8;
  p8.SaveToStream(f8);
  f8.SetPosition(0);
  TDIB c;
  c.LoadFromStream(f8);
  EXPECT_EQ(c.BitCount(), 8);
  EXPECT_EQ(c.Width(), 3);

  // Malformed files raise the framework's error and leave the bitmap alone.
  TBytes wide, shortPixels, rle;
  InfoHeader(wide, 100000, 1, 24);
  InfoHeader(shortPixels, 4, 4, 24).Fill(10, 0);
  InfoHeader(rle, 4, 4, 24, 1).Fill(64, 0);
  for (const std::vector<uint8_t>& bad : {std::vector<uint8_t>{'B', 'M'}, std::vector<uint8_t>(54, 0),
                                          WithFileHeader(wide.D, 54), WithFileHeader(shortPixels.D, 54),
                                          WithFileHeader(rle.D, 54)}) {
    TMemoryStream s(bad.data(), int64_t(bad.size()));
    EXPECT_THROW(bmp.LoadFromStream(s), EInvalidGraphic);
    EXPECT_EQ(bmp.Width(), 5);
  }
}
