#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace test_support {

// UTF-8 and UTF-16 forms of a text; invalid input is replaced, never thrown.
std::string Utf8(std::wstring_view text);
std::wstring Wide(std::string_view text);

// The lines of a text, each without its line end ("\n" or "\r\n").
std::vector<std::string> SplitLines(const std::string& text);

// The lines that contain `needle`, in order.
std::vector<std::string> LinesContaining(const std::vector<std::string>& lines,
                                         std::string_view needle);

// How many lines of the text contain `needle`.
size_t CountLinesWith(const std::string& text, std::string_view needle);

}  // namespace test_support
