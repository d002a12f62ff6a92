#pragma once

#include <string>
#include <string_view>

namespace text {

// Whether `needle` occurs in `haystack` when the ASCII capitals A-Z count as
// their small letters; every other character must match exactly (no locale,
// no Unicode case folding). An empty needle is always found; so is a null one.
bool ContainsIgnoreCase(const std::wstring& haystack, const std::wstring& needle);
bool ContainsIgnoreCase(const std::wstring& haystack, const wchar_t* needle);

// The same for UTF-8 texts: the ASCII capitals count as their small letters,
// every other byte must match as it is.
bool ContainsIgnoreCase(std::string_view haystack, std::string_view needle);

}  // namespace text
