/*
 * Picks one memory size in a single pass that keeps two running maxima.
 */
#include "graphics/dedicated_gpu_memory.h"

#include <algorithm>

namespace graphics {
namespace {

constexpr uint64_t kPreferredMinimum = 1ull << 30;

}  // namespace

uint64_t ChooseDedicatedGpuMemory(const std::vector<AdapterInfo>& adapters) {
  uint64_t largest = 0;
  uint64_t preferred = 0;
  for (const AdapterInfo& adapter : adapters) {
    // Tests both bits at once: 0x1 passes, while 0x5 (renders, but in software) and 0x0 are
    // skipped.
    if ((adapter.adapter_type & (kAdapterRenderSupported | kAdapterSoftwareDevice)) !=
        kAdapterRenderSupported) {
      continue;
    }
    const uint64_t memory = adapter.dedicated_video_memory;
    largest = std::max(largest, memory);
    // A hybrid integrated adapter with 2 GiB beside another with 1 GiB gives 1 GiB.
    if (!(adapter.adapter_type & kAdapterHybridIntegrated) && memory >= kPreferredMinimum) {
      preferred = std::max(preferred, memory);
    }
  }
  return preferred != 0 ? preferred : largest;
}

}  // namespace graphics
