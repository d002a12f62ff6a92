/*
 * Validates UTF-8 and converts between it and UTF-16. NextUtf8 judges one sequence and says how
 * far to advance, and IsValidUtf8 walks a text with it. The two converters leave the decoding to
 * Windows, with one call to measure and a second to fill a string of that size.
 */
#include "utf8.h"

#include <windows.h>

namespace lumet {

// The position must be below text.size(), as the lead byte is read unchecked. The length is at
// least 1, so a loop that adds it always advances.
Utf8Step NextUtf8(std::string_view text, size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  if (lead < 0x80) return {1, true};
  // Allowed range of the first continuation byte; the others take 80..BF.
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  size_t continuations = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    continuations = 1;
  } else if (lead == 0xE0) {
    continuations = 2;
    // E0 followed by 80..9F would be an overlong form.
    low = 0xA0;
  } else if (lead == 0xED) {
    continuations = 2;
    // ED followed by A0..BF would encode a surrogate.
    high = 0x9F;
  } else if (lead >= 0xE1 && lead <= 0xEF) {
    continuations = 2;
  } else if (lead == 0xF0) {
    continuations = 3;
    low = 0x90;
  } else if (lead == 0xF4) {
    continuations = 3;
    high = 0x8F;
  } else if (lead >= 0xF1 && lead <= 0xF3) {
    continuations = 3;
  } else {
    return {1, false};
  }
  for (size_t k = 1; k <= continuations; ++k) {
    if (at + k >= text.size()) return {k, false};
    const auto next = static_cast<unsigned char>(text[at + k]);
    // For E2 82 41 the check fails at k = 2, so the length is 2 and 41 is read next as a character
    // of its own.
    if (next < low || next > high) return {k, false};
    low = 0x80;
    high = 0xBF;
  }
  return {continuations + 1, true};
}

bool IsValidUtf8(std::string_view text) {
  for (size_t at = 0; at < text.size();) {
    const Utf8Step step = NextUtf8(text, at);
    if (!step.valid) return false;
    at += step.length;
  }
  return true;
}

std::optional<std::wstring> WideFromUtf8(std::string_view text) {
  // For a zero length MultiByteToWideChar returns 0, which would pass for invalid text below.
  if (text.empty()) return std::wstring();
  const int size = static_cast<int>(text.size());
  const int wide_size =
      MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
  if (wide_size <= 0) return std::nullopt;
  std::wstring wide(static_cast<size_t>(wide_size), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, wide.data(), wide_size);
  return wide;
}

std::string Utf8FromWide(std::wstring_view text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int narrow_size =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
  if (narrow_size <= 0) return {};
  std::string narrow(static_cast<size_t>(narrow_size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), size, narrow.data(), narrow_size, nullptr,
                      nullptr);
  return narrow;
}

}  // namespace lumet
