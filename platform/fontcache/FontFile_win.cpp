/*
 * Loads a whole file into memory and finds the folder of the module containing this code, returned
 * as UTF-8, which Widen tries first when such a path comes back to be opened.
 */
#include "FontEngine.h"

#include <windows.h>

#include <cstdio>

// Font files on Windows: the 8-bit name is UTF-8 when it reads as such, the
// ANSI code page otherwise; reading goes through the wide API.

namespace {

std::wstring Widen(const std::string& S) {
  // UTF-8 must come first and be strict: a lone byte 0xE9 fails there and falls through to the
  // ANSI page, which would also accept UTF-8 bytes but as wrong characters.
  for (UINT Page : {UINT(CP_UTF8), UINT(CP_ACP)}) {
    DWORD Flags = Page == CP_UTF8 ? MB_ERR_INVALID_CHARS : 0;
    int N = MultiByteToWideChar(Page, Flags, S.data(), int(S.size()), nullptr, 0);
    if (N <= 0) continue;
    std::wstring W(size_t(N), L'\0');
    MultiByteToWideChar(Page, Flags, S.data(), int(S.size()), W.data(), N);
    return W;
  }
  return std::wstring();
}

}  // namespace

bool FontReadFile(const std::string& Path, std::vector<uint8_t>& Image) {
  Image.clear();
  std::wstring W = Widen(Path);
  // Also covers an empty Path, since a zero-length conversion returns 0 for both pages.
  if (W.empty()) return false;
  HANDLE F = CreateFileW(W.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (F == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER Size{};
  bool Ok = GetFileSizeEx(F, &Size) && Size.QuadPart > 0 && Size.QuadPart <= (LONGLONG(64) << 20);
  if (Ok) {
    Image.resize(size_t(Size.QuadPart));
    DWORD Read = 0;
    // The 64 MiB cap keeps the size within a DWORD, so one call can read it all; a short read
    // counts as failure.
    Ok = ReadFile(F, Image.data(), DWORD(Image.size()), &Read, nullptr) && Read == Image.size();
  }
  CloseHandle(F);
  if (!Ok) Image.clear();
  return Ok;
}

std::string FontModuleFolder() {
  HMODULE Module = nullptr;
  // No reference is taken on the module, so there is nothing to release.
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          reinterpret_cast<LPCWSTR>(&FontModuleFolder), &Module))
    return std::string();
  wchar_t Buffer[MAX_PATH * 2];
  DWORD N = GetModuleFileNameW(Module, Buffer, DWORD(std::size(Buffer)));
  // N equal to the buffer size means the path was cut off.
  if (N == 0 || N >= std::size(Buffer)) return std::string();
  std::wstring P(Buffer, N);
  size_t Slash = P.find_last_of(L"\\/");
  if (Slash != std::wstring::npos) P.resize(Slash + 1);
  int Len = WideCharToMultiByte(CP_UTF8, 0, P.data(), int(P.size()), nullptr, 0, nullptr, nullptr);
  std::string Out(size_t(Len > 0 ? Len : 0), '\0');
  if (Len > 0) WideCharToMultiByte(CP_UTF8, 0, P.data(), int(P.size()), Out.data(), Len, nullptr, nullptr);
  return Out;
}
