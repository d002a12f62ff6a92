#pragma once

#include <windows.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "winutil/unique_handle.h"

namespace test_support {

// Collects the debugger output (OutputDebugString) of every process through
// the DBWIN buffer, on a thread of its own. Only one reader per session can
// hold the buffer: tests that use one run serially.
class DebugOutputReader {
 public:
  DebugOutputReader();
  ~DebugOutputReader();
  DebugOutputReader(const DebugOutputReader&) = delete;
  DebugOutputReader& operator=(const DebugOutputReader&) = delete;

  bool Ready() const { return view_ != nullptr; }
  // Waits until everything written to the debugger before the call has been
  // read: a marker of its own goes through the buffer behind it. False when
  // the marker did not come back within the time.
  bool Sync(DWORD timeout_ms = 10000);
  // The texts written so far by the process `pid`, in order.
  std::vector<std::string> From(uint32_t pid);

 private:
  struct Message {
    uint32_t pid;
    std::string text;
  };
  struct Unmap {
    void operator()(const void* view) const { UnmapViewOfFile(view); }
  };

  void Read();

  winutil::UniqueHandle buffer_ready_;
  winutil::UniqueHandle data_ready_;
  winutil::UniqueHandle mapping_;
  std::unique_ptr<const char, Unmap> view_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::condition_variable arrived_;  // waits on mutex_
  std::vector<Message> messages_;    // guarded by mutex_
  uint64_t syncs_sent_ = 0;          // guarded by mutex_
  uint64_t syncs_seen_ = 0;          // guarded by mutex_
  std::thread reader_;
};

}  // namespace test_support
