// A process that only waits, run under various file names to see which of
// them the worker lookup lists. Ends after the given milliseconds.
#include <windows.h>

#include <cwchar>

int wmain(int argc, wchar_t** argv) {
  const DWORD ms = argc > 1 ? static_cast<DWORD>(std::wcstoul(argv[1], nullptr, 10)) : 60000;
  Sleep(ms);
  return 0;
}
