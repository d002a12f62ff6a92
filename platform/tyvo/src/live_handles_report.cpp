// The report of live handles: on demand through the simulator's own export,
// and once more when the process exits.

#include <windows.h>

#include "library.h"
#include "tyvo/tyvo_sim_api.h"

extern "C" __declspec(dllexport) uint32_t SimReportLiveHandles() {
  return tyvo_sim::Library::Instance().WriteLiveHandles("demand");
}

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_DETACH) {
    // Only a library that a call made has handles to tell of.
    if (tyvo_sim::Library* library = tyvo_sim::Library::Existing()) {
      library->WriteLiveHandles("exit");
    }
  }
  return TRUE;
}
