#include "FontTestUtil.h"

#include "platform/fontcache/FontEngine.h"
#include "platform/fontcache/TrueType.h"
#include "FontTinyFont.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <map>

// The TrueType reader on a small font assembled here table by table, then
// damaged one field at a time: every damage must be refused cleanly (a null
// face, or a glyph that reads as empty), never crash or over-read.

namespace {
using namespace tinyfont;

std::vector<uint8_t> ReadAll(const std::string& Path) {
  std::ifstream In(Path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
}

}  // namespace

TEST(FontTrueType, ReadsSimpleCompositeAndMatchedGlyphs) {
  auto Face = TrueTypeFace::Load(TinyFont().Build());
  ASSERT_TRUE(Face);
  EXPECT_EQ(Face->Metrics().UnitsPerEm, 1000);
  EXPECT_EQ(Face->GlyphIndex('A'), 1u);
  EXPECT_EQ(Face->GlyphIndex('D'), 4u);
  EXPECT_EQ(Face->GlyphIndex('E'), 0u);
  EXPECT_EQ(Face->Advance(1), 600);
  EXPECT_EQ(Face->Advance(4), 600);  // past the long metrics: the last advance
  EXPECT_EQ(Face->Kerning(1, 2), -40);
  EXPECT_EQ(Face->Kerning(2, 1), 0);

  FontOutline O;
  ASSERT_TRUE(Face->Outline(1, O));
  ASSERT_EQ(O.Points.size(), 5u);
  const float Xs[] = {0, 0, 500, 500, 0}, Ys[] = {0, 700, 700, 0, 0};
  for (size_t I = 0; I < 5; ++I) {
    EXPECT_EQ(O.Points[I].X, Xs[I]);
    EXPECT_EQ(O.Points[I].Y, Ys[I]);
  }
  EXPECT_EQ(O.OnCurve[3], 0);

  ASSERT_TRUE(Face->Outline(2, O));
  ASSERT_EQ(O.Points.size(), 5u);
  EXPECT_EQ(O.Points[2].X, 600);
  EXPECT_EQ(O.Points[2].Y, 650);

  EXPECT_FALSE(Face->Outline(3, O)) << "a composite containing itself ends at the depth limit";
  EXPECT_TRUE(O.Empty());

  ASSERT_TRUE(Face->Outline(4, O));
  ASSERT_EQ(O.Points.size(), 10u);
  ASSERT_EQ(O.ContourEnds.size(), 2u);
  EXPECT_EQ(O.Points[5].X, 500);  // the second copy's point 0 sits on the first copy's point 2
  EXPECT_EQ(O.Points[5].Y, 700);
  EXPECT_FALSE(Face->Outline(99, O));

  // The origin follows hmtx: a left side bearing of 10 against an xMin of 0 moves the outline.
  TinyFont Shifted;
  Put16(Shifted.Tables["hmtx"], 6, 10);
  Face = TrueTypeFace::Load(Shifted.Build());
  ASSERT_TRUE(Face && Face->Outline(1, O));
  EXPECT_EQ(O.Points[2].X, 510);
}

TEST(FontTrueType, DamagedFontsAreRefusedCleanly) {
  using Edit = std::function<void(TinyFont&)>;
  struct Case {
    const char* What;
    Edit Damage;
    bool FaceLoads;    // the damage is only in one glyph: the face loads, the glyph reads empty
    uint32_t Glyph;
  };
  auto Set16 = [](const char* Table, size_t At, uint32_t V) {
    return [=](TinyFont& F) { Put16(F.Tables[Table], At, V); };
  };
  auto Cut = [](const char* Table, size_t Size) { return [=](TinyFont& F) { F.Tables[Table].resize(Size); }; };
  // glyf: glyph 1 at 0 (end point at 10, instruction length at 12, flags at 14), glyph 2 at 40
  // (child index at 52), glyph 3 at 58, glyph 4 at 76 (second component's first argument at 98).
  const Case Cases[] = {
      {"no head", [](TinyFont& F) { F.Tables.erase("head"); }, false, 0},
      {"no cmap", [](TinyFont& F) { F.Tables.erase("cmap"); }, false, 0},
      {"units per em 0", Set16("head", 18, 0), false, 0},
      {"loca format 7", Set16("head", 50, 7), false, 0},
      {"no glyphs", Set16("maxp", 4, 0), false, 0},
      {"no horizontal metrics", Set16("hhea", 34, 0), false, 0},
      {"truncated head", Cut("head", 20), false, 0},
      {"cmap subtable past the end", [](TinyFont& F) { Put16(F.Tables["cmap"], 10, 0x7FFF); }, false, 0},
      {"format 4 odd segment count", Set16("cmap", 12 + 6, 5), false, 0},
      {"format 4 segments past the end", Set16("cmap", 12 + 6, 0x7FFE), false, 0},
      {"loca past glyf", Set16("loca", 4, 0x7FFF), true, 1},
      {"loca decreasing", Set16("loca", 6, 5), true, 2},
      {"contour end beyond the glyph", Set16("glyf", 10, 0xFFF0), true, 1},
      {"instructions past the end", Set16("glyf", 12, 0xFFFF), true, 1},
      {"flag repeat past the point count", [](TinyFont& F) { F.Tables["glyf"][14] = 0x09, F.Tables["glyf"][15] = 200; }, true, 1},
      {"glyph ends within its flags", Set16("loca", 4, 8), true, 1},
      {"flag repeat count past the end", [](TinyFont& F) {
         Put16(F.Tables["loca"], 4, 8);  // glyph 1 ends after its second flag byte
         F.Tables["glyf"][15] = 0x09;
       }, true, 1},
      {"composite child out of range", Set16("glyf", 52, 77), true, 2},
      {"point match out of range", Set16("glyf", 98, 60), true, 4},
      {"truncated composite", Cut("glyf", 50), true, 2},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.What);
    TinyFont F;
    C.Damage(F);
    auto Face = TrueTypeFace::Load(F.Build());
    EXPECT_EQ(bool(Face), C.FaceLoads);
    if (Face) {
      FontOutline O;
      EXPECT_FALSE(Face->Outline(C.Glyph, O));
      EXPECT_TRUE(O.Empty());
      float Box[4];  // the engine's way in, placed as decoded
      EXPECT_FALSE(Face->OutlinePlaced(C.Glyph, FontPlacement{0.01f, 0.01f, 0.2f, 0.5f}, O, Box));
      EXPECT_TRUE(Face->Outline(1, O) || C.Glyph == 1) << "the other glyphs still read";
    }
  }
  // Headers alone, and nothing at all.
  for (size_t Size : {0, 4, 11, 12, 28}) {
    Bytes B = TinyFont().Build();
    B.resize(Size);
    EXPECT_FALSE(TrueTypeFace::Load(B)) << Size;
  }
  Bytes Huge = TinyFont().Build();
  Put16(Huge, 4, 0xFFFF);  // 65535 tables in a few hundred bytes
  EXPECT_FALSE(TrueTypeFace::Load(Huge));
}

TEST(FontTrueType, TruncatedRealFontsNeverOverRead) {
  // Every prefix length class of a real font, read as far as it goes (ASan watches the reads).
  Bytes Full = ReadAll(TestFont("DejaVuSans.ttf"));
  ASSERT_GT(Full.size(), 100000u);
  for (size_t Step = 0; Step < 48; ++Step) {
    size_t Size = Full.size() * Step / 48 + Step * 7;
    Bytes B(Full.begin(), Full.begin() + std::min(Size, Full.size()));
    auto Face = TrueTypeFace::Load(B);
    if (!Face) continue;
    FontOutline O;
    for (uint32_t G = 0; G < Face->GlyphCount(); G += 37) (void)Face->Outline(G, O);
    for (uint32_t C = 32; C < 0x3000; C += 13) (void)Face->GlyphIndex(C);
  }
}

TEST(FontTrueType, UnreadableFilesFallBackToAReadableFace) {
  TQFParams P = Params(16);
  const std::string Missing = TestFont("no-such-font.ttf");
  TQFFont* F = FontCache_AcquireFont(Missing.c_str(), &P);
  ASSERT_TRUE(F);
  char16_t Name[64];
  F->Ops->GetFaceName(F, Name, 64);
  EXPECT_EQ(std::u16string(Name), u"Open Sans") << "the first fallback in the same folder";
  TestCanvas C(60, 24);
  TQFTextJob J = C.Job(u"Abc", 2, 2, 58, 22);
  EXPECT_EQ(F->Ops->TextJob(F, &J), 1);
  int32_t L, T, R, B;
  C.Ink(L, T, R, B);
  EXPECT_LT(L, R);
  F->Ops->Release(F);
  // A glyph font that cannot be read becomes the built-in box face, not a text face.
  P.Flags = QFP_GlyphFont;
  F = FontCache_AcquireFont("", &P);
  ASSERT_TRUE(F);
  F->Ops->GetFaceName(F, Name, 64);
  EXPECT_EQ(std::u16string(Name), u"CVGlyphs");
  F->Ops->Release(F);
  F = FontCache_AcquireFont(nullptr, nullptr);
  ASSERT_TRUE(F) << "no name and no parameters: the fallback face at the default parameters";
  F->Ops->Release(F);
}
