#pragma once
#include <gtest/gtest.h>

#include "graphics/QuickFont.h"
#include "util/Rounding.h"

#if defined(_WIN32)
#include <windows.h>
#endif

// A font system of the test's own: the build's Artwork/Fonts (the stand-in
// faces and the glyph fonts) as the only folder unless a test says otherwise,
// no system fonts, the engine linked in (portable) or bound from the DLL
// beside the test (wine). Each test starts and ends with no font system.
inline String TestFontsFolder() {
#if defined(_WIN32)
  wchar_t Buf[MAX_PATH];
  const std::wstring Exe(Buf, GetModuleFileNameW(nullptr, Buf, MAX_PATH));
  const std::wstring Dir = Exe.substr(0, Exe.find_last_of(L'\\') + 1) + L"Artwork\\Fonts\\";
  return String(reinterpret_cast<const char16_t*>(Dir.c_str()), Dir.size());
#else
  return Utf8ToUtf16(QV_TEST_FONTS_DIR);
#endif
}

class FontSystemTest : public ::testing::Test {
protected:
  void SetUp() override {
    FinalizeQuickFonts();
    Saved = FontSystemSources();
    Folders = {TestFontsFolder()};
    FontSystemSources().Folders = [this] { return Folders; };
    FontSystemSources().RegistryFonts = [this] { return Registry; };
    FontSystemSources().ShowMessage = [this](const String& Text, const String& Caption) {
      Messages.push_back(Text + u"|" + Caption);
    };
    InstallLibrary();
  }
  void TearDown() override {
    FinalizeQuickFonts();
    FontSystemSources() = Saved;
  }
  void InstallLibrary();  // QuickFont_test.cpp

  TFontSystemSources Saved;
  std::vector<String> Folders;
  std::vector<TFontRegistryValue> Registry;
  std::vector<String> Messages;
};
