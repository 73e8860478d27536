/*
 * Follows the glyph fonts from source to screen: compile the text, compare it with the stored
 * binary and with the copy the tests load, draw each needed character, and finally feed the loader
 * and the compiler broken input. The first two tests run over the kFonts table, so a character
 * added to Needed is looked up and, unless it is a space, drawn without further code. The last
 * test needs no font files; it compiles a small source and damages the result.
 */
#include "FontTestUtil.h"

#include "platform/fontcache/FontEngine.h"
#include "platform/fontcache/GlyphFont.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

// The .cvfont glyph fonts: sources and binaries agree, every glyph the
// system draws is there, and damaged files are refused.

namespace {

// A file that cannot be opened gives an empty vector, so callers have to check for that or compare
// with something known to be filled.
std::vector<uint8_t> ReadAll(const std::string& Path) {
  std::ifstream In(Path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
}

struct GlyphFontCase {
  const char* Name;
  std::u16string Needed;
};

const GlyphFontCase kFonts[] = {
    // Menu gutters "a".."l", title-bar buttons, the accept and link buttons, the numeric marker.
    {"CVGlyphsEx", u"abcdefghijklmnopq\x10\x11\x1a\x1b\xE5A0 "},
    // Every cursor of both cursor tables.
    {"CVCursors", u"CDEFVmWQRPtuvMURlsJIqnPGOHNAZ"},
};

}  // namespace

TEST(FontGlyphFont, SourcesCompileToTheShippedBinaries) {
  for (const GlyphFontCase& F : kFonts) {
    SCOPED_TRACE(F.Name);
    std::vector<uint8_t> Src = ReadAll(std::string(QV_ASSETS_DIR) + "/" + F.Name + ".cvglyphs");
    ASSERT_FALSE(Src.empty());
    std::vector<uint8_t> Image;
    std::string Error;
    ASSERT_TRUE(CompileGlyphFont(std::string(Src.begin(), Src.end()), Image, Error)) << Error;
#ifndef _WIN32  // the binaries are made natively; the maths library of another platform may round apart
    EXPECT_EQ(Image, ReadAll(std::string(QV_ASSETS_DIR) + "/" + F.Name + ".cvfont"))
        << "rebuild with qv_cvfontc";
#endif
    // Compares the two stored copies on every platform, independently of the compiler's result.
    EXPECT_EQ(ReadAll(TestFont((std::string(F.Name) + ".cvfont").c_str())),
              ReadAll(std::string(QV_ASSETS_DIR) + "/" + F.Name + ".cvfont"))
        << "the build's Artwork/Fonts copy is stale";
  }
}

TEST(FontGlyphFont, EveryGlyphTheSystemDrawsHasInkInsideItsAdvance) {
  for (const GlyphFontCase& F : kFonts) {
    SCOPED_TRACE(F.Name);
    auto Face = GlyphFontFace::Load(ReadAll(TestFont((std::string(F.Name) + ".cvfont").c_str())));
    ASSERT_TRUE(Face);
    TQFParams P = Params(16, QFF_Sharper, QFH_Internal);
    P.Flags = QFP_GlyphFont;
    TQFFont* H = FontCache_AcquireFont(TestFont((std::string(F.Name) + ".cvfont").c_str()).c_str(), &P);
    ASSERT_TRUE(H);
    // One cell 20 pixels wide per character; the sheet is only looked at by a person, the checks
    // use a fresh canvas for each glyph.
    TestCanvas Sheet(int32_t(F.Needed.size()) * 20, 24);
    for (size_t I = 0; I < F.Needed.size(); ++I) {
      char16_t C = F.Needed[I];
      SCOPED_TRACE(int(C));
      // Index 0 stands for a character the font does not have.
      ASSERT_NE(Face->GlyphIndex(C), 0u);
      // The space only has to exist; it would fail the ink check below.
      if (C == ' ') continue;
      char16_t Text[2] = {C, 0};
      TestCanvas One(24, 24);
      TQFTextJob J = One.Job(Text, 2, 2, 22, 22, QTF_InkBox);
      ASSERT_EQ(H->Ops->TextJob(H, &J), 1);
      int32_t L, T, R, B;
      One.Ink(L, T, R, B);
      ASSERT_LT(L, R) << "no ink";
      // Inside the advance box and the line box (one pixel of anti-aliasing allowed).
      EXPECT_GE(L, 1);
      // The glyph starts at 2 and its box is 16 pixels, so 18 is the edge and 19 the limit with
      // the allowed pixel.
      EXPECT_LE(R, 2 + 16 + 1);
      EXPECT_GE(T, 2 - 1);
      EXPECT_LE(B, 2 + 16 + 1);
      // Glyph 3, for example, is drawn from x = 62 to 80.
      TQFTextJob S = Sheet.Job(Text, double(I) * 20 + 2, 4, double(I) * 20 + 20, 22, 0, 0xFF000000);
      ASSERT_EQ(H->Ops->TextJob(H, &S), 1);
    }
    if (const char* Dir = std::getenv("QV_FONT_DUMP")) Sheet.SavePgm(std::string(Dir) + "/" + F.Name + ".pgm");
    H->Ops->Release(H);
  }
}

TEST(FontGlyphFont, DamagedFilesAreRefused) {
  std::vector<uint8_t> Good;
  std::string Error;
  ASSERT_TRUE(CompileGlyphFont("glyph 'a' advance 1000\n rect 0 0 500 500\nend\nglyph 'b' advance 900\nend\n", Good,
                               Error));
  // The undamaged image must load, otherwise the refusals below would prove nothing.
  ASSERT_TRUE(GlyphFontFace::Load(Good));
  // Changes Count bytes in a copy, so cases do not add up. at() throws when an offset lies beyond
  // the image.
  auto Mutated = [&](size_t At, uint8_t V, int Count = 1) {
    std::vector<uint8_t> B = Good;
    for (int I = 0; I < Count; ++I) B.at(At + I) = V;
    return B;
  };
  struct Case {
    const char* What;
    std::vector<uint8_t> Bytes;
  };
  // Offsets follow the layout: a 24-byte header with the version at 4, the em at 6 and the glyph
  // count at 18, then 12 bytes per glyph holding code, advance, contour count at +6 and data
  // offset at +8. So 24 + 12 is the second glyph's code, turned from 'b' into a second 'a', and 24
  // + 11 is the high byte of the first offset. Glyph data begins at 24 + 24, where the next byte
  // is the high half of the first last-point index: 0x40 adds 16384.
  const Case Cases[] = {
      {"empty", {}},
      {"header only", std::vector<uint8_t>(Good.begin(), Good.begin() + 24)},
      {"bad magic", Mutated(0, 'X')},
      {"bad version", Mutated(4, 2)},
      {"zero em", Mutated(6, 0, 2)},
      {"glyph count past the end", Mutated(18, 200)},
      {"codes not increasing", Mutated(24 + 12, 'a')},
      {"glyph offset past the end", Mutated(24 + 11, 0x7F)},
      {"contour count past the end", Mutated(24 + 6, 0xFF)},
      {"last point index past the end", Mutated(24 + 24 + 1, 0x40)},
      {"truncated glyph data", std::vector<uint8_t>(Good.begin(), Good.end() - 3)},
  };
  for (const Case& C : Cases) EXPECT_FALSE(GlyphFontFace::Load(C.Bytes)) << C.What;

  // Among them a rect with three numbers, a glyph without its end, an unknown word, and the code
  // 97, which is 'a' a second time.
  const char* BadSources[] = {"glyph 'a' advance 10\n rect 1 2 3\nend\n", "glyph 'a' advance 10\n",
                              "glyph 'a' advance 10\n move 0 0\n line 1 1\nend\n", "wobble 3\n",
                              "glyph 'a' advance 10\nend\nglyph 97 advance 10\nend\n"};
  for (const char* S : BadSources) {
    std::vector<uint8_t> Image;
    EXPECT_FALSE(CompileGlyphFont(S, Image, Error)) << S;
    EXPECT_FALSE(Error.empty());
  }
}
