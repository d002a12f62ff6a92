#pragma once

#include <string>
#include <string_view>

namespace winutil {

// Conversions between UTF-8 and UTF-16; invalid input is replaced, never thrown.
std::wstring Utf8ToWide(std::string_view text);
std::string WideToUtf8(std::wstring_view text);

}  // namespace winutil
