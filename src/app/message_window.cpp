/*
 * Carries the window thread from the start of the main loop to its end. Once the loop's flag is
 * set, the thread creates a window whose timer polls the launcher's handle, and PostQuitMessage
 * ends the message pump. Whichever way the wait ends, cleanup then runs on the main loop, and only
 * afterwards is the loop told to exit.
 */
#include "app/message_window.h"

#include <functional>
#include <memory>
#include <type_traits>

#include "app/cleanup_peripherals.h"
#include "app/launcher_process.h"
#include "app/session_end.h"
#include "log/log_adapter.h"
#include "loop/main_loop_context.h"

namespace {

// COLOR_BACKGROUND + 1, the system colour brush value.
const HBRUSH kBackgroundBrush = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BACKGROUND + 1));

// DestroyWindow works only on the thread that created the window, so a UniqueWindow must not leave
// it.
struct WindowDestroyer {
  void operator()(HWND window) const { DestroyWindow(window); }
};
using UniqueWindow = std::unique_ptr<std::remove_pointer_t<HWND>, WindowDestroyer>;

// The exchange consumes the flag. wait returns at once if the flag has become true in between, so
// an early notification is not lost.
void WaitForMainLoop(std::atomic<bool>& main_loop_started) {
  while (!main_loop_started.exchange(false)) main_loop_started.wait(false);
}

void PumpMessages() {
  MSG message;
  // GetMessageW returns 0 for WM_QUIT and -1 on an error; both end the loop.
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

}  // namespace

LRESULT CALLBACK VmWndProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  // Only the window thread touches it.
  static bool query_end_session_handled = false;
  switch (message) {
    case WM_CREATE:
      SetTimer(window, kWindowTimerId, kWindowTimerPeriodMs, nullptr);
      break;
    case WM_TIMER:
      // The zero time-out makes this a poll, so the window keeps handling messages. A process
      // handle is signalled once the process has exited.
      if (g_launcher_process && WaitForSingleObject(g_launcher_process.get(), 0) == WAIT_OBJECT_0) {
        PostQuitMessage(0);
        LogAdapter::Instance().Log(LogLevel::kInfo, L"Oksvar.exe quit");
      }
      break;
    case WM_QUERYENDSESSION:
      // lParam 0: shutdown or restart. Log-off and the like go on as usual.
      if (lparam != 0) break;
      if (!query_end_session_handled) {
        // Set before the call, so a repeated message, even one dispatched during the handling,
        // does not start it again.
        query_end_session_handled = true;
        HandleSystemShutdown(window);
      }
      return TRUE;
    default:
      break;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

void RunMessageWindow(std::atomic<bool>& main_loop_started) {
  const LogAdapter& log = LogAdapter::Instance();
  log.Log(LogLevel::kDebug, "Waiting for main loop running...");
  WaitForMainLoop(main_loop_started);

  const HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSW window_class{};
  window_class.style = CS_NOCLOSE;
  window_class.lpfnWndProc = &VmWndProc;
  window_class.hInstance = instance;
  window_class.hbrBackground = kBackgroundBrush;
  window_class.lpszClassName = kWindowClassName;
  const ATOM atom = RegisterClassW(&window_class);

  // Without WS_VISIBLE the window stays hidden, but it is top-level: a message-only window would
  // not receive WM_QUERYENDSESSION.
  UniqueWindow window(CreateWindowExW(0, kWindowClassName, kWindowClassName, 0, 0, 0, 1, 1,
                                      nullptr, nullptr, instance, nullptr));
  if (window) {
    log.Log(LogLevel::kInfo, L"Create message window success");
    PumpMessages();
    log.Log(LogLevel::kInfo, L"Windows message loop quit");
    // A class cannot be unregistered while a window of it exists.
    window.reset();
  } else {
    log.Log(LogLevel::kInfo, L"Failed to create window: err={}", GetLastError());
    if (g_launcher_process) {
      const DWORD ret = WaitForSingleObject(g_launcher_process.get(), INFINITE);
      log.Log(LogLevel::kInfo, L"WaitFor Oksvar.exe return: ret={}", ret);
    }
  }
  if (atom != 0) UnregisterClassW(kWindowClassName, instance);

  log.Log(LogLevel::kInfo, "Quit now");
  // Waits until the cleanup has run; otherwise the loop could be told to exit with the task still
  // queued.
  ovm::loop::g_main_loop.RunInLoopAndWait(&CleanupPeripherals, loop::TaskQueue::kNoTimeout);
  log.Log(LogLevel::kDebug, "Main loop notify exit");
  ovm::loop::g_main_loop.NotifyExit();
}
