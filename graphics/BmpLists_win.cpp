#include "graphics/BmpLists.h"

#include <windows.h>

// The strip's drawing onto device contexts and the component that shares a strip.

void TDIBmp::Assign(TPersistent* Source) {
  if (auto* S = dynamic_cast<TDIBmp*>(Source)) {
    FCVCount = S->FCVCount;
    FDrawMode = S->FDrawMode;
  }
  TDIB::Assign(Source);
}

void TDIBmp::DrawToDC(HDC DC, int32_t X, int32_t Y, const TRect& Rect) {
  if (Empty() || !DC || Rect.Right <= 0 || Rect.Bottom <= 0) return;
  // Rect is left, top, width, height.
  const int32_t L = Rect.Left + OriginX(), T = Rect.Top + OriginY(), W = Rect.Right, H = Rect.Bottom;
  // Both ways draw from the image's own DC: a heap image becomes a DIB section.
  Canvas();
  if (!this->DC()) return;
  GdiFlush();
  if (FDrawMode == dmAlphaBlend && BitCount() == 32) {
    BLENDFUNCTION F{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    AlphaBlend(DC, X, Y, W, H, this->DC(), L, T, W, H, F);
  } else {
    BitBlt(DC, X, Y, W, H, this->DC(), L, T, SRCCOPY);
  }
}

void TDIBmp::AlphaBlendThroughCanvas(TDIB& Dest, int32_t X, int32_t Y, const TRect& SrcRect) {
  Dest.Unshare(Dest.MemoryImage());
  Dest.Canvas();  // a heap image becomes a DIB section with its pixels
  if (!Dest.DC()) return;
  // The device context counts from the bitmap's top-left pixel, not from its origin.
  AlphaBlendToDC(Dest.DC(), X + Dest.OriginX(), Y + Dest.OriginY(), SrcRect, 255);
  GdiFlush();
}

TDIBmpList::TDIBmpList(TComponent* AOwner) : TComponent(AOwner) {
  FGlyph = new TDIBmp;
  FGlyph->OnChange = [this](TObject*) { GlyphChanged(); };
}

TDIBmpList::~TDIBmpList() { delete FGlyph; }

void TDIBmpList::SetGlyph(TDIBmp* Value) {
  FGlyph->Assign(Value);
  GlyphChanged();
}

void TDIBmpList::SetPixelsPerInch(int32_t Value, uint32_t Flags) { FGlyph->SetPixelsPerInch(Value, Flags); }

void TDIBmpList::GlyphChanged() {
  FDefaultWidth = FGlyph->ImageWidth();
  FDefaultHeight = FGlyph->Height();
  if (OnChange) OnChange(this);
}
