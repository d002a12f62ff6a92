/*
 * Parses text that holds one JSON value per line and turns a bad line into a test failure, not an
 * exception.
 */
#include "test_support/json_lines.h"

#include <gtest/gtest.h>

#include <sstream>

#include "test_support/files.h"

namespace test_support {

std::vector<nlohmann::json> ParseJsonLines(const std::string& text) {
  std::vector<nlohmann::json> lines;
  std::istringstream stream(text);
  std::string line;
  for (size_t number = 1; std::getline(stream, line); ++number) {
    try {
      lines.push_back(nlohmann::json::parse(line));
    } catch (const nlohmann::json::exception& error) {
      // Records the failure and goes on with the next line. An empty line fails as well, and
      // failed lines still count in number.
      ADD_FAILURE() << "line " << number << " is not JSON: " << error.what() << "\n" << line;
    }
  }
  return lines;
}

std::vector<nlohmann::json> ReadJsonLines(const std::wstring& path) {
  return ParseJsonLines(ReadFileText(path));
}

}  // namespace test_support
