#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "tyvo/tyvo_api.h"

namespace tyvo_sim {

// Hands log lines and reports to the host's callbacks on a thread of its own,
// in the order they were posted, never while a lock of the library is held.
class CallbackDispatcher {
 public:
  CallbackDispatcher() = default;
  CallbackDispatcher(const CallbackDispatcher&) = delete;
  CallbackDispatcher& operator=(const CallbackDispatcher&) = delete;

  void SetLogFn(TyvoLogFn fn) { log_fn_.store(fn); }
  void SetReportFn(TyvoReportFn fn) { report_fn_.store(fn); }
  void SetLevel(int32_t level) { level_.store(level); }

  // Dropped when no callback is registered or the level is filtered out.
  void Log(int32_t level, std::wstring text);
  void Report(uint32_t code, std::wstring text);

 private:
  struct Item {
    bool is_report = false;
    uint32_t value = 0;  // level or report code
    std::wstring text;
  };

  void Post(Item item);
  void Run();

  std::atomic<TyvoLogFn> log_fn_{nullptr};
  std::atomic<TyvoReportFn> report_fn_{nullptr};
  std::atomic<int32_t> level_{kTyvoLogInfo};

  std::mutex mutex_;
  std::condition_variable wake_;  // signalled under mutex_ when queue_ grows
  std::deque<Item> queue_;        // guarded by mutex_
  std::thread thread_;            // started on first post, guarded by mutex_; lives for the process
};

}  // namespace tyvo_sim
