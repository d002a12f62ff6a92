#pragma once

#include <windows.h>

namespace test_support {

// A top-level window of this class made by the process with this id; null
// when there is none within the time.
HWND FindProcessWindow(const wchar_t* class_name, DWORD pid, DWORD timeout_ms);

// The host's hidden window.
HWND FindHostWindow(DWORD pid, DWORD timeout_ms);

// Answer of a window to WM_QUERYENDSESSION.
struct EndSessionAnswer {
  bool delivered = false;  // SendMessageTimeoutW succeeded
  LRESULT result = 0;
  double ms = 0;  // from sending to the answer
};

// Tells the window that the Windows session ends, the way Windows asks:
// WM_QUERYENDSESSION sent to it (lparam 0: shutdown or restart).
EndSessionAnswer SendQueryEndSession(HWND window, LPARAM lparam, DWORD timeout_ms);

}  // namespace test_support
