#pragma once

#include <string>

namespace text {

// Whether `needle` occurs in `haystack` when the ASCII capitals A-Z count as
// their small letters; every other character must match exactly (no locale,
// no Unicode case folding). An empty needle is always found; so is a null one.
bool ContainsIgnoreCase(const std::wstring& haystack, const std::wstring& needle);
bool ContainsIgnoreCase(const std::wstring& haystack, const wchar_t* needle);

}  // namespace text
