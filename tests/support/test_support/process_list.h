#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace test_support {

// Ids of the running processes whose executable is named exactly `exe`.
std::vector<DWORD> ProcessIdsNamed(const std::wstring& exe);

}  // namespace test_support
