#include "graphics/QuickFont.h"
#include "graphics/SharedFolders.h"
#include "graphics/SharedLibrary.h"

#include <windows.h>

#include <iterator>

#include "platform/fontcache/AnimTimer.h"
#include "platform/framework/Graphics.h"

// The system's side of the font system: the font folders and the system font
// list from the registry, file checks, and the cache library bound by name.
// Finding and loading the library by full path is the toolkit's shared-folder
// search, installed in FontLibraryLoader at start-up.

TSharedLibraryLoader FontLibraryLoader = nullptr;

namespace {

// The cache library, loaded on the font system's first start and unloaded at
// shut-down when no font still holds a handle from it.
void* GFontModule = nullptr;

const wchar_t* W(const String& S) { return reinterpret_cast<const wchar_t*>(S.c_str()); }

constexpr DWORD kMaxValueBytes = 8192;   // folders and file names are short
constexpr DWORD kMaxFontValues = 20000;  // far more than any system has

String WithBackslash(String F) {
  if (!F.empty() && F.back() != u'\\' && F.back() != u'/') F += u'\\';
  return F;
}

String WindowsFontsFolder() {
  wchar_t Buf[MAX_PATH];
  const UINT N = GetWindowsDirectoryW(Buf, MAX_PATH);
  if (N == 0 || N >= MAX_PATH) return String();
  return WithBackslash(String(reinterpret_cast<char16_t*>(Buf), N)) + u"Fonts\\";
}

// The shared DLL folder, when it is an absolute one: a relative folder would
// name the current directory's.
String SharedFontsBase() {
  const std::wstring F = SharedDllFolder();
  const String S(F.begin(), F.end());
  return IsAbsoluteWindowsPath(S) ? S : String();
}

std::vector<String> DefaultFolders() {
  std::vector<String> Out;
  const String Fonts = WindowsFontsFolder();
  if (!Fonts.empty()) Out.push_back(Fonts);
  const String Shared = SharedFontsBase();
  if (!Shared.empty()) Out.push_back(Shared + u"Artwork\\Fonts\\");
  return Out;
}

std::vector<TFontRegistryValue> DefaultRegistryFonts() {
  std::vector<TFontRegistryValue> Out;
  HKEY Key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\Windows NT\\CurrentVersion\\Fonts", 0,
                    KEY_QUERY_VALUE, &Key) != ERROR_SUCCESS)
    return Out;
  std::u16string Name(16384, u'\0');
  std::u16string Data(kMaxValueBytes / 2 + 1, u'\0');
  for (DWORD I = 0; I < kMaxFontValues; ++I) {
    DWORD NameLen = DWORD(Name.size()), Type = 0, Bytes = DWORD(Data.size() * 2 - 2);
    const LONG R = RegEnumValueW(Key, I, reinterpret_cast<wchar_t*>(Name.data()), &NameLen, nullptr, &Type,
                                 reinterpret_cast<BYTE*>(Data.data()), &Bytes);
    if (R == ERROR_NO_MORE_ITEMS) break;
    if (R != ERROR_SUCCESS || (Type != REG_SZ && Type != REG_EXPAND_SZ)) continue;  // too long or not text
    const size_t Chars = std::min<size_t>(Bytes / 2, Data.size() - 1);
    String D(Data.data(), Chars);
    Out.push_back({String(Name.data(), NameLen), D.substr(0, D.find(u'\0'))});
  }
  RegCloseKey(Key);
  return Out;
}

}  // namespace

bool BindFontCacheModule(void* Module, TFontCacheEntries& E) {
  E = TFontCacheEntries{};
  if (!Module) return false;
  HMODULE M = static_cast<HMODULE>(Module);
  auto Get = [M](const char* Name) { return reinterpret_cast<void*>(GetProcAddress(M, Name)); };
  E.Module = Module;
  E.AcquireFont = reinterpret_cast<decltype(E.AcquireFont)>(Get("FontCache_AcquireFont"));
  E.CleanUp = reinterpret_cast<decltype(E.CleanUp)>(Get("FontCache_CleanUp"));
  E.GetStats = reinterpret_cast<decltype(E.GetStats)>(Get("FontCache_GetStats"));
  E.AcquireSharedThreadBank = reinterpret_cast<decltype(E.AcquireSharedThreadBank)>(Get("AcquireSharedThreadBank"));
  E.AcquireSharedAnimTimer = Get(kAcquireSharedAnimTimerName);
  return E.AcquireFont != nullptr;
}

TFontSystemSources DefaultFontSystemSources() {
  TFontSystemSources S;
  S.Folders = DefaultFolders;
  S.RegistryFonts = DefaultRegistryFonts;
  S.FileExists = [](const String& Path) {
    const DWORD A = GetFileAttributesW(W(Path));
    return A != INVALID_FILE_ATTRIBUTES && !(A & FILE_ATTRIBUTE_DIRECTORY);
  };
  S.BindLibrary = [](TFontCacheEntries& E) {
    if (!GFontModule && FontLibraryLoader) GFontModule = FontLibraryLoader(FontCacheLibraryName);
    return BindFontCacheModule(GFontModule, E);
  };
  S.UnbindLibrary = [] {
    if (GFontModule) FreeLibrary(static_cast<HMODULE>(GFontModule));
    GFontModule = nullptr;
  };
  S.ShowMessage = [](const String& Text, const String& Caption) {
    MessageBoxW(nullptr, W(Text), W(Caption), MB_OK | MB_ICONERROR | MB_TASKMODAL);
  };
  return S;
}

TFrameworkFontInfo FrameworkFontInfo(TFont& Font) {
  TFrameworkFontInfo I;
  I.Name = Font.Name();
  I.Size = float(Font.Size());
  I.Height = float(Font.Height());
  I.Bold = (Font.Style() & fsBold) != 0;
  I.Italic = (Font.Style() & fsItalic) != 0;
  I.Color = Font.Color();
  return I;
}
