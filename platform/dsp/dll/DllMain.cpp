#include <windows.h>

// The library keeps no per-thread state; only process attach matters.
BOOL WINAPI DllMain(HINSTANCE Instance, DWORD Reason, LPVOID) {
  if (Reason == DLL_PROCESS_ATTACH) DisableThreadLibraryCalls(Instance);
  return TRUE;
}
