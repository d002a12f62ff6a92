#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace winutil {

// Conversions between UTF-8 and UTF-16, lossless for valid input, characters
// outside the BMP included. Invalid input never throws and never stops the
// conversion: each unpaired surrogate, and each ill-formed step of UTF-8
// text (see NextUtf8), becomes one U+FFFD.
std::wstring Utf8ToWide(std::string_view text);
std::string WideToUtf8(std::wstring_view text);

// One step through UTF-8 text: the length of the well-formed sequence at a
// position, or of its maximal ill-formed prefix (the Unicode "maximal
// subpart", which a reader replaces by one U+FFFD). Overlong forms,
// surrogates and code points past U+10FFFF are ill-formed at their second
// byte; a byte that cannot start a sequence is a step of its own.
struct Utf8Step {
  size_t length;
  bool valid;
};
// `at` < text.size().
Utf8Step NextUtf8(std::string_view text, size_t at);

bool IsValidUtf8(std::string_view text);

}  // namespace winutil
