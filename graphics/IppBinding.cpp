#include "graphics/IppBinding.h"

#include <string>

int BindIppFunctions(TIppFunctions& Table, const TIppLookup& Lookup, const TIppDebugOut& DebugOut) {
  int missing = 0;
  auto bind = [&](const char* name) -> void* {
    void* p = Lookup ? Lookup(name) : nullptr;
    if (!p && Lookup) p = Lookup((std::string(IppLegacyPrefix) + name).c_str());
    if (!p) {
      ++missing;
      if (DebugOut) DebugOut(u"IPP function not found: " + Ascii(name));
    }
    return p;
  };
#define QV_IPP_BIND(name) Table.name = reinterpret_cast<decltype(Table.name)>(bind(#name));
  IPP_FUNCTION_LIST(QV_IPP_BIND)
#undef QV_IPP_BIND
  Table.AggCreateInstance = bind("AggCreateInstance");
  return missing;
}

String WithTrailingBackslash(const String& Folder) {
  if (Folder.empty() || Folder.back() == u'\\') return Folder;
  return Folder + u'\\';
}

String FolderOfPath(const String& Path) {
  size_t cut = Path.find_last_of(u"\\/");
  return cut == String::npos ? String() : Path.substr(0, cut + 1);
}

bool IsAbsoluteWindowsPath(const String& Path) {
  if (Path.size() >= 3 && Path[1] == u':' && (Path[2] == u'\\' || Path[2] == u'/')) {
    char16_t d = Path[0] | 0x20;
    return d >= u'a' && d <= u'z';
  }
  return Path.size() >= 3 && Path[0] == u'\\' && Path[1] == u'\\' && Path[2] != u'\\';
}

std::vector<String> IppSearchFolders(const String& SharedDlls, const String& EnginePath, const String& OwnFolder) {
  std::vector<String> out;
  for (const String& f : {WithTrailingBackslash(SharedDlls), FolderOfPath(EnginePath), WithTrailingBackslash(OwnFolder)})
    if (IsAbsoluteWindowsPath(f)) out.push_back(f);
  return out;
}
