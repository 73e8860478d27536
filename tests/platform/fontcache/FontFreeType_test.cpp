/*
 * Opens the same font files with FreeType and with the reader under test and compares them glyph
 * by glyph. The first test works in font units, where simple glyphs must agree exactly; the second
 * renders a line of text at three sizes and bounds the largest and the mean difference in
 * coverage. FreeType keeps one glyph slot per face, so what a load returns must be used before the
 * next load overwrites it. Both tests also print their figures.
 */
#include "FontTestUtil.h"

#include "platform/fontcache/FontEngine.h"
#include "platform/fontcache/TrueType.h"

#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>

// Reference comparison with FreeType (native build only): the reader's
// outlines and advances against FreeType's unscaled ones for every glyph, and
// the rasteriser's coverage against FreeType's unhinted anti-aliased bitmaps.

namespace {

std::vector<uint8_t> ReadAll(const std::string& Path) {
  std::ifstream In(Path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
}

// Owns the library and the face, and frees the face first because it belongs to the library. Face
// stays null when the file cannot be opened.
struct FreeType {
  FT_Library Lib = nullptr;
  FT_Face Face = nullptr;
  explicit FreeType(const std::string& Path) {
    FT_Init_FreeType(&Lib);
    FT_New_Face(Lib, Path.c_str(), 0, &Face);
  }
  ~FreeType() {
    if (Face) FT_Done_Face(Face);
    FT_Done_FreeType(Lib);
  }
};

const char* const kFaces[] = {"DejaVuSans.ttf", "OpenSans-Regular.ttf"};

}  // namespace

TEST(FontFreeType, OutlinesAndAdvancesMatchPointForPoint) {
  for (const char* Name : kFaces) {
    SCOPED_TRACE(Name);
    FreeType Ft(TestFont(Name));
    ASSERT_TRUE(Ft.Face);
    auto Face = TrueTypeFace::Load(ReadAll(TestFont(Name)));
    ASSERT_TRUE(Face);
    ASSERT_EQ(Face->GlyphCount(), uint32_t(Ft.Face->num_glyphs));
    size_t Mismatched = 0, Composite = 0, Points = 0;
    FontOutline O;
    for (uint32_t G = 0; G < Face->GlyphCount(); ++G) {
      // Loaded twice: without recursion a composite glyph stays unresolved and shows its format,
      // then the second load replaces the slot with the resolved outline that is compared.
      ASSERT_EQ(FT_Load_Glyph(Ft.Face, G, FT_LOAD_NO_SCALE | FT_LOAD_NO_RECURSE), 0);
      // True for every composite, whether or not its components carry a transform.
      const bool Scaled = Ft.Face->glyph->format == FT_GLYPH_FORMAT_COMPOSITE;
      ASSERT_EQ(FT_Load_Glyph(Ft.Face, G, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP), 0);
      const FT_Outline& F = Ft.Face->glyph->outline;
      ASSERT_TRUE(Face->Outline(G, O)) << G;
      EXPECT_EQ(Face->Advance(G), Ft.Face->glyph->metrics.horiAdvance) << G;
      // Fatal on a mismatch, because the loops below index both outlines with FreeType's counts.
      ASSERT_EQ(O.Points.size(), size_t(F.n_points)) << G;
      ASSERT_EQ(O.ContourEnds.size(), size_t(F.n_contours)) << G;
      for (int C = 0; C < F.n_contours; ++C) ASSERT_EQ(O.ContourEnds[C], F.contours[C]) << G;
      // Composite components with a transform go through FreeType's 16.16 products: one unit of rounding.
      Composite += Scaled;
      for (int I = 0; I < F.n_points; ++I) {
        double Dx = std::fabs(O.Points[I].X - double(F.points[I].x)), Dy = std::fabs(O.Points[I].Y - double(F.points[I].y));
        bool Exact = Dx == 0 && Dy == 0;
        if (!Exact) ++Mismatched;
        EXPECT_LE(std::max(Dx, Dy), Scaled ? 1.0 : 0.0) << "glyph " << G << " point " << I;
        // Bit 0 of a FreeType tag marks an on-curve point.
        EXPECT_EQ(O.OnCurve[I] != 0, (F.tags[I] & 1) != 0) << G;
      }
      Points += size_t(F.n_points);
    }
    std::printf("%s: %u glyphs, %zu points, %zu composites, %zu points off by a rounding unit\n", Name,
                Face->GlyphCount(), Points, Composite, Mismatched);
  }
}

TEST(FontFreeType, CoverageIsCloseToFreeTypesUnhintedAntiAliasing) {
  const char16_t* Text = u"Sphinx of black quartz, judge my vow! 0123456789 @&%";
  // FreeSans.otf has PostScript (cubic) outlines. FreeType's own renderings of
  // its cubic and its quadratic edition differ by up to 42/255, 3.5/255 on
  // average, so the bound for it is wider; its outlines match point for point.
  for (const char* Name : {kFaces[0], kFaces[1], "FreeSans.otf"}) {
    const bool Cubic = std::string(Name).ends_with(".otf");
    for (int Px : {11, 18, 36}) {
      SCOPED_TRACE(std::string(Name) + " " + std::to_string(Px));
      FreeType Ft(TestFont(Name));
      ASSERT_EQ(FT_Set_Pixel_Sizes(Ft.Face, 0, FT_UInt(Px)), 0);
      // No filter and no hinting, so the comparison sees the bare coverage.
      FontStrike Strike(FontParseFace(ReadAll(TestFont(Name))), Params(float(Px), QFF_None, QFH_None));
      int Worst = 0;
      double Sum = 0;
      size_t Count = 0;
      std::vector<uint8_t> Text8, Halo;
      for (const char16_t* C = Text; *C; ++C) {
        // FreeType gets the index found by the strike, so a difference here comes from the drawing
        // and not from the character lookup.
        uint32_t G = Strike.GlyphFor(*C);
        ASSERT_EQ(FT_Load_Glyph(Ft.Face, G, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP), 0);
        ASSERT_EQ(FT_Render_Glyph(Ft.Face->glyph, FT_RENDER_MODE_NORMAL), 0);
        const FT_Bitmap& B = Ft.Face->glyph->bitmap;
        // FreeType measures the top upwards from the baseline, the strike's rows grow downwards: a
        // bitmap_top of 9 becomes row -9.
        const int FL = Ft.Face->glyph->bitmap_left, FT = -Ft.Face->glyph->bitmap_top;
        FontGlyphBitmap Mine;
        Strike.Render(G, 0, Text8, Halo, Mine);
        // Compare over the union of both bitmaps, in baseline coordinates.
        int L = std::min(FL, Mine.Left), T = std::min(FT, Mine.Top);
        // With columns 1 to 7 in one bitmap and 0 to 8 in the other, the walk covers 0 to 8, so
        // ink that only one of them has is compared too.
        int R = std::max(FL + int(B.width), Mine.Left + Mine.Width), Bt = std::max(FT + int(B.rows), Mine.Top + Mine.Height);
        for (int Y = T; Y < Bt; ++Y)
          for (int X = L; X < R; ++X) {
            // A pixel outside a bitmap counts as 0 there. FreeType's rows are stepped by pitch,
            // which may exceed the width.
            int A = 0, M = 0;
            if (X >= FL && X < FL + int(B.width) && Y >= FT && Y < FT + int(B.rows))
              A = B.buffer[(Y - FT) * B.pitch + (X - FL)];
            if (X >= Mine.Left && X < Mine.Left + Mine.Width && Y >= Mine.Top && Y < Mine.Top + Mine.Height)
              M = Text8[size_t(Y - Mine.Top) * Mine.Width + (X - Mine.Left)];
            // Pixels blank in both are left out, otherwise the empty surroundings would pull the
            // mean down.
            if (A == 0 && M == 0) continue;
            Worst = std::max(Worst, std::abs(A - M));
            Sum += std::abs(A - M);
            ++Count;
          }
      }
      std::printf("%s at %d px: largest difference %d/255, mean %.2f/255 over %zu inked pixels\n", Name, Px, Worst,
                  Sum / double(Count), Count);
      EXPECT_LE(Worst, Cubic ? 40 : 28);
      EXPECT_LE(Sum / double(Count), Cubic ? 4.0 : 3.0);
    }
  }
}
