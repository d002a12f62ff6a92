#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include <nlohmann/json.hpp>

namespace launcher {

// The launcher's side of the bus: serves client type 110002, answers the
// host's start-up sync query with the configured value and reports it and
// every crash notice as output lines. The steps wait on the counters.
class LauncherBus {
 public:
  LauncherBus(nlohmann::json sync_reply, uint32_t sync_delay_ms);
  ~LauncherBus();
  LauncherBus(const LauncherBus&) = delete;
  LauncherBus& operator=(const LauncherBus&) = delete;

  // Registers the handlers and serves the pipe; false when that failed.
  bool Serve();

  // Wait for one more sync query (or notice) than earlier waits consumed.
  bool WaitSync(uint32_t timeout_ms);
  bool WaitNotice(uint32_t timeout_ms);

 private:
  nlohmann::json OnSync(const nlohmann::json& payload);
  void OnNotice(const nlohmann::json& payload);
  bool WaitFor(uint32_t* seen, const uint32_t& arrived, uint32_t timeout_ms);

  const nlohmann::json sync_reply_;
  const uint32_t sync_delay_ms_;
  bool serving_ = false;

  std::mutex mutex_;
  std::condition_variable changed_;  // waits on mutex_
  uint32_t syncs_ = 0;               // guarded by mutex_: sync queries answered
  uint32_t notices_ = 0;             // guarded by mutex_: notices received
  uint32_t syncs_seen_ = 0;          // guarded by mutex_: consumed by WaitSync
  uint32_t notices_seen_ = 0;        // guarded by mutex_: consumed by WaitNotice
};

}  // namespace launcher
