/*
 * Tags a JSON object with the process id and appends it to a journal file looked up on each call.
 */
#include "winutil/json_journal.h"

#include <windows.h>

#include "winutil/append_file.h"
#include "winutil/environment.h"

namespace winutil {

void AppendJsonLine(const wchar_t* variable, nlohmann::json line) {
  const std::wstring path = EnvironmentVariable(variable);
  if (path.empty()) return;
  line["pid"] = GetCurrentProcessId();
  // Invalid UTF-8 is replaced instead of making dump throw, and line breaks inside strings come
  // out escaped.
  AppendToFile(path, line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n");
}

}  // namespace winutil
