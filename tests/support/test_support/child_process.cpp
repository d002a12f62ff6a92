/*
 * Runs child processes and gathers their standard output through a pipe. Start builds the command
 * line and environment, creates the pipe and the process, then starts the thread that runs Drain.
 * Drain appends to output_ under mutex_ and signals grew_, while Wait, Output and WaitForOutput
 * look at the same state from the caller's thread. eof_ tells them that nothing more will come.
 * RunChild puts these steps together for a child that is run to its end or killed at a time limit.
 */
#include "test_support/child_process.h"

#include <chrono>
#include <cwchar>
#include <map>

#include "test_support/bin_dir.h"
#include "winutil/command_line.h"

namespace test_support {
namespace {

// Windows ignores case in variable names, so an override of "path" has to replace an inherited
// "Path" and not stand beside it.
struct NoCase {
  bool operator()(const std::wstring& a, const std::wstring& b) const {
    return _wcsicmp(a.c_str(), b.c_str()) < 0;
  }
};

// This process's environment with the overrides applied, as a Windows block.
std::wstring EnvironmentBlock(const std::vector<std::pair<std::wstring, std::wstring>>& overrides) {
  std::map<std::wstring, std::wstring, NoCase> variables;
  if (wchar_t* strings = GetEnvironmentStringsW()) {
    // The strings lie one behind the other, each closed by a null; an empty string ends the list.
    for (const wchar_t* entry = strings; *entry != L'\0'; entry += wcslen(entry) + 1) {
      const std::wstring text(entry);
      // From the second character: "=C:=C:\dir" entries start with one.
      const size_t equals = text.find(L'=', 1);
      if (equals != std::wstring::npos) variables[text.substr(0, equals)] = text.substr(equals + 1);
    }
    FreeEnvironmentStringsW(strings);
  }
  for (const auto& [name, value] : overrides) {
    if (value.empty()) {
      variables.erase(name);
    } else {
      variables[name] = value;
    }
  }
  std::wstring block;
  // Each "name=value" carries its own null, and one more null after the last closes the block.
  for (const auto& [name, value] : variables) block += name + L"=" + value + L'\0';
  block += L'\0';
  return block;
}

}  // namespace

std::unique_ptr<ChildProcess> ChildProcess::Start(const std::wstring& exe,
                                                  const std::vector<std::wstring>& args,
                                                  const ChildOptions& options) {
  // "probe.exe" is taken from BinDir(), while a name with any separator in it is used as it
  // stands.
  const std::wstring path = exe.find_first_of(L"\\/") == std::wstring::npos ? BinPath(exe) : exe;
  std::wstring command = winutil::QuoteArgument(path);
  for (const auto& arg : args) command += L" " + winutil::QuoteArgument(arg);
  std::wstring environment;
  DWORD flags = 0;
  if (!options.environment.empty()) {
    environment = EnvironmentBlock(options.environment);
    // The block holds wide characters; without this flag CreateProcessW would read it as ANSI
    // text.
    flags |= CREATE_UNICODE_ENVIRONMENT;
  }

  std::unique_ptr<ChildProcess> child(new ChildProcess);
  winutil::UniqueHandle out_write;
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  if (options.without_console) {
    startup.hStdInput = startup.hStdOutput = startup.hStdError = INVALID_HANDLE_VALUE;
    flags |= DETACHED_PROCESS;
    // No thread will run Drain to set this, and without it Wait would sit out its whole grace
    // period for output.
    child->eof_ = true;
  } else {
    SECURITY_ATTRIBUTES inheritable{sizeof(inheritable), nullptr, TRUE};
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    if (!CreatePipe(&read_end, &write_end, &inheritable, 0)) return nullptr;
    child->out_read_.reset(read_end);
    out_write.reset(write_end);
    // CreatePipe made both ends inheritable. The child needs only the write end; a copy of the
    // read end in the child would keep the pipe alive after this process closes its own.
    SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = write_end;
    startup.hStdError = options.capture_stderr ? write_end : GetStdHandle(STD_ERROR_HANDLE);
  }
  PROCESS_INFORMATION info{};
  // Handles are inherited only when there is a pipe to pass on. The command line is handed over as
  // a writable buffer because CreateProcessW may change it.
  if (!CreateProcessW(path.c_str(), command.data(), nullptr, nullptr, !options.without_console,
                      flags, environment.empty() ? nullptr : environment.data(), nullptr, &startup,
                      &info)) {
    return nullptr;
  }
  const winutil::UniqueHandle thread(info.hThread);
  child->process_.reset(info.hProcess);
  child->pid_ = info.dwProcessId;
  // If this copy stayed open, the pipe would not break at the child's exit and Drain would never
  // come to its end.
  out_write.reset();  // only the child holds the write end now
  if (child->out_read_) child->reader_ = std::thread(&ChildProcess::Drain, child.get());
  return child;
}

// The order matters: the kill ends the child, stop_ ends Drain even if another process still holds
// the pipe, and the join has to finish before the members that Drain uses are destroyed.
ChildProcess::~ChildProcess() {
  Kill();
  stop_ = true;
  if (reader_.joinable()) reader_.join();
}

// Polls the pipe so that the thread can be stopped even while a process
// that inherited the write end keeps it open.
void ChildProcess::Drain() {
  std::string buffer;
  while (!stop_) {
    DWORD available = 0;
    // This fails once the last write end has closed and the pipe is empty, which is the normal way
    // out of the loop.
    if (!PeekNamedPipe(out_read_.get(), nullptr, 0, nullptr, &available, nullptr)) break;
    if (available == 0) {
      Sleep(5);
      continue;
    }
    // Reading no more than was just seen keeps ReadFile from blocking, so stop_ is looked at again
    // soon.
    buffer.resize(available);
    DWORD n = 0;
    if (!ReadFile(out_read_.get(), buffer.data(), available, &n, nullptr) || n == 0) break;
    std::lock_guard lock(mutex_);
    output_.append(buffer, 0, n);
    grew_.notify_all();
  }
  std::lock_guard lock(mutex_);
  eof_ = true;
  grew_.notify_all();
}

// Only the process handle decides the result. On a timeout *code stays untouched; after the
// process has ended the answer is true even if the pipe is still open when the grace period is
// over.
bool ChildProcess::Wait(DWORD timeout_ms, DWORD* code) {
  if (WaitForSingleObject(process_.get(), timeout_ms) != WAIT_OBJECT_0) return false;
  DWORD exit_code = 0;
  GetExitCodeProcess(process_.get(), &exit_code);
  if (code) *code = exit_code;
  // The output is complete once the pipe has closed (give grandchildren
  // that might hold it a moment, never forever).
  std::unique_lock lock(mutex_);
  grew_.wait_for(lock, std::chrono::seconds(5), [this] { return eof_; });
  return true;
}

void ChildProcess::Kill() {
  if (WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT) {
    // TerminateProcess only starts the termination, so a second wait gives the process up to five
    // seconds to be gone.
    TerminateProcess(process_.get(), 1);
    WaitForSingleObject(process_.get(), 5000);
  }
}

std::string ChildProcess::Output() {
  std::lock_guard lock(mutex_);
  return output_;
}

bool ChildProcess::WaitForOutput(const std::string& text, DWORD timeout_ms) {
  std::unique_lock lock(mutex_);
  // The end of the output wakes this wait too, so a child that ends without the text does not use
  // up the timeout. The text is therefore looked for once more afterwards.
  return grew_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] {
    return output_.find(text) != std::string::npos || eof_;
  }) && output_.find(text) != std::string::npos;
}

ChildResult RunChild(const std::wstring& exe, const std::vector<std::wstring>& args,
                     const ChildOptions& options, DWORD timeout_ms) {
  ChildResult result;
  const auto child = ChildProcess::Start(exe, args, options);
  if (!child) return result;
  result.started = true;
  result.pid = child->Pid();
  DWORD code = 0;
  result.finished = child->Wait(timeout_ms, &code);
  if (!result.finished) {
    child->Kill();
    // Collects the exit code, 1 if Kill ended the child, and lets the remaining output arrive.
    // finished stays false.
    child->Wait(INFINITE, &code);
  }
  result.exit_code = code;
  result.output = child->Output();
  return result;
}

}  // namespace test_support
