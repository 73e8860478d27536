#include <gtest/gtest.h>
#include <windows.h>

#include <functional>

#include "ControlsSupport.h"

// Where painting writes: the visible rectangles a paint entry hands to the
// bitmap's clip parts, the device context a canvas binds to only on use, and
// the update region a paint starts from.

namespace {

constexpr uint32_t kRed = 0xFFC80000u, kBlue = 0xFF0000C8u, kGreen = 0xFF00C800u, kGrey = 0xFF808080u;
constexpr uint32_t kSentinel = 0x12345678u;

uint32_t& Pixel(TDIB& D, int32_t AbsX, int32_t AbsY) {
  return *reinterpret_cast<uint32_t*>(D.PixelPtr(AbsX - D.OriginX(), AbsY - D.OriginY()));
}

void FillSentinel(TDIB& D) {
  for (int32_t y = 0; y < D.Height(); ++y)
    for (int32_t x = 0; x < D.Width(); ++x) Pixel(D, x, y) = kSentinel;
}

TBox* AddBox(TWinControl* Parent, uint32_t Color, TRect R) {
  auto* b = new TBox(Parent, Color);
  b->SetBounds(R.Left, R.Top, R.Width(), R.Height());
  b->ThroughFillRect = true;
  b->SetParent(Parent);
  return b;
}

// --- Paint entries ---

// A back box, a translucent box over its corner and an opaque box on top
// of both, all filling through the bitmap.
struct TLayers {
  TRootForm Form{120, 80};
  TBox* Back;
  TBox* Glass;
  TBox* Front;
  TLayers() {
    Form.Root->ThroughFillRect = true;
    Back = AddBox(Form.Root, kRed, {10, 10, 60, 50});
    Glass = AddBox(Form.Root, kGreen, {40, 40, 80, 70});
    Glass->SetPaintAlpha(128);
    Front = AddBox(Form.Root, kBlue, {30, 20, 70, 45});
  }
  void CheckPixels(const std::function<uint32_t(int32_t, int32_t)>& At) {
    EXPECT_EQ(At(5, 5), Rgb(kGrey));
    EXPECT_EQ(At(20, 30), Rgb(kRed));
    EXPECT_EQ(At(50, 30), Rgb(kBlue));
    EXPECT_EQ(At(50, 47), Half(Rgb(kRed), Rgb(kGreen)));
    EXPECT_EQ(At(75, 60), Half(Rgb(kGrey), Rgb(kGreen)));
    EXPECT_EQ(At(65, 42), Rgb(kBlue));
  }
};

TEST(PaintEntries, PixelsBehindAnOpaqueControlAreNeverWritten) {
  TLayers s;
  s.Form.ShowAndPaint();
  int32_t touched = -1;
  s.Front->BeforePaint = [&](TBox* B) {
    TDIB& d = *B->QuickCanvas()->DIB;
    touched = 0;
    for (int32_t y = 0; y < B->Height(); ++y)
      for (int32_t x = 0; x < B->Width(); ++x)
        if (*reinterpret_cast<uint32_t*>(d.PixelPtr(x, y)) != kSentinel) ++touched;
  };
  TDIB bmp(120, 80, 32, false);
  FillSentinel(bmp);
  PaintControlToBitmap(s.Form.Root, bmp, 0, 0);
  GdiFlush();
  EXPECT_EQ(touched, 0);  // neither the root, the back box nor the translucent one wrote there
  EXPECT_EQ(bmp.ClipPartCount(), 0);
  s.CheckPixels([&](int32_t X, int32_t Y) { return Pixel(bmp, X, Y) & 0xFFFFFF; });
  s.Front->BeforePaint = nullptr;
  // A caller's own parts are set aside during the paint and given back.
  const TRect mine{0, 0, 10, 10};
  bmp.SetClipParts(&mine, 1);
  PaintControlToBitmap(s.Form.Root, bmp, 0, 0);
  ASSERT_EQ(bmp.ClipPartCount(), 1);
  EXPECT_EQ(bmp.ClipPart(0), mine);
  s.Form.Repaint();
  s.CheckPixels([&](int32_t X, int32_t Y) { return PixelAt(s.Form.Root->Handle(), X, Y); });
}

// Draws through its canvas with GDI (red reaching 5 pixels past its bounds,
// its top-left quarter in Color) and notes whether the canvas was bound
// before it asked for the handle.
class TGdiBox : public TQuickGraphicControl {
public:
  TGdiBox(TComponent* AOwner, TColor AColor) : TQuickGraphicControl(AOwner), Color(AColor) {}
  TColor Color;
  int32_t Paints = 0;
  bool BoundBeforeUse = false;

protected:
  void Paint() override {
    ++Paints;
    BoundBeforeUse = QuickCanvas()->HandleAllocated();
    QuickCanvas()->Brush()->SetColor(0x000000C8);
    QuickCanvas()->FillRect(TRect{-5, -5, Width() + 5, Height() + 5});
    QuickCanvas()->Brush()->SetColor(Color);
    QuickCanvas()->FillRect(TRect{0, 0, Width() / 2, Height() / 2});
  }
};

TEST(PaintEntries, CanvasIsBoundOnFirstUseAtTheControlsPlace) {
  TRootForm f;
  auto* gdi = new TGdiBox(f.Root, 0x0000C800);  // green, as a TColor
  gdi->SetBounds(10, 10, 40, 40);
  gdi->SetParent(f.Root);
  auto* glass = new TGdiBox(f.Root, 0x0000C800);
  glass->SetBounds(70, 10, 30, 30);
  glass->SetPaintAlpha(128);
  glass->SetParent(f.Root);
  auto* alone = new TGdiBox(f.Root, 0x0000C800);  // one rectangle, nothing over it
  alone->SetBounds(10, 62, 20, 12);
  alone->SetParent(f.Root);
  AddBox(f.Root, kBlue, {30, 30, 60, 60});
  auto check = [&](const std::function<uint32_t(int32_t, int32_t)>& At) {
    EXPECT_EQ(At(5, 5), Rgb(kGrey));  // drawn at the control's place, not at the root's origin
    EXPECT_EQ(At(7, 20), Rgb(kGrey));  // and clipped to it
    EXPECT_EQ(At(67, 20), Rgb(kGrey));
    EXPECT_EQ(At(7, 65), Rgb(kGrey));
    EXPECT_EQ(At(12, 64), 0x00C800u);
    EXPECT_EQ(At(25, 70), Rgb(kRed));
    EXPECT_EQ(At(25, 25), 0x00C800u);
    EXPECT_EQ(At(35, 15), Rgb(kRed));
    EXPECT_EQ(At(45, 45), Rgb(kBlue));
    EXPECT_EQ(At(80, 20), Half(Rgb(kGrey), 0x00C800u));
    EXPECT_EQ(At(95, 35), Half(Rgb(kGrey), Rgb(kRed)));
    EXPECT_EQ(At(105, 20), Rgb(kGrey));
  };
  f.ShowAndPaint();
  ASSERT_GE(gdi->Paints, 1);
  EXPECT_FALSE(gdi->BoundBeforeUse);
  EXPECT_FALSE(gdi->QuickCanvas()->HandleAllocated());
  EXPECT_FALSE(glass->QuickCanvas()->HandleAllocated());
  check([&](int32_t X, int32_t Y) { return PixelAt(f.Root->Handle(), X, Y); });
  TDIB bmp(130, 90, 32, false);
  PaintControlToBitmap(f.Root, bmp, 5, 5);
  GdiFlush();
  check([&](int32_t X, int32_t Y) { return Pixel(bmp, X + 5, Y + 5) & 0xFFFFFF; });
  EXPECT_FALSE(gdi->QuickCanvas()->HandleAllocated());
}

TEST(PaintEntries, AnUpdateRegionOfTwoCornersRepaintsOnlyWhatLiesInIt) {
  TRootForm f;
  f.Root->ThroughFillRect = true;
  TBox* a = AddBox(f.Root, kRed, {0, 0, 20, 20});
  TBox* middle = AddBox(f.Root, kGreen, {50, 30, 70, 50});
  TBox* b = AddBox(f.Root, kBlue, {100, 60, 120, 80});
  f.ShowAndPaint();
  HWND h = f.Root->Handle();
  ValidateRect(h, nullptr);
  for (TBox* x : {a, middle, b}) x->Paints = 0;
  f.Root->Paints = 0;
  RECT r1{2, 2, 10, 10}, r2{105, 65, 115, 75};
  InvalidateRect(h, &r1, FALSE);
  InvalidateRect(h, &r2, FALSE);
  UpdateWindow(h);
  EXPECT_EQ(a->Paints, 1);
  EXPECT_EQ(b->Paints, 1);
  EXPECT_EQ(middle->Paints, 0);  // inside the paint rectangle, outside the region
  EXPECT_EQ(f.Root->Paints, 0);  // its visible part lies outside both corners
  EXPECT_EQ(PixelAt(h, 5, 5), Rgb(kRed));
  EXPECT_EQ(PixelAt(h, 110, 70), Rgb(kBlue));
  EXPECT_EQ(PixelAt(h, 60, 40), Rgb(kGreen));
}

}  // namespace
