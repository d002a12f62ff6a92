#pragma once

#include <string>

namespace winutil {

// Quotes one argument so that CommandLineToArgvW reads it back unchanged.
std::wstring QuoteArgument(const std::wstring& arg);

}  // namespace winutil
