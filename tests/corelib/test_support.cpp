/*
 * Helpers for tests that run a probe program and capture what it prints, read text files that may
 * still be growing, and use environment variables, registry keys or temporary folders for the
 * length of a scope. The scoped classes clean up in their destructors, and key and folder names
 * end in a UniqueMarker, so test processes running side by side do not collide. RunProbe reports
 * failure through the flags of its result.
 */
#include "test_support.h"

#include <windows.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include <fmt/format.h>

#include "corelib/gstring.h"
#include "corelib/process.h"
#include "winutil/unique_handle.h"

namespace corelib_test {

ProbeResult RunProbe(const std::vector<std::wstring>& args, uint32_t timeout_ms,
                     const std::wstring& exe) {
  ProbeResult result;
  std::wstring cmd = L"\"" + base::process::GetCurrentExePath() + L"\\" + exe + L"\"";
  for (const auto& a : args) cmd += L" \"" + a + L"\"";

  SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, TRUE};
  HANDLE read_raw = nullptr, write_raw = nullptr;
  if (!CreatePipe(&read_raw, &write_raw, &sa, 0)) return result;
  winutil::UniqueHandle read_end(read_raw), write_end(write_raw);
  // The security attributes made both pipe ends inheritable; the child needs only the write end.
  SetHandleInformation(read_end.get(), HANDLE_FLAG_INHERIT, 0);

  STARTUPINFOW si = {};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdOutput = write_end.get();
  si.hStdError = write_end.get();
  si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  PROCESS_INFORMATION pi = {};
  if (!CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si,
                      &pi)) {
    return result;
  }
  winutil::UniqueHandle process(pi.hProcess), thread(pi.hThread);
  // The child now has its own copy. While this one stayed open, ReadFile would never see the end
  // of the pipe and the join below would hang.
  write_end.reset();
  result.started = true;

  // Reading must go on during the wait: a probe that fills the pipe's buffer blocks and would not
  // exit.
  std::thread reader([&] {
    char buffer[4096];
    DWORD n = 0;
    while (ReadFile(read_end.get(), buffer, sizeof buffer, &n, nullptr) && n > 0) {
      result.output.append(buffer, n);
    }
  });
  if (WaitForSingleObject(process.get(), timeout_ms) == WAIT_OBJECT_0) {
    result.finished = true;
    DWORD code = 0;
    GetExitCodeProcess(process.get(), &code);
    result.exit_code = code;
  } else {
    TerminateProcess(process.get(), 1);
    // TerminateProcess only requests the end, so wait for it; finished stays false and the output
    // read so far is kept.
    WaitForSingleObject(process.get(), INFINITE);
  }
  reader.join();
  return result;
}

std::vector<std::string> ReadLines(const std::wstring& path) {
  std::vector<std::string> lines;
  winutil::UniqueHandle file(CreateFileW(path.c_str(), GENERIC_READ,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                         nullptr, OPEN_EXISTING, 0, nullptr));
  if (!file) return lines;
  std::string text;
  char buffer[65536];
  DWORD n = 0;
  while (ReadFile(file.get(), buffer, sizeof buffer, &n, nullptr) && n > 0) text.append(buffer, n);
  size_t start = 0;
  // For example, "a\r\n\nb" gives "a", "" and "b". A final newline adds no empty line, since start
  // then equals the size.
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

std::string UniqueMarker() {
  // Tells apart calls that read the same tick, also from different threads.
  static std::atomic<unsigned> counter{0};
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return fmt::format("m{}_{}_{}", GetCurrentProcessId(), now.QuadPart, counter++);
}

ScopedEnv::ScopedEnv(const wchar_t* name, const std::wstring& value) : name_(name) {
  const DWORD n = GetEnvironmentVariableW(name, nullptr, 0);
  if (n > 0) {
    old_.resize(n);
    // The first call counts the terminating null and the second does not: for "abc" n is 4, then
    // the text is cut to 3.
    old_.resize(GetEnvironmentVariableW(name, old_.data(), n));
    had_old_ = true;
  }
  // An empty value removes the variable for the scope.
  SetEnvironmentVariableW(name, value.empty() ? nullptr : value.c_str());
}

ScopedEnv::~ScopedEnv() { SetEnvironmentVariableW(name_.c_str(), had_old_ ? old_.c_str() : nullptr); }

ScopedRegKey::ScopedRegKey()
    : path_(L"Software\\PivoraCorelibTest\\" + base::gstring::FromUtf8(UniqueMarker())) {}

ScopedRegKey::~ScopedRegKey() {
  for (HKEY hive : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
    // Results are ignored, as the key may exist in only one hive or in neither.
    RegDeleteTreeW(hive, path_.c_str());
    // The common parent stays: deleting it while it is empty races with
    // another test process creating its own key below it.
    RegDeleteKeyExW(hive, path_.c_str(), KEY_WOW64_64KEY, 0);
  }
}

ScopedTempDir::ScopedTempDir() {
  wchar_t temp[MAX_PATH + 1] = {};
  GetTempPathW(MAX_PATH + 1, temp);
  path_ = std::wstring(temp) + L"pivora_corelib_" + base::gstring::FromUtf8(UniqueMarker());
  CreateDirectoryW(path_.c_str(), nullptr);
}

ScopedTempDir::~ScopedTempDir() {
  std::error_code ec;
  // The error_code overload keeps a file still in use from throwing out of the destructor.
  std::filesystem::remove_all(path_, ec);
}

}  // namespace corelib_test
