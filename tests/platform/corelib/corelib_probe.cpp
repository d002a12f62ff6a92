// A second process for the tests: logs and exits at once, or prints a fact
// that must be the same in every process.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "corelib/cclog.h"
#include "corelib/gstring.h"
#include "corelib/pelk_guid.h"

namespace {

void PrintLine(const std::string& text) {
  std::fputs((text + "\n").c_str(), stdout);
  std::fflush(stdout);
}

uint32_t ThreadId() { return GetCurrentThreadId(); }

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 2;
  const std::wstring mode = argv[1];
  auto& log = oskvar::cclog::instance();

  if (mode == L"cclog-exit" && argc == 4) {
    // Queues many lines and leaves before the writer can have caught up.
    const std::string marker = base::gstring::ToUtf8(argv[2]);
    const int count = _wtoi(argv[3]);
    PrintLine(base::gstring::ToUtf8(log.file_path()));
    for (int i = 0; i < count; ++i) log.Log("{} {}", "ProbeExit", ThreadId(), marker, i);
    ExitProcess(0);
  }
  if (mode == L"cclog-busy" && argc == 3) {
    // Another thread keeps logging (and holding the queue's lock) when the
    // process exits: the exit must neither hang nor crash.
    const std::string marker = base::gstring::ToUtf8(argv[2]);
    PrintLine(base::gstring::ToUtf8(log.file_path()));
    std::thread([marker] {
      for (int i = 0;; ++i)
        oskvar::cclog::instance().Log("{} busy {}", "ProbeBusy", ThreadId(), marker, i);
    }).detach();
    for (int i = 0; i < 1000; ++i) log.Log("{} main {}", "ProbeMain", ThreadId(), marker, i);
    ExitProcess(0);
  }
  if (mode == L"guid") {
    PrintLine(base::pelk_guid::GetPelkGuid());
    return 0;
  }
  return 2;
}
