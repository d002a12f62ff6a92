#include <windows.h>

#include "cclog_exit.h"

// The C runtime's entry point, which corelib's own entry wraps.
extern "C" BOOL WINAPI DllMainCRTStartup(HANDLE module, DWORD reason, LPVOID reserved);

// corelib's entry point (see its CMakeLists.txt). A non-null reserved on
// detach means the process is exiting: every other thread has been ended
// wherever it was, perhaps inside the heap or holding another lock, so only
// the logger's drain runs, which allocates nothing and waits for nothing
// without bound. The C runtime's teardown (static destructors, freeing its
// exit table) would take the heap's lock: it is skipped, and the system takes
// the memory back with the process. corelib is pinned, so no other unload
// happens while the logger runs.
extern "C" BOOL WINAPI CorelibEntry(HANDLE module, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_DETACH && reserved != nullptr) {
    oskvar::DrainAtProcessExit();
    return TRUE;
  }
  return DllMainCRTStartup(module, reason, reserved);
}
