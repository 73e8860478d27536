/*
 * Turns a bare file name into a full path and loads the library found there. Folder settings come
 * from the registry, are reduced to folders, and are tried in turn until one holds the file; that
 * path then goes to the loader. A failed registry read, search or load comes back as an empty
 * string or a null module, so callers test the result.
 */
#include "toolkit/SharedLibrary.h"

#include <algorithm>
#include <vector>

const wchar_t* SharedPathsKey = kSharedPathsPath;

namespace {

// Folders and settings are short; anything longer is not a value we wrote.
constexpr DWORD kMaxValueChars = 4096;

std::wstring WithBackslash(std::wstring Folder) {
  if (!Folder.empty() && Folder.back() != L'\\' && Folder.back() != L'/') Folder += L'\\';
  return Folder;
}

std::wstring FolderOf(const std::wstring& Path) {
  const size_t P = Path.find_last_of(L"\\/");
  return P == std::wstring::npos ? std::wstring() : Path.substr(0, P + 1);
}

// A missing, wrongly typed or overlong user value reads as empty, so it falls through to the
// machine-wide one.
std::wstring ReadPathsValue(const wchar_t* Name) {
  std::wstring V = ReadRegistryString(HKEY_CURRENT_USER, SharedPathsKey, Name);
  if (V.empty()) V = ReadRegistryString(HKEY_LOCAL_MACHINE, SharedPathsKey, Name);
  return V;
}

std::wstring OwnModuleFolder() {
  HMODULE M = nullptr;
  // An address inside this code identifies the module, so in a DLL this gives the DLL's folder,
  // not the host program's. The reference count is left alone, so there is nothing to free.
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          reinterpret_cast<LPCWSTR>(&OwnModuleFolder), &M))
    return {};
  std::vector<wchar_t> Buf(MAX_PATH);
  for (;;) {
    const DWORD N = GetModuleFileNameW(M, Buf.data(), DWORD(Buf.size()));
    if (N == 0) return {};
    // A length equal to the buffer size means the path was cut; the buffer then doubles, 260, 520
    // and so on.
    if (N < Buf.size()) return FolderOf(std::wstring(Buf.data(), N));
    if (Buf.size() >= 32768) return {};
    Buf.resize(Buf.size() * 2);
  }
}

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
    // Type is tested again because the value may change between the two queries.
    if (RegQueryValueExW(Key, Name, nullptr, &Type, reinterpret_cast<BYTE*>(Buf.data()), &Got) == ERROR_SUCCESS &&
        (Type == REG_SZ || Type == REG_EXPAND_SZ)) {
      size_t N = std::min<size_t>(Got / sizeof(wchar_t), Buf.size());
      Result.assign(Buf.data(), N);
      const size_t Nul = Result.find(L'\0');
      if (Nul != std::wstring::npos) Result.resize(Nul);
    }
  }
  RegCloseKey(Key);
  return Result;
}

std::wstring SharedDllFolder() { return WithBackslash(ReadPathsValue(L"Shared DLLs")); }

std::wstring FindSharedLibrary(const wchar_t* FileName) {
  if (!FileName || !*FileName) return {};
  // The engine value is cut after its last separator: C:\A\e.dll gives C:\A\.
  const std::wstring Folders[] = {SharedDllFolder(), FolderOf(ReadPathsValue(L"Velmora engine")), OwnModuleFolder()};
  for (const std::wstring& F : Folders) {
    // Only absolute folders: a relative one would search from the current directory.
    if (F.size() < 3 || !((F[1] == L':' && (F[2] == L'\\' || F[2] == L'/')) || (F[0] == L'\\' && F[1] == L'\\')))
      continue;
    const std::wstring Path = F + FileName;
    if (IsFile(Path)) return Path;
  }
  return {};
}

HMODULE LoadSharedLibrary(const wchar_t* FileName) {
  const std::wstring Path = FindSharedLibrary(FileName);
  if (Path.empty()) return nullptr;
  DWORD Old = 0;
  // The error mode belongs to the thread, so the previous one is put back after loading.
  SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &Old);
  // Its own dependencies are looked for beside it.
  HMODULE M = LoadLibraryExW(Path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  SetThreadErrorMode(Old, nullptr);
  return M;
}

HMODULE LoadSystemLibrary(const wchar_t* FileName) {
  wchar_t Dir[MAX_PATH];
  const UINT N = GetSystemDirectoryW(Dir, MAX_PATH);
  // When the buffer is too small, N is the size needed, not a length.
  if (N == 0 || N >= MAX_PATH) return nullptr;
  return LoadLibraryW((WithBackslash(std::wstring(Dir, N)) + FileName).c_str());
}
