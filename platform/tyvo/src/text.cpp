/*
 * Measures caller-supplied text within a bound before it is used, and formats and tests GUIDs.
 */
#include "text.h"

#include <fmt/xchar.h>

#include <cstdint>
#include <cwchar>

namespace tyvo_sim {

std::optional<std::wstring_view> BoundedText(const wchar_t* text, size_t capacity) {
  if (text == nullptr) {
    return std::nullopt;
  }
  size_t length = wcsnlen(text, capacity);
  // wcsnlen returns the capacity when it meets no NUL, so the longest accepted text is capacity -
  // 1 units, and a capacity of 0 gives nullopt.
  if (length == capacity) {
    return std::nullopt;
  }
  return std::wstring_view(text, length);
}

std::wstring GuidText(const GUID& guid) {
  return fmt::format(L"{:08X}-{:04X}-{:04X}-{:02X}{:02X}-{:02X}{:02X}{:02X}{:02X}{:02X}{:02X}",
                     static_cast<uint32_t>(guid.Data1), guid.Data2, guid.Data3, guid.Data4[0],
                     guid.Data4[1], guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5],
                     guid.Data4[6], guid.Data4[7]);
}

bool IsNullGuid(const GUID& guid) {
  static constexpr GUID kNull{};
  return guid == kNull;
}

}  // namespace tyvo_sim
