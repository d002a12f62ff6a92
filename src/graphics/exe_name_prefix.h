#pragma once

#include <string>

namespace graphics {

// The prefix of the files an executable names after itself: every ".exe"
// (case as written) becomes "_", so "Pivora.exe" gives "Pivora_".
std::wstring GetExeNamePrefix(const std::wstring& exe_name);

}  // namespace graphics
