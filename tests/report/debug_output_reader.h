#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace report_test {

// Collects the debugger output of every process through the DBWIN buffer
// (only one reader per session can have it).
class DebugOutputReader {
 public:
  struct Message {
    uint32_t pid;
    std::string text;
  };

  DebugOutputReader();
  ~DebugOutputReader();
  DebugOutputReader(const DebugOutputReader&) = delete;
  DebugOutputReader& operator=(const DebugOutputReader&) = delete;

  bool Ready() const { return view_ != nullptr; }
  // The texts written so far by the process `pid`.
  std::vector<std::string> From(uint32_t pid);

 private:
  void Read();

  HANDLE buffer_ready_ = nullptr;
  HANDLE data_ready_ = nullptr;
  HANDLE mapping_ = nullptr;
  const char* view_ = nullptr;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<Message> messages_;  // guarded by mutex_
  std::thread reader_;
};

}  // namespace report_test
