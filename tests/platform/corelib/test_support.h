#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace corelib_test {

struct ProbeResult {
  bool started = false;
  bool finished = false;  // within the time limit
  uint32_t exit_code = 0;
  std::string output;  // standard output
};

// Runs the probe (corelib_probe.exe or a copy under another name, which logs
// to a file of its own) from the test's directory with the arguments and
// collects its standard output; a probe still running after timeout_ms is
// terminated and reported as not finished.
ProbeResult RunProbe(const std::vector<std::wstring>& args, uint32_t timeout_ms = 30000,
                     const std::wstring& exe = L"corelib_probe.exe");

// Every line of a text file (CRLF or LF), read while others may append.
std::vector<std::string> ReadLines(const std::wstring& path);

// A text unique to this process and call, for finding one's own lines.
std::string UniqueMarker();

// Sets an environment variable for the scope (empty value: unset) and puts
// back what was there before.
class ScopedEnv {
 public:
  ScopedEnv(const wchar_t* name, const std::wstring& value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::wstring name_;
  std::wstring old_;
  bool had_old_ = false;
};

// A registry key path unique to the test under Software\PivoraCorelibTest,
// deleted with everything below it (in both hives) at the end of the scope.
class ScopedRegKey {
 public:
  ScopedRegKey();
  ~ScopedRegKey();
  ScopedRegKey(const ScopedRegKey&) = delete;
  ScopedRegKey& operator=(const ScopedRegKey&) = delete;
  const std::wstring& path() const { return path_; }

 private:
  std::wstring path_;
};

// A directory unique to the test under the system temporary directory,
// removed with its contents at the end of the scope.
class ScopedTempDir {
 public:
  ScopedTempDir();
  ~ScopedTempDir();
  ScopedTempDir(const ScopedTempDir&) = delete;
  ScopedTempDir& operator=(const ScopedTempDir&) = delete;
  const std::wstring& path() const { return path_; }

 private:
  std::wstring path_;
};

}  // namespace corelib_test
