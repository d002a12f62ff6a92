#include "test_support/temp_dir.h"

#include <windows.h>

#include <atomic>
#include <cwchar>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <system_error>
#include <vector>

#include "winutil/unique_handle.h"

namespace test_support {
namespace {

// Folder names: pivora-test-<pid>-<number>-<tag>.
constexpr wchar_t kPrefix[] = L"pivora-test-";

std::wstring TempRoot() {
  wchar_t temp[MAX_PATH + 1];
  const DWORD n = GetTempPathW(MAX_PATH + 1, temp);
  return std::wstring(temp, n);
}

// Deletes what it can below `dir`, then `dir`; a file in use stays. (This
// runtime's std::filesystem::remove_all never returns on such a file.)
void RemoveTree(const std::wstring& dir) {
  std::vector<std::filesystem::directory_entry> entries;
  std::error_code error;
  for (std::filesystem::directory_iterator it(dir, error), end; !error && it != end;
       it.increment(error)) {
    entries.push_back(*it);
  }
  for (const auto& entry : entries) {
    std::error_code type_error;
    if (entry.is_directory(type_error) && !entry.is_symlink(type_error)) {
      RemoveTree(entry.path().wstring());
    } else {
      DeleteFileW(entry.path().c_str());
    }
  }
  RemoveDirectoryW(dir.c_str());
}

bool ProcessHasEnded(DWORD pid) {
  const winutil::UniqueHandle process(OpenProcess(SYNCHRONIZE, FALSE, pid));
  if (!process) return GetLastError() == ERROR_INVALID_PARAMETER;  // no such process
  return WaitForSingleObject(process.get(), 0) == WAIT_OBJECT_0;
}

void RemoveFoldersOfEndedProcesses(const std::wstring& root) {
  std::vector<std::wstring> stale;
  std::error_code error;
  for (std::filesystem::directory_iterator it(root, error), end; !error && it != end;
       it.increment(error)) {
    const std::wstring name = it->path().filename().wstring();
    if (name.rfind(kPrefix, 0) != 0) continue;
    const DWORD pid =
        static_cast<DWORD>(std::wcstoul(name.c_str() + std::wcslen(kPrefix), nullptr, 10));
    if (pid != 0 && pid != GetCurrentProcessId() && ProcessHasEnded(pid)) {
      stale.push_back(root + name);
    }
  }
  for (const auto& dir : stale) RemoveTree(dir);
}

}  // namespace

TempDir::TempDir(const std::wstring& tag) {
  static std::once_flag swept;
  static std::atomic<unsigned> counter{0};
  const std::wstring root = TempRoot();
  std::call_once(swept, [&] { RemoveFoldersOfEndedProcesses(root); });
  path_ = root + kPrefix + std::to_wstring(GetCurrentProcessId()) + L"-" +
          std::to_wstring(counter++) + L"-" + tag;
  // A folder of the same name can only be left by an ended process whose id
  // this one now has.
  RemoveTree(path_);
  std::filesystem::create_directories(path_);
}

TempDir::~TempDir() { RemoveTree(path_); }

const TempDir& TempDirUntilExit(const std::wstring& tag) {
  static std::mutex mutex;
  static std::deque<std::unique_ptr<TempDir>> dirs;  // guarded by mutex
  std::lock_guard lock(mutex);
  return *dirs.emplace_back(std::make_unique<TempDir>(tag));
}

}  // namespace test_support
