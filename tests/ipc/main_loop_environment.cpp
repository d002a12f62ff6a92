/*
 * Runs the program's main loop on its own thread for the whole test run and keeps that thread's id
 * for tests to compare against.
 */
#include "main_loop_environment.h"

#include <gtest/gtest.h>

#include <thread>

#include "loop/main_loop_context.h"

namespace ipc_test {
namespace {

class MainLoopEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    thread_ = std::thread([] { ovm::loop::g_main_loop.Run(); });
    // Waiting without a timeout means the loop is running and thread_id_ is written before SetUp
    // returns, so tests can read it without a lock.
    ovm::loop::g_main_loop.RunInLoopAndWait([this] { thread_id_ = GetCurrentThreadId(); },
                                            loop::TaskQueue::kNoTimeout);
  }

  void TearDown() override {
    ovm::loop::g_main_loop.NotifyExit();
    thread_.join();
  }

  DWORD ThreadId() const { return thread_id_; }

 private:
  std::thread thread_;
  DWORD thread_id_ = 0;
};

MainLoopEnvironment* const g_environment =
    static_cast<MainLoopEnvironment*>(::testing::AddGlobalTestEnvironment(new MainLoopEnvironment));

}  // namespace

DWORD MainLoopThreadId() { return g_environment->ThreadId(); }

}  // namespace ipc_test
