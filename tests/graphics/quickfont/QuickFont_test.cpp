// The font object's properties, the alias table, the system font list and the
// resolution of font files.
#include "QuickFontTestUtil.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "util/ScaleMath.h"

#if defined(_WIN32)
#include "graphics/SharedLibrary.h"
#endif

// SetUp runs this for the tests of both source files, so this definition has to be linked with
// either of them. Outside Windows it does nothing.
void FontSystemTest::InstallLibrary() {
#if defined(_WIN32)
  // The cast works because wchar_t has 16 bits on Windows, like char16_t. The lambda captures
  // nothing, so it may stay installed after the fixture is gone.
  FontLibraryLoader = [](const char16_t* Name) -> void* {
    return LoadSharedLibrary(reinterpret_cast<const wchar_t*>(Name));
  };
#endif
}

namespace {

using QuickFont = FontSystemTest;

TEST_F(QuickFont, NewFontHasTheDefaultsAndArialInTheFirstFolder) {
  TQuickFont F;
  EXPECT_EQ(F.Name(), u"arial");
  EXPECT_EQ(F.FileName(), TestFontsFolder() + u"arial.ttf");
  EXPECT_EQ(F.Height(), 16);
  // Size is in points and height in pixels at 96 per inch, so a height of 16 is 16 * 72 / 96 = 12
  // points.
  EXPECT_EQ(F.Size(), 12);
  EXPECT_EQ(F.Aspect(), 1);
  EXPECT_EQ(F.Sharpness(), 1);
  EXPECT_EQ(F.Filter(), QFF_Default);
  EXPECT_EQ(F.Hinting(), QFH_Default);
  EXPECT_EQ(F.XSpacing(), 0);
  EXPECT_EQ(F.YSpacing(), 1);
  EXPECT_EQ(F.MaxXSpacing(), 8);
  EXPECT_EQ(F.Color(), -1);
  // A new font is dirty until Handle is first asked for, as nothing has been built for its
  // settings yet.
  EXPECT_TRUE(F.Dirty());
  EXPECT_TRUE(Messages.empty()) << "the library is there";
}

TEST_F(QuickFont, SettersClampStoreOnlyChangesAndTellOnChange) {
  TQuickFont F;
  int Changes = 0;
  F.OnChange = [&](TQuickFont*) { ++Changes; };
  // Both setters end in one pixel height: the sign is dropped, points are multiplied by 96 / 72,
  // and the result is kept within 1 to 1000. A size of -9 thus gives 12, a height of 0 gives 1 and
  // one of 5000 gives 1000.
  struct Case {
    float Set;
    bool BySize;
    float Height;
  } const Cases[] = {{9, true, 12}, {0, false, 1}, {-20, false, 20}, {5000, false, 1000}, {-9, true, 12},
                     {0.25f, false, 1}, {999.5f, false, 999.5f}};
  for (const Case& C : Cases) {
    if (C.BySize) F.SetSize(C.Set);
    else F.SetHeight(C.Set);
    EXPECT_EQ(F.Height(), C.Height) << C.Set << (C.BySize ? " as size" : " as height");
  }
  // NaN fails each ordered comparison, so a plain clamp could let it through; the height set by
  // the last case, 999.5, must remain.
  F.SetHeight(NAN);
  EXPECT_EQ(F.Height(), 999.5f) << "NaN leaves the height";

  // Asking for the handle brings it up to date with the settings and clears Dirty, which gives the
  // checks below a known start.
  F.Handle();
  EXPECT_FALSE(F.Dirty());
  // The height changes above were counted too, so the count starts afresh here.
  Changes = 0;
  // The value is clamped before it is compared with the stored one: -3 becomes 0, equals the
  // current 0, and so neither notifies nor marks the font dirty.
  F.SetWeightAspect(-3);
  EXPECT_EQ(F.WeightAspect(), 0) << "raised to 0, which it already was";
  EXPECT_EQ(Changes, 0);
  EXPECT_FALSE(F.Dirty());
  F.SetWeight(0.5f);
  EXPECT_EQ(Changes, 1);
  EXPECT_TRUE(F.Dirty());
  F.SetWeight(0.5f);
  EXPECT_EQ(Changes, 1) << "unchanged value";
  F.Handle();
  F.SetColor(0x0000FF);
  EXPECT_EQ(Changes, 2);
  EXPECT_FALSE(F.Dirty()) << "the colour is not the cache's";
  F.SetXSpacing(0.5);
  F.SetYOffset(2);
  // The spacing and the offset each notify once, which takes the count from 2 to 4.
  EXPECT_EQ(Changes, 4);
  EXPECT_TRUE(F.Dirty());
}

TEST_F(QuickFont, AliasTableInItsOrderWithTheStandInSettings) {
  const std::vector<String> Expected = {u"P_SmallBold", u"P_Small",        u"P_Tiny",       u"P_Tiny2",
                                        u"P_Normal",    u"P_NormalLight",  u"P_NormalBold", u"P_Large",
                                        u"P_LargeBold", u"P_TitleBar",     u"P_LargeTitleBar",
                                        u"P_DigitWheel", u"P_Monospaced",  u"P_CVGlyphs",   u"P_WebSymbols"};
  EXPECT_EQ(FontAliasNames(), Expected);
  const String Dir = TestFontsFolder();
  // An alias's settings go with the file that was found for it. These rows hold for the faces in
  // the test folder; with segoeui.ttf present P_Normal has weight 0 and aspect 1 instead of -0.075
  // and 0.96, as the next test shows.
  struct Row {
    const char16_t* Alias;
    const char16_t* File;
    float Height, Weight, Aspect;
    double XSpacing;
  } const Rows[] = {
      {u"P_SmallBold", u"OpenSans-Regular.ttf", 9, 0.65f, 1, 0.65},
      {u"P_Small", u"OpenSans-Regular.ttf", 9, 0.1f, 1, 0.3},
      {u"P_Tiny", u"tahoma.ttf", 7, 0.7f, 0.8f, 1.7},
      {u"P_Tiny2", u"tahoma.ttf", 7, 0.7f, 0.9f, 1.7},
      {u"P_Normal", u"OpenSans-Regular.ttf", 11, -0.075f, 0.96f, 0},
      {u"P_NormalLight", u"OpenSans-Regular.ttf", 11, -0.2f, 0.96f, -0.2},
      {u"P_NormalBold", u"OpenSans-Regular.ttf", 11, 0.5f, 0.96f, 0.5},
      {u"P_Large", u"OpenSans-Regular.ttf", 13, -0.075f, 0.96f, 0},
      {u"P_LargeBold", u"OpenSans-Regular.ttf", 13, 0.5f, 0.96f, 0.5},
      {u"P_TitleBar", u"OpenSans-Regular.ttf", 11, 0.5f, 0.96f, 0.5},
      {u"P_LargeTitleBar", u"OpenSans-Regular.ttf", 13, 0.5f, 0.96f, 0.5},
      {u"P_DigitWheel", u"OpenSans-CondLight.ttf", 18, 0.2f, 1, 0.2},
      {u"P_Monospaced", u"lucon.ttf", 11, 0, 1, 0},
      {u"P_CVGlyphs", u"CVGlyphsEx.cvfont", 16, 0, 1, 0},
  };
  for (const Row& R : Rows) {
    SCOPED_TRACE(Utf16ToUtf8(R.Alias));
    TQuickFont* A = FindFontAlias(R.Alias);
    ASSERT_NE(A, nullptr);
    EXPECT_EQ(A->Name(), R.Alias);
    EXPECT_EQ(A->FileName(), Dir + R.File);
    EXPECT_EQ(A->Height(), R.Height);
    EXPECT_EQ(A->Weight(), R.Weight);
    EXPECT_EQ(A->Aspect(), R.Aspect);
    EXPECT_EQ(A->XSpacing(), R.XSpacing);
  }
  TQuickFont* Tiny = FindFontAlias(u"P_Tiny");
  EXPECT_EQ(Tiny->Sharpness(), 1.5f);
  TQuickFont* Glyphs = FindFontAlias(u"P_CVGlyphs");
  EXPECT_EQ(Glyphs->Filter(), QFF_Sharper);
  EXPECT_EQ(Glyphs->Hinting(), QFH_Internal);
  EXPECT_EQ(Glyphs->ParamFlags(), 0x20u);
  // The web symbols carry the glyph font's 0x20 and 0x100 besides, while text fonts have no flags
  // at all.
  EXPECT_EQ(FindFontAlias(u"P_WebSymbols")->ParamFlags(), 0x120u);
  EXPECT_EQ(FindFontAlias(u"P_Normal")->Params().Flags, 0u) << "text fonts";
}

TEST_F(QuickFont, AliasSettingsWhenTheSystemFaceIsThere) {
  // A fonts folder of our own that holds "segoeui.ttf" (any readable face).
  const std::filesystem::path Dir = std::filesystem::temp_directory_path() / "qv_quickfont_segoe";
  std::filesystem::create_directories(Dir);
  // The choice of settings goes by the file name, so any face serves once it is copied under the
  // name segoeui.ttf.
  std::filesystem::copy_file(Utf16ToUtf8(TestFontsFolder()) + "DejaVuSans.ttf", Dir / "segoeui.ttf",
                             std::filesystem::copy_options::overwrite_existing);
#if defined(_WIN32)
  const String First = Utf8ToUtf16(Dir.string()) + u"\\";
#else
  const String First = Utf8ToUtf16(Dir.string()) + u"/";
#endif
  // The source installed by SetUp reads this member whenever it is asked, so the folders must be
  // set before the first alias lookup resolves its files.
  Folders = {First, TestFontsFolder()};
  TQuickFont* Normal = FindFontAlias(u"P_Normal");
  ASSERT_NE(Normal, nullptr);
  EXPECT_EQ(Normal->FileName(), First + u"segoeui.ttf");
  EXPECT_EQ(Normal->Weight(), 0);
  EXPECT_EQ(Normal->Aspect(), 1);
  EXPECT_EQ(FindFontAlias(u"P_Small")->XSpacing(), 0.1);
  EXPECT_EQ(FindFontAlias(u"P_Tiny")->Weight(), 1.0f);
  EXPECT_EQ(FindFontAlias(u"P_Tiny")->XSpacing(), 2.0);
  EXPECT_EQ(FindFontAlias(u"P_NormalBold")->Aspect(), 1);
  // "consola" is in neither folder: the last folder tried (the first) stays.
  EXPECT_EQ(FindFontAlias(u"P_Monospaced")->FileName(), TestFontsFolder() + u"consola.ttf")
      << "found in the second folder";
  EXPECT_EQ(FindFontAlias(u"P_NormalLight")->FileName(), First + u"segoeui.ttf") << "no segoeuisl";
  // The alias fonts are released before their folder is deleted, because Windows refuses to remove
  // a file that is still open.
  FinalizeQuickFonts();
  std::filesystem::remove_all(Dir);
}

TEST_F(QuickFont, NamingAnAliasInAnyCaseTakesItsSettingsButNotItsColour) {
  TQuickFont F;
  F.SetColor(0x123456);
  int Changes = 0;
  F.OnChange = [&](TQuickFont*) { ++Changes; };
  // The lookup ignores case and the font takes over the table's spelling, so p_normal reads back
  // as P_Normal.
  F.SetName(u"p_normal");
  EXPECT_EQ(F.Name(), u"P_Normal");
  EXPECT_EQ(F.Height(), 11);
  EXPECT_EQ(F.FileName(), FindFontAlias(u"P_Normal")->FileName());
  EXPECT_EQ(F.Color(), 0x123456);
  // Taking over an alias changes several settings, and the test leaves open how many notifications
  // that makes.
  EXPECT_GE(Changes, 1);
  // The height comes from the alias here, so it does not count as the font's own until a plain
  // face is named below.
  EXPECT_FALSE(F.HeightStored()) << "named by an alias";
  F.SetName(u"DejaVuSans");
  EXPECT_TRUE(F.HeightStored());
  EXPECT_EQ(F.Height(), 11) << "a face keeps the parameters";

  // A copy of an alias is a font of its own.
  TQuickFont G;
  // AssignAll copies the colour along with the settings, whereas AssignFont below leaves the
  // target's colour at -1, meaning unset.
  G.AssignAll(F);
  EXPECT_EQ(G.Color(), 0x123456);
  EXPECT_EQ(G.FileName(), F.FileName());
  TQuickFont H;
  H.AssignFont(F);
  EXPECT_EQ(H.Color(), -1) << "AssignFont leaves the colour";
}

TEST_F(QuickFont, FileResolutionThroughTheFoldersAndTheSystemList) {
  // This folder does not exist, so whatever is found must come from the second one. The search
  // runs from the last folder to the first, and a file found in neither keeps the path tried last,
  // the one in this folder.
  const String Other = u"/nonexistent/qv-fonts/";
  Folders = {Other, TestFontsFolder()};
  // The list links a face name to its file, which is how "Open Sans" with a space leads to
  // OpenSans-Regular.ttf.
  Registry = {{u"Open Sans (TrueType)", u"OpenSans-Regular.ttf"}};
  TQuickFont F;
  struct Case {
    const char16_t* Name;
    String File;
  } const Cases[] = {
      {u"Open Sans", TestFontsFolder() + u"OpenSans-Regular.ttf"},  // the face's file, found in the last folder
      {u"open sans", TestFontsFolder() + u"OpenSans-Regular.ttf"},
      {u"DejaVuSans", TestFontsFolder() + u"DejaVuSans.ttf"},       // ".ttf" added
      {u"CVGlyphsEx.cvfont", TestFontsFolder() + u"CVGlyphsEx.cvfont"},
      {u"NoSuchFace", Other + u"NoSuchFace.ttf"},                   // the last tried is the first folder
      {u"/somewhere/else.ttf", u"/somewhere/else.ttf"},             // a path stays as it is
  };
  for (const Case& C : Cases) {
    F.SetName(C.Name);
    EXPECT_EQ(F.FileName(), C.File) << Utf16ToUtf8(C.Name);
    // Unlike an alias, a face keeps the spelling it was given, so "open sans" stays in lower case
    // although the list has capitals.
    EXPECT_EQ(F.Name(), C.Name);
  }
  // The loop ended on the path that is set again below. Building the handle first clears Dirty, so
  // the check can tell whether naming the same file marks the font dirty again.
  F.Handle();
  F.SetName(u"/somewhere/else.ttf");
  EXPECT_FALSE(F.Dirty()) << "same path";
}

TEST_F(QuickFont, RegistryEntriesSplitIntoFaces) {
  // An entry needs a TrueType or OpenType marker and a file ending in .ttf, .otf or .ttc in any
  // case, so odd.ttf.bak gives nothing. An ampersand separates faces that share the file, and
  // style words are taken off the end of each as whole words: "Sans Boldface Italic" loses Italic
  // but keeps Boldface, and in "Foo Bold & Bar" just Foo is bold.
  struct Case {
    const char16_t *Name, *Data;
    std::vector<TSystemFontEntry> Faces;
  } const Cases[] = {
      {u"Foo Bold & Bar (TrueType)", u"foo.ttf", {{u"Foo", u"foo.ttf", QFS_Bold}, {u"Bar", u"foo.ttf", 0}}},
      {u"Baz Bold Italic (OpenType)", u"BAZBI.OTF", {{u"Baz", u"BAZBI.OTF", QFS_Bold | QFS_Italic}}},
      {u"Qux Underline Strikeout (TrueType)", u"q.ttc", {{u"Qux", u"q.ttc", QFS_Underline | QFS_Strikeout}}},
      {u"Bolder Bold (TrueType)", u"bb.ttf", {{u"Bolder", u"bb.ttf", QFS_Bold}}},
      {u"Sans Boldface Italic (TrueType)", u"sbi.ttf", {{u"Sans Boldface", u"sbi.ttf", QFS_Italic}}},
      {u"Old Raster", u"old.fon", {}},
      {u"No Marker", u"nomarker.ttf", {}},
      {u"Odd (TrueType)", u"odd.ttf.bak", {}},
      {u" & (TrueType)", u"empty.ttf", {}},
      {u"(TrueType)", u"", {}},
  };
  for (const Case& C : Cases) EXPECT_EQ(ParseFontRegistryValue(C.Name, C.Data), C.Faces) << Utf16ToUtf8(C.Name);
}

TEST_F(QuickFont, StyleLookupPrefersExactThenPlain) {
  // The bold entry stands before the plain one on purpose: a lookup that simply took the first
  // matching face would give face-b.ttf for italic and fail.
  const std::vector<TSystemFontEntry> List = {
      {u"Face", u"face-b.ttf", QFS_Bold}, {u"Face", u"face.ttf", 0}, {u"Face", u"face-bi.ttf", QFS_Bold | QFS_Italic},
      {u"Solo", u"solo-b.ttf", QFS_Bold}};
  // Only bold and italic take part in the match, so bold with underline finds the bold file
  // exactly. Without an exact match the plain entry wins, and without a plain one the nearest
  // style does. Face names match in any case.
  struct Case {
    const char16_t* Face;
    uint8_t Style;
    const char16_t* File;
  } const Cases[] = {
      {u"Face", QFS_Italic, u"face.ttf"},  // bold and regular only for italic: the regular file
      {u"face", QFS_Bold, u"face-b.ttf"},
      {u"Face", QFS_Bold | QFS_Italic, u"face-bi.ttf"},
      {u"Face", QFS_Bold | QFS_Underline, u"face-b.ttf"},  // nearest in bold and italic, exact there
      {u"Solo", 0, u"solo-b.ttf"},                         // no plain entry: the nearest
      {u"None", 0, u""},
  };
  for (const Case& C : Cases)
    EXPECT_EQ(LookupSystemFont(List, C.Face, C.Style), C.File) << Utf16ToUtf8(C.Face) << " " << int(C.Style);
}

TEST_F(QuickFont, FrameworkFontsMapToAliases) {
  // An alias brings its own height, so MS Sans Serif at -20 becomes P_Normal at 11. Tahoma and
  // Arial, where no alias applies, keep the pixel height without its sign, -14 giving 14. Segoe UI
  // turns into segoeui with adjusted heights: -10 gives 9 and -12 gives 13.
  struct Case {
    const char16_t* Name;
    float Height;
    bool Bold, Italic;
    const char16_t* Expected;
    float ExpectedHeight;
  } const Cases[] = {
      {u"Tahoma", -9, true, false, u"P_SmallBold", 9},  {u"Tahoma", -10, true, false, u"P_Small", 9},
      {u"tahoma", -11, false, false, u"P_Normal", 11},  {u"Tahoma", -14, false, false, u"Tahoma", 14},
      {u"MS Sans Serif", -20, false, false, u"P_Normal", 11}, {u"Arial", -12, true, false, u"P_NormalBold", 11},
      {u"Arial", -12, false, false, u"Arial", 12},      {u"Segoe UI", -10, false, false, u"segoeui", 9},
      {u"Segoe UI", -12, false, false, u"segoeui", 13}, {u"Segoe UI", -11, false, true, u"segoeui", 11},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(Utf16ToUtf8(C.Name) + " " + std::to_string(C.Height));
    TQuickFont F;
    // A weight that no case expects is set first, so a weight left over from before the assignment
    // would show up.
    F.SetWeight(3);
    F.AssignFromFramework({C.Name, 8, C.Height, C.Bold, C.Italic, 0x0000FF});
    EXPECT_EQ(F.Name(), C.Expected);
    EXPECT_EQ(F.Height(), C.ExpectedHeight);
    EXPECT_EQ(F.Color(), 0x0000FF);
    // Searching backwards from position 0 can match just at the start, which makes this a prefix
    // test. Aliases bring their own weight, aspect and slant, so these are checked for plain faces
    // alone.
    if (String(C.Expected).rfind(u"P_", 0) != 0) {
      EXPECT_EQ(F.Weight(), C.Bold ? 1.0f / 3.0f : 0);
      EXPECT_EQ(F.Aspect(), C.Bold ? 1 : 0.96f);
      EXPECT_EQ(F.Italic(), C.Italic ? 0.5f : 0);
    }
  }
}

TEST_F(QuickFont, AdoptingAFrameworkFontTakesItsColourOnlyWhenUnset) {
  const TFrameworkFontInfo Red{u"Tahoma", 8, -11, false, false, 0x0000FF};
  TQuickFont Unset;
  Unset.SetName(u"P_Small");
  // The font already has a name, so it keeps P_Small and takes just the colour, which was still
  // -1.
  Unset.AdoptFramework(Red);
  EXPECT_EQ(Unset.Name(), u"P_Small");
  EXPECT_EQ(Unset.Color(), 0x0000FF);
  // The red in the low byte of 0x0000FF moves to bits 16 to 23 and an alpha of 255 is added.
  EXPECT_EQ(Unset.DIBColor(), 0xFFFF0000u) << "opaque red";
  TQuickFont Set;
  Set.SetColor(0x00FF00);
  Set.AdoptFramework(Red);
  EXPECT_EQ(Set.Color(), 0x00FF00);
  TQuickFont Nameless;
  Nameless.SetName(u"");
  Nameless.AdoptFramework(Red);
  EXPECT_EQ(Nameless.Name(), u"P_Normal");
}

TEST_F(QuickFont, RegisteringReplacesAnAliasOfTheSameName) {
  // Mine and Other are created with plain new because RegisterAsAlias hands them to the alias
  // table, which then owns them; the test must not delete them afterwards.
  auto* Mine = new TQuickFont;
  Mine->SetName(u"DejaVuSans");
  Mine->SetHeight(30);
  // Naming a font "p_small" would select the alias; the name is set through
  // an alias of a new name first and the table replaced by case.
  auto* Other = new TQuickFont;
  Other->SetHeight(40);
  // The count is taken before anything is registered, so the checks below can tell an added alias
  // from a replaced one.
  const size_t Count = FontAliasNames().size();
  TQuickFont Probe;
  Probe.SetName(u"P_Small");
  EXPECT_EQ(Probe.Height(), 9);
  // A new alias name is added at the end.
  Mine->SetName(u"MyAlias");
  Mine->RegisterAsAlias();
  EXPECT_EQ(FontAliasNames().size(), Count + 1);
  Other->SetName(u"myalias");  // selects the alias just registered
  EXPECT_EQ(Other->Height(), 30);
  // Selecting the alias has just overwritten Other's height of 40 with 30. It is set again so that
  // the replacement can be told from the alias it replaces.
  Other->SetHeight(40);
  // Mine is freed by this call and must not be used after it.
  Other->RegisterAsAlias();  // same name in the table's case: replaces and frees Mine
  EXPECT_EQ(FontAliasNames().size(), Count + 1);
  EXPECT_EQ(FindFontAlias(u"MYALIAS"), Other);
  // Naming the alias once more reads the table again, and 40 shows that Other's settings are now
  // the ones handed out.
  Probe.SetName(u"MyAlias");
  EXPECT_EQ(Probe.Height(), 40);
}

TEST_F(QuickFont, ScalingFollowsTheMetricSets) {
  TDispMetrics M;
  // Heights grow with the resolution over 96 and are not rounded: 11 * 120 / 96 = 13.75 and 18 *
  // 120 / 96 = 22.5.
  struct Case {
    int32_t PPI;
    float Normal, Digit;
  } const Cases[] = {{96, 11, 18}, {120, 13.75f, 22.5f}, {144, 16.5f, 27}, {192, 22, 36}, {384, 44, 72}};
  for (const Case& C : Cases) {
    M.SetPPI(C.PPI, C.PPI);
    // New fonts are made for each resolution because ScaleHeight works on the current height, so
    // reused ones would add up the factors.
    TQuickFont Normal, Digit;
    Normal.SetName(u"P_Normal");
    Digit.SetName(u"P_DigitWheel");
    Normal.ScaleHeight(M.PPI, 96);
    Digit.ScaleHeight(M.PPI, 96);
    EXPECT_EQ(Normal.Height(), C.Normal) << C.PPI;
    EXPECT_EQ(Digit.Height(), C.Digit) << C.PPI;
    EXPECT_EQ(Normal.Height(), M.ScaleF(11)) << "the same as the set's own scaling";
  }
  TQuickFont Big;
  Big.SetHeight(700);
  // 700 * 3 / 2 is 1050, which is cut to 1000. The next call works on that result: 1000 * -1 /
  // 1000 is -1, which ends as 1.
  Big.ScaleHeight(3, 2);
  EXPECT_EQ(Big.Height(), 1000) << "kept within 1..1000";
  Big.ScaleHeight(-1, 1000);
  EXPECT_EQ(Big.Height(), 1);
  Big.ScaleHeight(1, 0);
  EXPECT_EQ(Big.Height(), 1) << "no division by zero";
}

TEST_F(QuickFont, MetricsFollowTheHandle) {
  TQuickFont F;
  F.SetName(u"P_DigitWheel");
  float M[QFM_Count];
  F.Metrics(M);
  ASSERT_GT(M[QFM_LineHeight], 18);
  EXPECT_EQ(F.MetricHeight(), M[QFM_LineHeight]);
  // MetricAscent returns the x-height metric, whatever its name suggests.
  EXPECT_EQ(F.MetricAscent(), M[QFM_XHeight]);
  EXPECT_EQ(F.LineHeight(), RoundHalfEven(M[QFM_LineHeight]));
  F.SetYSpacing(1.5);
  // The spacing factor is applied before rounding, so a line height of 24.4 with 1.5 gives 36.6
  // and then 37.
  EXPECT_EQ(F.LineHeight(), RoundHalfEven(M[QFM_LineHeight] * 1.5));
  // The rounded line height enters without the spacing of 1.5 set above. With a baseline of 17 and
  // a line height of 24 the offset is 34 - 24 - 1 = 9.
  EXPECT_EQ(F.BaselineOffset(), RoundHalfEven(2.0 * M[QFM_Baseline] - RoundHalfEven(M[QFM_LineHeight]) - 1));
  const int32_t A = RoundHalfEven(M[QFM_XHeight]);
  // Setting the lowest bit makes the distance above the rounded x-height odd. With an x-height of
  // 9 the target is 29.25, rounded to 29; the distance of 20 becomes 21 and the size 30.
  EXPECT_EQ(F.OddSize(1.3f), A + ((RoundHalfEven(M[QFM_XHeight] * 2.5 * 1.3f) - A) | 1));
  EXPECT_EQ((F.OddSize(1.3f) - A) & 1, 1) << "odd above the x-height";
  EXPECT_EQ(F.ItalicShift(), 0);
  F.SetItalic(0.25f);
  float MI[QFM_Count];
  // The metrics are read again after the slant is set, as the expected shift must use the cap
  // height of the slanted font.
  F.Metrics(MI);
  // The shift is the slant's tangent times the cap height, negated and divided by two pi: a cap
  // height of 13 gives about -0.53.
  EXPECT_NEAR(F.ItalicShift(), std::tan(0.25) * MI[QFM_CapHeight] * -1 / (2 * 3.14159265358979), 1e-6);
  EXPECT_LT(F.ItalicShift(), 0);
}

TEST_F(QuickFont, MissingLibraryIsReportedOnceAndFontsStayUsable) {
  // The failing binder has to be in place before the first font is created, or the real library
  // would be bound already. TearDown puts the saved sources back.
  FontSystemSources().BindLibrary = [](TFontCacheEntries&) { return false; };
  TQuickFont F;
  F.SetName(u"P_Normal");
  TQuickFont G;
  // Two fonts were created, yet one message is expected. The fixture joins text and caption with a
  // bar.
  EXPECT_EQ(Messages, std::vector<String>{u"ZavezOvovUdeva DLL not found!|Failed to load ZavezOvovUdeva"});
  EXPECT_EQ(F.Handle(), nullptr);
  EXPECT_EQ(F.LineHeight(), 0);
  // Starting from -1 shows that Measure really writes zeros when there is no handle and does not
  // just leave its outputs alone.
  int32_t W = -1, H = -1;
  F.Measure(u"Caption", W, 0, H);
  EXPECT_EQ(W, 0);
  EXPECT_EQ(H, 0);
  TDIB B(8, 8, 32, true);
  std::fill_n(reinterpret_cast<uint32_t*>(B.Bits()), 64, 0x11223344u);
  TRect R{0, 0, 8, 8};
  TextOut(B, F, u"x", R, 0x8018, 0xFF000000, 256);
  // The bitmap has 8 * 8 = 64 pixels, and without a library each must keep its fill.
  for (int i = 0; i < 64; ++i) ASSERT_EQ(reinterpret_cast<uint32_t*>(B.Bits())[i], 0x11223344u);
  EXPECT_EQ(FontCache().AcquireFont, nullptr);
}

}  // namespace

namespace {

// Shut-down unloads the library once no font holds a handle from it; a font
// that outlives the alias table keeps it loaded and goes on working.
TEST_F(QuickFont, ShutDownUnloadsTheLibraryOnceNoFontHoldsAHandle) {
  int Unbinds = 0;
  // The hook counts the calls in place of unloading anything. It refers to the local counter, so
  // it must not be called once the test body has ended.
  FontSystemSources().UnbindLibrary = [&Unbinds] { ++Unbinds; };
  {
    TQuickFont F;
    F.SetName(u"P_Normal");
    ASSERT_NE(F.Handle(), nullptr);
  }
  FinalizeQuickFonts();
  EXPECT_EQ(Unbinds, 1) << "no handle left";

  auto Survivor = std::make_unique<TQuickFont>();
  Survivor->SetName(u"P_Normal");
  ASSERT_NE(Survivor->Handle(), nullptr);
  // The line height is read while the alias table still exists, to be compared after the
  // shut-down.
  const int32_t Line = Survivor->LineHeight();
  FinalizeQuickFonts();
  EXPECT_EQ(Unbinds, 1) << "a font still holds a handle";
  EXPECT_EQ(Survivor->LineHeight(), Line);
  int32_t W = 0, H = 0;
  Survivor->Measure(u"Caption", W, 0, H);
  EXPECT_GT(W, 0);
  Survivor.reset();
  FinalizeQuickFonts();  // its handle gone, the library kept for it goes now
  EXPECT_EQ(Unbinds, 2);
  // TearDown finalizes once more while this hook is still installed and the counter is already
  // gone, so the body has to end with nothing bound; this call confirms it.
  FinalizeQuickFonts();
  EXPECT_EQ(Unbinds, 2) << "nothing bound";
}

}  // namespace
