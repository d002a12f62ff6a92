/*
 * Creates uniquely named directories for tests, deletes them on destruction, and reads whole files
 * as raw bytes.
 */
#include "temp_dir.h"

#include <windows.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <system_error>

namespace runtime_test {

TempDir::TempDir(const std::wstring& tag) {
  static std::atomic<unsigned> counter{0};
  // The process ID separates concurrent processes, the counter separates objects within one, and
  // the tick count helps when an ID is reused.
  path_ = std::filesystem::temp_directory_path() /
          (L"pivora-" + tag + L"-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
           std::to_wstring(counter++) + L"-" + std::to_wstring(GetTickCount64()));
  std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
  std::error_code ignored;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(path_, ignored);
}

std::string ReadFileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace runtime_test
