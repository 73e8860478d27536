// The shared-folder lookup, against keys of the test's own under both roots.
#include "graphics/SharedLibrary.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Each test works under its own registry key: SetUp points the global SharedPathsKey at it and
// TearDown puts back the normal path and deletes the key under both roots.
class SharedLibrary : public ::testing::Test {
protected:
  void SetUp() override {
    Path = L"Software\\Corvanthal\\Shared\\QvTest-Paths-" + std::to_wstring(GetCurrentProcessId());
    // SharedPathsKey holds a bare pointer into Path, so Path must not be changed or destroyed
    // while the key is in use. TearDown resets the pointer before the string goes.
    SharedPathsKey = Path.c_str();
  }
  void TearDown() override {
    SharedPathsKey = kSharedPathsPath;
    for (HKEY Root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
      // Results go unchecked, since a test that wrote nothing under a root has no key there to
      // delete.
      RegDeleteTreeW(Root, Path.c_str());
      RegDeleteKeyW(Root, Path.c_str());
    }
  }
  void Write(HKEY Root, const wchar_t* Name, const std::wstring& Text) {
    HKEY Key = nullptr;
    // The call opens the key if it already exists, so a second Write replaces the value. A failed
    // ASSERT leaves only Write itself, not the calling test.
    ASSERT_EQ(RegCreateKeyExW(Root, Path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &Key, nullptr),
              ERROR_SUCCESS);
    // The size is in bytes and includes the terminator: "D:\machine" has 10 characters, so 22
    // bytes.
    ASSERT_EQ(RegSetValueExW(Key, Name, 0, REG_SZ, reinterpret_cast<const BYTE*>(Text.c_str()),
                             DWORD((Text.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
    RegCloseKey(Key);
  }
  static std::wstring ExeFolder() {
    wchar_t Buf[MAX_PATH];
    const std::wstring Exe(Buf, GetModuleFileNameW(nullptr, Buf, MAX_PATH));
    // The + 1 keeps the backslash, so a file name can be appended directly.
    return Exe.substr(0, Exe.find_last_of(L'\\') + 1);
  }
  std::wstring Path;
};

TEST_F(SharedLibrary, FolderFromTheUserThenTheMachineWithATrailingBackslash) {
  EXPECT_EQ(SharedDllFolder(), L"") << "unset";
  Write(HKEY_LOCAL_MACHINE, L"Shared DLLs", L"D:\\machine");
  EXPECT_EQ(SharedDllFolder(), L"D:\\machine\\");
  // An empty user value counts as unset, so the machine's folder still answers.
  Write(HKEY_CURRENT_USER, L"Shared DLLs", L"");
  EXPECT_EQ(SharedDllFolder(), L"D:\\machine\\") << "empty for the user";
  Write(HKEY_CURRENT_USER, L"Shared DLLs", L"C:\\user\\");
  EXPECT_EQ(SharedDllFolder(), L"C:\\user\\");
  Write(HKEY_CURRENT_USER, L"Shared DLLs", L"C:\\user");
  EXPECT_EQ(SharedDllFolder(), L"C:\\user\\");
}

TEST_F(SharedLibrary, FoldersAreTriedInOrderAndNeverTheCurrentDirectory) {
  const std::wstring Exe = ExeFolder();
  // Only in the engine's folder (the test's own folder also holds it, so use a name only there).
  wchar_t Temp[MAX_PATH];
  // GetTempPathW ends its result with a backslash, so the folder name can follow at once.
  GetTempPathW(MAX_PATH, Temp);
  const std::wstring Dir = std::wstring(Temp) + L"qv-shared-" + std::to_wstring(GetCurrentProcessId()) + L"\\";
  ASSERT_TRUE(CreateDirectoryW(Dir.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
  const std::wstring Fake = Dir + L"QvOnlyHere.dll";
  // An empty file is enough for the lookups, which compare only the path found.
  HANDLE F = CreateFileW(Fake.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(F, INVALID_HANDLE_VALUE);
  CloseHandle(F);

  wchar_t OldDir[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, OldDir);
  // The file now lies in the current directory, so a search that fell back to it would find the
  // file and fail the checks below.
  SetCurrentDirectoryW(Dir.c_str());
  EXPECT_EQ(FindSharedLibrary(L"QvOnlyHere.dll"), L"") << "the current directory is no shared folder";
  EXPECT_EQ(LoadSharedLibrary(L"QvOnlyHere.dll"), nullptr);
  Write(HKEY_CURRENT_USER, L"Shared DLLs", L"relative");
  EXPECT_EQ(FindSharedLibrary(L"QvOnlyHere.dll"), L"") << "a relative folder would search from it";
  // Restored before the positive lookups, so that hits come from the registry folders. Windows
  // also refuses to remove a directory that is still current.
  SetCurrentDirectoryW(OldDir);

  // This value names a DLL, not a folder: only its folder part is used, and the test never creates
  // that DLL.
  Write(HKEY_CURRENT_USER, L"Velmora engine", Dir + L"VelmoraEngine.dll");
  EXPECT_EQ(FindSharedLibrary(L"QvOnlyHere.dll"), Fake) << "the engine's folder";
  Write(HKEY_CURRENT_USER, L"Shared DLLs", Dir.substr(0, Dir.size() - 1));
  EXPECT_EQ(FindSharedLibrary(L"QvOnlyHere.dll"), Fake) << "the shared folder";

  // The module's own folder comes last.
  Write(HKEY_CURRENT_USER, L"Shared DLLs", L"C:\\nowhere");
  // Both registry values now name folders without the file, which leaves the folder of the test
  // program. The DLL has to lie there for this check to pass.
  Write(HKEY_CURRENT_USER, L"Velmora engine", L"C:\\nowhere\\VelmoraEngine.dll");
  EXPECT_EQ(FindSharedLibrary(L"ZavezOvovUdeva.dll"), Exe + L"ZavezOvovUdeva.dll");
  EXPECT_EQ(FindSharedLibrary(L""), L"");
  EXPECT_EQ(FindSharedLibrary(nullptr), L"");

  // The file goes first, because RemoveDirectoryW takes only an empty directory.
  DeleteFileW(Fake.c_str());
  RemoveDirectoryW(Dir.c_str());
}

TEST_F(SharedLibrary, ReadsOnlyBoundedStrings) {
  HKEY Key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, Path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &Key, nullptr),
            ERROR_SUCCESS);
  const DWORD Dword = 5;
  RegSetValueExW(Key, L"Number", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&Dword), sizeof(Dword));
  // With its terminator this is 200002 bytes. The reader answers with an empty string, not with a
  // shortened one.
  const std::wstring Huge(100000, L'x');
  RegSetValueExW(Key, L"Huge", 0, REG_SZ, reinterpret_cast<const BYTE*>(Huge.c_str()),
                 DWORD((Huge.size() + 1) * sizeof(wchar_t)));
  // The array holds six characters with its final zero, and sizeof stores all 12 bytes. Reading
  // must stop at the inner zero and give "ab".
  const wchar_t Inner[] = L"ab\0cd";
  RegSetValueExW(Key, L"Inner", 0, REG_SZ, reinterpret_cast<const BYTE*>(Inner), sizeof(Inner));
  RegCloseKey(Key);
  EXPECT_EQ(ReadRegistryString(HKEY_CURRENT_USER, Path.c_str(), L"Number"), L"");
  EXPECT_EQ(ReadRegistryString(HKEY_CURRENT_USER, Path.c_str(), L"Huge"), L"");
  EXPECT_EQ(ReadRegistryString(HKEY_CURRENT_USER, Path.c_str(), L"Inner"), L"ab");
  EXPECT_EQ(ReadRegistryString(HKEY_CURRENT_USER, Path.c_str(), L"Missing"), L"");
  EXPECT_EQ(ReadRegistryString(HKEY_CURRENT_USER, L"Software\\Corvanthal\\QvNoSuchKey", L"x"), L"");
}

}  // namespace
