#pragma once

#include <cstdint>

namespace ovm {

// How far a VM has come; the numbers are part of the dispose log line.
enum class VmStatus : uint8_t {
  kNew = 0,
  kRuntimeWorkerCreated = 1,
  kStopped = 2,
  kRunning = 3,
  kNetworkCreated = 4,
};

// The VM the launcher drives: made and initialised from the configuration,
// then network, runtime worker, run, and at the end shutdown and dispose.
// Owned through shared pointers.
class IVirtualMachine {
 public:
  virtual ~IVirtualMachine() = default;
  virtual int32_t Initialize() = 0;
  virtual void Dispose() = 0;
  virtual int32_t CreateVMNetWork() = 0;
  virtual int32_t CreateVMRuntimeWorker() = 0;
  virtual int32_t RunHcsVM() = 0;
  virtual int32_t Shutdown() = 0;
  virtual VmStatus GetStatus() = 0;
  virtual bool IsValid() = 0;
  virtual bool IsRunning() = 0;
};

}  // namespace ovm
