/*
 * Adjusts the pixels of a TDIB in place and moves pixels between bitmaps. A typical operation
 * copies its rectangle, clips it, turns it into a pointer through TopLeft() and the row stride,
 * then hands it to a function from the PixelIpp() table or to a row loop; a null table entry skips
 * that function. Rectangles count from the bitmap's origin, except in ResampleAbs and
 * RescaleParts, which count from the image's corner. Rescale leads through RescaleParts to
 * ResampleAbs, TrimEmptyBorders to ResizeCanvas, and mixed depths or cut borders pass through a
 * temporary bitmap. Resampling keeps its work buffer in the bitmap between calls.
 */
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "graphics/DIBmp.h"
#include "graphics/PixelBlend.h"
#include "graphics/PixelIpp.h"
#include "graphics/PixelRows.h"
#include "util/Rounding.h"

// Whole-area adjustments (alpha, premultiplication, brightness, blur) and
// the operations between bitmaps: copies, blends, composites, borders,
// resampling and canvas changes.

using namespace pixel;

namespace {

// Goes through memcpy so that P needs no 4-byte alignment and no aliasing rule is broken;
// compilers turn it into a plain load.
inline uint32_t Load32(const uint8_t* P) {
  uint32_t v;
  std::memcpy(&v, P, 4);
  return v;
}
inline void Store32(uint8_t* P, uint32_t V) { std::memcpy(P, &V, 4); }

IppiSize SizeOf(const TRect& R) { return IppiSize{R.Width(), R.Height()}; }

}  // namespace

// --- Adjustments ---

void TDIB::SetAlphaOpaque(const TRect& R) {
  // ORs the top byte of each pixel to 255 and leaves the colour bytes alone. DrawTo relies on this
  // after its 24 to 32-bit copy. Other depths have no alpha byte and return unchanged.
  TRect r = R;
  if (FBitCount != 32 || !ClipToPaint(r)) return;
  const TIppFunctions& ipp = PixelIpp();
  if (!ipp.ippsOrC_32u_I) return;
  uint8_t* base = TopLeft();
  for (int32_t y = r.Top; y < r.Bottom; ++y)
    ipp.ippsOrC_32u_I(0xFF000000u, reinterpret_cast<Ipp32u*>(base + intptr_t(y) * FWidthBytes + intptr_t(r.Left) * 4),
                      r.Width());
}

// Premultiply and Unpremultiply work on the rectangle as given (not the
// clip); it is still kept inside the bitmap.
void TDIB::Premultiply(const TRect& R) {
  // Scales the three colour bytes by the pixel's alpha and keeps the alpha: colour 200 at alpha
  // 128 becomes about 100. A second call would darken the pixels again, as nothing records that
  // they are already premultiplied.
  TRect r = R;
  if (FBitCount != 32 || !ClipToBitmap(r)) return;
  const TIppFunctions& ipp = PixelIpp();
  if (!ipp.ippiAlphaPremul_8u_AC4IR) return;
  ipp.ippiAlphaPremul_8u_AC4IR(TopLeft() + intptr_t(r.Top) * FWidthBytes + intptr_t(r.Left) * 4, FWidthBytes,
                               SizeOf(r));
}

// Divides the alpha back out of the colours, pixel by pixel. Low alphas have few distinct
// premultiplied values, so a round trip through Premultiply does not restore the exact colours.
void TDIB::Unpremultiply(const TRect& R) {
  TRect r = R;
  if (FBitCount != 32 || !ClipToBitmap(r)) return;
  uint8_t* base = TopLeft();
  for (int32_t y = r.Top; y < r.Bottom; ++y) {
    const uint8_t* p = base + intptr_t(y) * FWidthBytes + intptr_t(r.Left) * 4;
    for (int32_t x = r.Left; x < r.Right; ++x, p += 4) {
      const uint8_t a = p[3];
      // Alpha 0 leaves no colour to recover and would mean dividing by zero; at 255 the
      // premultiplied and plain colours are the same.
      if (a == 0 || a == 255) continue;
      SetPixel(x, y, uint32_t(Unpremul(p[0], a)) | uint32_t(Unpremul(p[1], a)) << 8 |
                         uint32_t(Unpremul(p[2], a)) << 16 | uint32_t(a) << 24);
    }
  }
}

// Scales by a fixed-point factor in 1/256 steps, so 1.0 is 256. At 32 bits the alpha byte is
// scaled with the colours. A NaN factor fails the self-comparison and changes nothing; a negative
// one counts as 0 and gives black.
void TDIB::Multiply(const TRect& R, float Factor) {
  TRect r = R;
  if (!ClipToPaint(r) || !(Factor == Factor)) return;
  const int32_t f = std::max(RoundHalfEven(double(Factor) * 256.0), 0);
  uint8_t* base = TopLeft();
  if (FBitCount == 32) {
    for (int32_t y = r.Top; y < r.Bottom; ++y) {
      uint8_t* p = base + intptr_t(y) * FWidthBytes + intptr_t(r.Left) * 4;
      for (int32_t i = 0, n = r.Width() * 4; i < n; ++i) p[i] = MulFactor(p[i], uint32_t(f));
    }
  } else if (FBitCount == 24) {
    // The factor halved into a byte, the halvings taken off the scale.
    int32_t v = f, s = 8;
    // The IPP constant is one byte and the result is divided by 2 to the power s, so each halving
    // of v is matched by one less in s. Factor 1.5 gives f = 384, then v = 192 and s = 7: 192/128
    // is 1.5 again. Bits shifted out of v are lost, so large factors are slightly rounded down.
    while (v > 255) {
      v >>= 1;
      --s;
    }
    const Ipp8u c[3] = {Ipp8u(v), Ipp8u(v), Ipp8u(v)};
    const TIppFunctions& ipp = PixelIpp();
    if (ipp.ippiMulC_8u_C3IRSfs)
      ipp.ippiMulC_8u_C3IRSfs(c, base + intptr_t(r.Top) * FWidthBytes + intptr_t(r.Left) * 3, FWidthBytes, SizeOf(r), s);
  }
}

// Adds or subtracts a constant with saturation at 0 and 255. At 32 bits the alpha byte moves along
// with the colours.
void TDIB::AddValue(const TRect& R, int32_t Amount) {
  TRect r = R;
  if (!ClipToPaint(r) || (FBitCount != 32 && FBitCount != 24)) return;
  // IPP takes an unsigned byte, so the sign picks the function and the size is capped: -300
  // subtracts 255. The absolute value is taken in 64 bits because the lowest int32 has no positive
  // counterpart.
  const Ipp8u v = Ipp8u(std::min<int64_t>(std::abs(int64_t(Amount)), 255));
  const Ipp8u c[4] = {v, v, v, v};
  const TIppFunctions& ipp = PixelIpp();
  uint8_t* p = TopLeft() + intptr_t(r.Top) * FWidthBytes + intptr_t(r.Left) * FBytesPerPixel;
  // Zero takes the subtract branch, which then subtracts nothing.
  auto f = FBitCount == 32 ? (Amount > 0 ? ipp.ippiAddC_8u_C4IRSfs : ipp.ippiSubC_8u_C4IRSfs)
                           : (Amount > 0 ? ipp.ippiAddC_8u_C3IRSfs : ipp.ippiSubC_8u_C3IRSfs);
  if (f) f(c, p, FWidthBytes, SizeOf(r), 0);
}

// Averages over a MaskSize window in place. The anchor is the cell of the window that receives the
// result, so it must lie inside the mask.
void TDIB::BoxBlur(const TRect& R, TPoint MaskSize, TPoint Anchor) {
  if (MaskSize.X < 1 || MaskSize.Y < 1 || Anchor.X < 0 || Anchor.Y < 0 || Anchor.X >= MaskSize.X ||
      Anchor.Y >= MaskSize.Y)
    return;
  if (FBitCount != 32 && FBitCount != 24) return;
  TRect r = R;
  if (!ClipToPaint(r)) return;
  // The same size test as ever, in bitmap coordinates.
  if (int64_t(FWidth) < int64_t(r.Left + FOriginX) + MaskSize.X + 2 * int64_t(Anchor.X) ||
      int64_t(FHeight) < int64_t(r.Top + FOriginY) + MaskSize.Y + 2 * int64_t(Anchor.Y))
    return;
  // The filter reads exactly r: Anchor cells before the region, the rest of the mask after it.
  const IppiSize roi{r.Width() - MaskSize.X + 1, r.Height() - MaskSize.Y + 1};
  // With a region 10 wide, a mask of 3 and an anchor of 1, roi.width is 8 and columns 1 to 8 of
  // the region are written. The margins the mask needs are read but keep their old values; a
  // region smaller than the mask is left alone.
  if (roi.width <= 0 || roi.height <= 0) return;
  const TIppFunctions& ipp = PixelIpp();
  auto f = FBitCount == 32 ? ipp.ippiFilterBox_8u_C4IR : ipp.ippiFilterBox_8u_C3IR;
  if (!f) return;
  uint8_t* p = TopLeft() + intptr_t(r.Top + Anchor.Y) * FWidthBytes + intptr_t(r.Left + Anchor.X) * FBytesPerPixel;
  f(p, FWidthBytes, roi, IppiSize{MaskSize.X, MaskSize.Y}, IppiPoint{Anchor.X, Anchor.Y});
}

// --- Copies and blends between bitmaps ---

namespace {

// A true-colour or paletted source pixel as 0xAARRGGBB (alpha 255 unless 32-bit).
uint32_t SourceColor(TDIB& S, const uint8_t* Row, int32_t X) {
  // Row must point at the image's first column, not the origin's, since X is used as an index from
  // there. The true-colour and palette cases put blue in the lowest byte, which is the order the
  // pixels have in memory.
  switch (S.BitCount()) {
    case 32: return Load32(Row + intptr_t(X) * 4);
    case 24: {
      const uint8_t* p = Row + intptr_t(X) * 3;
      return 0xFF000000u | uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
    }
    case 16: {
      const uint8_t* p = Row + intptr_t(X) * 2;
      uint8_t r, g, b;
      S.PixelFormat().Unpack(uint32_t(p[0] | p[1] << 8), r, g, b);
      return 0xFF000000u | uint32_t(b) | uint32_t(g) << 8 | uint32_t(r) << 16;
    }
    default: {
      const int32_t bits = S.BitCount();
      // Pixels are packed from the high bits down. At 4 bits, X = 3 gives bit 12: byte 1, shift 8
      // - 4 - 4 = 0, so the low nibble is the palette index. At 8 bits the shift is 0 and the
      // whole byte is used.
      const int32_t bit = X * bits;
      const int32_t index = (Row[bit >> 3] >> (8 - bits - (bit & 7))) & ((1 << bits) - 1);
      const TRGBQuad& q = S.ColorTable()[index];
      return 0xFF000000u | uint32_t(q.rgbBlue) | uint32_t(q.rgbGreen) << 8 | uint32_t(q.rgbRed) << 16;
    }
  }
}

}  // namespace

// Copies without blending, converting depth where a branch below exists. Pairs without a branch,
// such as 8 into 16 bits, draw nothing.
void TDIB::DrawTo(TDIB& Dest, int32_t X, int32_t Y, const TRect& SrcRect) {
  // The draw re-enters itself through the destination's clip parts; a true result ends this outer
  // call so that nothing is drawn a second time.
  if (Dest.EachClipPart([&] { DrawTo(Dest, X, Y, SrcRect); })) return;
  if (Empty() || Dest.Empty()) return;
  TRect s = SrcRect;
  if (!ClipSourceRect(Dest, X, Y, s)) return;
  // Also inside the destination bitmap, whatever its clip says.
  TRect d{X, Y, X + s.Width(), Y + s.Height()};
  TRect dc = d;
  if (!Dest.ClipToBitmap(dc)) return;
  // Trims the source by what the destination lost on each side, so pixels keep their pairing. With
  // d from -5 to 15 and dc from 0 to 15, s.Left moves right by 5 and s.Right stays.
  s = TRect{s.Left + dc.Left - d.Left, s.Top + dc.Top - d.Top, s.Right - (d.Right - dc.Right),
            s.Bottom - (d.Bottom - dc.Bottom)};
  X = dc.Left;
  Y = dc.Top;
  const TIppFunctions& ipp = PixelIpp();
  const uint8_t* sp = TopLeft() + intptr_t(s.Top) * FWidthBytes + intptr_t(s.Left) * FBytesPerPixel;
  uint8_t* dp = Dest.TopLeft() + intptr_t(Y) * Dest.FWidthBytes + intptr_t(X) * Dest.FBytesPerPixel;
  const IppiSize roi = SizeOf(s);
  const int sb = FBitCount, db = Dest.FBitCount;
  if (sb == 32 && db == 32) {
    if (ipp.ippiCopy_8u_C4R) ipp.ippiCopy_8u_C4R(sp, FWidthBytes, dp, Dest.FWidthBytes, roi);
  } else if (sb == 24 && db == 32) {
    if (ipp.ippiCopy_8u_C3AC4R) ipp.ippiCopy_8u_C3AC4R(sp, FWidthBytes, dp, Dest.FWidthBytes, roi);
    // The C3AC4 copy writes the three colour bytes and leaves the destination's alpha as it was,
    // so alpha has to be set separately.
    Dest.SetAlphaOpaque(TRect{X, Y, X + roi.width, Y + roi.height});
  } else if (sb == 32 && db == 24) {
    if (ipp.ippiCopy_8u_AC4C3R) ipp.ippiCopy_8u_AC4C3R(sp, FWidthBytes, dp, Dest.FWidthBytes, roi);
  } else if (sb == 24 && db == 24) {
    if (ipp.ippiCopy_8u_C3R) ipp.ippiCopy_8u_C3R(sp, FWidthBytes, dp, Dest.FWidthBytes, roi);
  } else if (sb == db && sb >= 8) {
    // Equal depths of 8 or 16 bits are copied as raw bytes, with the width given in bytes. Palette
    // indices are moved as they are, without matching the two colour tables.
    if (ipp.ippiCopyManaged_8u_C1R)
      ipp.ippiCopyManaged_8u_C1R(sp, FWidthBytes, dp, Dest.FWidthBytes, IppiSize{roi.width * FBytesPerPixel, roi.height},
                                 IPP_TEMPORAL_COPY);
  } else if (db == 32 || db == 24) {
    // Paletted or 16-bit into true colour: converted pixel by pixel (the
    // same in both builds; no canvas needed).
    const uint8_t* bits = Bits();
    for (int32_t y = 0; y < roi.height; ++y) {
      // Rows are taken from Bits(), the image's corner, so the origin is added here and in the
      // column passed to SourceColor.
      const uint8_t* srow = bits + intptr_t(s.Top + FOriginY + y) * FWidthBytes;
      uint8_t* drow = dp + intptr_t(y) * Dest.FWidthBytes;
      for (int32_t x = 0; x < roi.width; ++x) {
        const uint32_t c = SourceColor(*this, srow, s.Left + FOriginX + x);
        // The low three bytes of c are blue, green and red, so the 24-bit case copies just those
        // and drops the alpha.
        if (db == 32) Store32(drow + intptr_t(x) * 4, c);
        else std::memcpy(drow + intptr_t(x) * 3, &c, 3);
      }
    }
  }
}

// Composites the source over Dest with one weight for the whole rectangle: Alpha 128 gives roughly
// half of each. The weight does not come from the pixels' own alpha; BlendTo is the one that
// handles 32-bit pixels row by row.
void TDIB::DrawAlpha(TDIB& Dest, int32_t X, int32_t Y, const TRect& SrcRect, int32_t Alpha) {
  if (Dest.EachClipPart([&] { DrawAlpha(Dest, X, Y, SrcRect, Alpha); })) return;
  if (Alpha <= 0 || Empty() || Dest.Empty()) return;
  Alpha = std::min(Alpha, 255);
  if (FBitCount != Dest.FBitCount) {
    // Different depths: the source converted to the destination's first,
    // then the same constant-alpha composite.
    TRect s = SrcRect;
    if (!ClipSourceRect(Dest, X, Y, s)) return;
    // The temporary bitmap holds just the clipped source, and X and Y already fit that clip. Its
    // depth equals the destination's, so the nested DrawAlpha skips this branch and the recursion
    // ends.
    TDIB tmp(s.Width(), s.Height(), Dest.FBitCount, true);
    DrawTo(tmp, 0, 0, s);
    TRect all{0, 0, s.Width(), s.Height()};
    tmp.DrawAlpha(Dest, X, Y, all, Alpha);
    return;
  }
  if (FBitCount != 32 && FBitCount != 24) return;
  TRect s = SrcRect;
  if (!ClipSourceRect(Dest, X, Y, s)) return;
  TRect d{X, Y, X + s.Width(), Y + s.Height()};
  if (!Dest.ClipToBitmap(d) || d.Width() != s.Width() || d.Height() != s.Height()) {
    if (d.IsEmpty()) return;
    // The offsets are measured from the old X and Y, so s has to be computed before these are
    // moved to the clipped corner.
    s = TRect{s.Left + d.Left - X, s.Top + d.Top - Y, s.Left + d.Right - X, s.Top + d.Bottom - Y};
    X = d.Left;
    Y = d.Top;
  }
  const TIppFunctions& ipp = PixelIpp();
  auto f = FBitCount == 32 ? ipp.ippiAlphaCompC_8u_C4R : ipp.ippiAlphaCompC_8u_C3R;
  if (!f) return;
  const uint8_t* sp = TopLeft() + intptr_t(s.Top) * FWidthBytes + intptr_t(s.Left) * FBytesPerPixel;
  uint8_t* dp = Dest.TopLeft() + intptr_t(Y) * Dest.FWidthBytes + intptr_t(X) * Dest.FBytesPerPixel;
  // Dest is passed both as the second source, at full weight, and as the output, so the composite
  // happens in place.
  f(sp, FWidthBytes, Ipp8u(Alpha), dp, Dest.FWidthBytes, 255, dp, Dest.FWidthBytes, SizeOf(s), ippAlphaOver);
}

// Alpha selects the row routine as well as the strength: 256 and up is a full OverRow, 1 to 255 a
// scaled one, and a negative value uses MixRow with its magnitude, capped at 256. So -64 mixes
// with weight 64. Zero draws nothing, and both bitmaps must be 32-bit.
void TDIB::BlendTo(TDIB& Dest, int32_t X, int32_t Y, const TRect& SrcRect, int32_t Alpha) {
  if (Dest.EachClipPart([&] { BlendTo(Dest, X, Y, SrcRect, Alpha); })) return;
  if (Alpha == 0 || FBitCount != 32 || Dest.FBitCount != 32 || Empty() || Dest.Empty()) return;
  TRect s = SrcRect;
  if (!ClipSourceRect(Dest, X, Y, s)) return;
  TRect d{X, Y, X + s.Width(), Y + s.Height()};
  TRect dc = d;
  if (!Dest.ClipToBitmap(dc)) return;
  s = TRect{s.Left + dc.Left - d.Left, s.Top + dc.Top - d.Top, s.Right - (d.Right - dc.Right),
            s.Bottom - (d.Bottom - dc.Bottom)};
  const uint8_t* sp = TopLeft() + intptr_t(s.Top) * FWidthBytes + intptr_t(s.Left) * 4;
  uint8_t* dp = Dest.TopLeft() + intptr_t(dc.Top) * Dest.FWidthBytes + intptr_t(dc.Left) * 4;
  const int32_t w = s.Width();
  for (int32_t y = 0; y < s.Height(); ++y) {
    const uint32_t* srow = reinterpret_cast<const uint32_t*>(sp + intptr_t(y) * FWidthBytes);
    uint32_t* drow = reinterpret_cast<uint32_t*>(dp + intptr_t(y) * Dest.FWidthBytes);
    if (Alpha >= 256) OverRow(srow, drow, w);
    else if (Alpha > 0) OverRowScaled(srow, drow, w, uint32_t(Alpha));
    else MixRow(srow, drow, w, uint32_t(std::min<int64_t>(-int64_t(Alpha), 256)));
  }
}

// Combines this bitmap and Src2 into Dest under the given IPP alpha type, with one constant alpha
// per source. The three bitmaps must share a depth of 24 or 32 bits, as nothing is converted.
void TDIB::CompositeTo(TDIB& Src2, int32_t Src2X, int32_t Src2Y, TDIB& Dest, int32_t DestX, int32_t DestY,
                       const TRect& SrcRect, int32_t AlphaType, int32_t Alpha1, int32_t Alpha2) {
  if (FBitCount != Src2.FBitCount || FBitCount != Dest.FBitCount || (FBitCount != 32 && FBitCount != 24)) return;
  if (Empty() || Src2.Empty() || Dest.Empty()) return;
  TRect s = SrcRect;
  int32_t x = DestX, y = DestY;
  if (!ClipSourceRect(Dest, x, y, s)) return;
  // 64-bit, as the second source's position may be anywhere.
  int64_t s2x = int64_t(Src2X) + (int64_t(s.Left) - SrcRect.Left), s2y = int64_t(Src2Y) + (int64_t(s.Top) - SrcRect.Top);
  int64_t sl = s.Left, st = s.Top, dx = x, dy = y;
  // The second source must hold the whole region too (and the destination
  // bitmap, whatever its clip): cut all three together.
  int64_t w = s.Width(), h = s.Height();
  // Limits one axis of one bitmap to lo..hi and moves the other two starts by the same amount. A
  // start of -4 with lo = 0 becomes 0, both other starts grow by 4 and len shrinks by 4. len may
  // end up negative, which is tested after the four cuts.
  auto cut = [](int64_t& a0, int64_t lo, int64_t hi, int64_t& len, int64_t& o1, int64_t& o2) {
    if (a0 < lo) {
      o1 += lo - a0;
      o2 += lo - a0;
      len -= lo - a0;
      a0 = lo;
    }
    len = std::min(len, hi - a0);
  };
  // The cuts can follow one another because raising a start also shortens the length: the far end
  // stays where it was, so limits already applied to the other bitmaps still hold.
  cut(s2x, -int64_t(Src2.FOriginX), int64_t(Src2.FWidth) - Src2.FOriginX, w, sl, dx);
  cut(s2y, -int64_t(Src2.FOriginY), int64_t(Src2.FHeight) - Src2.FOriginY, h, st, dy);
  cut(dx, -int64_t(Dest.FOriginX), int64_t(Dest.FWidth) - Dest.FOriginX, w, sl, s2x);
  cut(dy, -int64_t(Dest.FOriginY), int64_t(Dest.FHeight) - Dest.FOriginY, h, st, s2y);
  if (w <= 0 || h <= 0) return;
  // Narrowing back to 32 bits must wait until w and h are known to be positive, when the starts
  // lie inside their bitmaps.
  s.Left = int32_t(sl);
  s.Top = int32_t(st);
  x = int32_t(dx);
  y = int32_t(dy);
  const TIppFunctions& ipp = PixelIpp();
  auto f = FBitCount == 32 ? ipp.ippiAlphaCompC_8u_C4R : ipp.ippiAlphaCompC_8u_C3R;
  if (!f) return;
  const int n = FBytesPerPixel;
  f(TopLeft() + intptr_t(s.Top) * FWidthBytes + intptr_t(s.Left) * n, FWidthBytes, Ipp8u(std::clamp(Alpha1, 0, 255)),
    Src2.TopLeft() + intptr_t(s2y) * Src2.FWidthBytes + intptr_t(s2x) * n, Src2.FWidthBytes,
    Ipp8u(std::clamp(Alpha2, 0, 255)), Dest.TopLeft() + intptr_t(y) * Dest.FWidthBytes + intptr_t(x) * n,
    Dest.FWidthBytes, IppiSize{int(w), int(h)}, IppiAlphaType(AlphaType));
}

// Writes the source rectangle with a frame around it, whose outer corner lands on X, Y. The frame
// repeats the edge pixels when Replicate is set and is otherwise zero, alpha included. ResampleAbs
// uses this to give its filter pixels beyond the source's edge.
void TDIB::CopyWithBorder(TDIB& Dest, int32_t X, int32_t Y, const TRect& SrcRect, const TEdges& Borders,
                          bool Replicate) {
  if (FBitCount != Dest.FBitCount || (FBitCount != 32 && FBitCount != 24) || Empty() || Dest.Empty()) return;
  if (Borders.Left < 0 || Borders.Top < 0 || Borders.Right < 0 || Borders.Bottom < 0) return;
  TRect s = SrcRect;
  if (!ClipToBitmap(s)) return;
  const int64_t bw = int64_t(s.Width()) + Borders.Left + Borders.Right;
  const int64_t bh = int64_t(s.Height()) + Borders.Top + Borders.Bottom;
  if (!DIBSizeAllowed(bw, bh)) return;
  // The block is sized from the clipped source: 10 columns with borders of 3 and 3 make 16. A
  // SrcRect reaching outside the bitmap therefore gives a smaller block, still placed at X, Y.
  const TRect block{X, Y, int32_t(X + bw), int32_t(Y + bh)};
  TRect visible = block;
  if (!Dest.ClipToPaint(visible)) return;
  if (visible != block) {
    // Partly outside the destination's clip: made whole aside, then the visible part copied.
    TDIB tmp(int32_t(bw), int32_t(bh), FBitCount, true);
    // tmp is exactly the block's size and is filled from 0, 0, so the nested call finds its whole
    // block visible and goes straight to the copy.
    CopyWithBorder(tmp, 0, 0, s, Borders, Replicate);
    tmp.DrawTo(Dest, X, Y, TRect{0, 0, int32_t(bw), int32_t(bh)});
    return;
  }
  const TIppFunctions& ipp = PixelIpp();
  const uint8_t* sp = TopLeft() + intptr_t(s.Top) * FWidthBytes + intptr_t(s.Left) * FBytesPerPixel;
  uint8_t* dp = Dest.TopLeft() + intptr_t(Y) * Dest.FWidthBytes + intptr_t(X) * FBytesPerPixel;
  const IppiSize sr = SizeOf(s), dr{int(bw), int(bh)};
  const Ipp8u zero[4] = {0, 0, 0, 0};
  if (FBitCount == 32) {
    if (Replicate ? !ipp.ippiCopyReplicateBorder_8u_C4R : !ipp.ippiCopyConstBorder_8u_C4R) return;
    if (Replicate) ipp.ippiCopyReplicateBorder_8u_C4R(sp, FWidthBytes, sr, dp, Dest.FWidthBytes, dr, Borders.Top, Borders.Left);
    else ipp.ippiCopyConstBorder_8u_C4R(sp, FWidthBytes, sr, dp, Dest.FWidthBytes, dr, Borders.Top, Borders.Left, zero);
  } else {
    if (Replicate ? !ipp.ippiCopyReplicateBorder_8u_C3R : !ipp.ippiCopyConstBorder_8u_C3R) return;
    if (Replicate) ipp.ippiCopyReplicateBorder_8u_C3R(sp, FWidthBytes, sr, dp, Dest.FWidthBytes, dr, Borders.Top, Borders.Left);
    else ipp.ippiCopyConstBorder_8u_C3R(sp, FWidthBytes, sr, dp, Dest.FWidthBytes, dr, Borders.Top, Borders.Left, zero);
  }
}

// --- Resampling ---

namespace {
// The most work buffer a bitmap keeps between resamples: the image's own
// size, at least 64 KiB and at most 8 MiB.
size_t ResampleWorkKeepBytes(size_t imageBytes) {
  // A 10 KiB image may still keep 64 KiB, while a 20 MiB image keeps no more than 8 MiB.
  return std::clamp<size_t>(imageBytes, size_t(64) << 10, size_t(8) << 20);
}
}  // namespace

// Maps source to destination by dst = Scale * src + Shift. Clipping narrows the area written but
// leaves scale and shift alone, so a partly clipped draw shows the same pixels as a full one would
// there.
void TDIB::Resample(TDIB& Src, const TRect& SrcRect, int32_t Interpolation, double ScaleX, double ScaleY,
                    double ShiftX, double ShiftY, const TRect& DstRect) {
  TRect d = DstRect;
  if (!ClipToPaint(d)) return;
  // With scale 2, a source origin of 10, a destination origin of 5 and no shift, the corner-based
  // shift is 5 - 20 = -15. The source's origin pixel, at 10 from its corner, then lands on 20 - 15
  // = 5, the destination's origin.
  const TRect sa{SrcRect.Left + Src.FOriginX, SrcRect.Top + Src.FOriginY, SrcRect.Right + Src.FOriginX,
                 SrcRect.Bottom + Src.FOriginY};
  // Shifts given between the origins become shifts between the images' corners.
  ResampleAbs(Src, sa, Interpolation, ScaleX, ScaleY, ShiftX + FOriginX - ScaleX * Src.FOriginX,
              ShiftY + FOriginY - ScaleY * Src.FOriginY,
              TRect{d.Left + FOriginX, d.Top + FOriginY, d.Right + FOriginX, d.Bottom + FOriginY});
}

// Does the resampling with coordinates counted from the image corners. Both bitmaps must have the
// same depth of 8, 24 or 32 bits. DstAbs is not clipped here, so callers must pass a rectangle
// inside this bitmap.
void TDIB::ResampleAbs(TDIB& Src, const TRect& SrcAbs, int32_t Interpolation, double ScaleX, double ScaleY,
                       double ShiftX, double ShiftY, const TRect& DstAbs) {
  if (Src.FBitCount != FBitCount || (FBitCount != 8 && FBitCount != 24 && FBitCount != 32)) return;
  // Written as !(Scale > 0) so that NaN is refused along with zero and negative factors.
  if (Src.Empty() || Empty() || !(ScaleX > 0) || !(ScaleY > 0) || !std::isfinite(ScaleX) || !std::isfinite(ScaleY))
    return;
  TRect s = SrcAbs;
  s.Left = std::max(s.Left, 0);
  s.Top = std::max(s.Top, 0);
  s.Right = std::min(s.Right, Src.FWidth);
  s.Bottom = std::min(s.Bottom, Src.FHeight);
  if (s.IsEmpty() || DstAbs.IsEmpty()) return;
  const int border = Interpolation & (rsBorderConst | rsBorderReplicate);
  const int method = Interpolation & ~(rsBorderConst | rsBorderReplicate);
  if (border) {
    // A 3-pixel border of the asked kind around the source, so that the
    // filter taps at the edges read it; the shifts move by 3 x the factors.
    TDIB scratch(s.Width() + 6, s.Height() + 6, FBitCount, true);
    const int32_t sox = Src.FOriginX, soy = Src.FOriginY;
    if (FBitCount == 8) {
      // No bordered copy for one channel: replicate by hand (constant: zero).
      uint8_t* base = scratch.TopLeft();
      const uint8_t* src = Src.Bits();
      for (int32_t y = 0; y < s.Height() + 6; ++y)
        for (int32_t x = 0; x < s.Width() + 6; ++x) {
          const bool inside = x >= 3 && y >= 3 && x < s.Width() + 3 && y < s.Height() + 3;
          // Clamping sends the three outer columns and rows to the nearest source pixel: x = 0
          // gives -3, clamped to 0, which reads column s.Left.
          const int32_t sx = std::clamp(x - 3, 0, s.Width() - 1) + s.Left, sy = std::clamp(y - 3, 0, s.Height() - 1) + s.Top;
          base[intptr_t(y) * scratch.FWidthBytes + x] =
              (inside || (border & rsBorderReplicate)) ? src[intptr_t(sy) * Src.FWidthBytes + sx] : 0;
        }
    } else {
      Src.CopyWithBorder(scratch, 0, 0, TRect{s.Left - sox, s.Top - soy, s.Right - sox, s.Bottom - soy},
                         TEdges{3, 3, 3, 3}, (border & rsBorderReplicate) != 0);
    }
    // Only the method is passed on, so the nested call does not add a border again. Scratch column
    // 3 holds source column s.Left: with s.Left = 10, scale 2 and no shift, the new shift is 14,
    // and 2 * 3 + 14 = 20 matches 2 * 10.
    ResampleAbs(scratch, TRect{0, 0, s.Width() + 6, s.Height() + 6}, method, ScaleX, ScaleY,
                ShiftX + ScaleX * (s.Left - 3), ShiftY + ScaleY * (s.Top - 3), DstAbs);
    return;
  }
  const TIppFunctions& ipp = PixelIpp();
  auto f = FBitCount == 32 ? ipp.ippiResizeSqrPixel_8u_C4R
                           : FBitCount == 24 ? ipp.ippiResizeSqrPixel_8u_C3R : ipp.ippiResizeSqrPixel_8u_C1R;
  if (!f || !ipp.ippiResizeGetBufSize) return;
  const IppiRect srcRoi{s.Left, s.Top, s.Width(), s.Height()};
  const IppiRect dstRoi{DstAbs.Left, DstAbs.Top, DstAbs.Width(), DstAbs.Height()};
  int size = 0;
  if (ipp.ippiResizeGetBufSize(srcRoi, dstRoi, FBytesPerPixel, method, &size) != ippStsNoErr || size < 0) return;
  // Not cleared: the resize only touches what it needs of it, and trusts
  // no tables it did not leave there itself.
  const size_t need = size_t(size) + 16;
  if (FResampleWorkBytes < need) {
    // The old buffer goes before the new one is requested, so the two never exist together.
    // Pointer and size are cleared as a pair; if the allocation fails, the next call sees size 0
    // and tries again, and this one leaves the destination unchanged.
    FResampleWork.reset();
    FResampleWorkBytes = 0;
    FResampleWork.reset(new (std::nothrow) uint8_t[need]);
    if (!FResampleWork) return;
    FResampleWorkBytes = need;
  }
  f(Src.Bits(), IppiSize{Src.FWidth, Src.FHeight}, Src.FWidthBytes, srcRoi, Bits(), FWidthBytes, dstRoi, ScaleX, ScaleY,
    ShiftX, ShiftY, method, FResampleWork.get());
  // Kept while it stays small beside the image (a resize by a large
  // reduction keeps many source rows at once) and under a fixed cap.
  if (FResampleWorkBytes > ResampleWorkKeepBytes(size_t(FImage->FSizeImage))) {
    FResampleWork.reset();
    FResampleWorkBytes = 0;
  }
}

// Resizes the whole image as a single part. Sizes round half to even, so 5 pixels at 0.5 give 2,
// and a side never drops below 1.
void TDIB::Rescale(uint32_t Flags, double ScaleX, double ScaleY) {
  if (Empty() || !(ScaleX > 0) || !(ScaleY > 0) || !std::isfinite(ScaleX) || !std::isfinite(ScaleY)) return;
  const int64_t nw = std::max<int64_t>(RoundHalfEven(ScaleX * FWidth), 1);
  const int64_t nh = std::max<int64_t>(RoundHalfEven(ScaleY * FHeight), 1);
  if (!DIBSizeAllowed(nw, nh)) return;
  const TRect src{0, 0, FWidth, FHeight}, dst{0, 0, int32_t(nw), int32_t(nh)};
  RescaleParts(Flags, ScaleX, ScaleY, int32_t(nw), int32_t(nh), &src, &dst, 1);
}

// Gives the bitmap its new size and resamples Count pairs of rectangles into it, both sides
// counted from the image corners. Changed() is called once, after the last part.
void TDIB::RescaleParts(uint32_t Flags, double ScaleX, double ScaleY, int32_t NewWidth, int32_t NewHeight,
                        const TRect* SrcParts, const TRect* DstParts, int32_t Count) {
  if (Empty() || !DIBSizeAllowed(NewWidth, NewHeight)) return;
  int32_t interp;
  if (Flags & rsNearest) {
    interp = IPPI_INTER_NN;
    // Nearest neighbour just picks pixels, so 8-bit indices can stay with their palette. The
    // filters below compute averages, which make no sense for indices, so there anything under 24
    // bits is converted first.
    if (FBitCount < 8) SetBitCount(24);
  } else {
    interp = (!(Flags & rsNoSuper) && std::min(ScaleX, ScaleY) < 1) ? IPPI_INTER_SUPER : IPPI_INTER_LANCZOS;
    // The border flags share the integer with the method. The swap to Lanczos below replaces the
    // low 16 bits, so the flags must stay above those.
    interp |= int32_t(Flags & (rsBorderConst | rsBorderReplicate));
    if (FBitCount < 24) SetBitCount(24);
  }
  // 16-bit images have no resize of their own: they travel as 24-bit.
  if (FBitCount == 16) SetBitCount(24);
  // The old pixels: the old image itself, kept by a second bitmap, as the
  // new size gets a new image anyway; at the same size this bitmap takes a
  // copy to write into instead.
  TDIB copy;
  copy.AssignDIB(this);
  SetSize(NewWidth, NewHeight, FBitCount);
  // If the size did not change, both bitmaps may still hold one image, and resampling would then
  // read pixels it had already overwritten.
  if (FImage == copy.FImage) Unshare(MemoryImage());
  for (int32_t i = 0; i < Count; ++i) {
    const TRect& s = SrcParts[i];
    const TRect& d = DstParts[i];
    if (s.IsEmpty() || d.IsEmpty()) continue;
    // By default the factors come from the pair itself, so 10 pixels into 25 use 2.5 and rounded
    // part sizes are filled exactly. rsExactFactors keeps the caller's factors, whatever the
    // rectangles' sizes.
    double fx = ScaleX, fy = ScaleY;
    if (!(Flags & rsExactFactors)) {
      fx = double(d.Width()) / s.Width();
      fy = double(d.Height()) / s.Height();
    }
    int32_t partInterp = interp;
    // Super-sampling only shrinks: a side that grows is taken by Lanczos instead.
    if ((partInterp & 0xFFFF) == IPPI_INTER_SUPER && (fx >= 1 || fy >= 1))
      partInterp = (partInterp & ~0xFFFF) | IPPI_INTER_LANCZOS;
    // Each part starts its own source at 0: neighbours never bleed in.
    ResampleAbs(copy, s, partInterp, fx, fy, d.Left - s.Left * fx, d.Top - s.Top * fy, d);
  }
  Changed();
}

// --- Canvas size ---

void TDIB::ResizeCanvas(const TEdges& M, int32_t Mode, TDIBColor Color) {
  // Positive margins add canvas and negative ones crop. Mode 1 extends the edge pixels into the
  // new area; other modes fill it with Color. Depths under 8 bits are skipped because the copying
  // works in whole bytes.
  if (Empty() || FBitCount < 8) return;
  const int64_t nw = int64_t(FWidth) + M.Left + M.Right, nh = int64_t(FHeight) + M.Top + M.Bottom;
  if (nw <= 0 || nh <= 0) {
    SetSize(0, 0, FBitCount);
    Changed();
    return;
  }
  if (!DIBSizeAllowed(nw, nh)) return;
  // The old pixels are read after SetImage has replaced this bitmap's image, so the copy has to be
  // taken first.
  TDIB copy(*this, true);
  const int32_t bpp = FBytesPerPixel;
  // The part of the old image that stays, and where it goes.
  const int32_t sx = std::max(-M.Left, 0), sy = std::max(-M.Top, 0);
  const int32_t dx = std::max(M.Left, 0), dy = std::max(M.Top, 0);
  // At width 100 with Left -10 and Right 20, nw is 110, sx 10, dx 0 and cw 90, which leaves 20
  // columns to fill on the right. Cropping more than the whole width on one side makes cw zero or
  // negative; haveContent then guards the copies.
  const int32_t cw = int32_t(std::min<int64_t>(FWidth - sx - std::max(-M.Right, 0), nw - dx));
  const int32_t ch = int32_t(std::min<int64_t>(FHeight - sy - std::max(-M.Bottom, 0), nh - dy));
  SetImage(TDIBSharedImage::Make(int32_t(nw), int32_t(nh), FBitCount, copy.PixelFormat(), MemoryImage(),
                                 copy.ColorTable()));
  uint8_t* dst = Bits();
  const uint8_t* src = copy.Bits();
  const intptr_t ds = FWidthBytes, ss = copy.FWidthBytes;
  auto fillRun = [&](uint8_t* p, int32_t n, const uint8_t* px) {
    // Copies the first bpp bytes of px as they are. A fill colour is thus not converted to the
    // depth: an 8-bit image gets the low byte of Color as its palette index.
    for (int32_t i = 0; i < n; ++i) std::memcpy(p + intptr_t(i) * bpp, px, size_t(bpp));
  };
  const uint32_t colour = Color;
  const uint8_t* colourBytes = reinterpret_cast<const uint8_t*>(&colour);
  const bool haveContent = cw > 0 && ch > 0;
  for (int32_t y = 0; y < int32_t(nh); ++y) {
    uint8_t* row = dst + intptr_t(y) * ds;
    // With no old pixels left there is no edge to repeat, so Mode 1 also falls back to the plain
    // colour.
    if (!haveContent || Mode != 1) {
      if (haveContent && y >= dy && y < dy + ch) {
        fillRun(row, dx, colourBytes);
        std::memcpy(row + intptr_t(dx) * bpp, src + intptr_t(sy + y - dy) * ss + intptr_t(sx) * bpp, size_t(cw) * bpp);
        fillRun(row + intptr_t(dx + cw) * bpp, int32_t(nw) - dx - cw, colourBytes);
      } else {
        fillRun(row, int32_t(nw), colourBytes);
      }
      continue;
    }
    // Mode 1: the nearest old row, its edge pixels repeated sideways.
    const uint8_t* srow = src + intptr_t(sy + std::clamp(y - dy, 0, ch - 1)) * ss + intptr_t(sx) * bpp;
    // Because the row is clamped first, the corners take the old image's corner pixels. With dy =
    // 2 and ch = 5, row 0 reads kept row 0 and row 9 reads kept row 4.
    fillRun(row, dx, srow);
    std::memcpy(row + intptr_t(dx) * bpp, srow, size_t(cw) * bpp);
    fillRun(row + intptr_t(dx + cw) * bpp, int32_t(nw) - dx - cw, srow + intptr_t(cw - 1) * bpp);
  }
  Changed();
}

// Crops outer rows and columns whose pixels are zero in all four bytes. A pixel with alpha 0 but a
// nonzero colour counts as content and stops the trim.
void TDIB::TrimEmptyBorders() {
  if (Empty() || FBitCount != 32) return;
  const uint8_t* bits = Bits();
  auto rowEmpty = [&](int32_t y) {
    const uint32_t* p = reinterpret_cast<const uint32_t*>(bits + intptr_t(y) * FWidthBytes);
    return std::all_of(p, p + FWidth, [](uint32_t v) { return v == 0; });
  };
  auto colEmpty = [&](int32_t x, int32_t y0, int32_t y1) {
    for (int32_t y = y0; y < y1; ++y)
      if (Load32(bits + intptr_t(y) * FWidthBytes + intptr_t(x) * 4) != 0) return false;
    return true;
  };
  int32_t top = 0, bottom = FHeight;
  while (top < bottom && rowEmpty(top)) ++top;
  // A fully transparent bitmap is left as it is rather than cropped to nothing.
  if (top == bottom) return;
  while (rowEmpty(bottom - 1)) --bottom;
  // The search for top and bottom has shown that a nonzero pixel lies between them, so the column
  // loops stop by themselves and need no bounds check. Testing just top to bottom also spares the
  // rows already found empty.
  int32_t left = 0, right = FWidth;
  while (colEmpty(left, top, bottom)) ++left;
  while (colEmpty(right - 1, top, bottom)) --right;
  if (top == 0 && left == 0 && bottom == FHeight && right == FWidth) return;
  // The offsets add up over repeated trims, so they still relate the current corner to the one
  // before the first trim.
  TrimTop += top;
  TrimLeft += left;
  // Content from column 10 up to 95 in a width of 100 gives margins of -10 and -5 and a new width
  // of 85. No side grows, so the mode and colour passed here have no effect.
  ResizeCanvas(TEdges{-left, -top, -(FWidth - right), -(FHeight - bottom)}, 0, 0);
}
