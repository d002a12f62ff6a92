#include "json_lines.h"

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <string>

namespace launcher {

JsonLines& JsonLines::Instance() {
  static JsonLines lines;
  return lines;
}

JsonLines::JsonLines() {
  // Plain "\n" line ends, whatever the C runtime's text mode would add.
  _setmode(_fileno(stdout), _O_BINARY);
}

void JsonLines::Print(const nlohmann::ordered_json& line) {
  const std::string text =
      line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
  std::lock_guard lock(mutex_);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

void JsonLines::Error(const std::string& message) {
  Print({{"event", "error"}, {"message", message}});
}

}  // namespace launcher
