#pragma once

#include <map>
#include <string>

// Options of a child's command line: name (without the leading dashes) to
// value, written in ascending order of the names.
using LaunchOptionMap = std::map<std::wstring, std::wstring>;

// One quoted value followed by a space: every backslash doubled, then every
// double quote escaped with a backslash, inside double quotes; "" and a space
// for the empty value. A value without backslashes reads back unchanged
// through CommandLineToArgvW; a backslash that is not before a quote reads
// back doubled there (the values this program sends hold none).
std::wstring QuoteArgument(const std::wstring& value);

// "--name " and the quoted value for every option, so every option ends with
// a space; the empty map gives the empty text.
std::wstring BuildCommandLine(const LaunchOptionMap& options);
