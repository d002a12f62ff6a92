/*
 * Stays running behind a window that is never shown: DefWindowProcW posts no WM_QUIT, so even
 * closing the window does not end the message loop.
 */
#include <windows.h>

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = DefWindowProcW;
  wc.hInstance = instance;
  wc.lpszClassName = L"PivoraTestKeepAlive";
  if (RegisterClassW(&wc) == 0) return 1;
  HWND hwnd = CreateWindowExW(0, wc.lpszClassName, wc.lpszClassName, 0, 0, 0, 1, 1, nullptr,
                              nullptr, instance, nullptr);
  if (hwnd == nullptr) return 1;
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
  return 0;
}
