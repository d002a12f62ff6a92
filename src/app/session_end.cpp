/*
 * Winds the VM down synchronously on the calling thread, between setting the shared shutdown flag
 * and posting the quit message. The block reason is registered before the VM work and released
 * only after it has returned. A VM that is absent or not running goes straight to the release and
 * the quit.
 */
#include "app/session_end.h"

#include <memory>

#include "app/shutdown_block_reason.h"
#include "common/system_shutting_down.h"
#include "log/log_adapter.h"
#include "vm/tyvo_function_table.h"
#include "vm/virtual_machine.h"
#include "vm/vm_holder.h"
#include "vm/vm_worker_lookup.h"

namespace {

// Presses the power button and waits for the VM's worker process to go;
// shuts the VM down itself when the worker is still there at the deadline.
void PowerDownVm(ovm::IVirtualMachine& vm) {
  const LogAdapter& log = LogAdapter::Instance();
  const int32_t pressed = ovm::GetTyvoFunctionTable().TyvoPressPowerButton();
  log.Log(LogLevel::kInfo, L"[SystemShutdown] PressPowerButton={}", static_cast<uint32_t>(pressed));
  const ULONGLONG deadline = GetTickCount64() + kVmStopPollTimeoutMs;
  while (GetTickCount64() < deadline) {
    // Looked up before each sleep, so a VM that is already gone costs no wait. With 200 ms steps
    // the 4500 ms allow about 23 lookups, at 0, 200 and so on up to 4400.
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
  PostQuitMessage(0);
}
