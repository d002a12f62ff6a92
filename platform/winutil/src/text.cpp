/*
 * Converts between UTF-8 and UTF-16 by way of single code points. One stepping function decides
 * where a UTF-8 sequence ends and whether it is well-formed; validation and widening both walk the
 * text with it, so they agree on what is invalid. Decoding relies on that check and does none
 * itself. The way back pairs surrogates directly.
 */
#include "winutil/text.h"

namespace winutil {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool IsHighSurrogate(char32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLowSurrogate(char32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

void AppendUtf16(std::wstring& out, char32_t cp) {
  if (cp < 0x10000) {
    out.push_back(static_cast<wchar_t>(cp));
  } else {
    // U+1F600 leaves 0xF600 here, whose upper and lower ten bits give D83D and DE00.
    cp -= 0x10000;
    out.push_back(static_cast<wchar_t>(0xD800 | (cp >> 10)));
    out.push_back(static_cast<wchar_t>(0xDC00 | (cp & 0x3FF)));
  }
}

// The code point of a well-formed sequence.
char32_t Decode(std::string_view sequence) {
  const auto lead = static_cast<unsigned char>(sequence[0]);
  if (sequence.size() == 1) return lead;
  // Drops the length marker from the lead byte: a three-byte sequence shifts by 4 and keeps the
  // low four bits.
  char32_t cp = lead & (0xFF >> (sequence.size() + 1));
  for (size_t k = 1; k < sequence.size(); ++k) {
    cp = (cp << 6) | (static_cast<unsigned char>(sequence[k]) & 0x3F);
  }
  return cp;
}

}  // namespace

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
    // A smaller second byte would make an overlong form of a code point below U+0800.
    low = 0xA0;
  } else if (lead == 0xED) {
    continuations = 2;
    // A larger second byte would encode a surrogate, D800 to DFFF.
    high = 0x9F;
  } else if (lead >= 0xE1 && lead <= 0xEF) {
    continuations = 2;
  } else if (lead == 0xF0) {
    continuations = 3;
    // Below 0x90 the sequence would be overlong, encoding a code point under U+10000.
    low = 0x90;
  } else if (lead == 0xF4) {
    continuations = 3;
    // Above 0x8F the code point would pass U+10FFFF.
    high = 0x8F;
  } else if (lead >= 0xF1 && lead <= 0xF3) {
    continuations = 3;
  } else {
    // Stray continuation bytes, C0, C1 and F5 to FF end up here.
    return {1, false};
  }
  for (size_t k = 1; k <= continuations; ++k) {
    // The length is at least 1 even on failure, so callers' loops advance. The offending byte is
    // left out: E2 82 41 gives an invalid step of 2, then 41 is read on its own.
    if (at + k >= text.size()) return {k, false};
    const auto next = static_cast<unsigned char>(text[at + k]);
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

std::wstring Utf8ToWide(std::string_view text) {
  std::wstring out;
  // Enough for any input, since no step yields more UTF-16 units than it has bytes.
  out.reserve(text.size());
  for (size_t at = 0; at < text.size();) {
    const Utf8Step step = NextUtf8(text, at);
    AppendUtf16(out, step.valid ? Decode(text.substr(at, step.length)) : kReplacement);
    at += step.length;
  }
  return out;
}

std::string WideToUtf8(std::wstring_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char32_t u = static_cast<char16_t>(text[i]);
    if (IsHighSurrogate(u) && i + 1 < text.size() &&
        IsLowSurrogate(static_cast<char16_t>(text[i + 1]))) {
      // Advancing the index here consumes the low half, which would otherwise be seen again as
      // unpaired.
      const char32_t low = static_cast<char16_t>(text[++i]);
      AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
    } else if (IsHighSurrogate(u) || IsLowSurrogate(u)) {
      // Only this unit is replaced; the one after it is still examined on its own.
      AppendUtf8(out, kReplacement);
    } else {
      AppendUtf8(out, u);
    }
  }
  return out;
}

}  // namespace winutil
