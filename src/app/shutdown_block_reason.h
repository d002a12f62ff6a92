#pragma once

#include <windows.h>

// ShutdownBlockReasonCreate / ShutdownBlockReasonDestroy of user32, looked
// up at run time: Wine's stubs abort a process that imports them, and return
// FALSE (error 120) when called through GetProcAddress. FALSE as well when
// user32 lacks them.
BOOL CreateShutdownBlockReason(HWND window, const wchar_t* reason);
BOOL DestroyShutdownBlockReason(HWND window);
