#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace lumet {

// Strict check: no overlong forms, no surrogates, nothing past U+10FFFF.
bool IsValidUtf8(std::string_view text);

// Empty result for text that is not valid UTF-8.
std::optional<std::wstring> WideFromUtf8(std::string_view text);

std::string Utf8FromWide(std::wstring_view text);

}  // namespace lumet
