/*
 * Starts an executable from the test's own directory, captures its output and waits for it with a
 * time limit. RunChild builds a quoted command line and an environment block, then passes the
 * child the write end of a pipe, or no usable standard handles when it is to run without a
 * console. A reader thread drains the pipe while the calling thread waits. Failures before the
 * process exists return a result with started still false.
 */
#include "child_process.h"

#include <windows.h>

#include <map>
#include <thread>

namespace runtime_test {

namespace {

// Sole owner of a Windows handle. Reset treats both null and INVALID_HANDLE_VALUE as nothing to
// close, and may be called early because it leaves null for the destructor.
class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE h) : h_(h) {}
  ~Handle() { Reset(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;

  HANDLE Get() const { return h_; }
  HANDLE* Out() { return &h_; }
  void Reset() {
    if (h_ != nullptr && h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
    h_ = nullptr;
  }

 private:
  HANDLE h_ = nullptr;
};

std::wstring ExeDirectory() {
  std::wstring path(MAX_PATH, L'\0');
  const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  path.resize(n);
  // Keeps the trailing separator, so a file name can be appended directly.
  return path.substr(0, path.find_last_of(L"\\/") + 1);
}

// Microsoft's quoting rules: backslashes are literal unless they precede a quote.
void AppendQuoted(std::wstring& line, const std::wstring& arg) {
  line += L'"';
  size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Each pending backslash is doubled and one more escapes the quote: a\"b has one backslash
    // before its quote and is written as a\\\"b.
    if (c == L'"') backslashes = backslashes * 2 + 1;
    line.append(backslashes, L'\\');
    backslashes = 0;
    line += c;
  }
  line.append(backslashes * 2, L'\\');
  line += L'"';
}

// The current environment with the overrides applied, as a Windows block.
std::wstring EnvironmentBlock(const std::vector<std::pair<std::wstring, std::wstring>>& overrides) {
  std::map<std::wstring, std::wstring> vars;
  std::vector<std::wstring> hidden;  // "=C:" style entries keep their place first
  wchar_t* strings = GetEnvironmentStringsW();
  for (const wchar_t* p = strings; *p != L'\0'; p += wcslen(p) + 1) {
    const std::wstring entry(p);
    // The search starts at 1 because the hidden entries begin with an equals sign themselves.
    const size_t eq = entry.find(L'=', 1);
    if (entry[0] == L'=') {
      hidden.push_back(entry);
    } else if (eq != std::wstring::npos) {
      vars[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
  }
  FreeEnvironmentStringsW(strings);
  for (const auto& [name, value] : overrides) vars[name] = value;
  std::wstring block;
  for (const auto& entry : hidden) block += entry + L'\0';
  for (const auto& [name, value] : vars) block += name + L'=' + value + L'\0';
  // An empty string ends the block, hence one more null after the last entry's own.
  block += L'\0';
  return block;
}

}  // namespace

ChildResult RunChild(const std::wstring& exe_name, const std::vector<std::wstring>& args,
                     const ChildOptions& options) {
  ChildResult result;
  const std::wstring exe = ExeDirectory() + exe_name;
  std::wstring line;
  AppendQuoted(line, exe);
  for (const auto& arg : args) {
    line += L' ';
    AppendQuoted(line, arg);
  }
  std::wstring environment = EnvironmentBlock(options.environment);

  Handle read_end, write_end;
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  DWORD flags = CREATE_UNICODE_ENVIRONMENT;
  if (options.without_console) {
    startup.hStdInput = startup.hStdOutput = startup.hStdError = INVALID_HANDLE_VALUE;
    flags |= DETACHED_PROCESS;
  } else {
    SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
    if (!CreatePipe(read_end.Out(), write_end.Out(), &inherit, 0)) return result;
    // Only the write end is meant for the child, so the read end is taken out of inheritance.
    SetHandleInformation(read_end.Get(), HANDLE_FLAG_INHERIT, 0);
    startup.hStdInput = INVALID_HANDLE_VALUE;
    startup.hStdOutput = startup.hStdError = write_end.Get();
  }

  PROCESS_INFORMATION info{};
  if (!CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, !options.without_console, flags,
                      environment.data(), nullptr, &startup, &info)) {
    return result;
  }
  result.started = true;
  result.pid = info.dwProcessId;
  Handle process(info.hProcess), thread(info.hThread);
  // The parent's copy of the write end must go before reading; while it is open, ReadFile would
  // never see the end of the pipe and the join below would hang.
  write_end.Reset();

  // Reading runs beside the wait because a child that fills the pipe buffer blocks until someone
  // reads, and would then run into the time limit.
  std::thread reader([&] {
    if (read_end.Get() == nullptr) return;
    char buffer[4096];
    DWORD n = 0;
    while (ReadFile(read_end.Get(), buffer, sizeof(buffer), &n, nullptr) && n > 0) {
      result.output.append(buffer, n);
    }
  });
  result.finished = WaitForSingleObject(process.Get(), options.timeout_ms) == WAIT_OBJECT_0;
  if (!result.finished) {
    TerminateProcess(process.Get(), 1);
    // Termination is asynchronous, so this waits until the process has really ended and its exit
    // code, here 1, can be read.
    WaitForSingleObject(process.Get(), INFINITE);
  }
  DWORD code = 0;
  GetExitCodeProcess(process.Get(), &code);
  result.exit_code = code;
  // The reader appends to result.output, so it has to finish before the result is returned.
  reader.join();
  return result;
}

}  // namespace runtime_test
