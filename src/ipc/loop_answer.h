#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

#include <nlohmann/json.hpp>

#include "loop/task_queue.h"

namespace ipc::responser_register {

// The three log lines of one responder, used as format texts.
struct ResponderTexts {
  const char* entry;       // info; at most one "{}", filled with the responder's name
  const char* end;         // info; "{} {}": whether the wait succeeded, the result
  const char* wait_error;  // error; "{}": the result
};

// The body every responder shares: logs the entry line, runs `job` on `loop`
// and waits for it (at most `timeout`), logs the end line and answers the
// job's result as a JSON integer, or -1 after a failed wait. Result codes are
// logged as unsigned 32-bit numbers.
nlohmann::json AnswerFromLoop(loop::TaskQueue& loop, const ResponderTexts& texts,
                              std::function<int32_t()> job,
                              std::chrono::nanoseconds timeout = loop::TaskQueue::kNoTimeout);

}  // namespace ipc::responser_register
