/*
 * Queues log lines and reports and runs the host's callbacks on one worker thread. Post starts
 * that worker on first use and fills the queue under mutex_; Run takes items out under it and
 * calls back after releasing it.
 */
#include "callback_dispatcher.h"

#include <utility>

#include "self_module.h"

namespace tyvo_sim {

void CallbackDispatcher::Log(int32_t level, std::wstring text) {
  if (log_fn_.load() == nullptr || level <= kTyvoLogOff || level > level_.load()) {
    return;
  }
  Post({false, static_cast<uint32_t>(level), std::move(text)});
}

void CallbackDispatcher::Report(uint32_t code, std::wstring text) {
  if (report_fn_.load() == nullptr) {
    return;
  }
  Post({true, code, std::move(text)});
}

void CallbackDispatcher::Post(Item item) {
  std::lock_guard lock(mutex_);
  if (!thread_.joinable()) {
    PinModule();
    thread_ = std::thread([this] { Run(); });
  }
  queue_.push_back(std::move(item));
  wake_.notify_one();
}

void CallbackDispatcher::Run() {
  for (;;) {
    Item item;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return !queue_.empty(); });
      item = std::move(queue_.front());
      queue_.pop_front();
    }
    // Loads the callback again: one cleared since the post drops the item, one replaced since then
    // gets it.
    if (item.is_report) {
      if (TyvoReportFn fn = report_fn_.load()) {
        fn(item.value, item.text.c_str());
      }
    } else if (TyvoLogFn fn = log_fn_.load()) {
      fn(item.value, item.text.c_str());
    }
  }
}

}  // namespace tyvo_sim
