/*
 * Builds the VM host's command line, then starts, watches and ends the host process. The caller
 * passes the text from HostCommandLine() to HostProcess::Start(), which returns an object that
 * owns the process handle. HasExited(), WaitExit() and Kill() all work by waiting on that handle.
 */
#include "host_process.h"

#include "winutil/command_line.h"
#include "winutil/text.h"

namespace launcher {

std::wstring HostCommandLine(const Options& options, const std::wstring& path, DWORD self_pid) {
  // The program path is always quoted (a path holds no quotes).
  std::wstring line = L"\"" + path + L"\"";
  if (options.pass_port) line += L" --glbridge_port " + std::to_wstring(options.glbridge_port);
  if (options.pass_pid) {
    line += L" --oskvar_pid " + std::to_wstring(options.oskvar_pid.value_or(self_pid));
  }
  for (const auto& a : options.host_args) line += L" " + winutil::QuoteArgument(a);
  for (const auto& r : options.host_raw) line += L" " + r;
  return line;
}

std::unique_ptr<HostProcess> HostProcess::Start(const std::wstring& path, std::wstring command_line,
                                                std::string* error) {
  const size_t slash = path.find_last_of(L"\\/");
  const std::wstring dir = slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
  // The host gets no standard handles: it must not hold the launcher's
  // output open (whoever reads it would wait for the host too).
  STARTUPINFOW si{};
  si.cb = sizeof(si);
  si.dwFlags = STARTF_USESTDHANDLES;
  PROCESS_INFORMATION pi{};
  // CreateProcessW may write into the command line, hence the by-value copy. A bare file name
  // gives no directory, and the null passed then leaves the host in the launcher's current
  // directory.
  if (!CreateProcessW(path.c_str(), command_line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      dir.empty() ? nullptr : dir.c_str(), &si, &pi)) {
    *error = "cannot start " + winutil::WideToUtf8(path) + " (error " +
             std::to_string(GetLastError()) + ")";
    return nullptr;
  }
  winutil::UniqueHandle thread(pi.hThread);
  return std::unique_ptr<HostProcess>(
      new HostProcess(winutil::UniqueHandle(pi.hProcess), pi.dwProcessId));
}

bool HostProcess::HasExited() const {
  return WaitForSingleObject(process_.get(), 0) == WAIT_OBJECT_0;
}

std::optional<DWORD> HostProcess::WaitExit(uint32_t timeout_ms) const {
  // The wait comes first because a running process reports the code 259 (STILL_ACTIVE). A time-out
  // of 4294967295 equals INFINITE and never runs out.
  if (WaitForSingleObject(process_.get(), timeout_ms) != WAIT_OBJECT_0) return std::nullopt;
  DWORD code = 0;
  GetExitCodeProcess(process_.get(), &code);
  return code;
}

void HostProcess::Kill() const {
  if (!HasExited()) {
    // Termination is asynchronous, so the wait gives the host up to five seconds to be really
    // gone. A host that had already ended keeps its own exit code.
    TerminateProcess(process_.get(), 1);
    WaitForSingleObject(process_.get(), 5000);
  }
}

}  // namespace launcher
