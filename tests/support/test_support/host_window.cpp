/*
 * Finds a top-level window by its class and owning process, and sends a window the question
 * whether the session may end. FindHostWindow is the same search with a fixed class, and its
 * result can be passed to SendQueryEndSession.
 */
#include "test_support/host_window.h"

#include <chrono>

namespace test_support {
namespace {

constexpr wchar_t kWindowClass[] = L"PIVORA_VM_WND_C0D64F9B-3251-4C53-A320-9AA8A12DDDCC";
constexpr DWORD kPollMs = 5;

}  // namespace

HWND FindProcessWindow(const wchar_t* class_name, DWORD pid, DWORD timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  // The search comes before the clock is checked, so a timeout of 0 still looks once.
  do {
    HWND window = nullptr;
    // Each search continues behind the window found last, which passes over windows of the same
    // class that belong to other processes.
    while ((window = FindWindowExW(nullptr, window, class_name, nullptr)) != nullptr) {
      DWORD owner = 0;
      GetWindowThreadProcessId(window, &owner);
      if (owner == pid) return window;
    }
    Sleep(kPollMs);
  } while (std::chrono::steady_clock::now() < deadline);
  return nullptr;
}

HWND FindHostWindow(DWORD pid, DWORD timeout_ms) {
  return FindProcessWindow(kWindowClass, pid, timeout_ms);
}

EndSessionAnswer SendQueryEndSession(HWND window, LPARAM lparam, DWORD timeout_ms) {
  EndSessionAnswer answer;
  DWORD_PTR result = 0;
  const auto start = std::chrono::steady_clock::now();
  // Zero means a timeout or an error, so result counts only when delivered is true. The time is
  // measured in both cases.
  answer.delivered = SendMessageTimeoutW(window, WM_QUERYENDSESSION, 0, lparam, SMTO_NORMAL,
                                         timeout_ms, &result) != 0;
  answer.ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  answer.result = static_cast<LRESULT>(result);
  return answer;
}

}  // namespace test_support
