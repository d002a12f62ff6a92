#pragma once

#include <string>
#include <string_view>

#include "corelib/export.h"

// Lossless conversion between UTF-16 and UTF-8 for valid input. Invalid input
// (an unpaired surrogate, a malformed UTF-8 sequence) becomes U+FFFD per
// offending unit; nothing throws.
namespace base::gstring {
CORELIB_API std::string ToUtf8(std::wstring_view text);
CORELIB_API std::wstring FromUtf8(std::string_view text);
}  // namespace base::gstring
