/*
 * Changes environment variables and records each former value, so that the destructor can undo the
 * changes.
 */
#include "test_support/scoped_env.h"

#include <windows.h>

namespace test_support {
namespace {

std::optional<std::wstring> Variable(const std::wstring& name) {
  const DWORD n = GetEnvironmentVariableW(name.c_str(), nullptr, 0);
  if (n == 0) return std::nullopt;
  std::wstring value(n, L'\0');
  // The first call counts the terminator and the second does not: for "abc" n is 4, then the
  // string shrinks to 3.
  value.resize(GetEnvironmentVariableW(name.c_str(), value.data(), n));
  return value;
}

}  // namespace

ScopedEnv::~ScopedEnv() {
  // Going backwards matters when a name was set twice: its oldest value is restored last.
  for (auto saved = saved_.rbegin(); saved != saved_.rend(); ++saved) {
    SetEnvironmentVariableW(saved->name.c_str(), saved->value ? saved->value->c_str() : nullptr);
  }
}

void ScopedEnv::Set(const std::wstring& name, const std::wstring& value) {
  saved_.push_back({name, Variable(name)});
  SetEnvironmentVariableW(name.c_str(), value.empty() ? nullptr : value.c_str());
}

}  // namespace test_support
