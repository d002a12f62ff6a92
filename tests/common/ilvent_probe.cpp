// Calls ilvent_morsk::IlventMorsk::GetI36 in a fresh process, whose start-up
// state and caches are process-wide and never reset. Steps, in order:
//   get              prints {"i36":"..."} for one GetI36 call
//   place <file>     copies <file> beside this executable as ilvent.dll
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

#include <nlohmann/json.hpp>

#include "common/ilvent_morsk/ilvent_morsk.h"
#include "winutil/module.h"

int wmain(int argc, wchar_t** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::wcscmp(argv[i], L"get") == 0) {
      const nlohmann::json line = {{"i36", ilvent_morsk::IlventMorsk::GetI36()}};
      std::printf("%s\n", line.dump().c_str());
    } else if (std::wcscmp(argv[i], L"place") == 0 && i + 1 < argc) {
      std::wstring target = winutil::ModuleFileName(nullptr);
      target = target.substr(0, target.rfind(L'\\')) + L"\\ilvent.dll";
      if (!CopyFileW(argv[++i], target.c_str(), FALSE)) return 3;
    } else {
      return 2;
    }
    std::fflush(stdout);
  }
  return 0;
}
