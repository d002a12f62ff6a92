#pragma once

#include <string>

namespace test_support {

// The folder of the running executable, without a trailing separator: the
// build's bin folder, which holds every test, probe and product binary.
std::wstring BinDir();

// A file in BinDir().
std::wstring BinPath(const std::wstring& name);

}  // namespace test_support
