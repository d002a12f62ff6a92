#pragma once

#include <cstdint>
#include <vector>

#include "graphics/adapter_info.h"

namespace graphics {

// The dedicated video memory, in bytes, that the machine's graphics is
// reported with, chosen among hardware adapters that render: the greatest of
// at least 1 GiB on an adapter that is not the integrated half of a hybrid
// pair, else the greatest of all; 0 without any.
uint64_t ChooseDedicatedGpuMemory(const std::vector<AdapterInfo>& adapters);

}  // namespace graphics
