#include "graphics/IppBinding.h"

#include "graphics/SharedLibrary.h"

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

void DefaultDebugOut(const String& Text) { OutputDebugStringW(W(Text)); }

}  // namespace

TIppBinding BindIppLibrary(const TIppBindingOptions& Options) {
  const TIppDebugOut& out = Options.DebugOut ? Options.DebugOut : TIppDebugOut(DefaultDebugOut);
  TIppBinding b;
  const std::wstring key(Options.RegistryKey.begin(), Options.RegistryKey.end());
  const std::wstring own(Options.OwnFolder.begin(), Options.OwnFolder.end());
  const std::wstring name(IppLibraryName, IppLibraryName + std::char_traits<char16_t>::length(IppLibraryName));
  const std::wstring path = FindSharedLibraryIn(name.c_str(), key.c_str(), own);
  if (!path.empty()) {
    HMODULE m = LoadLibraryByFullPath(path);
    if (m) {
      b.Loaded = true;
      b.LibraryPath = String(path.begin(), path.end());
      b.Module = m;
    } else {
      out(u"IPP library cannot be loaded: " + String(path.begin(), path.end()));
    }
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
