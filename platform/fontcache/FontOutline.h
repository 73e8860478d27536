#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// A glyph outline as both readers deliver it: TrueType-style quadratic
// contours (on- and off-curve points, two off-curve points in a row imply the
// on-curve midpoint), coordinates in font units with y up.

struct FontPoint {
  float X = 0, Y = 0;
};

struct FontOutline {
  std::vector<FontPoint> Points;
  std::vector<uint8_t> OnCurve;       // one per point
  std::vector<uint16_t> ContourEnds;  // last point index of each contour
  int32_t XMin = 0, YMin = 0, XMax = 0, YMax = 0;  // as the font states them (glyf header)

  void Clear() {
    Points.clear();
    OnCurve.clear();
    ContourEnds.clear();
    XMin = YMin = XMax = YMax = 0;
  }
  bool Empty() const { return ContourEnds.empty(); }
  // The outline's points: the first ones of Points and OnCurve, which a placed outline may leave
  // longer (see FontFace::OutlinePlaced). Zero when the last end lies past either.
  size_t Count() const {
    const size_t N = ContourEnds.empty() ? 0 : size_t(ContourEnds.back()) + 1;
    return N <= Points.size() && N <= OnCurve.size() ? N : 0;
  }
};

// The bounded cursor every parser reads through: a span and checked reads.
// A read past the end yields 0 and sets Failed; callers test Failed once per
// record instead of every field.
class FontSpan {
public:
  FontSpan() = default;
  FontSpan(const uint8_t* Data, size_t Size) : FData(Data), FSize(Size) {}

  size_t Size() const { return FSize; }
  const uint8_t* Data() const { return FData; }
  bool Has(size_t Offset, size_t Count) const { return Offset <= FSize && Count <= FSize - Offset; }
  // The sub-span [Offset, Offset + Count), or an empty span when it does not fit.
  FontSpan Sub(size_t Offset, size_t Count) const {
    return Has(Offset, Count) ? FontSpan(FData + Offset, Count) : FontSpan();
  }
  uint8_t U8(size_t Offset, bool& Failed) const {
    if (!Has(Offset, 1)) return Failed = true, 0;
    return FData[Offset];
  }
  uint16_t U16(size_t Offset, bool& Failed) const {
    if (!Has(Offset, 2)) return Failed = true, 0;
    return uint16_t(FData[Offset] << 8 | FData[Offset + 1]);
  }
  int16_t S16(size_t Offset, bool& Failed) const { return int16_t(U16(Offset, Failed)); }
  uint32_t U32(size_t Offset, bool& Failed) const {
    if (!Has(Offset, 4)) return Failed = true, 0;
    return uint32_t(FData[Offset]) << 24 | uint32_t(FData[Offset + 1]) << 16 | uint32_t(FData[Offset + 2]) << 8 |
           FData[Offset + 3];
  }
  // Little-endian reads for the .cvfont format.
  uint16_t L16(size_t Offset, bool& Failed) const {
    if (!Has(Offset, 2)) return Failed = true, 0;
    return uint16_t(FData[Offset] | FData[Offset + 1] << 8);
  }
  uint32_t L32(size_t Offset, bool& Failed) const {
    if (!Has(Offset, 4)) return Failed = true, 0;
    return uint32_t(FData[Offset]) | uint32_t(FData[Offset + 1]) << 8 | uint32_t(FData[Offset + 2]) << 16 |
           uint32_t(FData[Offset + 3]) << 24;
  }

private:
  const uint8_t* FData = nullptr;
  size_t FSize = 0;
};

// Face-wide metrics in font units.
struct FontFaceMetrics {
  int32_t UnitsPerEm = 1000;
  int32_t Ascender = 800, Descender = -200, LineGap = 0;  // descender negative
  int32_t XHeight = 500, CapHeight = 700;
  int32_t MaxAdvance = 1000;
  int32_t Grid = 0;  // .cvfont design grid
};

// Font units to pixels as the engine places a glyph: y' = -(y Sy) (y down), x' = x Sx + (Slant
// (y Sy) + Shift), in that order of operations.
struct FontPlacement {
  float Sx = 1, Sy = 1, Slant = 0, Shift = 0;
  FontPoint Map(float X, float Y) const {
    const float Ys = Y * Sy;
    return {X * Sx + (Slant * Ys + Shift), -Ys};
  }
};

// What both readers offer the engine.
class FontFace {
public:
  virtual ~FontFace() = default;
  virtual const FontFaceMetrics& Metrics() const = 0;
  virtual uint32_t GlyphCount() const = 0;
  virtual uint32_t GlyphIndex(uint32_t Code) const = 0;  // 0: missing
  virtual int32_t Advance(uint32_t Glyph) const = 0;     // font units
  virtual int32_t Kerning(uint32_t Left, uint32_t Right) const { return 0; }
  // Fills Outline; false (and an empty outline) for a glyph that cannot be read.
  virtual bool Outline(uint32_t Glyph, FontOutline& Outline) const = 0;
  // Outline with every point placed by P, and the box of the placed points (left, top, right, bottom);
  // false when the glyph cannot be read or has no points. Readers may place points as they decode
  // them; this one places the outline Outline read. Points and OnCurve may come back longer than the
  // outline (their buffers kept from glyph to glyph): its points are the first Count().
  virtual bool OutlinePlaced(uint32_t Glyph, const FontPlacement& P, FontOutline& Out, float* Box) const;
  virtual const char16_t* FamilyName() const = 0;
  virtual bool IsGlyphFont() const { return false; }
};
