#include "winutil/environment.h"

#include <windows.h>

namespace winutil {

std::wstring EnvironmentVariable(const wchar_t* name) {
  // The size with the terminator; 0 when unset (an empty value needs 1).
  DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
  std::wstring value;
  for (;;) {
    if (size == 0) return {};
    value.resize(size);
    const DWORD length = GetEnvironmentVariableW(name, value.data(), size);
    if (length < size) {
      value.resize(length);
      return value;
    }
    // Another thread made it longer between the two calls.
    size = length;
  }
}

}  // namespace winutil
