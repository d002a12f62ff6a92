#pragma once

#include <string>
#include <string_view>

#include "corelib/export.h"

// Lossless conversion between UTF-16 and UTF-8 for valid input, characters
// outside the BMP included (surrogate pair <-> 4-byte sequence). Invalid input
// never throws and never stops the conversion; it becomes U+FFFD:
// - UTF-16: each unpaired surrogate unit gives one U+FFFD.
// - UTF-8: each maximal prefix of a sequence that cannot be completed (a
//   truncated sequence, a missing continuation byte) gives one U+FFFD; each
//   byte that cannot start a sequence (stray continuation bytes, C0, C1,
//   F5..FF) gives one U+FFFD. Overlong forms, encoded surrogates and values
//   above U+10FFFF are rejected at their second byte, so each of their bytes
//   gives one U+FFFD. This is the Unicode "maximal subpart" practice.
namespace base::gstring {
CORELIB_API std::string ToUtf8(std::wstring_view text);
CORELIB_API std::wstring FromUtf8(std::string_view text);
}  // namespace base::gstring
