#pragma once
#include <vector>

#include "util/Strings.h"

// Where the family's shared libraries and fonts are looked for: the rules on
// folder texts, kept apart from the system so that they are tested natively.
// The registry key below holds "Shared DLLs" and "Velmora engine".

inline constexpr char16_t SharedPathsKeyPath[] = u"Software\\Corvanthal\\Shared\\Paths";

// A folder as a prefix of file names: a backslash is added when missing; an
// empty folder stays empty.
String WithTrailingBackslash(const String& Folder);
// The folder of a file path, with its trailing separator ("" when none).
String FolderOfPath(const String& Path);
// A path that does not depend on the current drive or directory
// ("C:\..." or "\\server\...").
bool IsAbsoluteWindowsPath(const String& Path);

// The folders to try, in order: the shared DLL folder, the folder of the
// host's engine library, the plugin's own folder. Empty and relative
// entries are left out: a relative folder would resolve against the current
// directory, which is exactly what the search must not depend on.
std::vector<String> SharedSearchFolders(const String& SharedDlls, const String& EnginePath, const String& OwnFolder);
