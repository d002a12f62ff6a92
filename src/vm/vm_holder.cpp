/*
 * Guards one VM pointer and the peripheral list with a single mutex. An object removed here lives
 * on while a caller still has a copy of its pointer.
 */
#include "vm/vm_holder.h"

#include <utility>

namespace ovm {

// Built on the first call; the language makes that initialisation thread-safe.
VmHolder& VmHolder::Instance() {
  static VmHolder holder;
  return holder;
}

std::shared_ptr<IVirtualMachine> VmHolder::GetVm() const {
  std::lock_guard lock(mutex_);
  return vm_;
}

void VmHolder::SetVm(std::shared_ptr<IVirtualMachine> vm) {
  std::unique_lock lock(mutex_);
  vm_.swap(vm);
  lock.unlock();
  // A replaced VM is released outside the lock: its destructor logs.
}

void VmHolder::ResetVm() { SetVm(nullptr); }

std::vector<std::shared_ptr<IVirtualMachinePeripheral>> VmHolder::GetPeripherals() const {
  std::lock_guard lock(mutex_);
  return peripherals_;
}

void VmHolder::AddPeripheral(std::shared_ptr<IVirtualMachinePeripheral> peripheral) {
  if (!peripheral) return;
  std::lock_guard lock(mutex_);
  peripherals_.push_back(std::move(peripheral));
}

void VmHolder::ClearPeripherals() {
  // Outlives the locked stretch, so peripherals released here are destroyed after unlock().
  std::vector<std::shared_ptr<IVirtualMachinePeripheral>> released;
  std::unique_lock lock(mutex_);
  released.swap(peripherals_);
  lock.unlock();
}

}  // namespace ovm
