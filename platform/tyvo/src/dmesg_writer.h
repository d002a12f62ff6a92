#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "winutil/unique_handle.h"

namespace tyvo_sim {

struct DmesgOptions {
  std::wstring file_name;
  uint32_t max_size = 0;   // bytes per file
  uint32_t max_count = 0;  // files in all: file_name, file_name.1 ... file_name.<max_count - 1>
  uint32_t interval_ms = 0;
  uint32_t lines_per_tick = 1;
  uint32_t processor_count = 2;  // shown in the simulated boot log
  uint64_t memory_mb = 2048;
};

// Writes a simulated guest kernel log from a thread of its own: a Linux boot
// banner followed by periodic lines, each stamped "[    s.uuuuuu]" with
// strictly increasing guest times. A line that would take the current file
// over max_size first rotates the files: the oldest one goes, file.<k>
// becomes file.<k+1>, the current file becomes file.1 and a new file starts.
class DmesgWriter {
 public:
  using EventFn = std::function<void(int32_t level, const std::wstring& text)>;

  // Opens (or continues) the file before returning: 0, or the Windows error.
  static int32_t Start(const DmesgOptions& options, EventFn on_event,
                       std::unique_ptr<DmesgWriter>* out);

  DmesgWriter(const DmesgWriter&) = delete;
  DmesgWriter& operator=(const DmesgWriter&) = delete;
  ~DmesgWriter();

  // Ends the writing thread and waits for it; the file is closed afterwards.
  void Stop();
  // 0 while writing or after Stop; the Windows error that ended the writing otherwise.
  int32_t StopCode() const { return stop_code_.load(); }

 private:
  DmesgWriter(const DmesgOptions& options, EventFn on_event)
      : options_(options), on_event_(std::move(on_event)) {}
  void Run();
  std::string NextLine();
  // 0, or the Windows error.
  int32_t Write(const std::string& line);
  int32_t Rotate();
  int32_t Open(bool truncate);

  const DmesgOptions options_;
  const EventFn on_event_;
  // Used by the writing thread only once it runs.
  std::chrono::steady_clock::time_point started_;  // guest time 0: the first line
  winutil::UniqueHandle file_;
  uint64_t file_size_ = 0;
  uint64_t lines_written_ = 0;
  uint64_t last_stamp_us_ = 0;

  std::mutex mutex_;
  std::condition_variable wake_;  // signalled under mutex_ when stop_ is set
  bool stop_ = false;             // guarded by mutex_
  std::atomic<int32_t> stop_code_{0};
  std::thread thread_;
};

}  // namespace tyvo_sim
