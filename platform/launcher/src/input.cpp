/*
 * Reads whole files and strict decimal numbers for the option and step parsers; both functions
 * report failure as an empty optional, so an empty file still gives a present, empty string.
 */
#include "input.h"

#include <windows.h>

#include <charconv>

#include "winutil/unique_handle.h"

namespace launcher {

std::optional<std::string> ReadFileBytes(const std::wstring& path) {
  winutil::UniqueHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return std::nullopt;
  std::string bytes;
  char buffer[16 * 1024];
  DWORD n = 0;
  bool ok = true;
  // A successful read of 0 bytes marks the end: a file of 40000 bytes arrives as 16384, 16384,
  // 7232 and 0.
  while ((ok = ReadFile(file.get(), buffer, sizeof(buffer), &n, nullptr) != FALSE) && n > 0) {
    bytes.append(buffer, n);
  }
  if (!ok) return std::nullopt;
  return bytes;
}

std::optional<int64_t> ParseInteger(std::string_view text, int64_t min, int64_t max) {
  int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Refuses trailing text ("12x"), empty text and values beyond 64 bits.
  if (ec != std::errc() || end != text.data() + text.size() || value < min || value > max) {
    return std::nullopt;
  }
  return value;
}

}  // namespace launcher
