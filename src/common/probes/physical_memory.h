#pragma once

#include <string>

namespace param {

// Installed memory in whole GiB, as a decimal text: the firmware's figure
// rounded down, or else the memory Windows manages rounded up; "0" when
// neither is known.
std::string GetPhysicalMemoryGiB();

}  // namespace param
