#include <windows.h>

#include "plugin/TestPlug.h"

// The library's one export. Start-up runs on the first call rather than in
// DllMain, where the loader lock forbids most of what it does.
extern "C" __declspec(dllexport) TPlugObject* QP_STDCALL CreatePlugInstance(THostObject* Host, QPInt Tag) {
  return BoundaryCall<TPlugObject*>(nullptr, [&] {
    PlugUnitStartup();
    return (new TTestPlug(Host, Tag))->AsObject();
  });
}

BOOL WINAPI DllMain(HINSTANCE Instance, DWORD Reason, LPVOID Reserved) {
  if (Reason == DLL_PROCESS_ATTACH) DisableThreadLibraryCalls(Instance);
  // At process exit (Reserved set) other threads are gone and the heap may be
  // torn down: leave everything to the system then.
  if (Reason == DLL_PROCESS_DETACH && Reserved == nullptr) PlugUnitShutdown();
  return TRUE;
}
