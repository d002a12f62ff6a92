/*
 * Reads an environment variable into a buffer that starts at 256 units and grows to the size
 * Windows asks for.
 */
#include "environment.h"

#include <windows.h>

namespace tyvo_sim {

std::wstring EnvironmentVariable(const wchar_t* name) {
  std::wstring value(256, L'\0');
  for (;;) {
    DWORD length = GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
    if (length < value.size()) {
      value.resize(length);
      return value;
    }
    value.resize(length);
  }
}

}  // namespace tyvo_sim
