#pragma once

#include <string>

// Replaces every occurrence of `from` in `text` by `to`, left to right. The
// search goes on after each inserted `to`, so inserted text is never searched
// again (a backslash doubled stays doubled). `from` must not be empty.
std::wstring ReplaceAll(const std::wstring& text, const std::wstring& from, const std::wstring& to);
std::wstring ReplaceAll(const std::wstring& text, const wchar_t* from, const wchar_t* to);
