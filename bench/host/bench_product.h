#pragma once

#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "test_support/private_product.h"
#include "winutil/unique_handle.h"

namespace host_bench {

using Clock = std::chrono::steady_clock;

double MsBetween(Clock::time_point from, Clock::time_point to);

// A started process and when it was asked for.
struct StartedProcess {
  winutil::UniqueHandle process;
  DWORD pid = 0;
  std::wstring arguments;
  Clock::time_point created;  // just before CreateProcessW
};

// Starts an executable with these arguments (quoted here); empty on failure.
std::optional<StartedProcess> StartProcess(const std::wstring& path, const std::wstring& arguments);

// CPU time (kernel and user) a process has used so far, in milliseconds.
// Under Wine, GetProcessTimes gives 0 for other processes: the figure then
// comes from the Linux kernel's account of the process whose command line
// holds `command_line_part`, read through Wine's Z: drive (/proc, 10 ms
// ticks).
double CpuMs(HANDLE process, const std::wstring& command_line_part);

// Resident memory (working set) of a process, in MiB: GetProcessMemoryInfo,
// or, under Wine where that gives nothing for another process, the Linux
// kernel's VmRSS of the process whose command line holds
// `command_line_part`.
double ResidentMb(HANDLE process, const std::wstring& command_line_part);

// A private copy of the product (without the VM library's journal), and this
// process playing the launcher: it answers the host's start-up sync query
// with 0 and notes when.
class BenchProduct {
 public:
  // `vm_settings`: the simulated VM library's settings for every host.
  BenchProduct(const std::wstring& build_bin, const nlohmann::json& vm_settings);
  ~BenchProduct();
  BenchProduct(const BenchProduct&) = delete;
  BenchProduct& operator=(const BenchProduct&) = delete;

  bool Ready() const { return ready_; }
  const std::wstring& BuildBin() const { return product_.BuildBin(); }

  // Starts a host of the copy, watching this process as its launcher.
  std::optional<StartedProcess> StartHost();
  // When the next sync query arrived; empty when none did within the time.
  std::optional<Clock::time_point> WaitSync(DWORD timeout_ms);

  // Configuration, network, runtime worker and run, each answered 0.
  bool StartVm();
  // A query to the host; its answer as an integer, empty on a transport error.
  std::optional<int64_t> Query(int32_t id, const nlohmann::json& payload);

  // Ends the host as Windows does at shutdown and waits for it to exit; the
  // time the window took to answer, or empty when it did not.
  std::optional<double> EndSession(const StartedProcess& host);

 private:
  test_support::PrivateProduct product_;
  bool ready_ = false;
  std::mutex mutex_;
  std::condition_variable sync_cv_;
  std::optional<Clock::time_point> sync_at_;  // guarded by mutex_
};

}  // namespace host_bench
