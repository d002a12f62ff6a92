/*
 * Builds the object text by plain concatenation. EscapeJsonString looks for a byte that needs
 * escaping first and returns the text as it came when there is none; otherwise it rewrites the
 * text byte by byte.
 */
#include "common/ilvent_morsk/json_text.h"

#include <algorithm>

namespace {

bool NeedsEscape(unsigned char c) { return c == '"' || c == '\\' || (c >= 1 && c <= 31); }

}  // namespace

std::string MapToJsonText(const std::map<std::string, std::string>& entries) {
  std::string text = "{";
  for (const auto& [key, value] : entries) {
    // Before the first entry the text holds just "{", so a size above 1 means that an entry came
    // before and a comma is due.
    if (text.size() > 1) text += ',';
    text += '"';
    text += key;
    text += "\":\"";
    text += EscapeJsonString(value);
    text += '"';
  }
  text += '}';
  return text;
}

std::string EscapeJsonString(const std::string& text) {
  if (std::none_of(text.begin(), text.end(),
                   [](char c) { return NeedsEscape(static_cast<unsigned char>(c)); })) {
    return text;
  }
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string escaped;
  escaped.reserve(text.size() * 2 + 1);
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    switch (byte) {
      case '"':
        escaped += "\\\"";
        break;
      case '\\':
        escaped += "\\\\";
        break;
      case '\b':
        escaped += "\\b";
        break;
      case '\f':
        escaped += "\\f";
        break;
      case '\n':
        escaped += "\\n";
        break;
      case '\r':
        escaped += "\\r";
        break;
      case '\t':
        escaped += "\\t";
        break;
      default:
        if (NeedsEscape(byte)) {
          escaped += "\\u00";
          escaped += kHex[byte >> 4];
          escaped += kHex[byte & 0x0F];
        } else {
          escaped += c;
        }
    }
  }
  return escaped;
}
