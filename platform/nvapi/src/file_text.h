#pragma once

#include <optional>
#include <string>

namespace nvapi_sim {

// The whole file; nullopt when it does not exist, an empty text when it
// cannot be read. Opened with every sharing mode.
std::optional<std::string> ReadFileText(const std::wstring& path);

// Replaces the file with `text` as a whole: written beside it first, then
// moved over it, so that a reader never sees half of it.
bool ReplaceFileText(const std::wstring& path, const std::string& text);

}  // namespace nvapi_sim
