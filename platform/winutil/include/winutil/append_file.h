#pragma once

#include <string>
#include <string_view>

namespace winutil {

// Appends `text` to the file at `path` (made when missing) with one write,
// opening and closing the file around it, so that the text is on disk when
// the call returns and readers may share the file freely. False when the
// file cannot be opened or written.
bool AppendToFile(const std::wstring& path, std::string_view text);

}  // namespace winutil
