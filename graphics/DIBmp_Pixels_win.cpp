#include <windows.h>

#include <algorithm>

#include "graphics/DIBmp.h"

// The two copies onto device contexts.

void TDIB::DrawToDC(HDC DC, int32_t X, int32_t Y, const TRect& SrcRect) {
  if (Empty() || !DC) return;
  // Source rectangle in bitmap coordinates, kept inside the bitmap.
  TRect s{SrcRect.Left + FOriginX, SrcRect.Top + FOriginY, SrcRect.Right + FOriginX, SrcRect.Bottom + FOriginY};
  if (s.Left < 0) { X -= s.Left; s.Left = 0; }
  if (s.Top < 0) { Y -= s.Top; s.Top = 0; }
  s.Right = std::min(s.Right, FWidth);
  s.Bottom = std::min(s.Bottom, FHeight);
  if (s.IsEmpty()) return;
  GdiFlush();
  if (FImage->FDC) {
    BitBlt(DC, X, Y, s.Width(), s.Height(), static_cast<HDC>(FImage->FDC), s.Left, s.Top, SRCCOPY);
  } else {
    Bits();  // RLE data decoded
    // Rows counted from the bottom of the bitmap, as GDI counts them, even for a top-down header.
    SetDIBitsToDevice(DC, X, Y, DWORD(s.Width()), DWORD(s.Height()), s.Left, FHeight - s.Bottom, 0, UINT(FHeight),
                      FImage->FBits, reinterpret_cast<const BITMAPINFO*>(FImage->FBitmapInfo), DIB_RGB_COLORS);
  }
}

void TDIB::AlphaBlendToDC(HDC DC, int32_t X, int32_t Y, const TRect& SrcRect, int32_t Alpha) {
  if (Alpha == 0 || Empty() || !DC) return;
  TRect s{SrcRect.Left + FOriginX, SrcRect.Top + FOriginY, SrcRect.Right + FOriginX, SrcRect.Bottom + FOriginY};
  if (s.Left < 0) { X -= s.Left; s.Left = 0; }
  if (s.Top < 0) { Y -= s.Top; s.Top = 0; }
  s.Right = std::min(s.Right, FWidth);
  s.Bottom = std::min(s.Bottom, FHeight);
  if (s.IsEmpty()) return;
  BLENDFUNCTION bf{};
  bf.BlendOp = AC_SRC_OVER;
  bf.SourceConstantAlpha = BYTE(std::min<int64_t>(Alpha < 0 ? -int64_t(Alpha) : Alpha, 255));
  bf.AlphaFormat = (FBitCount == 32 && Alpha > 0) ? AC_SRC_ALPHA : 0;
  Canvas();  // the image's DC (a heap image becomes a DIB section)
  GdiFlush();
  AlphaBlend(DC, X, Y, s.Width(), s.Height(), static_cast<HDC>(FImage->FDC), s.Left, s.Top, s.Width(), s.Height(), bf);
}
