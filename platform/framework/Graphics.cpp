/*
 * Wraps GDI fonts, pens and brushes as property objects and draws with them through a canvas bound
 * to a device context. A setter that changes a property ends in Changed(), which fires OnChange;
 * the canvas hooks that event on its own three objects and selects them again while a context is
 * bound. Drawing calls go through Handle(), so a context can be made on demand by CreateHandle.
 * Unbinding puts the context's original objects back.
 */
#include "platform/framework/Graphics.h"

#include <cmath>

// A top byte of 0xFF marks a system colour whose low byte is the index: 0xFF00000F asks
// GetSysColor for index 15. Other values just lose their top byte.
TColor ColorToRGB(TColor Color) {
  if ((Color & 0xFF000000u) == 0xFF000000u) return GetSysColor(static_cast<int>(Color & 0xFF)) & 0xFFFFFF;
  if (Color == clNone) return 0;
  return Color & 0xFFFFFF;
}

void TGraphicsObject::Changed() {
  if (OnChange) OnChange(this);
}

// --- TFont ---

TFont::~TFont() { DropHandle(); }

void TFont::DropHandle() {
  if (FHandle) DeleteObject(FHandle);
  FHandle = nullptr;
}

// Copies the properties but not the handle, so two fonts never share, or delete, the same GDI
// object.
void TFont::Assign(TPersistent* Source) {
  if (auto* f = dynamic_cast<TFont*>(Source)) {
    DropHandle();
    FName = f->FName;
    FHeight = f->FHeight;
    FPixelsPerInch = f->FPixelsPerInch;
    FStyle = f->FStyle;
    FColor = f->FColor;
    Changed();
    return;
  }
  TPersistent::Assign(Source);
}

void TFont::SetName(const String& Value) {
  if (Value.empty() || Value == FName) return;
  DropHandle();
  FName = Value;
  Changed();
}

void TFont::SetHeight(int32_t Value) {
  if (Value == FHeight) return;
  DropHandle();
  FHeight = Value;
  Changed();
}

// Height and size have opposite signs: height -11 at 96 pixels per inch is -8.25, rounded to -8,
// so 8 points.
int32_t TFont::Size() const {
  return -static_cast<int32_t>(std::lround(FHeight * 72.0 / FPixelsPerInch));
}

// The reverse of Size(): 8 points at 96 pixels per inch is 10.67, rounded to 11 and stored as
// height -11.
void TFont::SetSize(int32_t Value) {
  SetHeight(-static_cast<int32_t>(std::lround(Value * FPixelsPerInch / 72.0)));
}

void TFont::SetStyle(TFontStyles Value) {
  if (Value == FStyle) return;
  DropHandle();
  FStyle = Value;
  Changed();
}

// The handle stays, because a GDI font holds no colour; a bound canvas sets the text colour when
// OnChange makes it select again.
void TFont::SetColor(TColor Value) {
  if (Value == FColor) return;
  FColor = Value;
  Changed();
}

HFONT TFont::Handle() {
  if (!FHandle) {
    LOGFONTW lf{};
    lf.lfHeight = FHeight;
    lf.lfWeight = (FStyle & fsBold) ? FW_BOLD : FW_NORMAL;
    lf.lfItalic = (FStyle & fsItalic) != 0;
    lf.lfUnderline = (FStyle & fsUnderline) != 0;
    lf.lfStrikeOut = (FStyle & fsStrikeOut) != 0;
    lf.lfCharSet = DEFAULT_CHARSET;
    lf.lfQuality = DEFAULT_QUALITY;
    // At most 31 characters are copied; the zeroed structure supplies the terminator.
    size_t n = FName.size() < LF_FACESIZE - 1 ? FName.size() : LF_FACESIZE - 1;
    for (size_t i = 0; i < n; ++i) lf.lfFaceName[i] = static_cast<wchar_t>(FName[i]);
    FHandle = CreateFontIndirectW(&lf);
  }
  return FHandle;
}

// --- TPen ---

TPen::~TPen() { DropHandle(); }

void TPen::DropHandle() {
  if (FHandle) DeleteObject(FHandle);
  FHandle = nullptr;
}

void TPen::Assign(TPersistent* Source) {
  if (auto* p = dynamic_cast<TPen*>(Source)) {
    DropHandle();
    FColor = p->FColor;
    FWidth = p->FWidth;
    Changed();
    return;
  }
  TPersistent::Assign(Source);
}

void TPen::SetColor(TColor Value) {
  if (Value == FColor) return;
  DropHandle();
  FColor = Value;
  Changed();
}

void TPen::SetWidth(int32_t Value) {
  // Negative widths become 0, which GDI draws one pixel wide.
  if (Value < 0) Value = 0;
  if (Value == FWidth) return;
  DropHandle();
  FWidth = Value;
  Changed();
}

HPEN TPen::Handle() {
  if (!FHandle) FHandle = CreatePen(PS_SOLID, FWidth, ColorToRGB(FColor));
  return FHandle;
}

// --- TBrush ---

TBrush::~TBrush() { DropHandle(); }

void TBrush::DropHandle() {
  if (FHandle) DeleteObject(FHandle);
  FHandle = nullptr;
}

void TBrush::Assign(TPersistent* Source) {
  if (auto* b = dynamic_cast<TBrush*>(Source)) {
    DropHandle();
    FColor = b->FColor;
    FClear = b->FClear;
    Changed();
    return;
  }
  TPersistent::Assign(Source);
}

void TBrush::SetColor(TColor Value) {
  // The same colour still counts as a change on a clear brush, since setting a colour also makes
  // the brush solid again.
  if (Value == FColor && !FClear) return;
  DropHandle();
  FColor = Value;
  FClear = false;
  Changed();
}

void TBrush::SetClear(bool Value) {
  if (Value == FClear) return;
  DropHandle();
  FClear = Value;
  Changed();
}

HBRUSH TBrush::Handle() {
  if (!FHandle) {
    // DropHandle may pass the stock brush to DeleteObject too; GDI permits that and the stock
    // object survives.
    FHandle = FClear ? static_cast<HBRUSH>(GetStockObject(NULL_BRUSH)) : CreateSolidBrush(ColorToRGB(FColor));
  }
  return FHandle;
}

// --- TCanvas ---

TCanvas::TCanvas() {
  // A property change while bound re-selects the new GDI object.
  auto reselect = [this](TObject*) {
    if (FHandle) SelectObjects();
  };
  FFont.OnChange = reselect;
  FPen.OnChange = reselect;
  FBrush.OnChange = reselect;
}

// Unbinds in the destructor body, before the member font, pen and brush are destroyed, so their
// handles are no longer selected when they are deleted.
TCanvas::~TCanvas() { SetHandle(nullptr); }

HDC TCanvas::Handle() {
  if (!FHandle) CreateHandle();
  return FHandle;
}

void TCanvas::SetHandle(HDC Value) {
  if (Value == FHandle) return;
  // The old context must be restored while FHandle still refers to it; this also clears the saved
  // objects, so that the next context records its own.
  if (FHandle) DeselectObjects();
  FHandle = Value;
  if (FHandle) SelectObjects();
}

void TCanvas::SelectObjects() {
  HGDIOBJ f = SelectObject(FHandle, FFont.Handle());
  HGDIOBJ p = SelectObject(FHandle, FPen.Handle());
  HGDIOBJ b = SelectObject(FHandle, FBrush.Handle());
  // Keep the context's very first objects: those go back on unbinding.
  if (!FOldFont) FOldFont = f;
  // On a second selection SelectObject returns the canvas's own earlier object, so just the first
  // result is kept.
  if (!FOldPen) FOldPen = p;
  if (!FOldBrush) FOldBrush = b;
  SetTextColor(FHandle, ColorToRGB(FFont.Color()));
  SetBkMode(FHandle, TRANSPARENT);
}

void TCanvas::DeselectObjects() {
  if (FOldFont) SelectObject(FHandle, FOldFont);
  if (FOldPen) SelectObject(FHandle, FOldPen);
  if (FOldBrush) SelectObject(FHandle, FOldBrush);
  FOldFont = FOldPen = FOldBrush = nullptr;
}

void TCanvas::FillRect(const TRect& R) {
  // Returns before Handle(), so a clear brush does not cause a context to be created.
  if (FBrush.Clear()) return;
  RECT r{R.Left, R.Top, R.Right, R.Bottom};
  ::FillRect(Handle(), &r, FBrush.Handle());
}

// The border is drawn with the brush, one unit wide; the pen plays no part.
void TCanvas::FrameRect(const TRect& R) {
  RECT r{R.Left, R.Top, R.Right, R.Bottom};
  ::FrameRect(Handle(), &r, FBrush.Handle());
}

void TCanvas::TextOut(int32_t X, int32_t Y, const String& Text) {
  ::TextOutW(Handle(), X, Y, reinterpret_cast<const wchar_t*>(Text.c_str()), static_cast<int>(Text.size()));
}

TSize TCanvas::TextExtent(const String& Text) {
  SIZE s{};
  GetTextExtentPoint32W(Handle(), reinterpret_cast<const wchar_t*>(Text.c_str()), static_cast<int>(Text.size()), &s);
  return TSize{s.cx, s.cy};
}

// Stretches or shrinks the pixels when the two rectangles differ in size.
void TCanvas::CopyRect(const TRect& Dest, TCanvas* Source, const TRect& SourceRect) {
  if (!Source) return;
  StretchBlt(Handle(), Dest.Left, Dest.Top, Dest.Width(), Dest.Height(), Source->Handle(), SourceRect.Left,
             SourceRect.Top, SourceRect.Width(), SourceRect.Height(), SRCCOPY);
}

TRect TCanvas::ClipRect() {
  RECT r{};
  GetClipBox(Handle(), &r);
  return TRect{r.left, r.top, r.right, r.bottom};
}
