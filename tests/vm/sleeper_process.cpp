/*
 * Runs a helper process under a chosen file name for as long as the object lives. If the launch
 * fails, the pid stays 0 and the destructor has nothing to end.
 */
#include "sleeper_process.h"

#include <windows.h>

#include <filesystem>

#include "test_support/bin_dir.h"

namespace vm_test {

SleeperProcess::SleeperProcess(const std::wstring& dir, const std::wstring& name) {
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  // The two are simply joined, so `dir` must end with a separator.
  const std::wstring exe = dir + name;
  std::filesystem::copy_file(test_support::BinPath(L"vm_sleeper.exe"), exe,
                             std::filesystem::copy_options::overwrite_existing, error);
  std::wstring command = L"\"" + exe + L"\" 60000";
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info = {};
  if (CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                     &startup, &info)) {
    process_.reset(info.hProcess);
    const winutil::UniqueHandle thread(info.hThread);
    pid_ = info.dwProcessId;
  }
}

SleeperProcess::~SleeperProcess() {
  if (!process_) return;
  TerminateProcess(process_.get(), 0);
  // TerminateProcess returns before the process is gone, and until then its exe file cannot be
  // deleted or overwritten.
  WaitForSingleObject(process_.get(), 10000);
}

}  // namespace vm_test
