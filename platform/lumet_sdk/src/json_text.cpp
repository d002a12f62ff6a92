/*
 * Appends JSON text to a caller's buffer without clearing it, so that a line can be put together
 * piece by piece. AppendJsonObject uses AppendJsonString for keys and values alike, which gives
 * both the same escaping.
 */
#include "json_text.h"

#include "winutil/text.h"

namespace lumet {

void AppendJsonString(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (size_t at = 0; at < text.size();) {
    const char ch = text[at];
    const auto byte = static_cast<unsigned char>(ch);
    // Sequences are copied or replaced as a whole. The step length must be at least 1 even for bad
    // bytes, or the loop would not advance.
    if (byte >= 0x80) {
      const winutil::Utf8Step step = winutil::NextUtf8(text, at);
      if (step.valid) {
        out.append(text, at, step.length);
      } else {
        out += "\xEF\xBF\xBD";
      }
      at += step.length;
      continue;
    }
    ++at;
    switch (ch) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (byte < 0x20) {
          out += "\\u00";
          out += kHex[byte >> 4];
          out += kHex[byte & 0x0F];
        } else {
          out += ch;
        }
    }
  }
  out += '"';
}

void AppendJsonObject(std::string& out, const std::map<std::string, std::string>& members) {
  out += '{';
  bool first = true;
  for (const auto& [key, value] : members) {
    if (!first) out += ',';
    first = false;
    AppendJsonString(out, key);
    out += ':';
    AppendJsonString(out, value);
  }
  out += '}';
}

}  // namespace lumet
