#pragma once
#include "CffOutlines.h"
#include "FontOutline.h"

#include <memory>
#include <string>
#include <vector>

// A TrueType face read from a file image that may come from anywhere.
// Tables: head, maxp, hhea, hmtx, loca and glyf or else CFF (OpenType with
// PostScript outlines, see CffOutlines), cmap (formats 4 and 12), OS/2,
// kern (format 0), name (family). The first face of a collection is used.
// Every read goes through FontSpan; counts are checked against the bytes
// that hold them before anything is sized from them; composites nest at most
// TrueTypeFace::MaxDepth deep and carry at most MaxPoints points.
class TrueTypeFace final : public FontFace {
public:
  static constexpr int MaxDepth = 8;
  static constexpr size_t MaxPoints = 65535;

  // The face, or null when the image is not a readable TrueType font.
  static std::unique_ptr<TrueTypeFace> Load(std::vector<uint8_t> Image);

  const FontFaceMetrics& Metrics() const override { return FMetrics; }
  uint32_t GlyphCount() const override { return FNumGlyphs; }
  uint32_t GlyphIndex(uint32_t Code) const override;
  int32_t Advance(uint32_t Glyph) const override;
  int32_t Kerning(uint32_t Left, uint32_t Right) const override;
  bool Outline(uint32_t Glyph, FontOutline& Outline) const override;
  // Simple glyphs are placed as they are decoded; composites go the general way.
  bool OutlinePlaced(uint32_t Glyph, const FontPlacement& P, FontOutline& Out, float* Box) const override;
  const char16_t* FamilyName() const override { return FFamily.c_str(); }
  int32_t LeftSideBearing(uint32_t Glyph) const;

private:
  TrueTypeFace() = default;
  bool Parse();
  bool ParseCmap(FontSpan Cmap);
  void ParseKern(FontSpan Kern);
  void ParseName(FontSpan Name);
  bool GlyphSpan(uint32_t Glyph, FontSpan& Out) const;
  bool AppendGlyph(uint32_t Glyph, int Depth, FontOutline& Out) const;
  bool AppendSimple(FontSpan G, int16_t Contours, FontOutline& Out) const;
  bool AppendComposite(FontSpan G, int Depth, FontOutline& Out) const;
  uint32_t Format4(uint32_t Code) const;
  uint32_t Format12(uint32_t Code) const;

  std::vector<uint8_t> FImage;
  std::unique_ptr<CffOutlines> FCff;  // set for PostScript outlines
  FontSpan FFile, FGlyf, FLoca, FHmtx, FCmapSub, FKernPairs;
  FontFaceMetrics FMetrics;
  uint32_t FNumGlyphs = 0, FNumHMetrics = 0, FKernCount = 0;
  uint16_t FCmapFormat = 0;
  bool FLongLoca = false, FSymbol = false;
  std::vector<uint32_t> FKernStart;  // pairs of left glyph g: [FKernStart[g], FKernStart[g + 1])
  std::u16string FFamily = u"Unknown";
};
