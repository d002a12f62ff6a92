// host_exit_code.exe <pid>: waits for a running process to end and prints its
// exit code. scripts/demo uses it for the host, which outlives the launcher
// stand-in that started it.
#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "winutil/unique_handle.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: host_exit_code.exe <pid>\n");
    return 2;
  }
  const DWORD pid = static_cast<DWORD>(std::strtoul(argv[1], nullptr, 10));
  const winutil::UniqueHandle process(
      OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  if (!process) {
    std::fprintf(stderr, "cannot open process %lu (error %lu)\n", pid, GetLastError());
    return 2;
  }
  WaitForSingleObject(process.get(), INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process.get(), &code);
  std::printf("%lu\n", code);
  std::fflush(stdout);
  return 0;
}
