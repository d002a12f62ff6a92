// Second process for the logging tests.
//   log_child init <path> <text>   InitLogger(path), then <text> at info level
//   log_child default <text>       before any InitLogger: <text> at info, then at debug
#include <windows.h>

#include <string>

#include "log/init_logger.h"
#include "log/log_adapter.h"

int wmain(int argc, wchar_t** argv) {
  const std::wstring mode = argc > 1 ? argv[1] : L"";
  const auto& log = LogAdapter::Instance();
  if (mode == L"init" && argc == 4) {
    InitLogger(argv[2]);
    log.Log(LogLevel::kInfo, L"{}", std::wstring(argv[3]));
    return 0;
  }
  if (mode == L"default" && argc == 3) {
    log.Log(LogLevel::kInfo, L"{}", std::wstring(argv[2]));
    log.Log(LogLevel::kDebug, L"{} debug", std::wstring(argv[2]));
    return 0;
  }
  return 2;
}
