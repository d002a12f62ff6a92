#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <thread>
#include <vector>

#include <msgbus/ipc_manager.h>
#include <msgbus/querier.h>
#include <msgbus/responser.h>

#include "bus_fixture.h"
#include "main_loop_environment.h"
#include "vm/tyvo_function_table.h"

namespace ipc_test {
namespace {

using ipc::QueryId;

constexpr int kThreads = 8;
constexpr int kQueriesPerThread = 1000;
// An id no responder of the program uses: answered on the IPC thread itself.
constexpr auto kDirectQuery = static_cast<QueryId>(990001);

// Stands in for the library's power button inside the real 81006 job and
// counts how many jobs are inside it at once.
std::atomic<int> g_in_job{0};
std::atomic<int> g_most_in_job{0};
std::atomic<int> g_presses{0};
std::atomic<int> g_presses_off_loop{0};

int32_t CountingPressPowerButton() {
  const int now = ++g_in_job;
  int most = g_most_in_job.load();
  while (now > most && !g_most_in_job.compare_exchange_weak(most, now)) {
  }
  if (GetCurrentThreadId() != MainLoopThreadId()) ++g_presses_off_loop;
  ++g_presses;
  // Long enough for a second job to walk in, were the loop to allow it.
  const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(20);
  while (std::chrono::steady_clock::now() < until) {
  }
  --g_in_job;
  return 0;
}

nlohmann::json AnswerDirectly(const nlohmann::json&) { return 0; }

struct Figures {
  int answered = 0;
  int wrong = 0;
  double seconds = 0;
  double p50_us = 0;
  double p99_us = 0;
};

// kThreads clients, each sending `per_thread` queries back to back.
Figures Drive(QueryId id, int per_thread = kQueriesPerThread) {
  std::vector<std::vector<double>> round_trips(kThreads);
  std::atomic<int> answered{0};
  std::atomic<int> wrong{0};
  const auto began = std::chrono::steady_clock::now();
  std::vector<std::thread> clients;
  for (int t = 0; t < kThreads; ++t) {
    clients.emplace_back([&, t] {
      round_trips[t].reserve(per_thread);
      for (int i = 0; i < per_thread; ++i) {
        const auto sent = std::chrono::steady_clock::now();
        auto [code, reply] = ipc::IpcQuerier::QueryImpl(ipc::ClientType::kOskvarVm, id, nullptr,
                                                        60000, false, false);
        round_trips[t].push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - sent)
                .count());
        if (code == ipc::IpcQuerier::Code::kOk) ++answered;
        if (code != ipc::IpcQuerier::Code::kOk || reply != 0) ++wrong;
      }
    });
  }
  for (auto& client : clients) client.join();

  Figures figures;
  figures.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  figures.answered = answered;
  figures.wrong = wrong;
  std::vector<double> all;
  for (const auto& per_thread : round_trips)
    all.insert(all.end(), per_thread.begin(), per_thread.end());
  std::sort(all.begin(), all.end());
  figures.p50_us = all[all.size() / 2];
  figures.p99_us = all[all.size() * 99 / 100];
  return figures;
}

void Print(const char* what, const Figures& f) {
  std::printf("[ figures ] %-34s %d queries in %.2f s: %.0f queries/s, p50 %.0f us, p99 %.0f us\n",
              what, f.answered, f.seconds, f.answered / f.seconds, f.p50_us, f.p99_us);
  std::fflush(stdout);
}

// 8 clients x 1000 power-button queries: every one answered 0, every job run
// on the main loop and never two at once; figures against a baseline query
// that the IPC thread answers without the main loop.
TEST_F(BusTest, ConcurrentQueriesAreAllAnsweredAndTheirJobsNeverOverlap) {
  ASSERT_TRUE(ipc::IpcManager::Instance()->QueryResponser()->Register(
      ipc::Responser(kDirectQuery, &AnswerDirectly)));
  auto& table = ovm::GetTyvoFunctionTable();
  const auto real_press = table.TyvoPressPowerButton;
  table.TyvoPressPowerButton = &CountingPressPowerButton;

  // Warm-up: every client thread opens its pooled connection first.
  Drive(kDirectQuery, 50);
  const Figures baseline = Drive(kDirectQuery);
  const Figures jobs = Drive(QueryId::kPressPowerButtonHCS);
  table.TyvoPressPowerButton = real_press;

  Print("baseline (answered on IPC thread)", baseline);
  Print("81006 through the main loop", jobs);
  EXPECT_EQ(baseline.answered, kThreads * kQueriesPerThread);
  EXPECT_EQ(jobs.answered, kThreads * kQueriesPerThread);
  EXPECT_EQ(jobs.wrong, 0);
  EXPECT_EQ(g_presses, kThreads * kQueriesPerThread);
  EXPECT_EQ(g_most_in_job, 1);
  EXPECT_EQ(g_presses_off_loop, 0);
  EXPECT_EQ(log_.CountContaining("[IPC] On PressPowerButton end true 0"),
            static_cast<size_t>(kThreads * kQueriesPerThread));
}

}  // namespace
}  // namespace ipc_test
