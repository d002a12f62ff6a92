#pragma once

#include <cstdint>

namespace ovm {

// A companion of the VM (kernel-log capture, forwarder), set up with the VM's
// configuration and started after the VM. Owned through shared pointers.
class IVirtualMachinePeripheral {
 public:
  virtual ~IVirtualMachinePeripheral() = default;
  virtual int32_t Initialize(bool gfxstream) = 0;
  virtual void Dispose() = 0;
  virtual int32_t Start() = 0;
  virtual int32_t Stop() = 0;
  virtual bool IsValid() = 0;
  virtual bool IsRunning() = 0;
  // A static text, used in the callers' log lines.
  virtual const char* GetName() = 0;
};

}  // namespace ovm
