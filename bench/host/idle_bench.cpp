/*
 * Measures what a host with a running VM costs while nothing is asked of it, next to a plain
 * program blocked on its message queue. Both programs are started and the VM is brought up first;
 * after a pause, CPU time is read before and after one common sleep, and the differences are the
 * figures. Memory is read once at the end, while both still run. Only then are the host and the
 * plain program closed.
 */
#include <cstdio>
#include <string>

#include "benchmarks.h"
#include "figure_line.h"
#include "test_support/host_window.h"
#include "test_support/vm_worker.h"

namespace host_bench {
namespace {

// Has to equal the class name that bench_minimal.exe registers, or its window is not found.
constexpr wchar_t kMinimalClass[] = L"PIVORA_BENCH_MINIMAL";

void PrintCpu(const char* name, double cpu_ms, int seconds) {
  // For example, 50 ms over 10 s is 0.5 % of one core.
  std::printf("  %-44s %8.1f ms CPU = %6.3f %% of one core\n", name, cpu_ms,
              cpu_ms / (seconds * 1000.0) * 100.0);
}

}  // namespace

void RunIdleBench(BenchProduct& product, int seconds) {
  std::printf("idle: CPU time over %d s, host with a running VM / plain program in GetMessageW\n",
              seconds);
  const std::string figure = "idle: CPU time over " + std::to_string(seconds) + " s, VM running";
  auto minimal = StartProcess(product.BuildBin() + L"\\bench_minimal.exe", L"wait");
  const HWND minimal_window =
      minimal ? test_support::FindProcessWindow(kMinimalClass, minimal->pid, 10000) : nullptr;
  auto host = product.StartHost();
  // The order of the tests matters: StartVm sends queries, so it runs only after the host's sync
  // has arrived.
  if (!minimal_window || !host || !product.WaitSync(15000) || !product.StartVm()) {
    std::printf("  could not start the programs or the VM\n");
    return;
  }
  const auto workers = test_support::VmwpPids();
  // The worker is optional: with no process listed, or none that can be opened, the handle stays
  // empty and its line is left out.
  winutil::UniqueHandle worker(
      workers.empty() ? nullptr
                      : OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, workers.front()));
  // Let the start settle before measuring.
  Sleep(1000);
  // CpuMs counts from the start of the process, so this reading is subtracted later to leave out
  // the start-up work.
  const double host_before = CpuMs(host->process.get(), host->arguments);
  const double minimal_before = CpuMs(minimal->process.get(), L"bench_minimal.exe wait");
  const double worker_before = worker ? CpuMs(worker.get(), L"vmwp.exe") : 0;
  Sleep(static_cast<DWORD>(seconds) * 1000);
  const double host_cpu = CpuMs(host->process.get(), host->arguments) - host_before;
  const double minimal_cpu =
      CpuMs(minimal->process.get(), L"bench_minimal.exe wait") - minimal_before;
  PrintCpu("PivoraVm.exe, VM running", host_cpu, seconds);
  PrintCpu("plain program in GetMessageW", minimal_cpu, seconds);
  bench::PrintFigureLine(figure.c_str(), host_cpu, "ms",
                         "plain program in GetMessageW", minimal_cpu);
  if (worker) {
    PrintCpu("(the VM's simulated worker vmwp.exe)",
             CpuMs(worker.get(), L"vmwp.exe") - worker_before, seconds);
  }
  const double host_mb = ResidentMb(host->process.get(), host->arguments);
  const double minimal_mb = ResidentMb(minimal->process.get(), L"bench_minimal.exe wait");
  std::printf("memory: resident set (working set)\n");
  std::printf("  %-44s %8.1f MiB\n", "PivoraVm.exe, VM running", host_mb);
  std::printf("  %-44s %8.1f MiB\n", "plain windowed program", minimal_mb);
  bench::PrintFigureLine("memory: resident, VM running", host_mb, "MiB", "plain windowed program",
                         minimal_mb);
  std::printf("\n");
  std::fflush(stdout);

  product.Query(81002, nullptr);
  product.EndSession(*host);
  // The default handling of WM_CLOSE destroys the window, whose WM_DESTROY posts the quit message
  // that ends the program's loop.
  PostMessageW(minimal_window, WM_CLOSE, 0, 0);
  WaitForSingleObject(minimal->process.get(), 5000);
}

}  // namespace host_bench
