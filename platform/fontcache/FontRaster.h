#pragma once
#include "FontOutline.h"
#include "FontSimd.h"

#include <cstdint>
#include <vector>

// The accumulation's fixed point: coordinates in 1/1024 pixel, and a whole pixel's coverage
// kFontFullCover (255 x 1024), so that a byte is the cell's running sum rounded down by 10 bits.
constexpr int32_t kFontSubBits = 10;
constexpr int32_t kFontSub = 1 << kFontSubBits;
constexpr int32_t kFontFullCover = 255 * kFontSub;

// A running sum of the accumulation as a byte: round(|Sum| / 1024), at most 255; the AVX2 resolve
// gives the same. The SSE2 resolve rounds the signed sum first and takes its magnitude then
// (|floor((S + 512) / 1024)|), which differs from this only for sums of exactly half a step below
// zero: by one.
inline uint8_t FontCoverByte(int32_t Sum) {
  const int32_t A = Sum < 0 ? -Sum : Sum;
  return A >= kFontFullCover ? uint8_t(255) : uint8_t((A + kFontSub / 2) >> kFontSubBits);
}

// ResolveBytes with AVX2 (FontRaster_avx2.cpp) over an accumulation of Stride cells per row (a
// multiple of 16, at least Width + 2), with Columns scratch of Width rounded up to 16 bytes; false
// where it is not built. The caller checks that the processor has AVX2.
// Only rows [RowLo, RowHi) may hold anything; the others come out zero without being read.
bool FontResolveBytesAvx2(int32_t* Acc, int32_t Stride, int32_t Width, int32_t Height, int32_t RowLo, int32_t RowHi,
                          uint8_t* Out, const uint8_t* Tone, int32_t* Ink, bool Slack, uint8_t* Columns);

// Exact area coverage of a filled path, the signed-area accumulation method
// (each line adds, per pixel of each row it crosses, the area it covers to
// the pixel's right; a running sum along the row then gives coverage).
// Non-zero winding in effect: |sum| is capped at 1, so overlapping contours
// of one direction merge and opposite ones cut holes. Coordinates are pixels,
// y down, and must lie in [0, Width] x [0, Height]; anything outside is
// clamped (which keeps every row's sum closed). Inside, points are rounded to
// 1/1024 pixel and the areas are integers (kFontFullCover a pixel): the line
// walk needs no float conversion per row, and every row's deposits add up to
// exactly the line's height in it. Curves are drawn as chords, their count
// chosen once per curve from its deviation. The accumulation is reused from
// glyph to glyph and never allocates once it is large enough.
class FontRaster {
public:
  void Reset(int32_t Width, int32_t Height);
  void Line(float X0, float Y0, float X1, float Y1);
  void Quad(float X0, float Y0, float Cx, float Cy, float X1, float Y1);
  // Every contour of a TrueType-style outline (on- and off-curve points, two off-curve points in a
  // row imply the on-curve midpoint), each point moved by (Dx, Dy). Unlike Line and Quad nothing is
  // clamped: every moved point must lie inside the raster, [0, Width] x [0, Height] (curves keep
  // their chords' y inside the hull of their points; x may stray by a rounding, which the cells
  // past the right edge and the truncation at the left take). The box of the points themselves,
  // widened to whole pixels, is enough.
  // YRange: the least and greatest y of the points before the move, when the caller has them (the
  // rows they span are the only ones the resolve reads); else they are found here.
  void Contours(const FontPoint* Points, const uint8_t* On, size_t Count, const uint16_t* Ends, size_t EndCount,
                float Dx, float Dy, const float* YRange = nullptr);
  // Coverage 0..1 per pixel, Width x Height, row by row.
  void Resolve(std::vector<float>& Coverage) const;
  // Coverage as bytes (FontCoverByte of the running sums) through Tone (null: none), Width x Height, into Out; the bounds
  // of the non-zero bytes into Ink (left, top, right, bottom; right <= left when there are none).
  // ResolveBytes is the vector version (SSE2, or AVX2 where the processor has it), which also empties
  // the accumulation for the next Reset (cheaper than clearing it there); the SSE2 version rounds
  // negative sums differently (see FontCoverByte), so a byte may differ from the scalar reference by one.
  void ResolveBytesScalar(uint8_t* Out, const uint8_t* Tone, int32_t* Ink) const;
  // Rows nothing was drawn into (outside the rows Contours' points span; Line marks every row) are
  // written zero without being read.
  // Slack: Out may be written up to 15 bytes past Width x Height (the ends of rows go in whole groups).
  // Simd: the widest vectors to use (tests ask for narrower ones).
  void ResolveBytes(uint8_t* Out, const uint8_t* Tone, int32_t* Ink, bool Slack = false,
                    FontSimd Simd = FontSimd::Best);
  int32_t Width() const { return FWidth; }
  int32_t Height() const { return FHeight; }

private:
  template <bool HasTone>
  void ResolveBytesSse2(uint8_t* Out, const uint8_t* Tone, int32_t* Ink, bool Slack);
  std::vector<int32_t> FAcc;  // kFontFullCover a pixel: Stride x Height, Stride = Width + 2 rounded up to 16
  std::vector<uint8_t> FColumns;  // ResolveBytes' scratch: the ink of each column
  std::vector<int32_t> FFixed;    // Contours' scratch: the points in fixed point (x, y pairs)
  std::vector<int32_t> FPoly;     // Contours' scratch: a contour as a polyline (x, y pairs)
  int32_t FWidth = 0, FHeight = 0, FStride = 0;
  // The rows anything was drawn into may lie in [FRowLo, FRowHi): Contours narrows it to its points'
  // rows, Line widens it to the whole raster; ResolveBytes reads no other row.
  int32_t FRowLo = 0, FRowHi = 0;
  bool FClean = true;  // FAcc is all zero
};
