/*
 * Runs the window thread from the main loop's start to its end. NotifyMainLoopStarted sets a
 * shared flag, RunMessageWindow waits for it and then stays in the message pump or in the wait for
 * the launcher. VmWndProc ends the pump with a quit message, either when the timer finds the
 * launcher's process gone or after HandleSystemShutdown has dealt with the VM. The peripherals are
 * then cleaned up on the main loop before it is told to exit, because that job needs a loop that
 * still runs.
 */
#include "app/window_thread.h"

#include <memory>
#include <vector>

#include "app/launcher_link.h"
#include "common/flag_wait.h"
#include "common/scope_guard.h"
#include "common/system_shutting_down.h"
#include "common/win/handles.h"
#include "log/log_adapter.h"
#include "loop/main_loop_context.h"
#include "vm/tyvo_function_table.h"
#include "vm/virtual_machine.h"
#include "vm/vm_holder.h"
#include "vm/vm_worker_lookup.h"

namespace {

// COLOR_BACKGROUND + 1, the system colour brush value.
const HBRUSH kBackgroundBrush =
    reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BACKGROUND + 1));

// The exchange consumes the flag and the loop tests it again after each wake-up, so a wake-up
// without a set flag only leads to another wait. If the flag was set before this thread got here,
// the first exchange sees it and nothing is waited for.
void WaitForMainLoop(std::atomic<bool>& main_loop_started) {
  while (!main_loop_started.exchange(false)) WaitWhileFlagIs(main_loop_started, false);
}

// GetMessageW returns 0 for WM_QUIT and -1 for an error; testing for more than 0 ends the loop on
// both.
void PumpMessages() {
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

// The hidden window's life: registered class, window, message loop; or,
// without a window, the wait for the launcher's process.
void WatchLauncherAndSession() {
  const LogAdapter& log = LogAdapter::Instance();
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSW window_class{};
  window_class.style = CS_NOCLOSE;
  window_class.lpfnWndProc = &VmWndProc;
  window_class.hInstance = instance;
  window_class.hbrBackground = kBackgroundBrush;
  window_class.lpszClassName = kWindowClassName;
  // A failed registration is not handled here: without the class CreateWindowExW fails as well,
  // and control reaches the fallback below.
  const ATOM atom = RegisterClassW(&window_class);
  // Declared before the window: the class goes after it.
  ScopeGuard unregister_class([atom, instance] {
    if (atom != 0) UnregisterClassW(kWindowClassName, instance);
  });

  const win::UniqueWindow window(CreateWindowExW(0, kWindowClassName, kWindowClassName, 0, 0, 0, 1,
                                                 1, nullptr, nullptr, instance, nullptr));
  if (window) {
    log.Log(LogLevel::kInfo, L"Create message window success");
    PumpMessages();
    log.Log(LogLevel::kInfo, L"Windows message loop quit");
    return;
  }
  log.Log(LogLevel::kInfo, L"Failed to create window: err={}", GetLastError());
  // Without a window there is no timer and no session message, so the process handle is all that
  // is left to wait on. If that is null too, the function returns at once and the program goes on
  // to its clean-up.
  if (g_launcher_process) {
    const DWORD ret = WaitForSingleObject(g_launcher_process.Get(), INFINITE);
    log.Log(LogLevel::kInfo, L"WaitFor Oksvar.exe return: ret={}", ret);
  }
}

// ShutdownBlockReasonCreate / ShutdownBlockReasonDestroy of user32, looked
// up at run time: Wine's stubs abort a process that imports them, and return
// FALSE (error 120) when called through GetProcAddress. FALSE as well when
// user32 lacks them.
using CreateShutdownBlockReasonFn = BOOL(WINAPI*)(HWND, LPCWSTR);
using DestroyShutdownBlockReasonFn = BOOL(WINAPI*)(HWND);

template <typename Fn>
Fn User32Function(const char* name) {
  HMODULE user32 = GetModuleHandleW(L"user32.dll");
  if (user32 == nullptr) return nullptr;
  // The step through void* avoids compiler warnings about a cast between unrelated function types.
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(user32, name)));
}

BOOL CreateShutdownBlockReason(HWND window, const wchar_t* reason) {
  // Looked up once, on the first call; a null result is kept as well.
  static const auto create =
      User32Function<CreateShutdownBlockReasonFn>("ShutdownBlockReasonCreate");
  if (create == nullptr) return FALSE;
  return create(window, reason);
}

BOOL DestroyShutdownBlockReason(HWND window) {
  static const auto destroy =
      User32Function<DestroyShutdownBlockReasonFn>("ShutdownBlockReasonDestroy");
  if (destroy == nullptr) return FALSE;
  return destroy(window);
}

// Presses the power button and waits for the VM's worker process to go;
// shuts the VM down itself when the worker is still there at the deadline.
void PowerDownVm(ovm::IVirtualMachine& vm) {
  const LogAdapter& log = LogAdapter::Instance();
  const int32_t pressed = ovm::GetTyvoFunctionTable().TyvoPressPowerButton();
  log.Log(LogLevel::kInfo, L"[SystemShutdown] PressPowerButton={}", static_cast<uint32_t>(pressed));
  // GetTickCount64 does not wrap in practice, so a plain comparison with the deadline is enough.
  const ULONGLONG deadline = GetTickCount64() + kVmStopPollTimeoutMs;
  while (GetTickCount64() < deadline) {
    if (!ovm::FindVmWorkerProcess().found) {
      log.Log(LogLevel::kInfo, L"[SystemShutdown] VM stopped during poll (vmwp exited)");
      return;
    }
    Sleep(kVmStopPollIntervalMs);
  }
  log.Log(LogLevel::kInfo, L"[SystemShutdown] Poll timeout, calling Shutdown");
  const int32_t result = vm.Shutdown();
  log.Log(LogLevel::kInfo, L"[SystemShutdown] Shutdown result={}", static_cast<uint32_t>(result));
}

}  // namespace

void NotifyMainLoopStarted(std::atomic<bool>& main_loop_started) {
  // The flag has to be set before the wake-up: a waiter woken first would still read false and go
  // back to waiting.
  main_loop_started.exchange(true);
  WakeOneFlagWaiter(main_loop_started);
  LogAdapter::Instance().Log(LogLevel::kDebug, "Main loop started");
}

void RunMessageWindow(std::atomic<bool>& main_loop_started) {
  const LogAdapter& log = LogAdapter::Instance();
  log.Log(LogLevel::kDebug, "Waiting for main loop running...");
  WaitForMainLoop(main_loop_started);

  WatchLauncherAndSession();

  log.Log(LogLevel::kInfo, "Quit now");
  // Waits without a limit, so the exit notice below cannot overtake the clean-up; a peripheral
  // that is slow to stop delays the end of the process by as long.
  ovm::loop::g_main_loop.RunInLoopAndWait(&CleanupPeripherals, loop::TaskQueue::kNoTimeout);
  log.Log(LogLevel::kDebug, "Main loop notify exit");
  ovm::loop::g_main_loop.NotifyExit();
}

// Cases that break still reach DefWindowProcW; for WM_CREATE its result of 0 lets the window
// creation go on. Only a shutdown query returns early.
LRESULT CALLBACK VmWndProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  // Only the window thread touches it.
  static bool query_end_session_handled = false;
  switch (message) {
    case WM_CREATE:
      SetTimer(window, kWindowTimerId, kWindowTimerPeriodMs, nullptr);
      break;
    case WM_TIMER:
      // A time-out of 0 makes this a poll: a process handle is signalled once the process has
      // exited, and the pump is never held up. With a null handle the tick does nothing.
      if (g_launcher_process && WaitForSingleObject(g_launcher_process.Get(), 0) == WAIT_OBJECT_0) {
        PostQuitMessage(0);
        LogAdapter::Instance().Log(LogLevel::kInfo, L"Oksvar.exe quit");
      }
      break;
    case WM_QUERYENDSESSION:
      // lParam 0: shutdown or restart. Log-off and the like go on as usual.
      if (lparam != 0) break;
      // A repeated query skips the power-down but still gets TRUE, which agrees to the end of the
      // session. The first answer is given only after the VM work has returned.
      if (!query_end_session_handled) {
        query_end_session_handled = true;
        HandleSystemShutdown(window);
      }
      return TRUE;
    default:
      break;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

void HandleSystemShutdown(HWND window) {
  const LogAdapter& log = LogAdapter::Instance();
  log.Log(LogLevel::kInfo, L"[SystemShutdown] WM_QUERYENDSESSION received");
  g_system_shutting_down.exchange(true);
  CreateShutdownBlockReason(window, kShutdownBlockReasonText);

  std::shared_ptr<ovm::IVirtualMachine> vm = ovm::VmHolder::Instance().GetVm();
  if (!vm || !vm->IsRunning()) {
    log.Log(LogLevel::kInfo, L"[SystemShutdown] VM not running or null, skip");
  } else {
    PowerDownVm(*vm);
  }

  DestroyShutdownBlockReason(window);
  log.Log(LogLevel::kInfo, L"[SystemShutdown] Exiting message loop");
  // This only marks the queue for WM_QUIT; the window procedure still returns its answer before
  // the pump ends.
  PostQuitMessage(0);
}

void CleanupPeripherals() {
  const LogAdapter& log = LogAdapter::Instance();
  log.Log(LogLevel::kDebug, "Cleanup peripherals");
  ovm::VmHolder& holder = ovm::VmHolder::Instance();
  // A copy of the list, whose shared pointers keep each peripheral alive while it is stopped and
  // disposed of.
  const std::vector<std::shared_ptr<ovm::IVirtualMachinePeripheral>> list = holder.GetPeripherals();
  for (const auto& peripheral : list) {
    if (!peripheral || !peripheral->IsValid()) continue;
    if (peripheral->IsRunning()) {
      // The result is only logged: a peripheral that fails to stop is disposed of all the same.
      const int32_t result = peripheral->Stop();
      log.Log(LogLevel::kInfo, "{} is running, stop it {}", peripheral->GetName(),
              static_cast<uint32_t>(result));
    }
    peripheral->Dispose();
    log.Log(LogLevel::kInfo, "{} disposed", peripheral->GetName());
  }
  holder.ClearPeripherals();
}
