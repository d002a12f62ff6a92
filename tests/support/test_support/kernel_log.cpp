#include "test_support/kernel_log.h"

#include "test_support/files.h"

namespace test_support {

std::string ReadRotatedLog(const std::wstring& path, uint32_t max_count) {
  std::string all;
  for (uint32_t k = max_count; k-- > 1;) all += ReadFileText(path + L"." + std::to_wstring(k));
  return all + ReadFileText(path);
}

}  // namespace test_support
