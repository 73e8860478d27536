/*
 * Locates a shared DLL on disk and loads it by full path. A lookup reads two settings from the
 * registry, adds the folder of the module containing this code, lets SharedSearchFolders drop what
 * is not absolute, and takes the first folder where the file exists. Nothing is cached, so each
 * lookup reads the registry again. Failed steps become empty strings, which the loader turns into
 * a null handle.
 */
#include "graphics/SharedLibrary.h"

#include <algorithm>
#include <iterator>
#include <vector>

#include "graphics/SharedFolders.h"

const wchar_t* SharedPathsKey = kSharedPathsPath;

namespace {

// Folders and settings are short; anything longer is not a value we wrote.
constexpr DWORD kMaxValueChars = 4096;

// Copying unit by unit loses nothing here, since wchar_t is 16 bits wide on Windows, like
// char16_t.
String ToString(const std::wstring& W) { return String(W.begin(), W.end()); }
std::wstring ToWide(const String& S) { return std::wstring(S.begin(), S.end()); }

bool IsFile(const std::wstring& Path) {
  const DWORD A = GetFileAttributesW(Path.c_str());
  return A != INVALID_FILE_ATTRIBUTES && !(A & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

std::wstring ReadRegistryString(HKEY Root, const wchar_t* Path, const wchar_t* Name) {
  HKEY Key = nullptr;
  if (RegOpenKeyExW(Root, Path, 0, KEY_QUERY_VALUE, &Key) != ERROR_SUCCESS) return {};
  std::wstring Result;
  DWORD Type = 0, Bytes = 0;
  if (RegQueryValueExW(Key, Name, nullptr, &Type, nullptr, &Bytes) == ERROR_SUCCESS &&
      (Type == REG_SZ || Type == REG_EXPAND_SZ) && Bytes <= kMaxValueChars * sizeof(wchar_t)) {
    // One spare character: the stored data need not end with a NUL.
    std::vector<wchar_t> Buf(Bytes / sizeof(wchar_t) + 1, L'\0');
    DWORD Got = DWORD(Buf.size() * sizeof(wchar_t));
    // The value may change between the two queries, so its type is checked again; one that has
    // outgrown the buffer fails here and leaves Result empty.
    if (RegQueryValueExW(Key, Name, nullptr, &Type, reinterpret_cast<BYTE*>(Buf.data()), &Got) == ERROR_SUCCESS &&
        (Type == REG_SZ || Type == REG_EXPAND_SZ)) {
      size_t N = std::min<size_t>(Got / sizeof(wchar_t), Buf.size());
      Result.assign(Buf.data(), N);
      const size_t Nul = Result.find(L'\0');
      if (Nul != std::wstring::npos) Result.resize(Nul);
      if (Type == REG_EXPAND_SZ && !Result.empty()) {
        wchar_t Expanded[MAX_PATH * 2];
        const DWORD E = ExpandEnvironmentStringsW(Result.c_str(), Expanded, DWORD(std::size(Expanded)));
        // E counts the terminating NUL, hence E - 1. An E above 520 is the size needed, not text
        // written, so an overlong expansion gives an empty string rather than a cut path.
        Result = E > 0 && E <= std::size(Expanded) ? std::wstring(Expanded, E - 1) : std::wstring();
      }
    }
  }
  RegCloseKey(Key);
  return Result;
}

std::wstring ReadSharedPathsValue(const wchar_t* Key, const wchar_t* Name) {
  std::wstring V = ReadRegistryString(HKEY_CURRENT_USER, Key, Name);
  // A user value that exists but is empty also falls through to the machine's.
  if (V.empty()) V = ReadRegistryString(HKEY_LOCAL_MACHINE, Key, Name);
  return V;
}

std::wstring SharedDllFolder() { return ToWide(WithTrailingBackslash(ToString(ReadSharedPathsValue(SharedPathsKey, L"Shared DLLs")))); }

std::wstring OwnModuleFolder() {
  HMODULE M = nullptr;
  // The address of a function in this module picks out the module itself rather than the host's
  // executable; the reference count is left alone, so no FreeLibrary is due.
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          reinterpret_cast<LPCWSTR>(&OwnModuleFolder), &M))
    return {};
  std::vector<wchar_t> Buf(MAX_PATH);
  for (;;) {
    const DWORD N = GetModuleFileNameW(M, Buf.data(), DWORD(Buf.size()));
    if (N == 0) return {};
    // A result that fills the buffer was truncated, so the size doubles from 260 until it passes
    // 32768 (at 33280) before giving up.
    if (N < Buf.size()) return ToWide(FolderOfPath(ToString(std::wstring(Buf.data(), N))));
    if (Buf.size() >= 32768) return {};
    Buf.resize(Buf.size() * 2);
  }
}

std::wstring FindSharedLibraryIn(const wchar_t* FileName, const wchar_t* Key, const std::wstring& OwnFolder) {
  if (!FileName || !*FileName) return {};
  if (!Key) Key = SharedPathsKey;
  // Only absolute folders come back: a relative one would search from the current directory.
  const auto Folders = SharedSearchFolders(ToString(ReadSharedPathsValue(Key, L"Shared DLLs")),
                                           ToString(ReadSharedPathsValue(Key, L"Velmora engine")),
                                           ToString(OwnFolder.empty() ? OwnModuleFolder() : OwnFolder));
  for (const String& F : Folders) {
    const std::wstring Path = ToWide(F) + FileName;
    // The first existing file settles the search: if it later fails to load, the remaining folders
    // are not tried.
    if (IsFile(Path)) return Path;
  }
  return {};
}

std::wstring FindSharedLibrary(const wchar_t* FileName) { return FindSharedLibraryIn(FileName, nullptr, {}); }

HMODULE LoadLibraryByFullPath(const std::wstring& Path) {
  if (Path.empty()) return nullptr;
  DWORD OldMode = 0;
  const BOOL ModeSet = SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &OldMode);
  // The library's own folder and System32 only. Systems without the search
  // flags (Windows 7 before KB2533623) reject them with
  // ERROR_INVALID_PARAMETER; the altered search path is the next best there.
  HMODULE M = LoadLibraryExW(Path.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (!M && GetLastError() == ERROR_INVALID_PARAMETER)
    M = LoadLibraryExW(Path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  // Restored only after both attempts, so the fallback load also runs without error boxes.
  if (ModeSet) SetThreadErrorMode(OldMode, nullptr);
  return M;
}

HMODULE LoadSharedLibrary(const wchar_t* FileName) { return LoadLibraryByFullPath(FindSharedLibrary(FileName)); }

HMODULE LoadSystemLibrary(const wchar_t* FileName) {
  wchar_t Dir[MAX_PATH];
  const UINT N = GetSystemDirectoryW(Dir, MAX_PATH);
  // A count of MAX_PATH or more is the size required, and Dir then holds no usable path.
  if (N == 0 || N >= MAX_PATH) return nullptr;
  return LoadLibraryW((ToWide(WithTrailingBackslash(ToString(std::wstring(Dir, N)))) + FileName).c_str());
}
