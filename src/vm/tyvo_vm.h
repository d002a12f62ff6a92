#pragma once

#include <cstdint>
#include <mutex>

#include "common/thread_annotations.h"
#include "tyvo/tyvo_api.h"
#include "vm/virtual_machine.h"
#include "vm/vm_config.h"

namespace ovm {

// The VM run by tyvo.dll. Every step is one library call through the
// function table, logged with its result before the result is tested.
//
// Main-loop jobs drive the object while, at the end of the Windows session,
// the window thread asks IsRunning and may call Shutdown. Every public
// operation therefore holds mutex_ for its whole run, so each is atomic
// against the others: a Shutdown can never use a handle that a concurrent
// Dispose is freeing.
class TyvoVm final : public IVirtualMachine {
 public:
  explicit TyvoVm(const VmConfig& config);
  ~TyvoVm() override;

  TyvoVm(const TyvoVm&) = delete;
  TyvoVm& operator=(const TyvoVm&) = delete;

  int32_t Initialize() override PIVORA_EXCLUDES(mutex_);
  void Dispose() override PIVORA_EXCLUDES(mutex_);
  int32_t CreateVMNetWork() override PIVORA_EXCLUDES(mutex_);
  int32_t CreateVMRuntimeWorker() override PIVORA_EXCLUDES(mutex_);
  int32_t RunHcsVM() override PIVORA_EXCLUDES(mutex_);
  int32_t Shutdown() override PIVORA_EXCLUDES(mutex_);
  VmStatus GetStatus() override PIVORA_EXCLUDES(mutex_);
  bool IsValid() override PIVORA_EXCLUDES(mutex_);
  bool IsRunning() override PIVORA_EXCLUDES(mutex_);

 private:
  int32_t InitializeLocked() PIVORA_REQUIRES(mutex_);
  int32_t CreateVMNetWorkLocked() PIVORA_REQUIRES(mutex_);
  int32_t CreateVMRuntimeWorkerLocked() PIVORA_REQUIRES(mutex_);
  int32_t RunHcsVMLocked() PIVORA_REQUIRES(mutex_);
  int32_t ShutdownLocked() PIVORA_REQUIRES(mutex_);
  int32_t AddPciDevices(bool wormhole) PIVORA_REQUIRES(mutex_);

  std::mutex mutex_;
  bool valid_ PIVORA_GUARDED_BY(mutex_) = false;
  bool running_ PIVORA_GUARDED_BY(mutex_) = false;
  // Only mirrored_network_enable changes.
  VmConfig config_ PIVORA_GUARDED_BY(mutex_);
  VmStatus status_ PIVORA_GUARDED_BY(mutex_) = VmStatus::kNew;
  TyvoVmHandle vm_ PIVORA_GUARDED_BY(mutex_) = nullptr;
  TyvoConfHandle conf_ PIVORA_GUARDED_BY(mutex_) = nullptr;
  // Written by a failed network creation before RunHcsVM can read it.
  int32_t network_error_ PIVORA_GUARDED_BY(mutex_) = 0;
};

}  // namespace ovm
