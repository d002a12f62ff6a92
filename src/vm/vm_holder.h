#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "common/thread_annotations.h"
#include "vm/virtual_machine.h"
#include "vm/virtual_machine_peripheral.h"

namespace ovm {

// The process's one VM and its peripherals. The main-loop jobs write it; the
// window thread reads the VM at the end of the Windows session, so every
// access goes through mutex_. Callers get copies of the shared pointers and
// work on those outside the lock.
class VmHolder {
 public:
  static VmHolder& Instance();

  VmHolder() = default;
  VmHolder(const VmHolder&) = delete;
  VmHolder& operator=(const VmHolder&) = delete;

  // Null when no VM is held.
  std::shared_ptr<IVirtualMachine> GetVm() const;
  void SetVm(std::shared_ptr<IVirtualMachine> vm);
  void ResetVm();

  // A copy, to walk while the list itself may change.
  std::vector<std::shared_ptr<IVirtualMachinePeripheral>> GetPeripherals() const;
  // Appends in set-up order; a null pointer is not taken.
  void AddPeripheral(std::shared_ptr<IVirtualMachinePeripheral> peripheral);
  void ClearPeripherals();

 private:
  mutable std::mutex mutex_;
  // Declared before peripherals_ so that, at process exit, the peripherals go
  // first and the VM after them.
  std::shared_ptr<IVirtualMachine> vm_ PIVORA_GUARDED_BY(mutex_);
  std::vector<std::shared_ptr<IVirtualMachinePeripheral>> peripherals_ PIVORA_GUARDED_BY(mutex_);
};

}  // namespace ovm
