// Under wine: the library bound by name from ZavezOvovUdeva.dll through the
// toolkit's shared-folder search, and the system's default sources.
#include "QuickFontTestUtil.h"

#include "platform/framework/Graphics.h"
#include "graphics/SharedLibrary.h"

namespace {

using QuickFontWin = FontSystemTest;

TEST_F(QuickFontWin, TheRealLibraryIsBoundByName) {
  // Only the binder is put back to the default, and before FontCache() is called, so the entries
  // checked below come from the real library.
  FontSystemSources().BindLibrary = DefaultFontSystemSources().BindLibrary;
  const TFontCacheEntries& E = FontCache();
  ASSERT_NE(E.AcquireFont, nullptr);
  EXPECT_NE(E.CleanUp, nullptr);
  EXPECT_NE(E.GetStats, nullptr);
  EXPECT_NE(E.AcquireSharedThreadBank, nullptr);
  EXPECT_NE(E.AcquireSharedAnimTimer, nullptr) << "for the animation clock";
  wchar_t Path[MAX_PATH];
  // A return of 0 means failure, so the assertion keeps an unfilled Path from being compared.
  ASSERT_GT(GetModuleFileNameW(static_cast<HMODULE>(E.Module), Path, MAX_PATH), 0u);
  EXPECT_EQ(std::wstring(Path), FindSharedLibrary(L"ZavezOvovUdeva.dll")) << "by full path";
  EXPECT_TRUE(Messages.empty());

  TQuickFont F;
  F.SetName(u"P_Normal");
  TDIB B(60, 20, 32, true);
  // All 1200 pixels start at zero, so each nonzero one counted below was put there by the text.
  std::fill_n(reinterpret_cast<uint32_t*>(B.Bits()), 60 * 20, 0u);
  TRect R{0, 0, 60, 20};
  B.TextOut(F, u"Wine", R, 0x8018, 0xFF000000, 256);
  int Drawn = 0;
  for (int I = 0; I < 60 * 20; ++I) Drawn += reinterpret_cast<uint32_t*>(B.Bits())[I] != 0;
  EXPECT_GT(Drawn, 20);
  TQFStats S;
  ASSERT_EQ(E.GetStats(&S), 1);
  EXPECT_GE(S.Handles, 1u);
  // "Wine" has four different letters, hence at least four glyphs.
  EXPECT_GE(S.Glyphs, 4u);
}

TEST_F(QuickFontWin, MissingLibraryShowsTheMessage) {
  const TSharedLibraryLoader Saved = FontLibraryLoader;
  FontLibraryLoader = [](const char16_t*) -> void* { return nullptr; };
  TFontCacheEntries E;
  EXPECT_FALSE(BindFontCacheModule(nullptr, E));
  // The stub loader yields null, so this binder fails just as the direct call above does.
  FontSystemSources().BindLibrary = [](TFontCacheEntries& E) {
    return BindFontCacheModule(FontLibraryLoader(FontCacheLibraryName), E);
  };
  TQuickFont F;
  // Comparing the whole list also proves the message was reported exactly once.
  EXPECT_EQ(Messages, std::vector<String>{u"ZavezOvovUdeva DLL not found!|Failed to load ZavezOvovUdeva"});
  // Only EXPECT checks precede this, so a failed one still gets here and the stub does not leak
  // into later tests.
  FontLibraryLoader = Saved;
}

TEST_F(QuickFontWin, DefaultFoldersStartWithTheWindowsFonts) {
  const std::vector<String> D = DefaultFontSystemSources().Folders();
  ASSERT_FALSE(D.empty());
  wchar_t Win[MAX_PATH];
  const UINT N = GetWindowsDirectoryW(Win, MAX_PATH);
  String Expected(reinterpret_cast<const char16_t*>(Win), N);
  if (Expected.back() != u'\\') Expected += u'\\';
  EXPECT_EQ(D[0], Expected + u"Fonts\\");
  for (const String& F : D) EXPECT_EQ(F.back(), u'\\');
  if (D.size() > 1) {
    // The suffix is 14 characters long: 7 + 1 + 5 + 1.
    EXPECT_EQ(D[1].substr(D[1].size() - 14), u"Artwork\\Fonts\\");
  }
  // Whatever the system lists parses without trouble.
  for (const TFontRegistryValue& V : DefaultFontSystemSources().RegistryFonts()) ParseFontRegistryValue(V.Name, V.Data);
}

TEST_F(QuickFontWin, FrameworkFontsAreReadForAdoption) {
  TFont Framework;
  Framework.SetName(u"Tahoma");
  Framework.SetHeight(-11);
  Framework.SetColor(0x0000FF);
  Framework.SetStyle(fsBold);
  const TFrameworkFontInfo I = FrameworkFontInfo(Framework);
  EXPECT_EQ(I.Name, u"Tahoma");
  // The sign must survive: a negative height measures the characters without internal leading, so
  // -11 means 11 pixels.
  EXPECT_EQ(I.Height, -11);
  EXPECT_TRUE(I.Bold);
  EXPECT_FALSE(I.Italic);
  TQuickFont F;
  F.AdoptFramework(I);
  EXPECT_EQ(F.Color(), 0x0000FF) << "a named font keeps its face and takes the colour";
  F.AssignFromFramework(I);
  EXPECT_EQ(F.Name(), u"P_Normal") << "bold Tahoma of 11 pixels is not the 9-pixel bold alias";
}

}  // namespace
