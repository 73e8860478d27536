#include "graphics/DIBmp.h"

#include <gtest/gtest.h>

#include <cstring>

#include "tests/graphics/dib/DIBTestUtil.h"

TEST(DIBColors, SwapRedAndBlueKeepingOrForcingTheTopByte) {
  EXPECT_EQ(ColorToDIB(0x00332211u), 0x00112233u);
  EXPECT_EQ(ColorToDIB(0x80332211u), 0x80112233u);
  EXPECT_EQ(ColorToDIBOpaque(0x00332211u), 0xFF112233u);
  EXPECT_EQ(ColorToDIB(ColorToDIB(3880753u)), 3880753u);
}

TEST(DIBPixelFormat, CountsGiveMasksShiftsAndReplicatedUnpacking) {
  TDIBPixelFormat f = TDIBPixelFormat::Counts(5, 6, 5);
  EXPECT_EQ(f.RBitMask, 0xF800);
  EXPECT_EQ(f.GBitMask, 0x07E0);
  EXPECT_EQ(f.BBitMask, 0x001F);
  EXPECT_EQ(f.RShift, 8);
  EXPECT_EQ(f.GShift, 3);
  EXPECT_EQ(f.BShift, 3);
  EXPECT_EQ(f.GBitCount2, 2);
  uint8_t r, g, b;
  f.Unpack(0xFFFF, r, g, b);
  EXPECT_EQ(r, 255); EXPECT_EQ(g, 255); EXPECT_EQ(b, 255);
  f.Unpack(0x8410, r, g, b);  // the top bit of each field, or-ed in again shifted by 8 - count
  EXPECT_EQ(r, 0x90); EXPECT_EQ(g, 0xA0); EXPECT_EQ(b, 0x90);
  EXPECT_EQ(f.Pack(255, 0, 0), 0xF800u);
  EXPECT_EQ(f.Pack(0x84, 0x82, 0x84), 0x8410u);

  TDIBPixelFormat d = TDIBPixelFormat::Default();
  EXPECT_EQ(d.RBitMask, 0xFF0000);
  EXPECT_EQ(d.Pack(0x12, 0x34, 0x56), 0x123456u);

  TDIBPixelFormat m;
  ASSERT_TRUE(TDIBPixelFormat::FromMasks(0x7C00, 0x03E0, 0x001F, m));
  EXPECT_EQ(m.RBitCount, 5); EXPECT_EQ(m.GBitCount, 5); EXPECT_EQ(m.BBitCount, 5);
  EXPECT_EQ(m.RShift, 7);
  // Layouts whose shifts the formulas cannot express are refused.
  EXPECT_FALSE(TDIBPixelFormat::FromMasks(0, 0, 0, m));
  EXPECT_FALSE(TDIBPixelFormat::FromMasks(0xFFFFFFFF, 0xFF00, 0xFF, m));
  EXPECT_FALSE(TDIBPixelFormat::FromMasks(0xFF00, 0x4, 0x1, m));
}

TEST(DIBSize, CreateAndSetters) {
  TDIB empty;
  EXPECT_TRUE(empty.Empty());
  EXPECT_EQ(empty.Image(), TDIBSharedImage::EmptyImage());
  EXPECT_EQ(empty.PixelsPerInch(), 96);
  EXPECT_TRUE(empty.PremultiplyOnLoad);

  TDIB one(0, 0, 32, false);
  EXPECT_FALSE(one.Empty());
  EXPECT_EQ(one.Width(), 1);
  EXPECT_EQ(one.Height(), 1);
  EXPECT_EQ(Pixel32(one, 0, 0), 0u);  // a DIB section starts zero-filled

  TDIB w;
  w.SetWidth(10);
  EXPECT_EQ(w.Width(), 10);
  EXPECT_EQ(w.Height(), 1);
  EXPECT_EQ(w.BitCount(), 8);
  w.SetHeight(4);
  EXPECT_EQ(w.Height(), 4);
  EXPECT_EQ(w.WidthBytes(), 12);
  w.SetHeight(0);
  EXPECT_TRUE(w.Empty());

  TDIB s(7, 3, 24, true);
  EXPECT_EQ(s.WidthBytes(), 24);  // 21 bytes rounded up to whole words
  EXPECT_EQ(s.BytesPerPixel(), 3);
  EXPECT_EQ(s.ClipRect(), Rect(0, 0, 7, 3));
}

TEST(DIBSize, SetSizeKeepsPixelsOnlyWhenNothingChanges) {
  TDIB b(4, 4, 32, true);
  FillPattern32(b);
  TDIBSharedImage* img = b.Image();
  uint32_t p = Pixel32(b, 3, 2);
  b.SetSize(4, 4, 32);
  EXPECT_EQ(b.Image(), img);
  EXPECT_EQ(Pixel32(b, 3, 2), p);
  b.SetSize(5, 4, 32);
  EXPECT_NE(b.Image(), img);
  EXPECT_EQ(b.Width(), 5);
  b.SetSize(5, 4, 16);
  EXPECT_EQ(b.PixelFormat().RBitMask, 0x7C00);  // 16-bit without masks: 5-5-5
  TDIBSharedImage* img16 = b.Image();
  b.SetPixelFormat(TDIBPixelFormat::Counts(5, 6, 5));
  b.SetSize(5, 4, 16);  // same size and depth, other masks: a new image
  EXPECT_NE(b.Image(), img16);
  EXPECT_EQ(b.PixelFormat().GBitMask, 0x07E0);
  b.SetSize(-1, 4, 16);
  EXPECT_TRUE(b.Empty());
  EXPECT_THROW(b.SetSize(2, 2, 7), EDIBInvalid);
  EXPECT_THROW(b.SetSize(MaxDIBSide + 1, 1, 8), EDIBOutOfResources);
  EXPECT_TRUE(b.Empty());
}

TEST(DIBBitCount, ConversionsBetweenDepths) {
  TDIB b(3, 2, 32, true);
  FillPattern32(b);
  uint32_t p = Pixel32(b, 2, 1) & 0xFFFFFF;
  b.SetBitCount(24);
  EXPECT_EQ(b.BitCount(), 24);
  EXPECT_EQ(Pixel24(b, 2, 1), p);
  b.SetBitCount(32);
  EXPECT_EQ(Pixel32(b, 2, 1), p | 0xFF000000u);  // a 32-bit target is opaque

  // Paletted to paletted keeps indices, paletted to true colour looks them up.
  TDIB q(9, 1, 4, true);
  TRGBQuad pal[16] = {};
  pal[5] = TRGBQuad{0x10, 0x20, 0x30, 0};
  pal[1] = TRGBQuad{0xFF, 0xFF, 0xFF, 0};
  q.SetColorTable(pal, 16);
  uint8_t* row = q.ScanLine(0);
  std::memset(row, 0, 5);
  row[4] = 0x50;  // x = 8 has index 5
  row[0] = 0x15;  // x = 0 index 1, x = 1 index 5
  q.SetBitCount(8);
  EXPECT_EQ(Index(q, 0, 0), 1u);
  EXPECT_EQ(Index(q, 1, 0), 5u);
  EXPECT_EQ(Index(q, 8, 0), 5u);
  q.SetBitCount(24);
  EXPECT_EQ(Pixel24(q, 8, 0), 0x302010u);
  EXPECT_EQ(Pixel24(q, 0, 0), 0xFFFFFFu);

  // True colour to 16 bits and to a palette.
  q.SetBitCount(16);
  EXPECT_EQ((q.PixelPtr(0, 0)[0] | q.PixelPtr(0, 0)[1] << 8), 0x7FFFu);
  q.SetBitCount(1);
  EXPECT_EQ(Index(q, 0, 0), 1u);  // white
  EXPECT_EQ(Index(q, 8, 0), 0u);  // dark
  q.SetBitCount(0);
  EXPECT_TRUE(q.Empty());
  q.SetBitCount(24);
  EXPECT_EQ(q.Width(), 1);
  EXPECT_EQ(q.Height(), 1);
}

TEST(DIBSharing, AssignSharesAndUnshareCopiesOnWrite) {
  TDIB a(4, 3, 32, true);
  FillPattern32(a);
  a.SetPixelsPerInch(144);
  TDIB b;
  int changes = 0;
  b.OnChange = [&](auto*) { ++changes; };
  b.AssignDIB(&a);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(b.Image(), a.Image());
  EXPECT_EQ(a.Image()->RefCount(), 2);
  EXPECT_EQ(b.PixelsPerInch(), 144);
  b.Unshare(true);
  EXPECT_NE(b.Image(), a.Image());
  EXPECT_EQ(Pixel32(b, 3, 2), Pixel32(a, 3, 2));
  TDIBSharedImage* own = b.Image();
  b.Unshare(true);  // already its own heap image
  EXPECT_EQ(b.Image(), own);
  b.MakeDIBSection();
  EXPECT_FALSE(b.MemoryImage());
  EXPECT_EQ(Pixel32(b, 3, 2), Pixel32(a, 3, 2));
  own = b.Image();
  b.MakeDIBSection();
  EXPECT_EQ(b.Image(), own);
  b.MakeMemoryImage();
  EXPECT_TRUE(b.MemoryImage());
  TDIB e;
  e.AssignDIB(&a);
  e.AssignDIB(&a);  // the same image again: still one reference for e
  e.AssignDIB(&e);
  EXPECT_EQ(a.Image()->RefCount(), 2);
  b.AssignDIB(nullptr);
  EXPECT_TRUE(b.Empty());

  TDIB c(a, true);
  EXPECT_NE(c.Image(), a.Image());
  EXPECT_EQ(Pixel32(c, 1, 1), Pixel32(a, 1, 1));
  TDIB d(a, false);
  EXPECT_EQ(d.Width(), 4);
  EXPECT_EQ(d.BitCount(), 32);
  a.Clear();
  EXPECT_TRUE(a.Empty());
}

TEST(DIBPixelsPerInch, NeverBelow96) {
  TDIB b(10, 10, 32, true);
  b.SetPixelsPerInch(72);
  EXPECT_EQ(b.PixelsPerInch(), 96);
  b.SetPixelsPerInch(120);
  EXPECT_EQ(b.PixelsPerInch(), 120);
}

TEST(DIBClip, OriginAndClipOperations) {
  TDIB b(20, 10, 32, true);
  EXPECT_EQ(b.BoundsRect(), Rect(0, 0, 20, 10));
  b.MoveOrigin(5, 2);
  EXPECT_EQ(b.ClipRect(), Rect(-5, -2, 15, 8));  // the same pixels, seen from the new origin
  EXPECT_EQ(b.TopLeft(), b.Bits() + 2 * b.WidthBytes() + 5 * 4);
  EXPECT_EQ(b.ScanLine(-2), b.Bits() + 5 * 4);
  EXPECT_TRUE(b.IntersectClipRect(Rect(0, 0, 100, 100)));
  EXPECT_EQ(b.ClipRect(), Rect(0, 0, 15, 8));
  EXPECT_TRUE(b.RectVisible(Rect(14, 7, 20, 20)));
  EXPECT_FALSE(b.RectVisible(Rect(15, 0, 20, 20)));
  TRect r = Rect(-3, 4, 5, 30);
  EXPECT_TRUE(b.ClipToRect(r));
  EXPECT_EQ(r, Rect(0, 4, 5, 8));
  EXPECT_TRUE(b.ClipCovers(Rect(-1, -1, 15, 8)));
  EXPECT_FALSE(b.ClipCovers(Rect(1, 0, 15, 8)));
  EXPECT_FALSE(b.IntersectClipRect(Rect(30, 0, 40, 5)));
  EXPECT_TRUE(b.ClipIsEmpty());
  b.SetSize(3, 3, 32);  // a new image resets the clip to the whole bitmap
  EXPECT_EQ(b.ClipRect(), Rect(-5, -2, -2, 1));
}

TEST(DIBClip, ClipSourceRectMovesPositionAndSourceTogether) {
  TDIB src(50, 50, 32, true);
  TDIB dst(20, 20, 32, true);
  dst.SetClipRect(Rect(2, 3, 18, 19));
  struct Case {
    int X, Y;
    TRect Src;
    bool Any;
    int EX, EY;
    TRect ESrc;
  } cases[] = {
      {0, 0, Rect(10, 10, 30, 30), true, 2, 3, Rect(12, 13, 28, 29)},
      {5, 5, Rect(0, 0, 4, 4), true, 5, 5, Rect(0, 0, 4, 4)},
      {17, 18, Rect(0, 0, 10, 10), true, 17, 18, Rect(0, 0, 1, 1)},
      {18, 5, Rect(0, 0, 10, 10), false, 0, 0, TRect()},
      {4, 4, Rect(-5, -5, 3, 3), true, 9, 9, Rect(0, 0, 3, 3)},  // kept inside the source too
      {4, 4, Rect(45, 0, 60, 5), true, 4, 4, Rect(45, 0, 50, 5)},
      {INT32_MIN + 1, 0, Rect(0, 0, INT32_MAX, 5), false, 0, 0, TRect()},  // far off: nothing, no wrap
  };
  for (const Case& c : cases) {
    int x = c.X, y = c.Y;
    TRect s = c.Src;
    bool any = src.ClipSourceRect(dst, x, y, s);
    ASSERT_EQ(any, c.Any) << c.X << "," << c.Y;
    if (!any) continue;
    EXPECT_EQ(x, c.EX);
    EXPECT_EQ(y, c.EY);
    EXPECT_EQ(s, c.ESrc);
  }
}

TEST(DIBPool, LendsReleasedBitmapsAgain) {
  FreeTempDIBs();
  TDIB* a = GetTempDIB(100, 100, true);
  EXPECT_EQ(a->BitCount(), 32);
  EXPECT_EQ(a->ClipRect(), Rect(0, 0, 100, 100));
  ReleaseTempDIB(a);
  EXPECT_TRUE(a->Empty());  // a heap image gives its memory back
  TDIB* b = GetTempDIB(50, 20, true);
  EXPECT_EQ(b, a);
  EXPECT_EQ(b->ClipRect(), Rect(0, 0, 50, 20));
  EXPECT_TRUE(b->MemoryImage());
  TDIB* c = GetTempDIB(0, -3, true);  // a second loan while the first is out
  EXPECT_NE(c, a);
  EXPECT_EQ(c->ClipRect(), Rect(0, 0, 1, 1));
  ReleaseTempDIB(b);
  ReleaseTempDIB(c);
  ReleaseTempDIB(nullptr);

  // A DIB section keeps its memory and is lent larger than asked, its clip narrowed.
  TDIB* s = GetTempDIB(100, 100, false);
  EXPECT_NE(s, a);  // heap bitmaps do not serve a DIB-section request
  EXPECT_FALSE(s->MemoryImage());
  s->MoveOrigin(7, 7);
  ReleaseTempDIB(s);
  EXPECT_FALSE(s->Empty());
  TDIB* t = GetTempDIB(50, 20, false);
  EXPECT_EQ(t, s);
  EXPECT_EQ(t->Width(), 100);
  EXPECT_EQ(t->ClipRect(), Rect(0, 0, 50, 20));
  EXPECT_EQ(t->OriginX(), 0);
  ReleaseTempDIB(t);
  // A heap request takes either kind, the first free one in creation order.
  TDIB* u = GetTempDIB(10, 10, true);
  EXPECT_EQ(u, a);
  ReleaseTempDIB(u);
  EXPECT_EQ(TempDIBCount(), 3);
  FreeTempDIBs();
  EXPECT_EQ(TempDIBCount(), 0);
}

TEST(DIBSharing, UnshareChoosesTheCopysKind) {
  // The copy is a heap image only when the request and the image both are.
  struct Case {
    bool Heap, Shared, Request;
    bool Copied, HeapAfter;
  } cases[] = {
      {true, true, true, true, true},     {true, true, false, true, false},  {false, true, true, true, false},
      {false, true, false, true, false},  {true, false, true, false, true},  {true, false, false, true, false},
      {false, false, false, false, false}, {false, false, true, true, false},
  };
  for (const Case& c : cases) {
    TDIB a(3, 3, 32, c.Heap);
    FillPattern32(a);
    TDIB other;
    if (c.Shared) other.AssignDIB(&a);
    TDIBSharedImage* before = a.Image();
    a.Unshare(c.Request);
    EXPECT_EQ(a.Image() != before, c.Copied) << c.Heap << c.Shared << c.Request;
    EXPECT_EQ(a.MemoryImage(), c.HeapAfter) << c.Heap << c.Shared << c.Request;
    EXPECT_EQ(Pixel32(a, 2, 2), Pixel32(c.Shared ? other : a, 2, 2));
  }

  // Reading a stream keeps the bitmap's kind.
  TDIB src(2, 2, 24, true);
  TMemoryStream s;
  src.WriteData(s);
  s.SetPosition(0);
  TDIB section(1, 1, 8, false);
  section.ReadData(s);
  EXPECT_FALSE(section.MemoryImage());
  EXPECT_EQ(section.BitCount(), 24);
}
