#pragma once

#include <cstdint>

#include "common/thread_checker.h"
#include "vm/virtual_machine_peripheral.h"

namespace ovm {

// State and guards shared by the peripherals: Start, Stop and Dispose check
// them and log with the peripheral's qualified class name, then hand the
// library work to the derived class. Used only on the main-loop thread (the
// constructing one; debug builds check it).
class PeripheralBase : public IVirtualMachinePeripheral {
 public:
  void Dispose() final;
  int32_t Start() final;
  int32_t Stop() final;
  bool IsValid() final {
    PIVORA_DCHECK_CALLED_ON_VALID_THREAD(thread_checker_);
    return valid_;
  }
  bool IsRunning() final {
    PIVORA_DCHECK_CALLED_ON_VALID_THREAD(thread_checker_);
    return running_;
  }

 protected:
  // `qualified_name` is static text such as "ovm::Dmesg".
  explicit PeripheralBase(const char* qualified_name) : qualified_name_(qualified_name) {}

  // The library calls behind Start and Stop; each returns a result code.
  virtual int32_t StartHandle() = 0;
  virtual int32_t StopHandle() = 0;
  // Releases the library object and forgets the handle.
  virtual void FreeHandle() = 0;

  void SetValid() { valid_ = true; }
  // The destructor lines, at debug level.
  void LogDestroyed(const char* destructor_name) const;

  const ThreadChecker thread_checker_;

 private:
  const char* const qualified_name_;
  bool valid_ = false;
  bool running_ = false;
};

}  // namespace ovm
