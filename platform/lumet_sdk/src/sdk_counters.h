#pragma once

#include <atomic>
#include <cstdint>

#include "lumet_sdk/lumet_diagnostics.h"

namespace lumet {

// Process-wide counters behind GetSpoolStats, plus the sequence numbers of the
// lines, which keep rising across re-initialisations.
struct SdkCounters {
  std::atomic<uint64_t> reported{0};
  std::atomic<uint64_t> dropped{0};
  std::atomic<uint64_t> written{0};
  std::atomic<uint64_t> lost{0};
  std::atomic<uint64_t> getter_errors{0};
  std::atomic<uint64_t> rotations{0};
  std::atomic<uint64_t> internal_errors{0};
  std::atomic<uint64_t> last_seq{0};

  SpoolStats Snapshot() const;
};

}  // namespace lumet
