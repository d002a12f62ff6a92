#include "ipc/loop_answer.h"

#include <atomic>
#include <memory>
#include <utility>

#include "log/log_adapter.h"
#include "vm/result_codes.h"

namespace ipc::responser_register {
namespace {

// The name the entry lines carry: every responder is a call operator.
constexpr char kResponderName[] = "operator ()";

// One waited job's result, co-owned by the responder and the posted task. A
// job still running after its wait has ended (a time-out) then writes into
// memory that is still alive instead of the responder's finished frame; the
// atomic keeps the responder's read of it race-free.
struct JobCall {
  std::atomic<int32_t> result{ovm::kResultOk};
};

}  // namespace

nlohmann::json AnswerFromLoop(loop::TaskQueue& loop, const ResponderTexts& texts,
                              std::function<int32_t()> job, std::chrono::nanoseconds timeout) {
  const LogAdapter& log = LogAdapter::Instance();
  log.Log(LogLevel::kInfo, xfmt::runtime(texts.entry), kResponderName);

  auto call = std::make_shared<JobCall>();
  const bool waited =
      loop.RunInLoopAndWait([call, job = std::move(job)] { call->result = job(); }, timeout);
  const auto result = static_cast<uint32_t>(call->result.load());

  log.Log(LogLevel::kInfo, xfmt::runtime(texts.end), waited, result);
  if (!waited) {
    log.Log(LogLevel::kError, xfmt::runtime(texts.wait_error), result);
    return ovm::kResultFailed;
  }
  return static_cast<int32_t>(result);
}

}  // namespace ipc::responser_register
