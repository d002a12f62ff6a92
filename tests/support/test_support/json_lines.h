#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace test_support {

// Every line of `text` parsed as JSON, in order; a line that does not parse
// fails the test and is left out.
std::vector<nlohmann::json> ParseJsonLines(const std::string& text);

// The same for the lines of a file; none when it cannot be read.
std::vector<nlohmann::json> ReadJsonLines(const std::wstring& path);

}  // namespace test_support
