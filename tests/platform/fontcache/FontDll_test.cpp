/*
 * Runs one long scenario against the loaded DLL: render text, measure it again, draw from the
 * glyph font, read the counters, release, clean up, then use the thread bank. The order matters,
 * because the counters are compared with exactly what was acquired so far. Every handle and table
 * belongs to the module, so all of them must be given back before Library unloads it at the end of
 * the test.
 */
#include "platform/fontcache/FontCache.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

// The built ZavezOvovUdeva.dll as the program loads it: by full path from the
// shared folder (the folder of this test), its exports bound by name, and text
// rendered through the handle's operation table with the fonts from the
// DLL's own Artwork\Fonts.

namespace {

// Keeps the trailing separator, so file names can be appended directly: C:\Build\Test.exe gives
// C:\Build\.
std::wstring SharedFolder() {
  wchar_t Path[MAX_PATH];
  DWORD N = GetModuleFileNameW(nullptr, Path, MAX_PATH);
  std::wstring P(Path, N);
  return P.substr(0, P.find_last_of(L"\\/") + 1);
}

std::string Utf8(const std::wstring& W) {
  // The first call only asks for the size. The length is passed explicitly, so no terminator is
  // counted or written.
  int N = WideCharToMultiByte(CP_UTF8, 0, W.c_str(), int(W.size()), nullptr, 0, nullptr, nullptr);
  std::string S(size_t(N), '\0');
  WideCharToMultiByte(CP_UTF8, 0, W.c_str(), int(W.size()), S.data(), N, nullptr, nullptr);
  return S;
}

// The decltype members take their signatures from the header without linking to the functions. A
// failed load or a missing export leaves a null pointer, which the test checks before its first
// call.
struct Library {
  HMODULE Module = nullptr;
  decltype(&FontCache_AcquireFont) Acquire = nullptr;
  decltype(&FontCache_CleanUp) CleanUp = nullptr;
  decltype(&FontCache_GetStats) GetStats = nullptr;
  decltype(&AcquireSharedThreadBank) Bank = nullptr;
  Library() {
    Module = LoadLibraryW((SharedFolder() + L"ZavezOvovUdeva.dll").c_str());
    if (!Module) return;
    Acquire = reinterpret_cast<decltype(Acquire)>(reinterpret_cast<void*>(GetProcAddress(Module, "FontCache_AcquireFont")));
    CleanUp = reinterpret_cast<decltype(CleanUp)>(reinterpret_cast<void*>(GetProcAddress(Module, "FontCache_CleanUp")));
    GetStats = reinterpret_cast<decltype(GetStats)>(reinterpret_cast<void*>(GetProcAddress(Module, "FontCache_GetStats")));
    Bank = reinterpret_cast<decltype(Bank)>(reinterpret_cast<void*>(GetProcAddress(Module, "AcquireSharedThreadBank")));
  }
  ~Library() {
    if (Module) FreeLibrary(Module);
  }
};

int32_t InkPixels(const uint32_t* Px, size_t N) {
  int32_t Count = 0;
  for (size_t I = 0; I < N; ++I) Count += Px[I] != 0;
  return Count;
}

// Interlocked, so the sum stays right when indices run on several threads at once.
void QF_CALL AddIndex(void* Sum, int32_t I) { InterlockedExchangeAdd(static_cast<LONG*>(Sum), I); }

}  // namespace

TEST(FontDll, RendersThroughTheExportedTable) {
  Library L;
  ASSERT_TRUE(L.Module) << "ZavezOvovUdeva.dll beside the test";
  ASSERT_TRUE(L.Acquire && L.CleanUp && L.GetStats && L.Bank);

  const std::string Fonts = Utf8(SharedFolder()) + "Artwork\\Fonts\\";
  TQFParams P;
  P.Height = 11;
  TQFFont* F = L.Acquire((Fonts + "OpenSans-Regular.ttf").c_str(), &P);
  ASSERT_TRUE(F);
  char16_t Name[64];
  ASSERT_GT(F->Ops->GetFaceName(F, Name, 64), 0);
  EXPECT_EQ(std::u16string(Name), u"Open Sans");
  float M[QFM_Count];
  ASSERT_EQ(F->Ops->GetMetrics(F, M), 1);
  EXPECT_FLOAT_EQ(M[QFM_EmSize], 11);
  EXPECT_GT(M[QFM_LineHeight], 11);

  uint32_t Px[120 * 20] = {};
  TQFTextJob J;
  J.Text = u"Quorvi Keybridge";
  J.Pixels = Px;
  J.ClipWidth = 120, J.ClipHeight = 20, J.Stride = 120;
  J.Right = 120, J.Bottom = 20;
  J.Color = 0xFF202020;
  J.Flags = 0x8018;
  ASSERT_EQ(F->Ops->TextJob(F, &J), 1);
  EXPECT_GT(InkPixels(Px, 120 * 20), 100);
  EXPECT_GT(J.CoveredRight - J.CoveredLeft, 60);

  // Measuring as the toolkit does: nothing drawn, the same width.
  TQFTextJob Measure = J;
  // Clearing the alignment bits may move the box, so the check below compares widths and not
  // positions.
  Measure.Flags = (0x8018 & ~QTF_AlignMask) | QTF_NoDraw | QTF_Measure1;
  Measure.Pixels = nullptr;
  ASSERT_EQ(F->Ops->TextJob(F, &Measure), 1);
  EXPECT_DOUBLE_EQ(Measure.CoveredRight - Measure.CoveredLeft, J.CoveredRight - J.CoveredLeft);

  // The glyph font with its alias's parameters.
  TQFParams G;
  G.Height = 16;
  G.Filter = QFF_Sharper;
  G.Hinting = QFH_Internal;
  G.Flags = 0x20;
  TQFFont* Glyphs = L.Acquire((Fonts + "CVGlyphsEx.cvfont").c_str(), &G);
  ASSERT_TRUE(Glyphs);
  uint32_t Icon[20 * 20] = {};
  TQFTextJob K;
  K.Text = u"\x1a";
  K.Pixels = Icon;
  K.ClipWidth = 20, K.ClipHeight = 20, K.Stride = 20;
  K.Right = 20, K.Bottom = 20;
  ASSERT_EQ(Glyphs->Ops->TextJob(Glyphs, &K), 1);
  EXPECT_GT(InkPixels(Icon, 400), 20);

  TQFStats S;
  ASSERT_EQ(L.GetStats(&S), 1);
  // F and Glyphs are the only handles acquired from this module so far.
  EXPECT_EQ(S.Handles, 2u);
  EXPECT_GT(S.Glyphs, 10u);
  // Each handle was acquired once, so its release returns a count of 0. Both must be released
  // before CleanUp for the strikes to drop to none.
  EXPECT_EQ(F->Ops->Release(F), 0);
  EXPECT_EQ(Glyphs->Ops->Release(Glyphs), 0);
  EXPECT_GT(L.CleanUp(0), 0);
  ASSERT_EQ(L.GetStats(&S), 1);
  EXPECT_EQ(S.Strikes, 0u);

  TQFThreadBank* B = L.Bank();
  ASSERT_TRUE(B);
  LONG Sum = 0;
  ASSERT_EQ(B->Ops->Run(B, AddIndex, &Sum, 100), 1);
  // 0 + 1 + ... + 99 = 4950: a skipped index other than 0, or one run twice, changes the sum.
  EXPECT_EQ(Sum, 4950);
  EXPECT_EQ(B->Ops->Release(B), 0);
}
