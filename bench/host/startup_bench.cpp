/*
 * Compares the time a host needs from its creation to its sync query with the time a plain program
 * needs to start and exit. Each round runs the plain program to its end, then starts a host, waits
 * for its sync and ends it, so the measured programs do not overlap. A failure in any round ends
 * the benchmark without figures.
 */
#include <cstdio>
#include <vector>

#include "benchmarks.h"
#include "figure_line.h"
#include "figures.h"

namespace host_bench {

void RunStartupBench(BenchProduct& product, int runs) {
  std::printf("start-up: process creation to the sync query (host) / to exit (plain program)\n");
  const std::wstring minimal_path = product.BuildBin() + L"\\bench_minimal.exe";
  std::vector<double> host_ms;
  std::vector<double> minimal_ms;
  // The first round warms Wine's caches and is not counted.
  for (int round = 0; round <= runs; ++round) {
    auto minimal = StartProcess(minimal_path, L"");
    if (!minimal) {
      std::printf("  cannot start bench_minimal.exe\n");
      return;
    }
    WaitForSingleObject(minimal->process.get(), INFINITE);
    const double minimal_run = MsBetween(minimal->created, Clock::now());

    auto host = product.StartHost();
    const auto sync = host ? product.WaitSync(15000) : std::nullopt;
    if (!sync) {
      std::printf("  the host did not send its sync query\n");
      return;
    }
    // Uses the time noted by the bus handler, so the delay in waking this thread is not counted.
    const double host_run = MsBetween(host->created, *sync);
    product.EndSession(*host);
    // The loop makes runs + 1 rounds, so 7 runs mean 8 rounds with 7 counted.
    if (round == 0) continue;
    host_ms.push_back(host_run);
    minimal_ms.push_back(minimal_run);
  }
  PrintSeries("PivoraVm.exe to the sync query", host_ms);
  PrintSeries("plain program to its exit", minimal_ms);
  std::printf("  ratio of the medians: %.2f\n\n", Median(host_ms) / Median(minimal_ms));
  bench::PrintFigureLine("start-up: to the sync query (median)", Median(host_ms), "ms",
                         "plain program to its exit", Median(minimal_ms));
  std::fflush(stdout);
}

}  // namespace host_bench
