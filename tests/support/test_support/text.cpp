/*
 * Text helpers for tests: conversions between UTF-8 and wide strings, and splitting and filtering
 * by line.
 */
#include "test_support/text.h"

#include <sstream>

#include "winutil/text.h"

namespace test_support {

std::string Utf8(std::wstring_view text) { return winutil::WideToUtf8(text); }

std::wstring Wide(std::string_view text) { return winutil::Utf8ToWide(text); }

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  std::string line;
  while (std::getline(stream, line)) {
    // getline cuts at the line feed only, so a CRLF file would leave a carriage return on each
    // line. "a\r\n\r\nb\n" gives "a", "" and "b", with no extra empty line at the end.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

std::vector<std::string> LinesContaining(const std::vector<std::string>& lines,
                                         std::string_view needle) {
  std::vector<std::string> found;
  for (const auto& line : lines) {
    if (line.find(needle) != std::string::npos) found.push_back(line);
  }
  return found;
}

size_t CountLinesWith(const std::string& text, std::string_view needle) {
  // A line that holds the needle twice counts once.
  return LinesContaining(SplitLines(text), needle).size();
}

}  // namespace test_support
