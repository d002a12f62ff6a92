#pragma once

#include <cstdint>

#include <nlohmann/json.hpp>

namespace nvapi_sim {

// The journal of calls: one JSON line each, appended to the file named by
// NVAPI_SIM_JOURNAL at the time of the call; nothing without it. Not
// thread-safe: the driver writes it under its lock.
class Journal {
 public:
  void Write(nlohmann::json line);

 private:
  uint64_t next_seq_ = 1;
};

}  // namespace nvapi_sim
