#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "common/thread_annotations.h"

namespace param {

// The name of the wireless network the machine is connected to, as last
// seen. The SSID is only ever replaced by a later successful query; it is
// never cleared, so it still names the last network after that was left.
struct WifiInfo {
  std::mutex mutex_;
  std::string ssid_ PIVORA_GUARDED_BY(mutex_);  // UTF-8; empty until a query succeeds
  // Whole seconds since the Unix epoch of the last refresh attempt; 0: none.
  int64_t refreshed_at_ PIVORA_GUARDED_BY(mutex_) = 0;
};

// The process-wide record, made on first use.
WifiInfo& GetWifiInfo();

// Queries the connected wireless interfaces again, at most once an hour
// (failed attempts count too), and keeps the SSID of the last connected
// interface in the list. Each WLAN error is written to corelib's cclog.
void RefreshWifiInfo(WifiInfo& info);

// The refreshed SSID of the process-wide record (UTF-8).
std::string GetWifiSsid();

}  // namespace param
