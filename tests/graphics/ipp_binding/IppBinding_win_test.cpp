/*
 * Exercises the search, loading and unloading of the library with real DLL files, registry values
 * and folders. The fixture builds a separate registry key and three folders, and points the
 * binding's options at them. Tests then place copies of the library, write values, call
 * BindIppLibrary and check which copy was loaded and what was reported. Unbinding has to come
 * before the files are deleted, because Windows keeps a loaded DLL's file in place. The last test
 * uses the process-wide binding instead of the fixture's options.
 */
#include "graphics/IppBinding.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <xmmintrin.h>
#include <vector>

// The search and loading under wine, against the real built library and a
// partial stand-in. Each test writes its own registry key (under HKCU and,
// for the fallback, HKLM) and its own folders, and removes them after; the
// prefix's real "Shared DLLs" value is never touched.

namespace {

// Works because wchar_t is 16 bits wide on Windows. The pointer lives only as long as the string,
// so a temporary such as W(d + IppLibraryName) is good just until the end of the full expression.
const wchar_t* W(const String& s) { return reinterpret_cast<const wchar_t*>(s.c_str()); }
String S(const std::wstring& s) { return String(s.begin(), s.end()); }

String ExeFolder() {
  wchar_t buf[MAX_PATH];
  // A null module means the running executable. The returned length leaves out the terminator, so
  // it can be used directly as the string's length.
  DWORD n = GetModuleFileNameW(nullptr, buf, MAX_PATH);
  return FolderOfPath(String(reinterpret_cast<char16_t*>(buf), n));
}

// Passing null here would give the executable's path, not an error, so a caller should know the
// module is loaded first.
String ModulePath(void* m) {
  wchar_t buf[MAX_PATH];
  DWORD n = GetModuleFileNameW(static_cast<HMODULE>(m), buf, MAX_PATH);
  return String(reinterpret_cast<char16_t*>(buf), n);
}

class IppBindingWin : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running side by side apart, and the tick count separates
    // fixtures set up at different times within one process.
    const std::wstring tag = std::to_wstring(GetCurrentProcessId()) + L"_" + std::to_wstring(GetTickCount());
    Key = S(L"Software\\QuorviTests\\IppBinding_" + tag);
    wchar_t tmp[MAX_PATH];
    GetTempPathW(MAX_PATH, tmp);
    // GetTempPathW ends its result with a backslash, so the folder name is appended directly.
    Root = S(tmp) + S(L"qv_ipp_binding_" + tag + L"\\");
    ASSERT_TRUE(CreateDirectoryW(W(Root), nullptr));
    Shared = Root + u"shared\\";
    Engine = Root + u"engine\\";
    Empty = Root + u"empty\\";
    for (const String& d : {Shared, Engine, Empty}) ASSERT_TRUE(CreateDirectoryW(W(d), nullptr));
    Options.RegistryKey = Key;
    // Points at a folder without the library. Left empty, the option would mean the test's own
    // folder, which holds the built library, and a failed search would still succeed there.
    Options.OwnFolder = Empty;
    // Keeps the binding from changing the thread's floating-point control register, which would
    // carry over into later tests.
    Options.SetFloatModes = false;
    Options.DebugOut = [this](const String& t) { Reports.push_back(t); };
  }
  void TearDown() override {
    // Comes first so that the DLL files below are no longer in use. It also runs after tests whose
    // binding failed or never loaded.
    UnbindIppLibrary(Binding);
    RegDeleteTreeW(HKEY_CURRENT_USER, W(Key));
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, W(Key));
    // RemoveDirectoryW removes only empty folders, so the library goes before its folder and the
    // root goes last.
    for (const String& d : {Shared, Engine, Empty}) {
      DeleteFileW(W(d + IppLibraryName));
      RemoveDirectoryW(W(d));
    }
    RemoveDirectoryW(W(Root));
  }
  void SetValue(HKEY root, const char16_t* name, const String& value) {
    HKEY k;
    // Creates the key on the first call and opens it on later ones, so several values can share
    // it. A failed ASSERT leaves only this helper, not the calling test.
    ASSERT_EQ(RegCreateKeyExW(root, W(Key), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &k, nullptr), ERROR_SUCCESS);
    // The size is in bytes and includes the terminator: a two-character value gives (2 + 1) * 2 =
    // 6.
    RegSetValueExW(k, reinterpret_cast<const wchar_t*>(name), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   DWORD((value.size() + 1) * 2));
    RegCloseKey(k);
  }
  void PlaceRealLibrary(const String& folder) {
    ASSERT_TRUE(CopyFileW(W(ExeFolder() + IppLibraryName), W(folder + IppLibraryName), FALSE));
  }
  bool Reported(const String& text) const {
    for (const String& r : Reports)
      if (r == text) return true;
    return false;
  }
  String Key, Root, Shared, Engine, Empty;
  TIppBindingOptions Options;
  std::vector<String> Reports;
  TIppBinding Binding;
};

TEST_F(IppBindingWin, SharedFolderFromTheRegistryWithoutTrailingBackslash) {
  // Both folders hold the library, so loading the shared copy proves the order and not just that
  // one was found.
  PlaceRealLibrary(Shared);
  PlaceRealLibrary(Engine);
  SetValue(HKEY_CURRENT_USER, u"Shared DLLs", Shared.substr(0, Shared.size() - 1));
  SetValue(HKEY_CURRENT_USER, u"Velmora engine", Engine + u"VelmoraEngine.dll");
  Binding = BindIppLibrary(Options);
  ASSERT_TRUE(Binding.Loaded);
  EXPECT_EQ(Binding.LibraryPath, Shared + IppLibraryName);
  EXPECT_EQ(ModulePath(Binding.Module), Shared + IppLibraryName) << "the module really comes from there";
  // The real library has every primitive.
  int32_t v[3] = {};
  ASSERT_NE(Binding.Functions.ippsSet_32s, nullptr);
  // Calls through the bound pointer, which would expose a wrong signature or calling convention
  // that a null check cannot.
  EXPECT_EQ(Binding.Functions.ippsSet_32s(5, v, 3), ippStsNoErr);
  EXPECT_EQ(v[2], 5);
  // The renderer factory is the one name the real library may lack; a report about anything else
  // fails the test.
  for (const String& r : Reports) EXPECT_EQ(r, u"IPP function not found: AggCreateInstance") << Utf16ToUtf8(r);
}

TEST_F(IppBindingWin, MachineValueWhenTheUserValueIsEmptyThenEngineFolder) {
  PlaceRealLibrary(Shared);
  // The user value exists but is empty, which must count as absent so that the machine value is
  // read.
  SetValue(HKEY_CURRENT_USER, u"Shared DLLs", u"");
  SetValue(HKEY_LOCAL_MACHINE, u"Shared DLLs", Shared);
  Binding = BindIppLibrary(Options);
  ASSERT_TRUE(Binding.Loaded);
  EXPECT_EQ(Binding.LibraryPath, Shared + IppLibraryName);
  // Releases the shared copy so that it can be deleted. Were it still there, the next search would
  // find it again and never reach the engine's folder.
  UnbindIppLibrary(Binding);

  // A shared folder that does not hold it: the engine's folder is next.
  DeleteFileW(W(Shared + IppLibraryName));
  PlaceRealLibrary(Engine);
  SetValue(HKEY_CURRENT_USER, u"Velmora engine", Engine + u"VelmoraEngine.dll");
  Binding = BindIppLibrary(Options);
  ASSERT_TRUE(Binding.Loaded);
  EXPECT_EQ(Binding.LibraryPath, Engine + IppLibraryName);
}

TEST_F(IppBindingWin, OwnFolderLast) {
  Options.OwnFolder.clear();  // the module holding the binding: this test's folder, beside the built library
  Binding = BindIppLibrary(Options);
  ASSERT_TRUE(Binding.Loaded);
  EXPECT_EQ(Binding.LibraryPath, ExeFolder() + IppLibraryName);
}

TEST_F(IppBindingWin, MissingLibraryFailsClearlyWithoutASearch) {
  // A relative folder would resolve against the current directory; it is
  // ignored even when the current directory holds the library.
  wchar_t cwd[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, cwd);
  PlaceRealLibrary(Shared);
  ASSERT_TRUE(SetCurrentDirectoryW(W(Shared)));
  SetValue(HKEY_CURRENT_USER, u"Shared DLLs", u".\\");
  Binding = BindIppLibrary(Options);
  // Restored before the checks, so a failure cannot leave the process in a folder that TearDown
  // has to remove.
  SetCurrentDirectoryW(cwd);
  EXPECT_FALSE(Binding.Loaded);
  EXPECT_EQ(Binding.Module, nullptr);
  EXPECT_EQ(Binding.Functions.ippsZero_8u, nullptr);
  EXPECT_TRUE(Reported(u"IPP library not found: dir_izer2.dll"));
  // GetModuleHandleW only looks among modules already loaded and loads nothing itself. It sees the
  // whole process, so the check also relies on earlier tests having released the library.
  EXPECT_EQ(GetModuleHandleW(L"dir_izer2.dll"), nullptr) << "nothing loaded from wherever the system looks";
}

TEST_F(IppBindingWin, MissingFunctionsReportedAndLegacyNamesBound) {
  const String partial = ExeFolder() + u"ipp_binding_partial\\";
  SetValue(HKEY_CURRENT_USER, u"Shared DLLs", partial);
  Binding = BindIppLibrary(Options);
  ASSERT_TRUE(Binding.Loaded);
  EXPECT_EQ(Binding.LibraryPath, partial + IppLibraryName);
  ASSERT_NE(Binding.Functions.ippsZero_8u, nullptr);
  ASSERT_NE(Binding.Functions.ippsSet_32s, nullptr) << "bound through its legacy name";
  int32_t v[2] = {};
  EXPECT_EQ(Binding.Functions.ippsSet_32s(-3, v, 2), ippStsNoErr);
  EXPECT_EQ(v[1], -3);
  EXPECT_EQ(Binding.Functions.ippiCopy_8u_C4R, nullptr);
  EXPECT_TRUE(Reported(u"IPP function not found: ippiCopy_8u_C4R"));
  EXPECT_TRUE(Reported(u"IPP function not found: ippsConvert_32f32s_Sfs"));
  EXPECT_FALSE(Reported(u"IPP function not found: ippsSet_32s"));
  // Each missing function gives one report, and with the library found there is no other kind, so
  // the two counts agree.
  EXPECT_EQ(Binding.Missing, int(Reports.size()));
}

TEST_F(IppBindingWin, HostSearchSettingsStayAsTheyWere) {
  PlaceRealLibrary(Shared);
  SetValue(HKEY_CURRENT_USER, u"Shared DLLs", Shared);
  // A recognisable value is set first; with the default in place, a binding that reset the
  // directory would go unnoticed.
  ASSERT_TRUE(SetDllDirectoryW(W(Engine)));
  // The error mode exists both per process and per thread, so both are recorded before binding.
  const UINT errorMode = GetErrorMode();
  DWORD threadMode = GetThreadErrorMode();
  Binding = BindIppLibrary(Options);
  ASSERT_TRUE(Binding.Loaded);
  wchar_t dir[MAX_PATH] = {};
  GetDllDirectoryW(MAX_PATH, dir);
  EXPECT_EQ(S(dir), Engine);
  EXPECT_EQ(GetErrorMode(), errorMode);
  EXPECT_EQ(GetThreadErrorMode(), threadMode);
  // Null brings back the default search order, so the process does not keep a folder that TearDown
  // is about to remove.
  SetDllDirectoryW(nullptr);
  // This system takes the restricted search flags (no fallback needed).
  HMODULE m = LoadLibraryExW(W(Shared + IppLibraryName), nullptr,
                             LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
  EXPECT_NE(m, nullptr) << GetLastError();
  // Loads are counted per module. Without this release the library would stay loaded after
  // TearDown unbinds, and its file could not be deleted.
  if (m) FreeLibrary(m);
}

TEST_F(IppBindingWin, ProcessBindingSwitchesFloatModesOnce) {
  // The process binding changes this thread's control register, so the old value is kept and put
  // back at the end.
  const unsigned saved = _mm_getcsr();
  const TIppBinding& a = IppBinding();
  const TIppBinding& b = IppBinding();
  EXPECT_EQ(&a, &b);
  // Under the test runner the prefix's "Shared DLLs" names the build's bin folder.
  ASSERT_TRUE(a.Loaded);
  // Bit 0x8000 is flush-to-zero and bit 0x0040 is denormals-are-zero; comparing the masked value
  // with the full mask requires both.
  EXPECT_EQ(_mm_getcsr() & 0x8040u, 0x8040u) << "flush-to-zero and denormals-are-zero on";
  _mm_setcsr(saved);
}

}  // namespace
