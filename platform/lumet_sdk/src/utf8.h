#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace lumet {

// One step through UTF-8 text: the length of the well-formed sequence at a
// position, or of its maximal ill-formed prefix (which a reader replaces by one
// U+FFFD). Overlong forms, surrogates and code points past U+10FFFF are
// ill-formed.
struct Utf8Step {
  size_t length;
  bool valid;
};
Utf8Step NextUtf8(std::string_view text, size_t at);

bool IsValidUtf8(std::string_view text);

// Empty result for text that is not valid UTF-8.
std::optional<std::wstring> WideFromUtf8(std::string_view text);

std::string Utf8FromWide(std::wstring_view text);

}  // namespace lumet
