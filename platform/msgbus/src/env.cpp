#include "env.h"

#include <windows.h>

#include <cwchar>

namespace msgbus {

std::wstring GetEnv(const wchar_t* name) {
  std::wstring value(64, L'\0');
  for (;;) {
    const DWORD n = GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
    if (n == 0) return {};
    if (n < value.size()) {
      value.resize(n);
      return value;
    }
    value.resize(n);
  }
}

uint32_t GetEnvMilliseconds(const wchar_t* name, uint32_t fallback) {
  const std::wstring text = GetEnv(name);
  if (text.empty()) return fallback;
  wchar_t* end = nullptr;
  const unsigned long long v = std::wcstoull(text.c_str(), &end, 10);
  if (end == text.c_str() || *end != L'\0' || v == 0 || v > 0x7FFFFFFFull) return fallback;
  return static_cast<uint32_t>(v);
}

}  // namespace msgbus
