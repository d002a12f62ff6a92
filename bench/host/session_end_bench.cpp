/*
 * Times how long a window takes to answer WM_QUERYENDSESSION in three cases: a host whose VM
 * worker is still there, a host whose worker was stopped beforehand, and a plain window. Each host
 * sample needs a fresh host and VM, because the measurement itself ends the host. The two host
 * cases alternate within one loop, and the plain window is measured afterwards. If a host sample
 * fails, the benchmark stops without printing figures.
 */
#include <cstdio>
#include <vector>

#include "benchmarks.h"
#include "figure_line.h"
#include "figures.h"
#include "test_support/host_window.h"
#include "test_support/vm_worker.h"

namespace host_bench {
namespace {

// Has to equal the class name that bench_minimal.exe registers, or its window is not found.
constexpr wchar_t kMinimalClass[] = L"PIVORA_BENCH_MINIMAL";
constexpr int32_t kPressPowerButton = 81006;

// A plain window's answer to the same message: the cost of the message itself.
std::vector<double> PlainWindowAnswers(BenchProduct& product, int runs) {
  std::vector<double> ms;
  auto minimal = StartProcess(product.BuildBin() + L"\\bench_minimal.exe", L"wait");
  const HWND window =
      minimal ? test_support::FindProcessWindow(kMinimalClass, minimal->pid, 10000) : nullptr;
  if (!window) return ms;
  // One window serves all the runs: the plain program only passes the message to the default
  // procedure, which agrees without closing anything.
  for (int i = 0; i < runs; ++i)
    ms.push_back(test_support::SendQueryEndSession(window, 0, 5000).ms);
  PostMessageW(window, WM_CLOSE, 0, 0);
  WaitForSingleObject(minimal->process.get(), 5000);
  return ms;
}

// One host with a running VM; `worker_gone_first` presses the power button
// over the bus and waits for the worker to go before the session ends.
std::optional<double> HostAnswer(BenchProduct& product, bool worker_gone_first) {
  auto host = product.StartHost();
  if (!host || !product.WaitSync(15000) || !product.StartVm()) return std::nullopt;
  if (worker_gone_first) {
    product.Query(kPressPowerButton, nullptr);
    // Polls every 10 ms, at most 500 times, so about 5 s. The session is ended afterwards even if
    // a worker is still listed.
    for (int i = 0; i < 500 && !test_support::VmwpPids().empty(); ++i) Sleep(10);
  }
  return product.EndSession(*host);
}

}  // namespace

void RunSessionEndBench(BenchProduct& product, int runs) {
  std::printf("end of session: WM_QUERYENDSESSION to its answer\n");
  if (!test_support::RunsUnderVmAccount()) {
    std::printf(
        "  skipped: the host finds the VM's worker only under the VM's account; start the\n"
        "  benchmark with USER=579FE840-5C10-4692-BA6E-4EC6861050D6 (Wine names accounts after "
        "USER)\n\n");
    return;
  }
  std::vector<double> at_button;
  std::vector<double> already_gone;
  for (int i = 0; i < runs; ++i) {
    // Alternating the two cases spreads slow changes in the machine's load over both series.
    const auto first = HostAnswer(product, false);
    const auto second = HostAnswer(product, true);
    if (!first || !second) {
      std::printf("  a host or its VM did not start\n");
      return;
    }
    at_button.push_back(*first);
    already_gone.push_back(*second);
  }
  const std::vector<double> plain = PlainWindowAnswers(product, runs);
  PrintSeries("host, worker exits at the power button", at_button);
  PrintSeries("host, worker already gone", already_gone);
  PrintSeries("plain window (default answer)", plain);
  bench::PrintFigureLine("end of session: worker exits at the button", Median(at_button), "ms",
                         "plain window's answer", Median(plain));
  bench::PrintFigureLine("end of session: worker already gone", Median(already_gone), "ms",
                         "plain window's answer", Median(plain));
  std::printf("\n");
  std::fflush(stdout);
}

}  // namespace host_bench
