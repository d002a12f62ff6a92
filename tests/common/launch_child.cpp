// A child for the process-launch helpers' tests:
//   launch_child exit <code>            ends at once with that exit code
//   launch_child sleep <ms> <pid file>  writes its process id to the file,
//                                       then sleeps and ends with 0
#include <windows.h>

#include <cstdlib>
#include <cwchar>
#include <string>

#include "winutil/append_file.h"
#include "winutil/text.h"

int wmain(int argc, wchar_t** argv) {
  if (argc == 3 && std::wcscmp(argv[1], L"exit") == 0) {
    return static_cast<int>(std::wcstoul(argv[2], nullptr, 10));
  }
  if (argc == 4 && std::wcscmp(argv[1], L"sleep") == 0) {
    winutil::AppendToFile(argv[3], std::to_string(GetCurrentProcessId()));
    Sleep(std::wcstoul(argv[2], nullptr, 10));
    return 0;
  }
  return 100;
}
