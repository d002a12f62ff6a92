// host_bench.exe: figures of PivoraVm.exe against plain Windows programs
// measured in the same run. Arguments pick benchmarks (startup, idle,
// session-end); none runs all three. The end-of-session figures need the
// process started with USER=579FE840-5C10-4692-BA6E-4EC6861050D6.
#include <windows.h>

#include <cstdio>
#include <string>

#include "benchmarks.h"
#include "wanted.h"

namespace {

constexpr int kStartupRuns = 7;
constexpr int kIdleSeconds = 10;
constexpr int kSessionEndRuns = 5;

std::wstring OwnDirectory() {
  wchar_t path[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  const std::wstring full(path, n);
  return full.substr(0, full.find_last_of(L"\\/"));
}

}  // namespace

int main(int argc, char** argv) {
  // The worker exits the moment the power button is pressed.
  host_bench::BenchProduct product(OwnDirectory(), {{"power_button_delay_ms", 0}});
  if (!product.Ready()) {
    std::printf("cannot serve the launcher's side of the bus\n");
    return 1;
  }
  if (bench::Wanted(argc, argv, "startup")) host_bench::RunStartupBench(product, kStartupRuns);
  if (bench::Wanted(argc, argv, "idle")) host_bench::RunIdleBench(product, kIdleSeconds);
  if (bench::Wanted(argc, argv, "session-end"))
    host_bench::RunSessionEndBench(product, kSessionEndRuns);
  return 0;
}
