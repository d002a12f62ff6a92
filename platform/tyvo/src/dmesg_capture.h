#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "rotating_file.h"
#include "winutil/unique_handle.h"

namespace tyvo_sim {

struct DmesgOptions {
  std::wstring pipe_name;
  std::wstring file_name;
  uint32_t max_size = 0;   // bytes per file
  uint32_t max_count = 0;  // files in all: file_name, file_name.1 ... file_name.<max_count - 1>
  uint32_t connect_retry_ms = 50;
};

// Captures a guest's kernel log from a thread of its own: connects as a
// client to the COM-port pipe that the VM's worker serves and writes what
// it reads, line by line, into a rotating file. While no pipe of that name
// exists (no VM runs, the name is wrong, the guest has powered off) it
// tries again every connect_retry_ms and writes nothing; when the pipe
// breaks it goes back to trying. Every byte it read is in the file, and a
// stop first reads every byte that is in the pipe by then.
class DmesgCapture {
 public:
  using EventFn = std::function<void(int32_t level, const std::wstring& text)>;

  // Opens (or continues) the file before returning: 0, or the Windows error.
  static int32_t Start(const DmesgOptions& options, EventFn on_event,
                       std::unique_ptr<DmesgCapture>* out);

  DmesgCapture(const DmesgCapture&) = delete;
  DmesgCapture& operator=(const DmesgCapture&) = delete;
  ~DmesgCapture();

  // Ends the capturing thread and waits for it; the file is closed afterwards.
  void Stop();
  // 0 while capturing or after Stop; the Windows error that ended the writing otherwise.
  int32_t StopCode() const { return stop_code_.load(); }

 private:
  DmesgCapture(const DmesgOptions& options, EventFn on_event);
  void Run();
  bool Connect();
  // Reads until the pipe breaks (true) or the capture ends (false).
  bool ReadUntilGone();
  // Reads what is in the pipe when the capture is told to stop.
  void DrainAtStop(char* buffer);
  // Writes every line the data completes; false when writing failed.
  bool Take(const char* data, size_t size);
  bool WritePending();
  bool WriteLine(std::string_view line);

  const DmesgOptions options_;
  const EventFn on_event_;
  // Used by the capturing thread only once it runs.
  RotatingFile file_;
  winutil::UniqueHandle pipe_;
  winutil::UniqueHandle read_event_;
  std::string pending_;  // the start of a line whose end has not come yet

  winutil::UniqueHandle stop_;  // manual-reset event: the capture ends
  std::atomic<int32_t> stop_code_{0};
  std::thread thread_;
};

}  // namespace tyvo_sim
