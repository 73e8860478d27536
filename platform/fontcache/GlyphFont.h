#pragma once
#include "FontOutline.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

// A .cvfont glyph font (format in FontCache.h): icons addressed by character
// code. Loading checks the whole directory and every glyph's bytes once, so
// a loaded face never fails a read afterwards.
class GlyphFontFace final : public FontFace {
public:
  static std::unique_ptr<GlyphFontFace> Load(std::vector<uint8_t> Image);

  const FontFaceMetrics& Metrics() const override { return FMetrics; }
  uint32_t GlyphCount() const override { return uint32_t(FGlyphs.size()) + 1; }
  uint32_t GlyphIndex(uint32_t Code) const override;
  int32_t Advance(uint32_t Glyph) const override;
  bool Outline(uint32_t Glyph, FontOutline& Outline) const override;
  const char16_t* FamilyName() const override { return u"CVGlyphs"; }
  bool IsGlyphFont() const override { return true; }

private:
  struct Entry {
    uint32_t Code;
    uint16_t Advance, Contours;
    uint32_t Offset, Points;
  };
  GlyphFontFace() = default;
  std::vector<uint8_t> FImage;
  std::vector<Entry> FGlyphs;  // glyph index i + 1 is FGlyphs[i]; 0 is the missing glyph (a box)
  FontFaceMetrics FMetrics;
};

// Compiles the readable source language of assets/fonts/*.cvglyphs into a .cvfont image.
// Lines (numbers are font units, y up, '#' starts a comment):
//   em N | ascender N | descender N | xheight N | capheight N | grid N   (header values)
//   glyph CODE advance N     CODE: a quoted character 'a', a decimal number, or U+XXXX
//     move X Y | line X Y | quad CX CY X Y | close          raw contours
//     rect X0 Y0 X1 Y1 | circle CX CY R | ring CX CY R W    closed shapes
//     poly X Y X Y ...                                     a closed polygon
//     capsule X0 Y0 X1 Y1 R                                a stadium (a rounded bar) of radius R
//     stroke W X Y X Y ...                                 a polyline of width W, round joins
//     arc CX CY R A0 A1 W                                  a stroked arc, degrees anticlockwise
//     hole <shape>                                         the shape reversed: cuts a hole
//   end
// Every closed shape is emitted clockwise (TrueType's outer direction), holes anticlockwise; the
// engine fills with the non-zero rule, so overlapping shapes simply merge.
[[nodiscard]] bool CompileGlyphFont(std::string_view Source, std::vector<uint8_t>& Image, std::string& Error);
