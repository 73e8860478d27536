#pragma once
#include <windows.h>

#include <string>

// Finding and loading the family's shared libraries, always by full path, so
// that neither the current directory nor the DLL search path can supply them.
// The folders are tried in this order: the shared DLL folder, the folder of
// the host's engine library, the folder of the module holding this code.

// Where "Shared DLLs" and "Velmora engine" are read (HKEY_CURRENT_USER first,
// then HKEY_LOCAL_MACHINE); tests point it at a key of their own.
extern const wchar_t* SharedPathsKey;
inline constexpr const wchar_t* kSharedPathsPath = L"Software\\Corvanthal\\Shared\\Paths";

// The shared DLL folder with a trailing backslash, or empty when unset.
std::wstring SharedDllFolder();

// The full path of FileName in the first folder that holds it; empty when none does.
std::wstring FindSharedLibrary(const wchar_t* FileName);

// Loads FileName found as above, with critical-error boxes suppressed; null
// when no folder holds it or loading fails.
HMODULE LoadSharedLibrary(const wchar_t* FileName);

// A system DLL by its full path in the system folder.
HMODULE LoadSystemLibrary(const wchar_t* FileName);

// A string value, bounded; empty when missing, of another type or unreadable.
std::wstring ReadRegistryString(HKEY Root, const wchar_t* Path, const wchar_t* Name);
