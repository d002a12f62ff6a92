#pragma once

#include <map>
#include <string>

// A JSON object text of the entries, in key order and without blanks:
// {"key":"value",...}. Keys are written as they are (the callers' keys need
// no escaping); values go through EscapeJsonString.
std::string MapToJsonText(const std::map<std::string, std::string>& entries);

// The text escaped for use inside a JSON string: quote and backslash get a
// backslash, bytes 8, 9, 10, 12 and 13 their short escapes, other bytes from
// 1 to 31 \u00XX (upper-case hexadecimal); every other byte passes unchanged,
// so UTF-8 stays UTF-8.
std::string EscapeJsonString(const std::string& text);
