#pragma once

#include <vector>

#include "graphics/adapter_info.h"
#include "graphics/d3dkmt.h"

namespace graphics {

// Lists the display adapters through `api` (d3dkmt::SystemFunctions(), or a
// stand-in where the system has none) and appends one record per adapter
// whose type could be read: to `software_adapters` for a software device,
// else to `indirect_display_adapters` for an indirect display device, else
// to `adapters`. An adapter that does not open is passed over. True when the
// enumeration itself succeeded, even without any adapter. Every adapter
// handle that the enumeration or the opening hands out is closed again.
bool EnumerateAdapters(const d3dkmt::Functions& api, std::vector<AdapterInfo>& adapters,
                       std::vector<AdapterInfo>& indirect_display_adapters,
                       std::vector<AdapterInfo>& software_adapters);

}  // namespace graphics
