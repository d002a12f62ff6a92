#pragma once

#include <windows.h>

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace winutil {

// The value of an environment variable of this process; empty when it is
// unset or set to an empty text.
std::wstring EnvironmentVariable(const wchar_t* name);

// The same, read into `buffer` without allocating: a view of the value when
// it fits there with its terminator, nullopt when it is longer. Inline, so
// that a module using only this form needs no more of the C++ runtime.
inline std::optional<std::wstring_view> EnvironmentVariable(const wchar_t* name,
                                                            std::span<wchar_t> buffer) {
  const DWORD length =
      GetEnvironmentVariableW(name, buffer.data(), static_cast<DWORD>(buffer.size()));
  if (length >= buffer.size()) return std::nullopt;
  return std::wstring_view(buffer.data(), length);
}

}  // namespace winutil
