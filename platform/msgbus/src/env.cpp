/*
 * Reads a positive count of milliseconds from an environment variable and yields the fallback for
 * text it cannot accept whole.
 */
#include "env.h"

#include <cwchar>
#include <string>

#include "winutil/environment.h"

namespace msgbus {

uint32_t GetEnvMilliseconds(const wchar_t* name, uint32_t fallback) {
  const std::wstring text = winutil::EnvironmentVariable(name);
  if (text.empty()) return fallback;
  wchar_t* end = nullptr;
  const unsigned long long v = std::wcstoull(text.c_str(), &end, 10);
  // "250" passes; "5s" stops before the terminator and "-5" wraps to a huge value, so both give
  // the fallback, as does 0.
  if (end == text.c_str() || *end != L'\0' || v == 0 || v > 0x7FFFFFFFull) return fallback;
  return static_cast<uint32_t>(v);
}

}  // namespace msgbus
