/*
 * Starts a worker process that shares two inherited events with the library, and follows it to its
 * end. Launch creates the events, builds the command line and the list of inheritable handles,
 * starts the process and then a watching thread. PressPowerButton and Stop set a flag and then
 * signal their event. Once the process has ended, Watch combines those flags with the exit code to
 * tell why, and hands the result to the exit function.
 */
#include "worker_process.h"

#include <windows.h>

#include <fmt/xchar.h>

#include <vector>

#include "self_module.h"
#include "text.h"
#include "winutil/command_line.h"
#include "worker_protocol.h"

namespace tyvo_sim {

namespace {

// How long a killed worker may take to be gone.
constexpr DWORD kKillWaitMs = 10000;

// An inherited handle has the same numeric value in the child, so the number alone is enough on
// the command line.
uintptr_t Value(HANDLE handle) { return reinterpret_cast<uintptr_t>(handle); }

winutil::UniqueHandle MakeInheritableEvent() {
  SECURITY_ATTRIBUTES inheritable{sizeof(inheritable), nullptr, TRUE};
  return winutil::UniqueHandle(CreateEventW(&inheritable, FALSE, FALSE, nullptr));
}

// Non-empty storage stands for an initialised list, which the destructor must delete. Launch
// clears the storage when initialisation fails, so that raw bytes are not passed to the delete
// call.
struct AttributeList {
  std::vector<char> storage;
  LPPROC_THREAD_ATTRIBUTE_LIST Get() {
    return reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
  }
  ~AttributeList() {
    if (!storage.empty()) {
      DeleteProcThreadAttributeList(Get());
    }
  }
};

}  // namespace

int32_t WorkerProcess::Launch(const WorkerOptions& options, ExitFn on_exit,
                              std::shared_ptr<WorkerProcess>* out) {
  std::shared_ptr<WorkerProcess> worker(
      new WorkerProcess(options.stop_timeout_ms, std::move(on_exit)));
  worker->power_button_ = MakeInheritableEvent();
  worker->stop_ = MakeInheritableEvent();
  if (!worker->power_button_ || !worker->stop_) {
    return static_cast<int32_t>(GetLastError());
  }
  winutil::UniqueHandle parent_for_child;
  if (options.end_with_library_process) {
    HANDLE parent = nullptr;
    // GetCurrentProcess returns a pudo-handle that would mean the worker itself when used there.
    // The duplicate is a real, inheritable handle, and it only allows waiting.
    if (!DuplicateHandle(GetCurrentProcess(), GetCurrentProcess(), GetCurrentProcess(), &parent,
                         SYNCHRONIZE, TRUE, 0)) {
      return static_cast<int32_t>(GetLastError());
    }
    parent_for_child.reset(parent);
  }

  std::wstring exe =
      options.exe_path.empty() ? ModuleDirectory() + worker::kExeName : options.exe_path;
  std::vector<std::wstring> args = {
      worker::kVmIdOption + GuidText(options.vm_id),
      fmt::format(L"{}{}", worker::kPowerButtonOption, Value(worker->power_button_.get())),
      fmt::format(L"{}{}", worker::kStopOption, Value(worker->stop_.get())),
      fmt::format(L"{}{}", worker::kPowerButtonDelayOption, options.power_button_delay_ms),
      fmt::format(L"{}{}", worker::kConsoleIntervalOption, options.console_interval_ms),
      fmt::format(L"{}{}", worker::kConsoleLinesOption, options.console_lines_per_tick),
      fmt::format(L"{}{}", worker::kProcessorsOption, options.processor_count),
      fmt::format(L"{}{}", worker::kMemoryOption, options.memory_mb),
  };
  if (options.ignore_power_button) args.emplace_back(worker::kIgnorePowerButtonOption);
  if (parent_for_child) {
    args.push_back(fmt::format(L"{}{}", worker::kParentOption, Value(parent_for_child.get())));
  }
  for (const std::wstring& port : options.com_ports) args.push_back(worker::kComPortOption + port);
  if (!options.console_record_path.empty()) {
    args.push_back(worker::kConsoleRecordOption + options.console_record_path);
  }
  std::wstring command = winutil::QuoteArgument(exe);
  for (const std::wstring& arg : args) command += L" " + winutil::QuoteArgument(arg);

  // Only the handles of the protocol go to the worker.
  std::vector<HANDLE> inherited = {worker->power_button_.get(), worker->stop_.get()};
  if (parent_for_child) inherited.push_back(parent_for_child.get());
  AttributeList attributes;
  SIZE_T size = 0;
  // This call is expected to fail; it only reports how many bytes a list with one attribute needs.
  InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  attributes.storage.resize(size);
  if (!InitializeProcThreadAttributeList(attributes.Get(), 1, 0, &size)) {
    attributes.storage.clear();
    return static_cast<int32_t>(GetLastError());
  }
  // The list keeps a pointer to the array of handles instead of copying it, so `inherited` must
  // stay alive and unchanged until CreateProcessW returns.
  if (!UpdateProcThreadAttribute(attributes.Get(), 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                                 inherited.data(), inherited.size() * sizeof(HANDLE), nullptr,
                                 nullptr)) {
    return static_cast<int32_t>(GetLastError());
  }
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof(startup);
  startup.lpAttributeList = attributes.Get();
  PROCESS_INFORMATION info{};
  // Inheritance must be switched on even with a handle list; the list then narrows it.
  // CreateProcessW may write into the command line, hence the mutable buffer.
  if (!CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, TRUE,
                      EXTENDED_STARTUPINFO_PRESENT | CREATE_NO_WINDOW, nullptr, nullptr,
                      &startup.StartupInfo, &info)) {
    return static_cast<int32_t>(GetLastError());
  }
  winutil::UniqueHandle thread(info.hThread);
  worker->process_.reset(info.hProcess);
  worker->pid_ = info.dwProcessId;
  PinModule();
  // The raw pointer stays valid because the destructor joins this thread. A shared pointer held
  // here would keep the object alive for as long as the process runs.
  worker->watcher_ = std::thread([raw = worker.get()] { raw->Watch(); });
  *out = std::move(worker);
  return 0;
}

WorkerProcess::~WorkerProcess() {
  if (!HasExited()) {
    Stop();
  }
  if (watcher_.joinable()) {
    watcher_.join();
  }
}

// Counts as exited when no process was ever started, so the destructor of a half-launched worker
// skips Stop.
bool WorkerProcess::HasExited() const {
  return !process_ || WaitForSingleObject(process_.get(), 0) == WAIT_OBJECT_0;
}

void WorkerProcess::PressPowerButton() {
  power_button_pressed_ = true;
  SetEvent(power_button_.get());
}

// The flag goes up before the event, so Watch cannot see the resulting exit without it. The call
// can block for stop_timeout_ms_ and, after a kill, for up to kKillWaitMs more.
void WorkerProcess::Stop() {
  stop_requested_ = true;
  SetEvent(stop_.get());
  if (WaitForSingleObject(process_.get(), stop_timeout_ms_) != WAIT_OBJECT_0) {
    TerminateProcess(process_.get(), worker::kExitTerminated);
    WaitForSingleObject(process_.get(), kKillWaitMs);
  }
}

void WorkerProcess::Watch() {
  WaitForSingleObject(process_.get(), INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process_.get(), &code);
  WorkerExit exit{pid_, code, WorkerEnd::kExited};
  // The exit codes for stopped and powered off are both 0, so the flags have to tell them apart.
  // Code 0 after a button press gives kPoweredOff, code 0 with no flag gives kExited, and a
  // requested stop wins over both.
  if (stop_requested_) {
    exit.end = WorkerEnd::kStopped;
  } else if (power_button_pressed_ && code == worker::kExitPoweredOff) {
    exit.end = WorkerEnd::kPoweredOff;
  }
  // Runs on the watching thread. The exit function must not drop the last reference to this
  // object, since the destructor would then join its own thread.
  on_exit_(exit);
}

}  // namespace tyvo_sim
