#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace test_support {

// The whole content of a file; empty when it cannot be read. The file is
// opened with every sharing mode, so a file that another process still
// writes reads as it stands.
std::string ReadFileText(const std::wstring& path);

// Every line of a text file, as SplitLines gives them.
std::vector<std::string> ReadLines(const std::wstring& path);

// Replaces the file's content; false when it cannot be written.
bool WriteFileText(const std::wstring& path, std::string_view text);

// Adds to the end of the file, which is made when missing; false when it
// cannot be written.
bool AppendFileText(const std::wstring& path, std::string_view text);

bool FileExists(const std::wstring& path);

}  // namespace test_support
