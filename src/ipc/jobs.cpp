/*
 * Carries out the VM work behind the queries, with the process-wide VmHolder as the state that one
 * job leaves for the next. The configuration job puts a VM there and sets up the peripherals; the
 * network, runtime-worker and run jobs fail until a VM is held. Stopping clears the peripherals
 * and powering off drops the VM, and neither job does the other's part. Those two and the power
 * button do nothing and report success once the system is shutting down.
 */
#include "ipc/jobs.h"

#include <memory>
#include <string>
#include <utility>

#include "common/system_shutting_down.h"
#include "common/thread_checker.h"
#include "log/log_adapter.h"
#include "vm/initialize_peripherals.h"
#include "vm/result_codes.h"
#include "vm/tyvo_function_table.h"
#include "vm/tyvo_vm.h"
#include "vm/vm_config.h"
#include "vm/vm_holder.h"

namespace ipc::responser_register {
namespace {

const LogAdapter& Log() { return LogAdapter::Instance(); }

// The jobs' one thread, the main loop's; debug builds check it.
const ThreadChecker& JobThread() {
  // One checker serves all the jobs, so they are held to the same thread and not merely each to
  // its own.
  static const ThreadChecker checker(ThreadChecker::Binding::kFirstCheck);
  return checker;
}

// Result codes are logged as unsigned 32-bit numbers (-1 reads 4294967295).
uint32_t AsLogged(int32_t code) { return static_cast<uint32_t>(code); }

bool SystemShuttingDown() { return g_system_shutting_down.load(); }

// A copy of the held VM, which keeps it alive until the job ends; null, after
// `missing` is logged at error level, when none is held.
std::shared_ptr<ovm::IVirtualMachine> HeldVm(const char* missing) {
  auto vm = ovm::VmHolder::Instance().GetVm();
  if (!vm) Log().Log(LogLevel::kError, "{}", missing);
  return vm;
}

constexpr char kVmInvalid[] = "[IPC] VM is invalid";

}  // namespace

int32_t HandleSendOskvarVmConfig(const nlohmann::json& request) {
  PIVORA_DCHECK_CALLED_ON_VALID_THREAD(JobThread());
  ovm::VmConfig config;
  try {
    // A document that does not fit VmConfig throws here, before the holder is touched, so a bad
    // request leaves a held VM as it was.
    config = request.get<ovm::VmConfig>();
  } catch (const nlohmann::detail::exception& e) {
    Log().Log(LogLevel::kError, "[IPC] Parse SendOskvarVmConfig json failed: {}",
              std::string(e.what()));
    return ovm::kResultBadConfig;
  }

  ovm::VmHolder& holder = ovm::VmHolder::Instance();
  // A repeated configuration keeps the held VM, which does not see the new settings, but the
  // peripherals below are still set up from the new document.
  if (holder.GetVm()) {
    Log().Log(LogLevel::kWarning, "[OVM] VM already initialized");
  } else {
    auto vm = std::make_shared<ovm::TyvoVm>(config);
    const int32_t code = vm->Initialize();
    if (code != ovm::kResultOk) {
      // The object is dropped; hand back what the library already made for
      // it (the destructor frees no library handle).
      vm->Dispose();
      Log().Log(LogLevel::kError, "[IPC] Initialize VM failed: {}", AsLogged(code));
      return code;
    }
    // The VM is published only after Initialize has succeeded, so the other jobs cannot pick up
    // one that failed halfway.
    holder.SetVm(std::move(vm));
    Log().Log(LogLevel::kInfo, "[OVM] Initialized VM");
  }

  // A failure here leaves the new VM in the holder; sending the configuration again then skips its
  // creation and retries only this step.
  const int32_t code = ovm::InitializePeripherals(holder, config);
  if (code != ovm::kResultOk) {
    Log().Log(LogLevel::kError, "[IPC] Initialize peripherals failed: {}", AsLogged(code));
    return code;
  }
  return ovm::kResultOk;
}

int32_t HandleCreateOskvarVmHCSNetWork() {
  PIVORA_DCHECK_CALLED_ON_VALID_THREAD(JobThread());
  const auto vm = HeldVm(kVmInvalid);
  if (!vm) return ovm::kResultFailed;
  const int32_t code = vm->CreateVMNetWork();
  if (code != ovm::kResultOk) {
    Log().Log(LogLevel::kError, "[IPC] CreateVMNetWork failed {}", AsLogged(code));
  }
  return code;
}

int32_t HandleCreateOskvarVmHCSVMRuntimeWorker() {
  PIVORA_DCHECK_CALLED_ON_VALID_THREAD(JobThread());
  const auto vm = HeldVm(kVmInvalid);
  if (!vm) return ovm::kResultFailed;
  const int32_t code = vm->CreateVMRuntimeWorker();
  if (code != ovm::kResultOk) {
    Log().Log(LogLevel::kError, "[IPC] CreateVMRuntimeWorker failed {}", AsLogged(code));
  }
  return code;
}

int32_t HandleRunOskvarVmHCS() {
  PIVORA_DCHECK_CALLED_ON_VALID_THREAD(JobThread());
  const auto vm = HeldVm(kVmInvalid);
  if (!vm) return ovm::kResultFailed;
  const int32_t started = vm->RunHcsVM();
  if (started != ovm::kResultOk) {
    Log().Log(LogLevel::kError, "[IPC] VM start failed {}", AsLogged(started));
    return started;
  }
  for (const auto& peripheral : ovm::VmHolder::Instance().GetPeripherals()) {
    const int32_t code = peripheral->Start();
    if (code != ovm::kResultOk) {
      Log().Log(LogLevel::kError, "[IPC] Peripherals {} start failed {}", peripheral->GetName(),
                AsLogged(code));
      // The first failure ends the job without undoing anything: if the second of three
      // peripherals fails, the VM and the first stay started and the third is never tried.
      return code;
    }
    Log().Log(LogLevel::kInfo, "[IPC] Peripherals {} started.", peripheral->GetName());
  }
  return ovm::kResultOk;
}

int32_t HandlePowerOffOskvarVmHCS() {
  PIVORA_DCHECK_CALLED_ON_VALID_THREAD(JobThread());
  // Tested before the holder is asked, so during a system shutdown the answer is success even when
  // no VM is held.
  if (SystemShuttingDown()) {
    Log().Log(LogLevel::kInfo, "[IPC] PowerOff skipped: system shutting down");
    return ovm::kResultOk;
  }
  const auto vm = HeldVm("[IPC] vm is invalid");
  if (!vm) return ovm::kResultFailed;
  // The code is kept for the answer but does not steer the cleanup: a VM whose shutdown fails is
  // disposed of and dropped as well, so this query cannot be retried on it.
  const int32_t code = vm->Shutdown();
  vm->Dispose();
  ovm::VmHolder::Instance().ResetVm();
  return code;
}

int32_t HandleStopOskvarVmHCS() {
  PIVORA_DCHECK_CALLED_ON_VALID_THREAD(JobThread());
  if (SystemShuttingDown()) {
    Log().Log(LogLevel::kInfo, "[IPC] StopOskvarVm skipped: system shutting down");
    return ovm::kResultOk;
  }
  ovm::VmHolder& holder = ovm::VmHolder::Instance();
  const auto peripherals = holder.GetPeripherals();
  // An empty set is not a failure: the loop does nothing and the answer is still success, so a
  // second stop answers like the first.
  if (peripherals.empty()) Log().Log(LogLevel::kWarning, "[IPC] Peripherals is empty");
  for (const auto& peripheral : peripherals) {
    peripheral->Stop();
    peripheral->Dispose();
  }
  holder.ClearPeripherals();
  return ovm::kResultOk;
}

int32_t HandlePressPowerButtonHCS() {
  PIVORA_DCHECK_CALLED_ON_VALID_THREAD(JobThread());
  if (SystemShuttingDown()) {
    Log().Log(LogLevel::kInfo, "[IPC] PressPowerButton skipped: system shutting down");
    return ovm::kResultOk;
  }
  Log().Log(LogLevel::kInfo, "[IPC] PressPowerButton: calling TyvoPressPowerButton");
  const int32_t code = ovm::GetTyvoFunctionTable().TyvoPressPowerButton();
  if (code != 0) {
    Log().Log(LogLevel::kError, "[IPC] PressPowerButton: TyvoPressPowerButton failed, error={}",
              AsLogged(code));
    // The library's own code goes to the log only; the caller gets the general failure code,
    // unlike in the jobs that hand their VM call's code back.
    return ovm::kResultFailed;
  }
  return ovm::kResultOk;
}

}  // namespace ipc::responser_register
