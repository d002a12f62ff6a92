/*
 * Sets the flag before notifying, so the woken thread finds it true.
 */
#include "app/main_loop_started.h"

#include "log/log_adapter.h"

void NotifyMainLoopStarted(std::atomic<bool>& main_loop_started) {
  main_loop_started.exchange(true);
  main_loop_started.notify_one();
  LogAdapter::Instance().Log(LogLevel::kDebug, "Main loop started");
}
