/*
 * Runs a child process with its standard output tied to a pipe and gathers that output on a reader
 * thread. Start makes the pipe, then the process, then the thread; Drain appends to output_ under
 * mutex_ and signals grew_, on which Wait and WaitForOutput sleep. Drain sets eof_ as its last
 * act, so that waiters are released when the output ends.
 */
#include "child_process.h"

#include <chrono>

#include "winutil/command_line.h"

namespace msgbus_test {

std::wstring BinDir() {
  wchar_t path[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring dir(path, n);
  return dir.substr(0, dir.find_last_of(L"\\/"));
}

std::unique_ptr<ChildProcess> ChildProcess::Start(const std::wstring& exe,
                                                  const std::vector<std::wstring>& args) {
  const std::wstring path =
      exe.find_first_of(L"\\/") == std::wstring::npos ? BinDir() + L"\\" + exe : exe;
  std::wstring command = winutil::QuoteArgument(path);
  for (const auto& a : args) command += L" " + winutil::QuoteArgument(a);

  SECURITY_ATTRIBUTES sa{sizeof(sa), nullptr, TRUE};
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  if (!CreatePipe(&read_end, &write_end, &sa, 0)) return nullptr;
  Handle out_read(read_end);
  Handle out_write(write_end);
  // The security attributes made both ends inheritable; the child is to get only the write end.
  SetHandleInformation(out_read.get(), HANDLE_FLAG_INHERIT, 0);

  STARTUPINFOW si{};
  si.cb = sizeof(si);
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  si.hStdOutput = out_write.get();
  si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION pi{};
  // CreateProcessW may modify the command line in place, so it gets the string's own writable
  // buffer.
  if (!CreateProcessW(path.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                      &si, &pi)) {
    return nullptr;
  }
  Handle thread(pi.hThread);
  std::unique_ptr<ChildProcess> child(new ChildProcess);
  child->process_ = Handle(pi.hProcess);
  child->pid_ = pi.dwProcessId;
  child->out_read_ = std::move(out_read);
  // While this copy stayed open, the pipe would not report its end after the child exits.
  out_write.reset();  // only the child holds the write end now
  child->reader_ = std::thread(&ChildProcess::Drain, child.get());
  return child;
}

ChildProcess::~ChildProcess() {
  Kill();
  stop_ = true;
  // The reader works on this object through a raw pointer, so it must be gone before the members
  // are destroyed.
  if (reader_.joinable()) reader_.join();
}

// Polls the pipe so that the thread can be stopped even while a process
// that inherited the write end keeps it open.
void ChildProcess::Drain() {
  std::string buffer;
  while (!stop_) {
    DWORD available = 0;
    if (!PeekNamedPipe(out_read_.get(), nullptr, 0, nullptr, &available, nullptr)) break;
    if (available == 0) {
      Sleep(5);
      continue;
    }
    // At least one byte is waiting, so the read does not block; it may return fewer bytes than
    // asked, hence only n are appended.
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

bool ChildProcess::Wait(DWORD timeout_ms, DWORD* code) {
  // On a time-out the process is left running and *code is untouched.
  if (WaitForSingleObject(process_.get(), timeout_ms) != WAIT_OBJECT_0) return false;
  DWORD exit_code = 0;
  GetExitCodeProcess(process_.get(), &exit_code);
  if (code) *code = exit_code;
  // The output is complete once the pipe has closed (give grandchildren
  // that might hold it a moment, never forever).
  std::unique_lock lock(mutex_);
  // This wait comes on top of timeout_ms, so the call can take up to 5 s longer; it returns true
  // even if the pipe is still open.
  grew_.wait_for(lock, std::chrono::seconds(5), [this] { return eof_; });
  return true;
}

void ChildProcess::Kill() {
  // Does nothing to a process that has ended, so repeated calls are harmless. Termination
  // completes asynchronously, hence the wait after it.
  if (WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT) {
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
  // The end of the output also ends the wait, as no more text can come; the second search then
  // tells a match from a mere end or time-out.
  return grew_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] {
    return output_.find(text) != std::string::npos || eof_;
  }) && output_.find(text) != std::string::npos;
}

}  // namespace msgbus_test
