#pragma once

#include <cstdint>
#include <string>

namespace test_support {

// A kernel log as the capture left it, all generations in the order they
// were written: file.<max_count - 1> ... file.1, then the file itself.
// Missing generations read as empty.
std::string ReadRotatedLog(const std::wstring& path, uint32_t max_count);

}  // namespace test_support
