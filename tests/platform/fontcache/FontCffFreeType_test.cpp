/*
 * Reads each glyph of FreeSans.otf through both CffOutlines and FreeType and compares the outlines
 * in font units. The test cuts the CFF table out of the file for the reader, while FreeType opens
 * the same path itself. The reader draws into a PointList, which arranges the calls as points,
 * tags and contour ends, so one index walks both outlines. Counts, tags and contour ends must be
 * equal; coordinates may differ by one unit.
 */
#include "FontTestUtil.h"

#include "platform/fontcache/CffOutlines.h"

#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <cmath>
#include <fstream>
#include <iterator>

// The CFF reader's paths against FreeType's unscaled outlines of a face with
// PostScript outlines, glyph for glyph (native build only).

namespace {

std::vector<uint8_t> ReadFile(const std::string& Path) {
  std::ifstream In(Path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
}

FontSpan SfntTable(const std::vector<uint8_t>& File, const char* Tag) {
  const FontSpan F(File.data(), File.size());
  bool Bad = false;
  const uint16_t Count = F.U16(4, Bad);
  const uint32_t Want = uint32_t(Tag[0]) << 24 | uint32_t(Tag[1]) << 16 | uint32_t(Tag[2]) << 8 | uint32_t(Tag[3]);
  // Table records are 16 bytes long and start at byte 12: the tag, then a checksum, the offset at
  // +8 and the length at +12.
  for (uint16_t I = 0; I < Count && !Bad; ++I)
    if (F.U32(12 + I * 16, Bad) == Want) return F.Sub(F.U32(12 + I * 16 + 8, Bad), F.U32(12 + I * 16 + 12, Bad));
  return FontSpan();
}

// The path as FreeType stores an outline: points with on/cubic tags, a
// contour's last point dropped when it repeats its first.
struct PointList final : CffOutlines::Sink {
  std::vector<FT_Vector> Points;
  std::vector<bool> On;
  std::vector<size_t> Ends;
  size_t Start = 0;
  void Add(float X, float Y, bool IsOn) {
    Points.push_back({FT_Pos(std::lround(X)), FT_Pos(std::lround(Y))});
    On.push_back(IsOn);
  }
  void Move(float X, float Y) override {
    Start = Points.size();
    Add(X, Y, true);
  }
  void Line(float X, float Y) override { Add(X, Y, true); }
  void Cubic(float X1, float Y1, float X2, float Y2, float X, float Y) override {
    Add(X1, Y1, false);
    Add(X2, Y2, false);
    Add(X, Y, true);
  }
  void Close() override {
    // Runs on the rounded coordinates. A square drawn back to its start has 5 points and keeps 4,
    // so its end index is 3; a contour of one point is left alone.
    if (Points.size() - Start > 1 && Points.back().x == Points[Start].x && Points.back().y == Points[Start].y) {
      Points.pop_back();
      On.pop_back();
    }
    Ends.push_back(Points.size() - 1);
  }
};

}  // namespace

TEST(FontCffFreeType, PathsMatchFreeTypePointForPoint) {
  const std::string Path = TestFont("FreeSans.otf");
  const std::vector<uint8_t> File = ReadFile(Path);
  ASSERT_FALSE(File.empty()) << Path;
  const FontSpan Cff = SfntTable(File, "CFF ");
  ASSERT_TRUE(Cff.Data());
  auto C = CffOutlines::Load(Cff, 1000);
  ASSERT_TRUE(C);

  FT_Library Lib;
  FT_Face Face;
  ASSERT_EQ(FT_Init_FreeType(&Lib), 0);
  ASSERT_EQ(FT_New_Face(Lib, Path.c_str(), 0, &Face), 0);
  ASSERT_EQ(C->GlyphCount(), uint32_t(Face->num_glyphs));
  size_t Mismatched = 0, Points = 0;
  uint32_t FirstBad = 0;
  for (uint32_t G = 0; G < C->GlyphCount(); ++G) {
    ASSERT_EQ(FT_Load_Glyph(Face, G, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING), 0) << G;
    // FreeType reuses the glyph slot on every load, so F describes G only until the next
    // iteration.
    const FT_Outline& F = Face->glyph->outline;
    PointList Mine;
    ASSERT_TRUE(C->Path(G, Mine)) << G;
    // Equal counts come first because they keep the indexing of F's arrays in range; once Same is
    // false, neither loop below runs.
    bool Same = Mine.Points.size() == size_t(F.n_points) && Mine.Ends.size() == size_t(F.n_contours);
    for (size_t I = 0; Same && I < Mine.Points.size(); ++I) {
      const bool FtOn = FT_CURVE_TAG(F.tags[I]) == FT_CURVE_TAG_ON;
      Same = Mine.On[I] == FtOn && std::abs(Mine.Points[I].x - F.points[I].x) <= 1 &&
             std::abs(Mine.Points[I].y - F.points[I].y) <= 1;
    }
    for (size_t I = 0; Same && I < Mine.Ends.size(); ++I) Same = Mine.Ends[I] == size_t(F.contours[I]);
    // Every mismatch is counted, but only the first prints both outlines, with "c" after control
    // points.
    if (!Same && Mismatched++ == 0) {
      FirstBad = G;
      std::string A, B;
      for (size_t I = 0; I < Mine.Points.size(); ++I)
        A += std::to_string(Mine.Points[I].x) + "," + std::to_string(Mine.Points[I].y) + (Mine.On[I] ? " " : "c ");
      for (int I = 0; I < F.n_points; ++I)
        B += std::to_string(F.points[I].x) + "," + std::to_string(F.points[I].y) +
             (FT_CURVE_TAG(F.tags[I]) == FT_CURVE_TAG_ON ? " " : "c ");
      ADD_FAILURE() << "glyph " << G << "\nmine " << A << "\nfree " << B;
    }
    Points += Mine.Points.size();
  }
  EXPECT_EQ(Mismatched, 0u) << "first at glyph " << FirstBad;
  // Empty outlines would match each other, so this demands that a real amount was compared.
  EXPECT_GT(Points, 10000u);
  // The face goes first, since closing the library also destroys the faces it still holds.
  FT_Done_Face(Face);
  FT_Done_FreeType(Lib);
}
