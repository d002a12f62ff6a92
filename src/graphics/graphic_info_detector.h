#pragma once

#include <cstdint>
#include <vector>

#include "graphics/adapter_info.h"

namespace graphics {

// The process's store of the machine's graphics facts.
class GraphicInfoDetector {
 public:
  // The one instance, made on first use from any thread.
  static GraphicInfoDetector* Instance();

  GraphicInfoDetector(const GraphicInfoDetector&) = delete;
  GraphicInfoDetector& operator=(const GraphicInfoDetector&) = delete;

  // Appends the machine's display adapters to the three lists by type (see
  // EnumerateAdapters); false when the system cannot enumerate them. Every
  // call enumerates afresh and touches no field of the detector.
  bool EnumAdapters(std::vector<AdapterInfo>& adapters,
                    std::vector<AdapterInfo>& indirect_display_adapters,
                    std::vector<AdapterInfo>& software_adapters);

  // The dedicated video memory of the machine's graphics in bytes (see
  // ChooseDedicatedGpuMemory); 0 when the enumeration fails or finds no
  // hardware adapter that renders.
  static uint64_t QueryDedicatedGpuMemory();

 private:
  GraphicInfoDetector() = default;
};

}  // namespace graphics
