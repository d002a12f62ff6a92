#pragma once

#include <cstdint>
#include <mutex>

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

  int32_t Initialize() override;
  void Dispose() override;
  int32_t CreateVMNetWork() override;
  int32_t CreateVMRuntimeWorker() override;
  int32_t RunHcsVM() override;
  int32_t Shutdown() override;
  VmStatus GetStatus() override;
  bool IsValid() override;
  bool IsRunning() override;

 private:
  int32_t InitializeLocked();
  int32_t CreateVMNetWorkLocked();
  int32_t CreateVMRuntimeWorkerLocked();
  int32_t RunHcsVMLocked();
  int32_t ShutdownLocked();
  int32_t AddPciDevices(bool wormhole);

  std::mutex mutex_;
  bool valid_ = false;         // guarded by mutex_
  bool running_ = false;       // guarded by mutex_
  VmConfig config_;            // guarded by mutex_; only mirrored_network_enable changes
  VmStatus status_ = VmStatus::kNew;  // guarded by mutex_
  TyvoVmHandle vm_ = nullptr;         // guarded by mutex_
  TyvoConfHandle conf_ = nullptr;     // guarded by mutex_
  // Guarded by mutex_. Written by a failed network creation before RunHcsVM
  // can read it.
  int32_t network_error_ = 0;
};

}  // namespace ovm
