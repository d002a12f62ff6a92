#pragma once

#include <cstdint>

#include "vm/vm_config.h"
#include "vm/vm_holder.h"

namespace ovm {

// Makes and initialises the kernel-log capture and, when the VM has no
// transfer PCI device, the forwarder, appending each to the holder's list
// after the ones already there. Returns 0 or the failing Initialize's result;
// a failed peripheral is not appended.
int32_t InitializePeripherals(VmHolder& holder, const VmConfig& config);

}  // namespace ovm
