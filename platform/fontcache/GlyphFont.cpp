/*
 * Reads a binary glyph image and serves its advances and outlines by glyph index. Load checks the
 * header, the 12-byte directory records and the extent of each outline, and keeps the image
 * together with a decoded directory. Outline later decodes points straight from that image at the
 * offsets Load has checked. Index 0, or one past the directory, yields a drawn box instead of an
 * error.
 */
#include "GlyphFont.h"

#include <algorithm>

std::unique_ptr<GlyphFontFace> GlyphFontFace::Load(std::vector<uint8_t> Image) {
  std::unique_ptr<GlyphFontFace> Face(new GlyphFontFace());
  Face->FImage = std::move(Image);
  FontSpan F(Face->FImage.data(), Face->FImage.size());
  bool Bad = false;
  if (F.Size() < 24 || F.Data()[0] != 'C' || F.Data()[1] != 'V' || F.Data()[2] != 'F' || F.Data()[3] != '1')
    return nullptr;
  if (F.L16(4, Bad) != 1) return nullptr;
  FontFaceMetrics& M = Face->FMetrics;
  M.UnitsPerEm = F.L16(6, Bad);
  M.Ascender = int16_t(F.L16(8, Bad));
  M.Descender = int16_t(F.L16(10, Bad));
  M.LineGap = 0;
  M.XHeight = int16_t(F.L16(12, Bad));
  M.CapHeight = int16_t(F.L16(14, Bad));
  M.Grid = F.L16(16, Bad);
  uint32_t Count = F.L16(18, Bad);
  if (Bad || M.UnitsPerEm < 16 || M.UnitsPerEm > 16384 || M.Ascender <= M.Descender) return nullptr;
  if (!F.Has(24, size_t(Count) * 12)) return nullptr;
  M.MaxAdvance = 0;
  Face->FGlyphs.reserve(Count);
  for (uint32_t I = 0; I < Count; ++I) {
    size_t R = 24 + size_t(I) * 12;
    Entry E{F.L32(R, Bad), F.L16(R + 4, Bad), F.L16(R + 6, Bad), F.L32(R + 8, Bad), 0};
    if (Bad) return nullptr;
    // Codes must rise strictly: GlyphIndex does a binary search over them, and a duplicate would
    // be ambiguous.
    if (!Face->FGlyphs.empty() && E.Code <= Face->FGlyphs.back().Code) return nullptr;
    if (E.Contours) {
      if (!F.Has(E.Offset, size_t(E.Contours) * 2)) return nullptr;
      uint32_t Previous = 0;
      for (uint16_t C = 0; C < E.Contours; ++C) {
        uint32_t End = F.L16(E.Offset + size_t(C) * 2, Bad);
        if (C && End <= Previous) return nullptr;
        Previous = End;
      }
      // Contour ends are inclusive point indices, so the last one plus one is the point count:
      // ends 3 and 7 mean 8 points. Each point takes 5 bytes, four of coordinates and one flag,
      // hence 40 bytes after the ends.
      E.Points = Previous + 1;
      if (!F.Has(E.Offset + size_t(E.Contours) * 2, size_t(E.Points) * 5)) return nullptr;
    }
    M.MaxAdvance = std::max<int32_t>(M.MaxAdvance, E.Advance);
    Face->FGlyphs.push_back(E);
  }
  return Face;
}

uint32_t GlyphFontFace::GlyphIndex(uint32_t Code) const {
  auto It = std::lower_bound(FGlyphs.begin(), FGlyphs.end(), Code,
                             [](const Entry& E, uint32_t C) { return E.Code < C; });
  return It != FGlyphs.end() && It->Code == Code ? uint32_t(It - FGlyphs.begin()) + 1 : 0;
}

int32_t GlyphFontFace::Advance(uint32_t Glyph) const {
  // Six tenths of the em, so 600 at 1000 units; this leaves a margin right of the box, which ends
  // at 500.
  if (Glyph == 0 || Glyph > FGlyphs.size()) return FMetrics.UnitsPerEm * 6 / 10;
  return FGlyphs[Glyph - 1].Advance;
}

bool GlyphFontFace::Outline(uint32_t Glyph, FontOutline& Out) const {
  Out.Clear();
  const int32_t U = FMetrics.UnitsPerEm;
  if (Glyph == 0 || Glyph > FGlyphs.size()) {
    // The missing glyph: a hollow box.
    const float X0 = U * 0.1f, X1 = U * 0.5f, Y0 = 0, Y1 = float(FMetrics.CapHeight > 0 ? FMetrics.CapHeight : U * 0.7f),
                T = U * 0.06f;
    // The outer contour runs clockwise and the inner one anticlockwise, so their windings cancel
    // under the non-zero rule and the middle stays empty. At 1000 units with cap height 700 the
    // box spans 100 to 500 by 0 to 700, with walls 60 thick.
    const FontPoint Box[8] = {{X0, Y0}, {X0, Y1}, {X1, Y1}, {X1, Y0},
                              {X0 + T, Y0 + T}, {X1 - T, Y0 + T}, {X1 - T, Y1 - T}, {X0 + T, Y1 - T}};
    Out.Points.assign(Box, Box + 8);
    Out.OnCurve.assign(8, 1);
    Out.ContourEnds = {3, 7};
    return true;
  }
  const Entry& E = FGlyphs[Glyph - 1];
  // A glyph without contours, such as a space, succeeds with an empty outline.
  if (!E.Contours) return true;
  FontSpan F(FImage.data(), FImage.size());
  bool Bad = false;
  for (uint16_t C = 0; C < E.Contours; ++C) Out.ContourEnds.push_back(F.L16(E.Offset + size_t(C) * 2, Bad));
  size_t At = E.Offset + size_t(E.Contours) * 2;
  Out.Points.resize(E.Points);
  Out.OnCurve.resize(E.Points);
  for (uint32_t I = 0; I < E.Points; ++I) {
    Out.Points[I].X = int16_t(F.L16(At + size_t(I) * 4, Bad));
    Out.Points[I].Y = int16_t(F.L16(At + size_t(I) * 4 + 2, Bad));
    // The flags follow all the coordinates, one byte per point; only bit 0 counts, set for an
    // on-curve point.
    Out.OnCurve[I] = F.U8(At + size_t(E.Points) * 4 + I, Bad) & 1;
  }
  if (Bad) {
    Out.Clear();
    return false;
  }
  return true;
}
