/*
 * Helpers for tests that start a program and collect what it prints. RunChild connects the child's
 * standard output to a pipe, reads it to the end and then fetches the exit code.
 */
#include "child_process.h"

#include <memory>
#include <type_traits>

namespace {

struct HandleClose {
  void operator()(HANDLE h) const { CloseHandle(h); }
};
using Handle = std::unique_ptr<std::remove_pointer_t<HANDLE>, HandleClose>;

}  // namespace

ChildResult RunChild(const std::wstring& command_line) {
  ChildResult result;
  SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  if (!CreatePipe(&read_end, &write_end, &inherit, 0)) {
    return result;
  }
  Handle reader(read_end);
  Handle writer(write_end);
  // The pipe was created with both ends inheritable; the child needs only the write end.
  SetHandleInformation(reader.get(), HANDLE_FLAG_INHERIT, 0);

  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = writer.get();
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  PROCESS_INFORMATION info{};
  // CreateProcessW may modify the command line buffer, so it gets a writable copy.
  std::wstring mutable_line = command_line;
  if (!CreateProcessW(nullptr, mutable_line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                      &startup, &info)) {
    return result;
  }
  Handle process(info.hProcess);
  Handle thread(info.hThread);
  writer.reset();  // the child holds the only write end now

  char buffer[4096];
  DWORD n = 0;
  // Reading comes before waiting, since a child blocked on a full pipe would never exit.
  while (ReadFile(reader.get(), buffer, sizeof(buffer), &n, nullptr) && n > 0) {
    result.output.append(buffer, n);
  }
  WaitForSingleObject(process.get(), INFINITE);
  GetExitCodeProcess(process.get(), &result.exit_code);
  result.started = true;
  return result;
}

// Keeps the trailing backslash; if none is found, npos + 1 wraps to 0 and the bare name is
// returned.
std::wstring BinPath(const std::wstring& name) {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring dir(path);
  return dir.substr(0, dir.find_last_of(L'\\') + 1) + name;
}
