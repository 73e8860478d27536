#pragma once
#include "graphics/SharedFolders.h"
#include "platform/dsp/IppPrimitives.h"
#include "util/Strings.h"

#include <functional>
#include <vector>

// The image and signal primitives of "dir_izer2.dll", bound by name once per
// process. The bitmap layer calls through IppBinding().Functions; a function
// the library lacks stays null and was reported by a debug output. The
// portable half (name binding, folder order) is tested natively; the search
// and the loading live in IppBinding_win.cpp.

// One pointer per primitive, named and typed as the primitive itself.
struct TIppFunctions {
#define QV_IPP_FIELD(name) decltype(&::name) name = nullptr;
  IPP_FUNCTION_LIST(QV_IPP_FIELD)
#undef QV_IPP_FIELD
  // The vector renderer's factory lives in the same library; its contract
  // is the renderer's, so it is kept untyped here.
  void* AggCreateInstance = nullptr;
};

using TIppLookup = std::function<void*(const char* Name)>;
using TIppDebugOut = std::function<void(const String& Text)>;

inline constexpr char16_t IppLibraryName[] = u"dir_izer2.dll";
inline constexpr char IppLegacyPrefix[] = "legacy90";

// --- Portable rules ---

// Looks every name up, then the name with the legacy prefix; each name still
// missing gives "IPP function not found: " + name. Returns how many are missing.
int BindIppFunctions(TIppFunctions& Table, const TIppLookup& Lookup, const TIppDebugOut& DebugOut);

// --- Binding (Windows) ---

struct TIppBindingOptions {
  // The key under HKEY_CURRENT_USER, then HKEY_LOCAL_MACHINE, holding the
  // values "Shared DLLs" and "Velmora engine". Tests point it elsewhere.
  String RegistryKey = SharedPathsKeyPath;
  // Empty: the folder of the module that contains this code.
  String OwnFolder;
  // Empty: OutputDebugString.
  TIppDebugOut DebugOut;
  // Switch flush-to-zero and denormals-are-zero on after binding (the
  // process-wide binding does; tests keep their thread's state).
  bool SetFloatModes = true;
};

struct TIppBinding {
  bool Loaded = false;   // the library was found in one of the folders and loaded
  String LibraryPath;    // the full path it was loaded from
  void* Module = nullptr;
  int Missing = 0;       // names the library lacks
  TIppFunctions Functions;
};

#ifdef _WIN32
// Finds and loads the library by full path (never by bare name, never
// through the current directory or a process-wide DLL directory) and binds
// every name. When no folder holds it, Loaded is false, every pointer null,
// and a debug output says so. The library stays loaded.
TIppBinding BindIppLibrary(const TIppBindingOptions& Options);
// Unloads a binding made by BindIppLibrary (tests only; the process-wide
// binding lives until the process ends).
void UnbindIppLibrary(TIppBinding& Binding);
// The process-wide binding, made on first use with the default options.
const TIppBinding& IppBinding();
#endif
