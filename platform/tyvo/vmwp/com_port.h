#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <thread>

#include "guest_console.h"
#include "winutil/unique_handle.h"

namespace vmwp {

struct ComPortOptions {
  std::wstring pipe_name;
  std::wstring record_path;  // empty: nothing is recorded
  uint32_t interval_ms = 100;
  uint32_t lines_per_tick = 1;
  uint32_t processor_count = 2;
  uint64_t memory_mb = 2048;
};

// COM1 of the VM, where the guest's console comes out: a named-pipe server
// with one instance, as the worker of a real VM serves its COM ports. A
// reader connects as a client; while none is connected the guest's lines
// wait in a bounded backlog (the oldest are dropped). Lines go into the pipe
// one at a time, each once the reader has taken the one before.
//
// The record file gets every line that went into the pipe, in order, as a
// JSON line {"connection":n,"qpc":t,"text":"..."}: the reader it went to (1
// for the first this worker served, ...) and the performance counter right
// after the pipe took it. It holds what was written, not what was read: when
// a reader closes its end, this side cannot tell whether it had taken the
// last line (under Wine a flush after the reader has closed succeeds, though
// the line was thrown away unread). A line that could not be written at all
// stays in the backlog for the next reader.
class ComPort {
 public:
  // Null when the pipe cannot be made (the name is taken or not a pipe
  // name): the guest's console then goes nowhere.
  static std::unique_ptr<ComPort> Start(const ComPortOptions& options);
  ComPort(const ComPort&) = delete;
  ComPort& operator=(const ComPort&) = delete;
  ~ComPort();

  // The guest powers down: its last lines go out to a connected reader and
  // the console stops. False when that took longer than the time: the
  // console thread is then stuck on a reader that does not read, and only
  // the end of the process stops it.
  bool PowerDown(DWORD timeout_ms);
  // The console stops; what is still queued is lost. False as for PowerDown.
  bool Quit(DWORD timeout_ms);

 private:
  explicit ComPort(const ComPortOptions& options);
  bool Stop(DWORD timeout_ms);
  void Run();
  void QueueTick();
  void Queue(std::string text);
  // Waits for a reader until the next tick or a wake-up.
  void WaitForReader(DWORD wait_ms);
  void Connected();
  // Puts the line into the pipe; false when the reader has gone.
  bool Write(const std::string& line);
  // Waits until the reader has taken everything written; false when it went.
  bool WaitUntilRead();
  void Record(const std::string& line, int64_t qpc);
  void Disconnect();
  DWORD MsToNextTick() const;

  const ComPortOptions options_;
  GuestConsole console_;
  winutil::UniqueHandle pipe_;
  winutil::UniqueHandle record_;
  winutil::UniqueHandle connect_event_;
  winutil::UniqueHandle write_event_;
  winutil::UniqueHandle wake_;  // set to make the thread look at the flags
  winutil::UniqueHandle done_;  // set by the thread when it ends
  OVERLAPPED connect_{};
  bool connect_pending_ = false;
  bool connected_ = false;
  uint64_t connection_ = 0;  // readers served so far
  // Only the console thread touches these.
  std::deque<std::string> backlog_;
  size_t backlog_bytes_ = 0;
  ULONGLONG next_tick_ = 0;
  std::atomic<bool> quit_{false};
  std::atomic<bool> power_down_{false};
  std::thread thread_;
};

}  // namespace vmwp
