// Under wine: the library bound by name from ZavezOvovUdeva.dll through the
// toolkit's shared-folder search, and the system's default sources.
#include "QuickFontTestUtil.h"

#include "toolkit/SharedLibrary.h"

namespace {

using QuickFontWin = FontSystemTest;

TEST_F(QuickFontWin, TheRealLibraryIsBoundByName) {
  FontSystemSources().BindLibrary = DefaultFontSystemSources().BindLibrary;
  const TFontCacheEntries& E = FontCache();
  ASSERT_NE(E.AcquireFont, nullptr);
  EXPECT_NE(E.CleanUp, nullptr);
  EXPECT_NE(E.GetStats, nullptr);
  EXPECT_NE(E.AcquireSharedThreadBank, nullptr);
  EXPECT_NE(E.AcquireSharedAnimTimer, nullptr) << "for the animation clock";
  wchar_t Path[MAX_PATH];
  ASSERT_GT(GetModuleFileNameW(static_cast<HMODULE>(E.Module), Path, MAX_PATH), 0u);
  EXPECT_EQ(std::wstring(Path), FindSharedLibrary(L"ZavezOvovUdeva.dll")) << "by full path";
  EXPECT_TRUE(Messages.empty());

  TQuickFont F;
  F.SetName(u"P_Normal");
  TDIB B(60, 20, 32, true);
  std::fill_n(reinterpret_cast<uint32_t*>(B.Bits()), 60 * 20, 0u);
  TRect R{0, 0, 60, 20};
  B.TextOut(F, u"Wine", R, 0x8018, 0xFF000000, 256);
  int Drawn = 0;
  for (int I = 0; I < 60 * 20; ++I) Drawn += reinterpret_cast<uint32_t*>(B.Bits())[I] != 0;
  EXPECT_GT(Drawn, 20);
  TQFStats S;
  ASSERT_EQ(E.GetStats(&S), 1);
  EXPECT_GE(S.Handles, 1u);
  EXPECT_GE(S.Glyphs, 4u);
}

TEST_F(QuickFontWin, MissingLibraryShowsTheMessage) {
  const TSharedLibraryLoader Saved = FontLibraryLoader;
  FontLibraryLoader = [](const char16_t*) -> void* { return nullptr; };
  TFontCacheEntries E;
  EXPECT_FALSE(BindFontCacheModule(nullptr, E));
  FontSystemSources().BindLibrary = [](TFontCacheEntries& E) {
    return BindFontCacheModule(FontLibraryLoader(FontCacheLibraryName), E);
  };
  TQuickFont F;
  EXPECT_EQ(Messages, std::vector<String>{u"ZavezOvovUdeva DLL not found!|Failed to load ZavezOvovUdeva"});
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
    EXPECT_EQ(D[1].substr(D[1].size() - 14), u"Artwork\\Fonts\\");
  }
  // Whatever the system lists parses without trouble.
  for (const TFontRegistryValue& V : DefaultFontSystemSources().RegistryFonts()) ParseFontRegistryValue(V.Name, V.Data);
}

}  // namespace
