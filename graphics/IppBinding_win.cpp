#include "graphics/IppBinding.h"

#include <windows.h>

#include <iterator>
#include <string>

// Finding and loading dir_izer2.dll. The library is always loaded by its
// full path with a search limited to its own folder and System32, so neither
// it nor its dependencies can come from the current directory, PATH or a
// DLL directory the host set. Nothing process-wide is changed on the way:
// no SetDllDirectory, no SetDefaultDllDirectories, and the critical-error
// boxes are suppressed for this thread only, then restored.

namespace {

const wchar_t* W(const String& s) { return reinterpret_cast<const wchar_t*>(s.c_str()); }

// A string value, or "" when the key or value is missing, not a string, or
// unreasonably long. Data without a terminating NUL is cut at its length;
// embedded NULs end the text.
String ReadString(HKEY Root, const String& Key, const char16_t* Name) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(Root, W(Key), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return String();
  String out;
  DWORD type = 0, bytes = 0;
  if (RegQueryValueExW(key, reinterpret_cast<const wchar_t*>(Name), nullptr, &type, nullptr, &bytes) ==
          ERROR_SUCCESS &&
      (type == REG_SZ || type == REG_EXPAND_SZ) && bytes > 0 && bytes <= 64 * 1024) {
    std::u16string buf(bytes / 2 + 1, u'\0');
    DWORD got = bytes;
    if (RegQueryValueExW(key, reinterpret_cast<const wchar_t*>(Name), nullptr, &type,
                         reinterpret_cast<BYTE*>(buf.data()), &got) == ERROR_SUCCESS) {
      buf.resize(got / 2);
      out = buf.substr(0, buf.find(u'\0'));
      if (type == REG_EXPAND_SZ && !out.empty()) {
        wchar_t expanded[MAX_PATH * 2];
        DWORD n = ExpandEnvironmentStringsW(W(out), expanded, DWORD(std::size(expanded)));
        out = n > 0 && n <= std::size(expanded) ? String(reinterpret_cast<char16_t*>(expanded), n - 1) : String();
      }
    }
  }
  RegCloseKey(key);
  return out;
}

// HKEY_CURRENT_USER first; HKEY_LOCAL_MACHINE when empty there.
String ReadSetting(const String& Key, const char16_t* Name) {
  String v = ReadString(HKEY_CURRENT_USER, Key, Name);
  return v.empty() ? ReadString(HKEY_LOCAL_MACHINE, Key, Name) : v;
}

String ModuleFileName(HMODULE Module) {
  std::u16string buf(MAX_PATH, u'\0');
  for (;;) {
    DWORD n = GetModuleFileNameW(Module, reinterpret_cast<wchar_t*>(buf.data()), DWORD(buf.size()));
    if (n == 0) return String();
    if (n < buf.size()) return buf.substr(0, n);
    if (buf.size() >= 32768) return String();
    buf.resize(buf.size() * 2);
  }
}

// The module holding this code: the plugin DLL (or a test executable).
String OwnModuleFolder() {
  HMODULE self = nullptr;
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          reinterpret_cast<LPCWSTR>(&OwnModuleFolder), &self))
    return String();
  return FolderOfPath(ModuleFileName(self));
}

bool IsFile(const String& Path) {
  DWORD a = GetFileAttributesW(W(Path));
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

HMODULE LoadByFullPath(const String& Path) {
  DWORD oldMode = 0;
  BOOL modeSet = SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &oldMode);
  // The library's own folder and System32 only. Systems without the search
  // flags (Windows 7 before KB2533623) reject them with
  // ERROR_INVALID_PARAMETER; the altered search path is the next best there.
  HMODULE m = LoadLibraryExW(W(Path), nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (!m && GetLastError() == ERROR_INVALID_PARAMETER) m = LoadLibraryExW(W(Path), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (modeSet) SetThreadErrorMode(oldMode, nullptr);
  return m;
}

void DefaultDebugOut(const String& Text) { OutputDebugStringW(W(Text)); }

}  // namespace

TIppBinding BindIppLibrary(const TIppBindingOptions& Options) {
  const TIppDebugOut& out = Options.DebugOut ? Options.DebugOut : TIppDebugOut(DefaultDebugOut);
  TIppBinding b;
  const String own = Options.OwnFolder.empty() ? OwnModuleFolder() : Options.OwnFolder;
  const auto folders = IppSearchFolders(ReadSetting(Options.RegistryKey, u"Shared DLLs"),
                                        ReadSetting(Options.RegistryKey, u"Velmora engine"), own);
  for (const String& folder : folders) {
    String path = folder + IppLibraryName;
    if (!IsFile(path)) continue;
    HMODULE m = LoadByFullPath(path);
    if (!m) {
      out(u"IPP library cannot be loaded: " + path);
      continue;
    }
    b.Loaded = true;
    b.LibraryPath = path;
    b.Module = m;
    break;
  }
  if (!b.Loaded) {
    out(String(u"IPP library not found: ") + IppLibraryName);
    return b;
  }
  HMODULE m = static_cast<HMODULE>(b.Module);
  b.Missing = BindIppFunctions(
      b.Functions, [m](const char* name) { return reinterpret_cast<void*>(GetProcAddress(m, name)); }, out);
  if (Options.SetFloatModes) {
    if (b.Functions.ippSetFlushToZero) b.Functions.ippSetFlushToZero(1, nullptr);
    if (b.Functions.ippSetDenormAreZeros) b.Functions.ippSetDenormAreZeros(1);
  }
  return b;
}

void UnbindIppLibrary(TIppBinding& Binding) {
  if (Binding.Module) FreeLibrary(static_cast<HMODULE>(Binding.Module));
  Binding = TIppBinding();
}

const TIppBinding& IppBinding() {
  static const TIppBinding binding = BindIppLibrary(TIppBindingOptions());
  return binding;
}
