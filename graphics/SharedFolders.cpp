/*
 * Turns folder settings into search prefixes: each text is brought to end in a separator, then
 * kept only if absolute. A path without a separator yields an empty folder, which that last test
 * drops.
 */
#include "graphics/SharedFolders.h"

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
    // Setting bit 0x20 folds case, so 'C' (0x43) becomes 'c' (0x63) and one range check covers
    // both.
    char16_t d = Path[0] | 0x20;
    return d >= u'a' && d <= u'z';
  }
  return Path.size() >= 3 && Path[0] == u'\\' && Path[1] == u'\\' && Path[2] != u'\\';
}

std::vector<String> SharedSearchFolders(const String& SharedDlls, const String& EnginePath, const String& OwnFolder) {
  std::vector<String> out;
  for (const String& f : {WithTrailingBackslash(SharedDlls), FolderOfPath(EnginePath), WithTrailingBackslash(OwnFolder)})
    if (IsAbsoluteWindowsPath(f)) out.push_back(f);
  return out;
}
