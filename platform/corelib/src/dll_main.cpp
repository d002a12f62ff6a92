#include <windows.h>

#include "cclog_exit.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
  // reserved is non-null when the process is exiting: every other thread has
  // been ended by then, so the logger's writer is gone and its lines are
  // written here. corelib is pinned, so no other unload happens.
  if (reason == DLL_PROCESS_DETACH && reserved != nullptr) oskvar::DrainAtProcessExit();
  return TRUE;
}
