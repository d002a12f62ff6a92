#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "ipc/loop_answer.h"
#include "test_support/log_capture.h"

namespace ipc_test {
namespace {

using ipc::responser_register::AnswerFromLoop;
using ipc::responser_register::ResponderTexts;
using spdlog::level::err;
using spdlog::level::info;

constexpr ResponderTexts kTexts{"[T] On {}", "[T] end {} {}", "[T] wait error {}"};

// Runs a private loop on its own thread until the test stops it.
class LoopAnswerTest : public ::testing::Test {
 protected:
  void StartLoop() {
    thread_ = std::thread([this] { loop_.Run(); });
    loop_.RunInLoopAndWait([this] { loop_thread_id_ = GetCurrentThreadId(); },
                           loop::TaskQueue::kNoTimeout);
  }
  void StopLoop() {
    loop_.NotifyExit();
    if (thread_.joinable()) thread_.join();
  }
  void TearDown() override { StopLoop(); }

  loop::TaskQueue loop_;
  std::thread thread_;
  DWORD loop_thread_id_ = 0;
  test_support::LogCapture log_;
};

TEST_F(LoopAnswerTest, AnswersTheJobsResultFromTheLoopThread) {
  StartLoop();
  for (int32_t result : {0, -1, -10005, 111302}) {
    SCOPED_TRACE(result);
    log_.Clear();
    DWORD job_thread = 0;
    const nlohmann::json answer = AnswerFromLoop(loop_, kTexts, [&] {
      job_thread = GetCurrentThreadId();
      return result;
    });
    ASSERT_TRUE(answer.is_number_integer());
    EXPECT_EQ(answer.get<int64_t>(), result);
    EXPECT_EQ(job_thread, loop_thread_id_);
    EXPECT_EQ(log_.Texts(), (std::vector<std::string>{
                                "[T] On operator ()",
                                "[T] end true " + std::to_string(static_cast<uint32_t>(result)),
                            }));
  }
}

// A loop that has stopped runs nothing more: the wait fails and the answer
// is -1 with the result still at its initial 0.
TEST_F(LoopAnswerTest, StoppedLoopAnswersFailedWithoutRunningTheJob) {
  StartLoop();
  StopLoop();
  bool ran = false;
  const nlohmann::json answer = AnswerFromLoop(loop_, kTexts, [&] {
    ran = true;
    return 5;
  });
  EXPECT_EQ(answer, -1);
  EXPECT_FALSE(ran);
  EXPECT_TRUE(log_.Has(info, "[T] end false 0"));
  EXPECT_TRUE(log_.Has(err, "[T] wait error 0"));
}

// A wait that ends while the job still runs: the responder answers -1 and
// returns; the job finishes later without touching the responder's frame.
TEST_F(LoopAnswerTest, JobOutlivingItsWaitFinishesSafely) {
  StartLoop();
  std::promise<void> started;
  std::future<void> started_future = started.get_future();
  std::promise<void> release;
  std::atomic<bool> finished{false};
  const nlohmann::json answer = AnswerFromLoop(
      loop_, kTexts,
      [&, gate = release.get_future().share()] {
        started.set_value();
        gate.wait();
        finished = true;
        return 9;
      },
      std::chrono::milliseconds(500));
  const bool was_running =
      started_future.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
  release.set_value();
  loop_.RunInLoopAndWait([] {}, loop::TaskQueue::kNoTimeout);

  ASSERT_TRUE(was_running) << "the job had not started within the wait";
  EXPECT_EQ(answer, -1);
  EXPECT_TRUE(log_.Has(info, "[T] end false 0"));
  EXPECT_TRUE(log_.Has(err, "[T] wait error 0"));
  EXPECT_TRUE(finished);
}

}  // namespace
}  // namespace ipc_test
