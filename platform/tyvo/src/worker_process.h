#pragma once

#include <guiddef.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "winutil/unique_handle.h"

namespace tyvo_sim {

struct WorkerOptions {
  std::wstring exe_path;
  GUID vm_id{};
  uint32_t power_button_delay_ms = 0;
  bool ignore_power_button = false;
  uint32_t stop_timeout_ms = 0;
  // The VM ends when the library's process does (it then holds the
  // worker's only handles); otherwise the worker outlives it.
  bool end_with_library_process = false;
  std::vector<std::wstring> com_ports;  // COM1 first; the guest's console is COM1
  std::wstring console_record_path;     // empty: the worker records nothing
  uint32_t console_interval_ms = 0;
  uint32_t console_lines_per_tick = 1;
  uint32_t processor_count = 0;
  uint64_t memory_mb = 0;
};

enum class WorkerEnd { kStopped, kPoweredOff, kExited };

struct WorkerExit {
  uint32_t pid = 0;
  uint32_t exit_code = 0;
  WorkerEnd end = WorkerEnd::kExited;
};

// The worker process vmwp.exe of one running VM. A thread of its own waits
// for the process to end and then calls the exit function; that function
// must not take the library's lock.
class WorkerProcess {
 public:
  using ExitFn = std::function<void(const WorkerExit&)>;

  // 0, or the Windows error of the launch.
  static int32_t Launch(const WorkerOptions& options, ExitFn on_exit,
                        std::shared_ptr<WorkerProcess>* out);

  WorkerProcess(const WorkerProcess&) = delete;
  WorkerProcess& operator=(const WorkerProcess&) = delete;
  // Stops a worker that still runs, then waits for the watching thread.
  ~WorkerProcess();

  uint32_t Pid() const { return pid_; }
  bool HasExited() const;
  void PressPowerButton();
  // Asks the worker to stop, kills it after the stop time-out, and returns
  // once the process has ended.
  void Stop();

 private:
  WorkerProcess(uint32_t stop_timeout_ms, ExitFn on_exit)
      : stop_timeout_ms_(stop_timeout_ms), on_exit_(std::move(on_exit)) {}
  void Watch();

  const uint32_t stop_timeout_ms_;
  const ExitFn on_exit_;
  winutil::UniqueHandle process_;
  winutil::UniqueHandle power_button_;
  winutil::UniqueHandle stop_;
  uint32_t pid_ = 0;
  std::atomic<bool> stop_requested_{false};
  std::atomic<bool> power_button_pressed_{false};
  std::thread watcher_;
};

}  // namespace tyvo_sim
