#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace launcher {

// A whole file's bytes, empty when it cannot be read.
std::optional<std::string> ReadFileBytes(const std::wstring& path);

// A decimal integer in [min, max] spelling the whole text, or empty.
std::optional<int64_t> ParseInteger(std::string_view text, int64_t min, int64_t max);

}  // namespace launcher
