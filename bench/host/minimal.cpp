// bench_minimal.exe: the baseline of the host benchmarks, a plain Windows
// program. Without arguments it exits at once; with "wait" it makes a hidden
// window and sits in GetMessageW until the window is closed.
#include <windows.h>

#include <cstring>

namespace {

constexpr wchar_t kClassName[] = L"PIVORA_BENCH_MINIMAL";

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_DESTROY) PostQuitMessage(0);
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR command_line, int) {
  if (std::strstr(command_line, "wait") == nullptr) return 0;
  WNDCLASSW window_class{};
  window_class.lpfnWndProc = &WindowProc;
  window_class.hInstance = instance;
  window_class.lpszClassName = kClassName;
  RegisterClassW(&window_class);
  if (CreateWindowExW(0, kClassName, kClassName, 0, 0, 0, 1, 1, nullptr, nullptr, instance,
                      nullptr) == nullptr) {
    return 1;
  }
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
  return 0;
}
