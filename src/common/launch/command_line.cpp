#include "common/launch/command_line.h"

#include "common/replace_all.h"
#include "common/xfmt.h"

std::wstring QuoteArgument(const std::wstring& value) {
  if (value.empty()) return L"\"\" ";
  // Backslashes first, so that the ones added before the quotes stay single.
  const std::wstring escaped = ReplaceAll(ReplaceAll(value, L"\\", L"\\\\"), L"\"", L"\\\"");
  return xfmt::format(L"\"{}\" ", escaped);
}

std::wstring BuildCommandLine(const LaunchOptionMap& options) {
  std::wstring line;
  for (const auto& [name, value] : options) {
    line += xfmt::format(L"--{} ", name);
    line += QuoteArgument(value);
  }
  return line;
}
