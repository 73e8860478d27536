#pragma once
#include <windows.h>

#include <string>

// Finding and loading the family's shared libraries (dir_izer2.dll,
// ZavezOvovUdeva.dll), always by full path, so that neither the current
// directory nor the DLL search path can supply them or their dependencies,
// and without changing the host's process-wide DLL settings. The folders are
// tried in the order of SharedSearchFolders (graphics/SharedFolders.h): the
// shared DLL folder, the folder of the host's engine library, the folder of
// the module holding this code.

// Where "Shared DLLs" and "Velmora engine" are read (HKEY_CURRENT_USER first,
// then HKEY_LOCAL_MACHINE); tests point it at a key of their own.
extern const wchar_t* SharedPathsKey;
inline constexpr const wchar_t* kSharedPathsPath = L"Software\\Corvanthal\\Shared\\Paths";

// A string value (expanded when it is REG_EXPAND_SZ), bounded; empty when
// missing, of another type or unreadable.
std::wstring ReadRegistryString(HKEY Root, const wchar_t* Path, const wchar_t* Name);
// A value under Key: the user's, else the machine's.
std::wstring ReadSharedPathsValue(const wchar_t* Key, const wchar_t* Name);

// The shared DLL folder with a trailing backslash, or empty when unset.
std::wstring SharedDllFolder();
// The folder of the module that holds this code (the plugin, or a test program).
std::wstring OwnModuleFolder();

// The full path of FileName in the first folder that holds it; empty when none does.
std::wstring FindSharedLibrary(const wchar_t* FileName);
// The same with the key and the module's own folder given (empty: the defaults).
std::wstring FindSharedLibraryIn(const wchar_t* FileName, const wchar_t* Key, const std::wstring& OwnFolder);

// Loads a library by its full path, its dependencies from its own folder and
// System32 only, with critical-error boxes suppressed for this thread.
HMODULE LoadLibraryByFullPath(const std::wstring& Path);
// FindSharedLibrary, then LoadLibraryByFullPath; null when no folder holds it.
HMODULE LoadSharedLibrary(const wchar_t* FileName);

// A system DLL by its full path in the system folder.
HMODULE LoadSystemLibrary(const wchar_t* FileName);
