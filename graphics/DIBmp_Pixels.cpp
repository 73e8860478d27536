/*
 * Painting works in coordinates whose origin may lie inside the bitmap, so negative positions can
 * be valid. Single pixels go through a table of procedures with one entry per pixel mode, while
 * area calls first narrow their rectangle to the clip and the bitmap and then write rows directly.
 * Frames, bevels and fractional rectangles are built from FillRect, with BlendPixel for the
 * fractional corners. Alpha runs from 0 (nothing) to 256 (full weight) throughout. The mode should
 * be changed through SetPixelMode, which also switches the procedures.
 */
#include <algorithm>
#include <climits>
#include <cstring>

#include "graphics/DIBmp.h"
#include "graphics/DIBmp_PixelsInternal.h"
#include "graphics/PixelBlend.h"
#include "graphics/PixelIpp.h"
#include "graphics/PixelRows.h"
#include "util/Rounding.h"

// Per-pixel procedures, rectangle fills and frames, fractional rectangles,
// dithered gradients and patterns. The bulk work goes through the bound
// primitives; the per-byte arithmetic is that of PixelBlend.h.

using namespace pixel;

// --- Clipping ---

bool TDIB::ClipToBitmap(TRect& R) const {
  // The bitmap's bounds in painting coordinates: with FOriginX 10 and FWidth 100, columns -10 to
  // 89 are valid. R is narrowed in place even when the result is false.
  const TRect b{-FOriginX, -FOriginY, FWidth - FOriginX, FHeight - FOriginY};
  R.Left = std::max(R.Left, b.Left);
  R.Top = std::max(R.Top, b.Top);
  R.Right = std::min(R.Right, b.Right);
  R.Bottom = std::min(R.Bottom, b.Bottom);
  return !R.IsEmpty() && FImage->FBits;
}

bool TDIB::ClipToPaint(TRect& R) const {
  R.Left = std::max(R.Left, FClipRect.Left);
  R.Top = std::max(R.Top, FClipRect.Top);
  R.Right = std::min(R.Right, FClipRect.Right);
  R.Bottom = std::min(R.Bottom, FClipRect.Bottom);
  // The bitmap test comes last and also covers a clip rectangle larger than the bitmap, so a true
  // result means every pixel of R can be addressed.
  return ClipToBitmap(R);
}

// --- Per-pixel procedures ---
//
// They check the point against the bitmap (not the clip) so that a stray
// coordinate can never write outside the pixel memory.

namespace {

// Byte i (0 blue .. 3 alpha) of a pixel in memory.
inline uint32_t Load32(const uint8_t* P) {
  // Copying the bytes avoids any demand on the alignment of P.
  uint32_t v;
  std::memcpy(&v, P, 4);
  return v;
}
inline void Store32(uint8_t* P, uint32_t V) { std::memcpy(P, &V, 4); }

template <int Mode>
inline uint8_t SetByte(uint8_t D, uint8_t C) {
  if constexpr (Mode == pxAdd) return AddSat(D, C);
  else if constexpr (Mode == pxSubtract) return SubSat(D, C);
  else return C;
}

template <int Mode>
inline uint8_t BlendByte(uint8_t D, uint8_t C, int32_t A) {
  if constexpr (Mode == pxAdd) return AddWeighted(D, C, A);
  else if constexpr (Mode == pxSubtract) return SubWeighted(D, C, A);
  else return Mix(D, C, A);
}

}  // namespace

// Address of a pixel without any range check, so callers test InBitmap first. The offsets are
// computed at pointer width because X and Y may be negative and the row product may exceed 32
// bits.
uint8_t* TDIBPixelOps::At(TDIB& B, int32_t X, int32_t Y) {
  // A compressed image has to go through PrepareAccess, which supplies the base address to use
  // instead of FTopLeft.
  uint8_t* base = B.FImage->FCompressed ? B.PrepareAccess() : B.FTopLeft;
  return base + intptr_t(Y) * B.FWidthBytes + intptr_t(X) * B.FBytesPerPixel;
}

// Reading does not depend on Mode; the parameter is there so that the procedure fits the per-mode
// table. A point outside the bitmap reads as 0.
template <int Mode>
TDIBColor TDIB::GetPixel32(int32_t X, int32_t Y) {
  return InBitmap(X, Y) ? Load32(TDIBPixelOps::At(*this, X, Y)) : 0;
}

template <int Mode>
void TDIB::SetPixel32(int32_t X, int32_t Y, TDIBColor Color) {
  if (!InBitmap(X, Y)) return;
  uint8_t* p = TDIBPixelOps::At(*this, X, Y);
  // Channel mode replaces one byte and leaves the other three. The remaining modes treat all four
  // bytes alike, alpha included.
  if constexpr (Mode == pxChannel) {
    p[FChannelIndex] = Byte(Color, FChannelIndex);
  } else if constexpr (Mode == pxNormal) {
    Store32(p, Color);
  } else {
    for (int i = 0; i < 4; ++i) p[i] = SetByte<Mode>(p[i], Byte(Color, i));
  }
}

template <int Mode>
void TDIB::BlendPixel32(int32_t X, int32_t Y, TDIBColor Color, int32_t Alpha) {
  if (Alpha <= 0 || !InBitmap(X, Y)) return;
  // The byte formulas weigh the old value by 256 - Alpha, so a larger Alpha would make that weight
  // negative.
  if (Alpha > 256) Alpha = 256;
  uint8_t* p = TDIBPixelOps::At(*this, X, Y);
  if constexpr (Mode == pxChannel) {
    p[FChannelIndex] = Mix(p[FChannelIndex], Byte(Color, FChannelIndex), Alpha);
  } else {
    for (int i = 0; i < 4; ++i) p[i] = BlendByte<Mode>(p[i], Byte(Color, i), Alpha);
  }
}

// 24-bit pixels read as 0x00RRGGBB; the colour's top byte is ignored.
template <int Mode>
TDIBColor TDIB::GetPixel24(int32_t X, int32_t Y) {
  if (!InBitmap(X, Y)) return 0;
  const uint8_t* p = TDIBPixelOps::At(*this, X, Y);
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
}

template <int Mode>
void TDIB::SetPixel24(int32_t X, int32_t Y, TDIBColor Color) {
  if (!InBitmap(X, Y)) return;
  uint8_t* p = TDIBPixelOps::At(*this, X, Y);
  if constexpr (Mode == pxChannel) {
    // Channel 3 does not exist in a three-byte pixel; writing it would change the first byte of
    // the next pixel.
    if (FChannelIndex < 3) p[FChannelIndex] = Byte(Color, FChannelIndex);
  } else {
    for (int i = 0; i < 3; ++i) p[i] = SetByte<Mode>(p[i], Byte(Color, i));
  }
}

template <int Mode>
void TDIB::BlendPixel24(int32_t X, int32_t Y, TDIBColor Color, int32_t Alpha) {
  if (Alpha <= 0 || !InBitmap(X, Y)) return;
  if (Alpha > 256) Alpha = 256;
  uint8_t* p = TDIBPixelOps::At(*this, X, Y);
  if constexpr (Mode == pxChannel) {
    if (FChannelIndex < 3) p[FChannelIndex] = Mix(p[FChannelIndex], Byte(Color, FChannelIndex), Alpha);
  } else {
    for (int i = 0; i < 3; ++i) p[i] = BlendByte<Mode>(p[i], Byte(Color, i), Alpha);
  }
}

// Paletted and 16-bit pixels: the raw value is read and written (pxNormal
// only); there is nothing to blend. Below 8 bits nothing is addressable.
TDIBColor TDIB::GetPixelOther(int32_t X, int32_t Y) {
  if (!InBitmap(X, Y) || FBytesPerPixel == 0) return 0;
  const uint8_t* p = TDIBPixelOps::At(*this, X, Y);
  return FBytesPerPixel == 2 ? uint32_t(p[0]) | uint32_t(p[1]) << 8 : p[0];
}

void TDIB::SetPixelOther(int32_t X, int32_t Y, TDIBColor Color) {
  // Adding or subtracting raw values would mix palette indexes or carry between packed fields, so
  // other modes leave the pixel as it is.
  if (!InBitmap(X, Y) || FBytesPerPixel == 0 || PixelModeOrNormal() != pxNormal) return;
  uint8_t* p = TDIBPixelOps::At(*this, X, Y);
  p[0] = uint8_t(Color);
  if (FBytesPerPixel == 2) p[1] = uint8_t(Color >> 8);
}

void TDIB::BlendPixelOther(int32_t X, int32_t Y, TDIBColor Color, int32_t Alpha) {
  // Partial weights are dropped: 255 paints nothing and 256 writes the raw value.
  if (Alpha >= 256) SetPixelOther(X, Y, Color);
}

#define QV_PROCS(M)                                                                          \
  TDIB::TPixelProcs {                                                                        \
    {&TDIB::GetPixelOther, &TDIB::GetPixel24<M>, &TDIB::GetPixel32<M>},                      \
        {&TDIB::SetPixelOther, &TDIB::SetPixel24<M>, &TDIB::SetPixel32<M>}, {                \
      &TDIB::BlendPixelOther, &TDIB::BlendPixel24<M>, &TDIB::BlendPixel32<M>                 \
    }                                                                                        \
  }
// Indexed by PixelModeOrNormal(), so the order of the entries must match the numeric values of the
// modes. Inside an entry come get, set and blend, each ordered as other depths, 24-bit, 32-bit.
const TDIB::TPixelProcs TDIB::PixelProcTable[4] = {QV_PROCS(pxNormal), QV_PROCS(pxAdd), QV_PROCS(pxSubtract),
                                                   QV_PROCS(pxChannel)};
#undef QV_PROCS

void TDIB::SetPixelMode(TDIBPixelMode Mode) {
  FPixelMode = Mode;
  // The entry is looked up at every change, since the pixel procedures have their mode compiled in
  // and would otherwise go on painting in the old one.
  FPixelProcs = &PixelProcTable[PixelModeOrNormal()];
}

void TDIB::SetPixelClipped(int32_t X, int32_t Y, TDIBColor Color) {
  // The pixel procedures test only the bitmap's bounds, so the clip rectangle is tested here.
  if (FClipRect.Contains(TPoint{X, Y})) SetPixel(X, Y, Color);
}

// --- FillRect ---

void TDIB::FillRect(const TRect& Rect0, TDIBColor Color, int32_t Alpha) {
  // A true result ends this call, the painting being left to the lambda. It passes the original
  // rectangle on, so each nested call does its own clipping.
  if (EachClipPart([&] { FillRect(Rect0, Color, Alpha); })) return;
  if (Alpha <= 0) return;
  TRect r = Rect0;
  if (!ClipToPaint(r)) return;
  if (Alpha > 256) Alpha = 256;
  const TIppFunctions& ipp = PixelIpp();
  // Taken after clipping, so that p0 is the first byte of the visible area and the loops below
  // need no further bounds checks.
  uint8_t* p0 = TopLeft() + intptr_t(r.Top) * FWidthBytes + intptr_t(r.Left) * FBytesPerPixel;
  const intptr_t stride = FWidthBytes;
  const int32_t w = r.Width(), h = r.Height();
  const IppiSize roi{w, h};
  const int mode = PixelModeOrNormal();
  const int ch = FChannelIndex;

  if (FBytesPerPixel == 4 || FBytesPerPixel == 3) {
    const int n = FBytesPerPixel;
    if (mode == pxAdd || mode == pxSubtract) {
      // Alpha is applied to the colour once, and the weighted colour is then added to or
      // subtracted from every pixel with saturation. The three-channel primitives use only the
      // first three entries.
      Ipp8u c[4] = {Scale(Byte(Color, 0), Alpha), Scale(Byte(Color, 1), Alpha), Scale(Byte(Color, 2), Alpha),
                    Scale(Byte(Color, 3), Alpha)};
      auto f = n == 4 ? (mode == pxAdd ? ipp.ippiAddC_8u_C4IRSfs : ipp.ippiSubC_8u_C4IRSfs)
                      : (mode == pxAdd ? ipp.ippiAddC_8u_C3IRSfs : ipp.ippiSubC_8u_C3IRSfs);
      // The last argument is the result's scale factor; 0 keeps the sums unscaled.
      if (f) f(c, p0, int(stride), roi, 0);
      return;
    }
    if (mode == pxChannel) {
      if (ch >= n) return;
      const uint8_t c = Byte(Color, ch);
      for (int32_t y = 0; y < h; ++y) {
        // Starts at the wanted channel of the row's first pixel and steps by whole pixels, so the
        // neighbouring channels stay untouched.
        uint8_t* p = p0 + y * stride + ch;
        for (int32_t x = 0; x < w; ++x, p += n) *p = FillMix32(*p, c, Alpha);
      }
      return;
    }
    if (n == 4) {
      if (Alpha >= 256) {
        // One-pixel columns, such as the sides of a thin frame, are stored directly instead of
        // making a primitive call for each row.
        if (w == 1) {
          for (int32_t y = 0; y < h; ++y) Store32(p0 + y * stride, Color);
        } else if (ipp.ippsSet_32s) {
          for (int32_t y = 0; y < h; ++y)
            ipp.ippsSet_32s(Ipp32s(Color), reinterpret_cast<Ipp32s*>(p0 + y * stride), w);
        }
      } else {
        // Alpha is 1 to 255 here. Each byte becomes (d * (256 - Alpha) + c * Alpha) shr 8: 100
        // under colour 200 at Alpha 128 gives 150.
        for (int32_t y = 0; y < h; ++y) FillMixRow(reinterpret_cast<uint32_t*>(p0 + y * stride), w, Color, uint32_t(Alpha));
      }
    } else {
      if (Alpha >= 256) {
        const Ipp8u c[3] = {Byte(Color, 0), Byte(Color, 1), Byte(Color, 2)};
        if (ipp.ippiSet_8u_C3R) ipp.ippiSet_8u_C3R(c, p0, int(stride), roi);
      } else {
        const uint8_t c[3] = {Byte(Color, 0), Byte(Color, 1), Byte(Color, 2)};
        // The row kernels take 32-bit pixels, so three-byte pixels are mixed byte by byte.
        for (int32_t y = 0; y < h; ++y) {
          uint8_t* p = p0 + y * stride;
          for (int32_t x = 0; x < w; ++x, p += 3)
            for (int i = 0; i < 3; ++i) p[i] = FillMix24(p[i], c[i], Alpha);
        }
      }
    }
    return;
  }
  // Paletted and 16-bit bitmaps: an opaque normal fill writes the raw value.
  if (FBytesPerPixel == 0 || mode != pxNormal || Alpha < 256) return;
  // One or two bytes per pixel are left here. Color is no RGB value in this case: its low byte, or
  // low two bytes, is stored as it stands.
  for (int32_t y = 0; y < h; ++y) {
    uint8_t* p = p0 + y * stride;
    for (int32_t x = 0; x < w; ++x, p += FBytesPerPixel) {
      p[0] = uint8_t(Color);
      if (FBytesPerPixel == 2) p[1] = uint8_t(Color >> 8);
    }
  }
}

// --- Frames ---

namespace {

// V + D held inside the 32-bit range, so that far-off rectangles and huge widths cannot wrap.
int32_t AddSat32(int32_t V, int64_t D) { return int32_t(std::clamp<int64_t>(int64_t(V) + D, INT32_MIN, INT32_MAX)); }

}  // namespace

// The top and bottom bars span the full width and the sides fill only the rows between them, so a
// corner is not blended again by a side. For a 10 x 8 rectangle with Width 2 the bars take rows
// 0-1 and 6-7, the sides rows 2-5 in columns 0-1 and 8-9.
void TDIB::FrameRect(const TRect& R, TDIBColor Color, int32_t Alpha, int32_t Width) {
  if (Width <= 0 || Alpha <= 0) return;
  const int32_t tw = AddSat32(R.Top, Width), bw = AddSat32(R.Bottom, -int64_t(Width));
  const int32_t lw = AddSat32(R.Left, Width), rw = AddSat32(R.Right, -int64_t(Width));
  // The limit keeps the bar inside R when Width exceeds the height.
  FillRect(TRect{R.Left, R.Top, R.Right, std::min(R.Bottom, tw)}, Color, Alpha);
  FillRect(TRect{R.Left, std::max(R.Top, bw), R.Right, R.Bottom}, Color, Alpha);
  FillRect(TRect{R.Left, tw, std::min(R.Right, lw), bw}, Color, Alpha);
  FillRect(TRect{std::max(R.Left, rw), tw, R.Right, bw}, Color, Alpha);
}

// Both shared corners, top right and bottom left, go to BottomRightColor. In a 10 x 10 rectangle
// the top line covers columns 0-8, and column 9 belongs to the right line.
void TDIB::BevelFrame(const TRect& R, TDIBColor TopLeftColor, TDIBColor BottomRightColor, int32_t Alpha) {
  const int32_t r1 = AddSat32(R.Right, -1), b1 = AddSat32(R.Bottom, -1), t1 = AddSat32(R.Top, 1), l1 = AddSat32(R.Left, 1);
  FillRect(TRect{R.Left, R.Top, r1, t1}, TopLeftColor, Alpha);
  FillRect(TRect{R.Left, t1, l1, b1}, TopLeftColor, Alpha);
  FillRect(TRect{R.Left, b1, R.Right, R.Bottom}, BottomRightColor, Alpha);
  FillRect(TRect{r1, R.Top, R.Right, b1}, BottomRightColor, Alpha);
}

void TDIB::FrameAndFill(const TRect& R, TDIBColor FrameColor, TDIBColor FillColor, int32_t Alpha, int32_t Width) {
  FrameRect(R, FrameColor, Alpha, Width);
  // A Width of zero or less gives no frame and fills all of R. A Width too large for R turns the
  // inner rectangle inside out, which FillRect drops as empty.
  const int64_t w = std::max(Width, 0);
  FillRect(TRect{AddSat32(R.Left, w), AddSat32(R.Top, w), AddSat32(R.Right, -w), AddSat32(R.Bottom, -w)}, FillColor,
           Alpha);
}

// --- Fractional rectangles ---

void TDIB::FillRectF(const TFloatRect& RF, TDIBColor Color, int32_t Alpha, int32_t Curve) {
  if (Alpha <= 0) return;
  if (Alpha > 256) Alpha = 256;
  // Edges in 24.8 fixed point: Round(v * 256 - 0.5), half to even.
  auto fixed = [](float v) { return RoundHalfEven(double(v * 256.0f - 0.5f)); };
  // Whole-number edges stay exact: 10.0 becomes 2559.5, which rounds to the even 2560, pixel 10
  // with fraction 0.
  const int32_t fl = fixed(RF.Left), ft = fixed(RF.Top), fr = fixed(RF.Right), fb = fixed(RF.Bottom);
  // Tested after conversion, so a rectangle whose edges fall on the same 1/256 step paints
  // nothing.
  if (fr <= fl || fb <= ft) return;
  // The shift rounds down for negative positions too: -0.5 becomes -128, which is column -1 with
  // fraction 128.
  const int32_t l = fl >> 8, t = ft >> 8, r = fr >> 8, b = fb >> 8;
  // Coverage of the outer columns and rows, 0 to 255. A left edge at 1.25 has fraction 64 and
  // covers 191 of column 1; a right edge at 4.5 covers 128 of column 4.
  int32_t cl = 255 - (fl & 255), ct = 255 - (ft & 255), cr = fr & 255, cb = fb & 255;
  // Sub-pixel cases: the two edges share one column (row).
  if (r < l + 1) {
    // The sum is 255 plus the width in 1/256 steps, and the mask takes 256 off. From 0.25 to 0.75
    // that is 191 + 192 = 383, giving 127, about half a column.
    cl = (cl + cr) & 255;
    cr = 0;
  }
  if (b < t + 1) {
    ct = (ct + cb) & 255;
    cb = 0;
  }
  const int32_t* curve = CoverageCurve(Curve);
  auto edgeAlpha = [&](int32_t cov) { return Alpha * curve[cov] >> 8; };
  // The interior, the four edges and the corners do not overlap, so no pixel is blended twice.
  // Narrow shapes make some of these rectangles empty.
  FillRect(TRect{l + 1, t + 1, r, b}, Color, Alpha);
  FillRect(TRect{l, t + 1, l + 1, b}, Color, edgeAlpha(cl));
  if (r > l) FillRect(TRect{r, t + 1, r + 1, b}, Color, edgeAlpha(cr));
  FillRect(TRect{l + 1, t, r, t + 1}, Color, edgeAlpha(ct));
  if (b > t) FillRect(TRect{l + 1, b, r, b + 1}, Color, edgeAlpha(cb));
  auto corner = [&](int32_t x, int32_t y, int32_t h, int32_t v) {
    // BlendPixel does not look at the clip, unlike FillRect, hence the test. Coverage is the
    // product of both directions before the curve is applied: 128 by 128 gives 64, a quarter of a
    // pixel.
    if (FClipRect.Contains(TPoint{x, y})) BlendPixel(x, y, Color, Alpha * curve[h * v / 256] >> 8);
  };
  corner(l, t, cl, ct);
  // When both edges share a column, the left corner already carries the whole width.
  if (r > l) corner(r, t, cr, ct);
  if (b > t) corner(l, b, cl, cb);
  if (r > l && b > t) corner(r, b, cr, cb);
}

// --- Gradients ---

namespace {

// The row colour of a vertical gradient as floats: Color1 + (Color2 - Color1) t per byte.
void GradientColor(TDIBColor C1, TDIBColor C2, float T, float Out[4]) {
  for (int i = 0; i < 4; ++i) Out[i] = float(Byte(C1, i)) + (float(Byte(C2, i)) - float(Byte(C1, i))) * T;
}

// t of row Y over the rows of Full.
float GradientT(const TRect& Full, int32_t Y, uint32_t Flags) {
  // Widened to 64 bits so that the height of a far-off rectangle cannot overflow.
  const int64_t h = int64_t(Full.Bottom) - Full.Top;
  // With gfOuterRows the pure colours lie one row outside: five rows run from 1/6 to 5/6 instead
  // of 0 to 1. The lower limit of 1 prevents a division by zero, so a single row without the flag
  // gets t = 0, which is Color1.
  float t = (Flags & gfOuterRows) ? float(int64_t(Y) - (int64_t(Full.Top) - 1)) / float(std::max<int64_t>(h + 1, 1))
                                  : float(int64_t(Y) - Full.Top) / float(std::max<int64_t>(h - 1, 1));
  // Squaring holds the first colour longer: halfway down, t is 0.25.
  if (Flags & gfSquared) t *= t;
  return t;
}

}  // namespace

void TDIB::GradientFill(const TRect& R, TDIBColor Color1, TDIBColor Color2, int32_t Alpha, uint32_t Flags) {
  if (EachClipPart([&] { GradientFill(R, Color1, Color2, Alpha, Flags); })) return;
  // Unless gfKeepOrigin is set, the dither starts at R's corner, so the same gradient looks the
  // same wherever it is placed. Cutting the origin to 8 bits is harmless because the dither uses
  // it modulo 4.
  const bool own = !(Flags & gfKeepOrigin);
  if (own) {
    PatternOriginX = uint8_t(R.Left);
    PatternOriginY = uint8_t(R.Top);
  }
  GradientPart(R, R, Color1, Color2, Alpha, Flags);
  // The origin is set to zero, not to its earlier value; a caller that relies on its own origin
  // passes gfKeepOrigin.
  if (own) PatternOriginX = PatternOriginY = 0;
}

// Full fixes the colour of each row and Part only limits what is painted, so pieces painted
// separately join without a step.
void TDIB::GradientPart(const TRect& Full, const TRect& Part, TDIBColor Color1, TDIBColor Color2, int32_t Alpha,
                        uint32_t Flags) {
  if (Alpha <= 0) return;
  TRect r = Part;
  if (!ClipToPaint(r)) return;
  if (Alpha > 256) Alpha = 256;
  const int n = FBytesPerPixel;
  if (n != 3 && n != 4) return;
  int mode = PixelModeOrNormal();
  // A gradient has no single-channel form; in that mode it replaces all channels.
  if (mode == pxChannel) mode = pxNormal;
  uint8_t* base = TopLeft();
  const float scale = float(Alpha) / 256.0f;
  for (int32_t y = r.Top; y < r.Bottom; ++y) {
    float c[4];
    GradientColor(Color1, Color2, GradientT(Full, y, Flags), c);
    // The four dither phases of this row, starting at column r.Left.
    uint8_t pat[4][4];
    for (int k = 0; k < 4; ++k) {
      // The phase depends on the absolute column, so clipping the left side does not shift the
      // pattern.
      const float th = DitherThreshold(r.Left + k, y, PatternOriginX, PatternOriginY);
      // The offset spreads the rounding error over neighbours: with a zero origin, a value of
      // 100.6 on row 0 becomes 100, 100, 101, 101. The colour is already weighted by Alpha here.
      for (int i = 0; i < 4; ++i) pat[k][i] = Clamp255(RoundHalfEven(double(c[i] * scale + th)));
    }
    uint8_t* p = base + intptr_t(y) * FWidthBytes + intptr_t(r.Left) * n;
    const int32_t w = r.Width();
    const int32_t fade = 256 - Alpha;
    if (n == 4 && mode == pxNormal && Alpha >= 256) {
      // The common case: the four phases written as whole pixels.
      uint32_t q[4];
      for (int k = 0; k < 4; ++k) q[k] = uint32_t(pat[k][0]) | uint32_t(pat[k][1]) << 8 | uint32_t(pat[k][2]) << 16 | uint32_t(pat[k][3]) << 24;
      uint32_t* row = reinterpret_cast<uint32_t*>(p);
      int32_t x = 0;
      for (; x + 4 <= w; x += 4) {
        row[x] = q[0];
        row[x + 1] = q[1];
        row[x + 2] = q[2];
        row[x + 3] = q[3];
      }
      // x is a multiple of four when this loop starts, so the phases simply continue.
      for (; x < w; ++x) row[x] = q[x & 3];
      continue;
    }
    for (int32_t x = 0; x < w; ++x, p += n) {
      const uint8_t* q = pat[x & 3];
      for (int i = 0; i < n; ++i) {
        if (mode == pxAdd) p[i] = AddSat(p[i], q[i]);
        else if (mode == pxSubtract) p[i] = SubSat(p[i], q[i]);
        else if (Alpha >= 256) p[i] = q[i];
        else p[i] = AddSat(Scale(p[i], fade), q[i]);
      }
    }
  }
}

// --- Patterns ---

void TDIB::PatternFill(const TRect& R, TDIBColor Color1, TDIBColor Color2, TDIBColor Color3, int32_t Kind) {
  TRect r = R;
  if (!ClipToPaint(r)) return;
  const int n = FBytesPerPixel;
  const int mode = PixelModeOrNormal();
  if ((n != 3 && n != 4) || mode == pxChannel) return;
  const TDIBColor C1 = Color1, C2 = Color2, C3 = Color3;
  // Read along the diagonal: each row down moves the stripes one column to the right, with C3
  // between C1 and C2.
  const TDIBColor stripes[4] = {C1, C3, C2, C3};
  // Kinds 2 to 4 pick tiles 0 to 2, each indexed by row and then column.
  const TDIBColor tiles[3][4][4] = {
      {{C2, C3, C1, C3}, {C3, C2, C3, C2}, {C1, C3, C2, C3}, {C3, C2, C3, C2}},
      {{C1, C3, C1, C1}, {C3, C2, C3, C1}, {C1, C3, C1, C1}, {C1, C1, C1, C1}},
      {{C1, C1, C1, C1}, {C1, C2, C3, C1}, {C1, C3, C3, C1}, {C1, C1, C1, C1}}};
  // Shifting the origin slides the pattern. The masks below also give a valid index left of or
  // above it: -1 & 3 is 3.
  const int32_t ox = PatternOriginX, oy = PatternOriginY;
  uint8_t* base = TopLeft();
  for (int32_t y = r.Top; y < r.Bottom; ++y) {
    uint8_t* p = base + intptr_t(y) * FWidthBytes + intptr_t(r.Left) * n;
    for (int32_t x = r.Left; x < r.Right; ++x, p += n) {
      TDIBColor c;
      if (Kind == 1) c = stripes[(x - ox - (y - oy)) & 3];
      else if (Kind >= 2 && Kind <= 4) c = tiles[Kind - 2][(Kind == 4 ? y - oy : oy - y) & 3][(x - ox) & 3];
      else c = ((x - ox) + (y - oy)) & 1 ? C2 : C1;
      for (int i = 0; i < n; ++i) {
        if (mode == pxAdd) p[i] = AddSat(p[i], Byte(c, i));
        else if (mode == pxSubtract) p[i] = SubSat(p[i], Byte(c, i));
        else p[i] = Byte(c, i);
      }
    }
  }
}
