#pragma once
#include "FontOutline.h"

#include <memory>
#include <vector>

// The outlines of an OpenType font with PostScript outlines: its "CFF " table,
// Type 2 charstrings with local and global subroutines, name-keyed or
// CID-keyed (FDSelect formats 0 and 3). The table may come from anywhere:
// every INDEX and DICT is read through FontSpan and checked against the bytes
// that hold it, the operand stack holds at most MaxStack values, subroutines
// nest at most MaxSubrDepth deep, and a charstring runs at most MaxOperators
// operators, so that no input loops or grows without end.
//
// Hints are read past and ignored; the deprecated accent form of endchar
// draws the base glyph only.
class CffOutlines {
public:
  static constexpr int MaxStack = 48;
  static constexpr int MaxSubrDepth = 10;
  static constexpr int MaxOperators = 65536;
  static constexpr size_t MaxPoints = 65535;

  // What a charstring draws, in font units scaled by the font matrix to
  // UnitsPerEm, y up. Every contour starts with Move and is closed.
  struct Sink {
    virtual ~Sink() = default;
    virtual void Move(float X, float Y) = 0;
    virtual void Line(float X, float Y) = 0;
    virtual void Cubic(float X1, float Y1, float X2, float Y2, float X, float Y) = 0;
    virtual void Close() = 0;
  };

  // The outlines, or null when Table is not a readable CFF table (version 1).
  static std::unique_ptr<CffOutlines> Load(FontSpan Table, int32_t UnitsPerEm);

  uint32_t GlyphCount() const { return FGlyphCount; }
  // Runs the glyph's charstring into Out; false for a glyph that cannot be read
  // (Out may have had part of it).
  bool Path(uint32_t Glyph, Sink& Out) const;
  // The glyph as quadratic contours: each cubic becomes quadratics within
  // CubicTolerance font units of it. False, and an empty outline, when the
  // glyph cannot be read.
  bool Outline(uint32_t Glyph, FontOutline& Out) const;
  static constexpr float CubicTolerance = 0.25f;

  // An INDEX: Count entries, entry I in [Offsets(I), Offsets(I + 1)) of Data.
  struct Index {
    FontSpan Data;  // from the first byte of entry 0
    uint32_t Count = 0;
    uint8_t OffSize = 0;
    FontSpan Offsets;
    // The entry, or a span without data when I or its offsets are out of range.
    FontSpan Entry(uint32_t I) const;
  };

private:
  struct Private {
    Index Subrs;
    int32_t Bias = 0;
  };
  CffOutlines() = default;
  bool Parse(FontSpan Table, int32_t UnitsPerEm);
  bool ParsePrivate(FontSpan Table, size_t Size, size_t Offset, Private& Out) const;
  const Private* PrivateOf(uint32_t Glyph) const;

  FontSpan FTable;
  Index FCharStrings, FGlobalSubrs;
  int32_t FGlobalBias = 0;
  std::vector<Private> FPrivates;  // one, or one per font dict
  FontSpan FFdSelect;
  uint32_t FGlyphCount = 0;
  float FScaleX = 1, FScaleY = 1;  // font matrix x UnitsPerEm (shear ignored)
};
