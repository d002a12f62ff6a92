#pragma once

#include <cstdint>
#include <string>

namespace param {

// Installed memory in whole GiB, as a decimal text: the firmware's figure
// rounded down, or else the memory Windows manages rounded up; "0" when
// neither is known.
std::string GetPhysicalMemoryGiB();

// The rule of GetPhysicalMemoryGiB for the two figures: `installed_kib` from
// the firmware (0: not known) and `total_phys_bytes` that Windows manages.
std::string PhysicalMemoryGiBText(uint64_t installed_kib, uint64_t total_phys_bytes);

}  // namespace param
