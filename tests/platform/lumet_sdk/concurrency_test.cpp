/*
 * Runs the SDK under contention. One test lets eight threads report while the background flusher
 * writes, and the other shuts the SDK down while four threads are still reporting. Both read the
 * spool only after UninitSDK has returned and the reporting threads are joined, so the file and
 * the counters stand still when they are compared.
 */
#include <atomic>
#include <chrono>
#include <iostream>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "spool_fixture.h"

namespace lumet_test {
namespace {

using LumetConcurrency = SpoolTest;
using nlohmann::json;

TEST_F(LumetConcurrency, ReportsFromManyThreadsArriveWholeAndComplete) {
  constexpr int kThreads = 8;
  constexpr int kReportsPerThread = 1000;
  // Short interval: the flusher writes while the threads still report.
  config_.flush_interval_ms = 5;
  // ReadSpool() reads only the current file, so the 256 MiB cap has to hold all 8000 lines; a
  // rotation would move some of them out of the count.
  lumet::SetSpoolLimits(256 * 1024 * 1024, 3);
  // The getter runs on several reporting threads at once, hence the atomic. Each pre-increment
  // yields a different number, so 8000 distinct strings later prove 8000 separate calls.
  std::atomic<uint64_t> getter_calls{0};
  LumetClient::InitSDK(config_);
  LumetClient::set_common_params({{"biz_id", "Pivora"}});
  LumetClient::set_common_param_getters(
      {{"calls", [&] { return std::to_string(++getter_calls); }}});

  // Holds the threads back until all of them exist, so that they report together and thread
  // creation stays out of the timing.
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is copied because the loop changes it while the thread runs. The other captures are locals
    // that outlive the threads, which are joined below.
    threads.emplace_back([&, t] {
      while (!go) std::this_thread::yield();
      for (int i = 0; i < kReportsPerThread; ++i) {
        LumetClient::Report("stress",
                            {{"thread", std::to_string(t)},
                             {"i", std::to_string(i)},
                             {"pad", std::string(static_cast<size_t>(i % 97), 'p')}},
                            Lumet::kPriorityNormal, "");
      }
    });
  }
  const auto start = std::chrono::steady_clock::now();
  go = true;
  for (std::thread& thread : threads) thread.join();
  const auto reported = std::chrono::steady_clock::now();
  LumetClient::UninitSDK();
  const auto flushed = std::chrono::steady_clock::now();
  using std::chrono::duration_cast;
  using std::chrono::microseconds;
  std::cout << "[ figures  ] " << kThreads * kReportsPerThread << " reports from " << kThreads
            << " threads: "
            << duration_cast<microseconds>(reported - start).count() /
                   (kThreads * kReportsPerThread)
            << " us per report (wall), uninit "
            << duration_cast<microseconds>(flushed - reported).count() << " us\n";

  const std::vector<json> lines = ReadSpool();
  ASSERT_EQ(lines.size(), static_cast<size_t>(kThreads * kReportsPerThread));
  // A (thread, i) pair that turns up twice makes emplace return false. With 8000 lines and no
  // duplicate pair, no report can be missing.
  std::set<std::pair<std::string, std::string>> seen;
  std::set<std::string> calls;
  uint64_t previous_seq = 0;
  for (const json& line : lines) {
    EXPECT_EQ(line.at("common").at("biz_id"), "Pivora");
    const json& params = line.at("params");
    EXPECT_TRUE(seen.emplace(params.at("thread"), params.at("i")).second) << line.dump();
    calls.insert(line.at("getters").at("calls").get<std::string>());
    const uint64_t seq = line.at("seq");
    EXPECT_GT(seq, previous_seq) << "lines reach the file in sequence order";
    previous_seq = seq;
  }
  EXPECT_EQ(seen.size(), static_cast<size_t>(kThreads * kReportsPerThread));
  EXPECT_EQ(calls.size(), static_cast<size_t>(kThreads * kReportsPerThread))
      << "every report called the getter once";
}

TEST_F(LumetConcurrency, UninitRacingReportsLosesNothingItAccepted) {
  // With a flush interval of a minute, the lines are left for UninitSDK to write.
  config_.flush_interval_ms = 60 * 1000;
  // The counters run on from earlier tests in the same process, so only differences are compared.
  const lumet::SpoolStats before = lumet::GetSpoolStats();
  LumetClient::InitSDK(config_);
  std::atomic<bool> stop{false};
  std::atomic<uint64_t> calls{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      while (!stop) {
        LumetClient::Report("race", {}, Lumet::kPriorityNormal, "");
        ++calls;
      }
    });
  }
  while (lumet::GetSpoolStats().reported - before.reported < 2000) std::this_thread::yield();
  // At least 2000 reports have been accepted by now, and the threads are still in their loops when
  // the shutdown begins.
  LumetClient::UninitSDK();
  // Gives the threads time to call Report after the shutdown, which the check for new drops below
  // depends on.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  stop = true;
  for (std::thread& thread : threads) thread.join();

  const lumet::SpoolStats after = lumet::GetSpoolStats();
  const uint64_t reported = after.reported - before.reported;
  // Each call is counted exactly once, as reported or as dropped: 2500 calls with 2100 accepted
  // must show 400 drops.
  EXPECT_EQ(reported + (after.dropped - before.dropped), calls.load());
  EXPECT_GT(after.dropped, before.dropped) << "reports after UninitSDK are dropped";
  EXPECT_EQ(ReadSpool().size(), reported);
  EXPECT_EQ(after.written - before.written, reported);
}

}  // namespace
}  // namespace lumet_test
