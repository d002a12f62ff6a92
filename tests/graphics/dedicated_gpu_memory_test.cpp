/*
 * Checks the rule by which ChooseDedicatedGpuMemory reduces a list of adapters to one memory size,
 * using a table of hand-built records. Only adapters that can render and are not software devices
 * compete; the largest discrete one with at least 1 GiB wins, otherwise the largest of all
 * competitors, or 0 if there are none.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "graphics/dedicated_gpu_memory.h"

namespace graphics {
namespace {

constexpr uint64_t kMiB = 1ull << 20;
constexpr uint64_t kGiB = 1ull << 30;

constexpr uint32_t kDiscrete = kAdapterRenderSupported;
// Differs from `kDiscrete` by the hybrid flag alone, so that flag is what makes an adapter
// integrated here.
constexpr uint32_t kIntegrated = kAdapterRenderSupported | kAdapterHybridIntegrated;
constexpr uint32_t kDisplayOnly = 0x2;

AdapterInfo Adapter(uint32_t type, uint64_t memory) {
  AdapterInfo adapter;
  adapter.adapter_type = type;
  adapter.dedicated_video_memory = memory;
  return adapter;
}

TEST(DedicatedGpuMemory, PrefersADiscreteGibibyteElseTakesTheLargest) {
  struct Case {
    const char* name;
    std::vector<AdapterInfo> adapters;
    uint64_t memory;
  };
  // The two boundary cases differ by one byte: a 1 GiB discrete adapter beats 3 GiB integrated,
  // but at 1 GiB - 1 the result jumps to 3 GiB.
  const Case cases[] = {
      {"no adapter", {}, 0},
      {"small discrete beside a large integrated",
       {Adapter(kDiscrete, 512 * kMiB), Adapter(kIntegrated, 2 * kGiB)},
       2 * kGiB},
      {"large integrated beside a discrete",
       {Adapter(kIntegrated, 4 * kGiB), Adapter(kDiscrete, 2 * kGiB)},
       2 * kGiB},
      {"exactly 1 GiB qualifies", {Adapter(kIntegrated, 3 * kGiB), Adapter(kDiscrete, kGiB)}, kGiB},
      {"a byte less does not",
       {Adapter(kIntegrated, 3 * kGiB), Adapter(kDiscrete, kGiB - 1)},
       3 * kGiB},
      {"the greatest discrete",
       {Adapter(kDiscrete, 2 * kGiB), Adapter(kDiscrete, 6 * kGiB), Adapter(kDiscrete, 4 * kGiB)},
       6 * kGiB},
      {"display-only never counts",
       {Adapter(kDisplayOnly, 8 * kGiB), Adapter(kDiscrete, 2 * kGiB)},
       2 * kGiB},
      {"display-only alone", {Adapter(kDisplayOnly, 8 * kGiB)}, 0},
      {"a software device never counts",
       {Adapter(kDiscrete | kAdapterSoftwareDevice, 8 * kGiB), Adapter(kDiscrete, 256 * kMiB)},
       256 * kMiB},
  };
  for (const Case& c : cases) EXPECT_EQ(ChooseDedicatedGpuMemory(c.adapters), c.memory) << c.name;
}

}  // namespace
}  // namespace graphics
