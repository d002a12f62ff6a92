/*
 * Joins the system's function table, the adapter enumeration and the memory choice into calls that
 * need no setup.
 */
#include "graphics/graphic_info_detector.h"

#include "graphics/adapter_enumeration.h"
#include "graphics/d3dkmt.h"
#include "graphics/dedicated_gpu_memory.h"

namespace graphics {

GraphicInfoDetector* GraphicInfoDetector::Instance() {
  static GraphicInfoDetector instance;
  return &instance;
}

bool GraphicInfoDetector::EnumAdapters(std::vector<AdapterInfo>& adapters,
                                       std::vector<AdapterInfo>& indirect_display_adapters,
                                       std::vector<AdapterInfo>& software_adapters) {
  const auto& api = d3dkmt::SystemFunctions();
  // Without a function table the enumeration is skipped, and the three lists stay as they were.
  return api && EnumerateAdapters(*api, adapters, indirect_display_adapters, software_adapters);
}

uint64_t GraphicInfoDetector::QueryDedicatedGpuMemory() {
  std::vector<AdapterInfo> adapters;
  std::vector<AdapterInfo> indirect_display_adapters;
  std::vector<AdapterInfo> software_adapters;
  // Indirect display and software adapters are sorted into lists that are then dropped, so they
  // cannot affect the chosen size.
  if (!Instance()->EnumAdapters(adapters, indirect_display_adapters, software_adapters)) return 0;
  return ChooseDedicatedGpuMemory(adapters);
}

}  // namespace graphics
