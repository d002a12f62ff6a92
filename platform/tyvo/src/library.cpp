/*
 * Carries out the library's calls on configurations, VMs, kernel-log captures and forwarders,
 * which live in registries and are named by handles. A call finds its object under mutex_, checks
 * its state and changes it. Stopping a worker or a capture is done after the lock is released,
 * through a shared pointer taken while it was held. StartVm launches a worker process for a VM,
 * and the worker's end comes back through OnWorkerExit as a journal line, a log line and a report.
 * A VM's recorded state can lag behind its worker, so methods call Refresh before they judge it.
 */
#include "library.h"

#include <windows.h>

#include <fmt/xchar.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>

#include "fixed_text.h"
#include "text.h"
#include "winutil/text.h"
#include "winutil/unique_handle.h"

namespace tyvo_sim {

namespace {

// A handle is a registry number cast to a pointer type; it does not point at the object.
template <typename Handle>
Handle ToHandle(uintptr_t value) {
  return reinterpret_cast<Handle>(value);
}

std::wstring Wide(const std::string& ascii) { return winutil::Utf8ToWide(ascii); }

const char* EndName(WorkerEnd end) {
  switch (end) {
    case WorkerEnd::kStopped:
      return "stopped";
    case WorkerEnd::kPoweredOff:
      return "powered_off";
    case WorkerEnd::kExited:
      return "exited";
  }
  return "exited";
}

}  // namespace

namespace {

std::atomic<Library*> g_library{nullptr};

}  // namespace

Library& Library::Instance() {
  // Never destroyed: worker watchers and capture threads may still run while
  // the process exits.
  static Library* library = [] {
    auto* made = new Library();
    // Published for Existing. The initializer of a function-local static runs once, so threads
    // that arrive together get the same library.
    g_library = made;
    return made;
  }();
  return *library;
}

// Null until Instance has built the library; unlike Instance, it does not create one.
Library* Library::Existing() { return g_library.load(); }

// Takes no lock here and writes through WriteAtExit, which suits a process that is exiting. The
// text in when goes between quotes unescaped, so it must need no JSON escaping. With one
// configuration and two VMs left, the total written and returned is 3.
uint32_t Library::WriteLiveHandles(const char* when) {
  const uint32_t conf = confs_.LiveCount();
  const uint32_t vm = vms_.LiveCount();
  const uint32_t dmesg = dmesgs_.LiveCount();
  const uint32_t forwarder = forwarders_.LiveCount();
  const uint32_t total = conf + vm + dmesg + forwarder;
  FixedText members;
  members.Add("\"event\":\"live_handles\",\"when\":\"").Add(when).Add("\",\"handles\":{\"conf\":");
  members.Add(conf).Add(",\"vm\":").Add(vm).Add(",\"dmesg\":").Add(dmesg);
  members.Add(",\"fwd\":").Add(forwarder).Add("},\"total\":").Add(total);
  journal_.WriteAtExit(members.View());
  return total;
}

// Puts the record next to the journal, with the process id in its name to keep runs apart. For
// journal C:\logs\run.txt, process 4120 and a VM named vm#1 the result is
// C:\logs\console-4120-vm1.log. It is empty when the journal is off.
std::wstring Library::ConsoleRecordPath(const std::string& vm_name) const {
  const std::wstring& journal = journal_.Path();
  if (journal.empty()) {
    return std::wstring();
  }
  std::string name = vm_name;
  std::erase(name, '#');
  // Without a separator find_last_of gives npos, and adding 1 wraps to 0: the folder part is empty
  // and the path is relative.
  return fmt::format(L"{}console-{}-{}.log", journal.substr(0, journal.find_last_of(L"\\/") + 1),
                     GetCurrentProcessId(), Wide(name));
}

Library::Library() : faults_(journal_, callbacks_) {}

int32_t Library::RegisterLogFn(TyvoLogFn fn) {
  // Null is refused, so a registered function cannot be taken away through this call.
  if (fn == nullptr) {
    return kTyvoErrorInvalidParameter;
  }
  callbacks_.SetLogFn(fn);
  return kTyvoOk;
}

int32_t Library::RegisterReportFn(TyvoReportFn fn) {
  if (fn == nullptr) {
    return kTyvoErrorInvalidParameter;
  }
  callbacks_.SetReportFn(fn);
  return kTyvoOk;
}

int32_t Library::SetLoggerLevel(int32_t level) {
  // Treats the levels as one range, so a level added outside these two ends would be refused.
  if (level < kTyvoLogOff || level > kTyvoLogDebug) {
    return kTyvoErrorInvalidParameter;
  }
  callbacks_.SetLevel(level);
  return kTyvoOk;
}

int32_t Library::SetPipePort(uint32_t port) {
  // The parameter is wider than a port number, so 65536 is refused here and not cut down to 0.
  if (port == 0 || port > 65535) {
    return kTyvoErrorInvalidParameter;
  }
  {
    // StartVm reads the port under the same lock. A later change does not alter what was reported
    // for a VM already started.
    std::lock_guard lock(mutex_);
    pipe_port_ = port;
  }
  Log(kTyvoLogInfo, fmt::format(L"pipe port set to {}", port));
  return kTyvoOk;
}

// ---- objects

template <typename T, typename Handle>
int32_t Library::Create(Registry<T>& registry, Handle* out) {
  // Checked before anything is added; otherwise the registry would keep an object whose handle
  // nobody received.
  if (out == nullptr) {
    return kTyvoErrorInvalidParameter;
  }
  uintptr_t handle;
  {
    std::lock_guard lock(mutex_);
    handle = registry.Add(std::make_shared<T>());
  }
  *out = ToHandle<Handle>(handle);
  Log(kTyvoLogInfo, Wide(HandleText(handle)) + L" created");
  return kTyvoOk;
}

// Takes the object out under the lock but returns it, so the registry's reference is not dropped
// while the lock is held and the caller can still finish work on it. A null result means the
// handle was unknown.
template <typename T, typename Handle>
std::shared_ptr<T> Library::Release(Registry<T>& registry, Handle handle) {
  std::shared_ptr<T> object;
  {
    std::lock_guard lock(mutex_);
    object = registry.Remove(HandleValue(handle));
  }
  if (object) {
    Log(kTyvoLogInfo, Wide(HandleText(HandleValue(handle))) + L" freed");
  }
  return object;
}

// Runs fn with mutex_ held from lookup to return, so nothing can free or change the object in
// between under that lock. Keep fn short, since other calls wait for it.
template <typename T, typename Handle, typename Fn>
int32_t Library::WithObject(Registry<T>& registry, Handle handle, Fn fn) {
  std::lock_guard lock(mutex_);
  auto object = registry.Find(HandleValue(handle));
  if (!object) {
    return kTyvoErrorInvalidHandle;
  }
  return fn(*object);
}

// ---- configurations

int32_t Library::NewConf(TyvoConfHandle* out) { return Create(confs_, out); }

// VMs made from the configuration keep their copy and are not affected, but AddMirroredNetwork
// needs this handle to be still live.
int32_t Library::FreeConf(TyvoConfHandle conf) {
  return Release(confs_, conf) ? kTyvoOk : kTyvoErrorInvalidHandle;
}

// The sealed test and the change happen under the lock that NewVm also holds, so a change either
// gets into the VM's copy or is refused. A line is logged only for a change that succeeded and has
// a text in what.
int32_t Library::UpdateConf(TyvoConfHandle conf, const std::function<int32_t(HcsConf&)>& change,
                            const wchar_t* what) {
  return WithObject(confs_, conf, [&](HcsConf& object) {
    if (object.Sealed()) {
      return kTyvoErrorInvalidState;
    }
    int32_t result = change(object);
    if (result == kTyvoOk && what != nullptr) {
      Log(kTyvoLogInfo, Wide(HandleText(HandleValue(conf))) + L": " + what);
    }
    return result;
  });
}

// Works on sealed configurations too, since read gets a const object.
int32_t Library::ReadConf(TyvoConfHandle conf, const std::function<int32_t(const HcsConf&)>& read) {
  return WithObject(confs_, conf, [&](const HcsConf& object) { return read(object); });
}

// ---- VMs

std::vector<std::shared_ptr<VmObject>> Library::AllVms() {
  // Call with mutex_ held. Ended detached VMs are dropped first, so the result is the detached VMs
  // still running plus those with a handle, all refreshed.
  PruneDetachedVms();
  std::vector<std::shared_ptr<VmObject>> all = detached_vms_;
  vms_.ForEach([&](uintptr_t, const std::shared_ptr<VmObject>& vm) {
    vm->Refresh();
    all.push_back(vm);
  });
  return all;
}

// A detached VM has no handle left to free it by, so it leaves the list here once its worker has
// ended. Call with mutex_ held.
void Library::PruneDetachedVms() {
  // Only VMs whose worker has ended go, so no stop wait happens here.
  std::erase_if(detached_vms_, [](const std::shared_ptr<VmObject>& vm) {
    vm->Refresh();
    return !vm->Alive();
  });
}

int32_t Library::NewVm(TyvoConfHandle conf, TyvoVmHandle* out) {
  if (out == nullptr) {
    return kTyvoErrorInvalidParameter;
  }
  std::lock_guard lock(mutex_);
  auto source = confs_.Find(HandleValue(conf));
  if (!source) {
    return kTyvoErrorInvalidHandle;
  }
  // Must come before Guid is dereferenced below.
  if (int32_t incomplete = source->CheckComplete()) {
    return incomplete;
  }
  const GUID& vm_id = *source->Guid();
  for (const auto& other : AllVms()) {
    // An id may belong to one VM at a time that has not stopped. A VM that was created but never
    // started blocks the id as well, and so does a detached one that still runs.
    if (other->state != kTyvoVmStopped && *other->conf.Guid() == vm_id) {
      return kTyvoErrorAlreadyExists;
    }
  }
  auto vm = std::make_shared<VmObject>();
  vm->conf_handle = HandleValue(conf);
  // Copied before Seal, so the flag in the VM's copy stays false. The source is sealed only after
  // the checks have passed, so a refused call leaves it editable. A sealed source is accepted
  // again once the earlier VM has stopped.
  vm->conf = *source;
  source->Seal();
  uintptr_t handle = vms_.Add(vm);
  // The name comes from the handle, so the VM must be in the registry first. Logs, journal lines
  // and the console record go on using it after the handle is freed.
  vm->name = HandleText(handle);
  *out = ToHandle<TyvoVmHandle>(handle);
  Log(kTyvoLogInfo, fmt::format(L"{} created from {} for VM {}", Wide(vm->name),
                                Wide(HandleText(HandleValue(conf))), GuidText(vm_id)));
  return kTyvoOk;
}

int32_t Library::FreeVm(TyvoVmHandle handle) {
  std::shared_ptr<VmObject> vm;
  {
    std::lock_guard lock(mutex_);
    vm = vms_.Remove(HandleValue(handle));
    if (!vm) {
      return kTyvoErrorInvalidHandle;
    }
    vm->Refresh();
    // The detached list keeps the object, and with it the worker, alive. AllVms still returns it,
    // so the VM keeps its id and can be reached by StopVmByGuid and PressPowerButton.
    if (vm->Alive() && !vm->conf.TerminateOnLastHandleClosed()) {
      detached_vms_.push_back(vm);
      Log(kTyvoLogInfo, Wide(vm->name) + L" freed; the VM goes on running");
      return kTyvoOk;
    }
  }
  // No other thread can reach the object any more: stop it without the lock.
  if (vm->Alive()) {
    Log(kTyvoLogInfo, Wide(vm->name) + L" freed; terminating the VM with its last handle");
    vm->worker->Stop();
  } else {
    Log(kTyvoLogInfo, Wide(vm->name) + L" freed");
  }
  return kTyvoOk;
}

int32_t Library::StartVm(TyvoVmHandle handle) {
  std::lock_guard lock(mutex_);
  auto vm = vms_.Find(HandleValue(handle));
  if (!vm) {
    return kTyvoErrorInvalidHandle;
  }
  vm->Refresh();
  // A VM is started once: after it has stopped, another run needs a new VM.
  if (vm->state != kTyvoVmCreated) {
    return kTyvoErrorInvalidState;
  }
  if (!vm->conf.AllDisksGranted()) {
    return kTyvoErrorAccessDenied;
  }
  // Fetched anew for each start, so two VMs may run with different settings.
  SimSettings settings = faults_.Settings();
  WorkerOptions options;
  options.exe_path = settings.worker_path;
  options.vm_id = *vm->conf.Guid();
  options.power_button_delay_ms = settings.power_button_delay_ms;
  options.ignore_power_button = settings.ignore_power_button;
  options.stop_timeout_ms = settings.worker_stop_timeout_ms;
  options.end_with_library_process = vm->conf.TerminateOnLastHandleClosed();
  options.com_ports = vm->conf.ComPorts();
  options.console_record_path = ConsoleRecordPath(vm->name);
  options.console_interval_ms = settings.console_interval_ms;
  options.console_lines_per_tick = settings.console_lines_per_tick;
  options.processor_count = vm->conf.ProcessorCount();
  options.memory_mb = vm->conf.MemorySizeMb();
  std::wstring vm_id = GuidText(options.vm_id);
  // Name and id are captured by value because the worker may end after the VM object is gone.
  // Capturing this is sound because the library is never destroyed.
  auto on_exit = [this, name = vm->name, vm_id](const WorkerExit& exit) {
    OnWorkerExit(name, vm_id, exit);
  };
  // On failure the state stays created, so the call can be made again.
  if (int32_t error = WorkerProcess::Launch(options, on_exit, &vm->worker)) {
    Log(kTyvoLogError,
        fmt::format(L"{}: the worker process did not start (error {})", Wide(vm->name), error));
    return error;
  }
  vm->state = kTyvoVmRunning;
  // Kept with the VM because PressPowerButton needs to know whether this worker will react to the
  // button.
  vm->ignore_power_button = settings.ignore_power_button;
  uint32_t pid = vm->worker->Pid();
  journal_.Write({{"event", "worker_started"},
                  {"vm", vm->name},
                  {"pid", pid},
                  {"ends_with_library_process", options.end_with_library_process},
                  {"console_record", winutil::WideToUtf8(options.console_record_path)}});
  Log(kTyvoLogInfo, fmt::format(L"{} started: VM {}, worker vmwp.exe pid {}, pipe port {}",
                                Wide(vm->name), vm_id, pid, pipe_port_));
  nlohmann::json report = {{"vm", vm->name},
                           {"vm_id", winutil::WideToUtf8(vm_id)},
                           {"worker_pid", pid},
                           {"pipe_port", pipe_port_}};
  callbacks_.Report(kTyvoReportVmStarted, winutil::Utf8ToWide(report.dump()));
  return kTyvoOk;
}

// Works only from the copied name and id and takes no mutex_ here. It leaves the VM's state alone;
// that catches up at the next Refresh.
void Library::OnWorkerExit(const std::string& vm_name, const std::wstring& vm_id,
                           const WorkerExit& exit) {
  journal_.Write({{"event", "worker_exit"},
                  {"vm", vm_name},
                  {"pid", exit.pid},
                  {"exit_code", exit.exit_code},
                  {"end", EndName(exit.end)}});
  nlohmann::json report = {{"vm", vm_name},
                           {"vm_id", winutil::WideToUtf8(vm_id)},
                           {"worker_pid", exit.pid},
                           {"exit_code", exit.exit_code}};
  switch (exit.end) {
    case WorkerEnd::kStopped:
      Log(kTyvoLogInfo,
          fmt::format(L"{} stopped (worker exit code {})", Wide(vm_name), exit.exit_code));
      callbacks_.Report(kTyvoReportVmStopped, winutil::Utf8ToWide(report.dump()));
      break;
    case WorkerEnd::kPoweredOff:
      Log(kTyvoLogInfo, fmt::format(L"{} powered off by the guest", Wide(vm_name)));
      callbacks_.Report(kTyvoReportVmPoweredOff, winutil::Utf8ToWide(report.dump()));
      break;
    // The one end logged as an error: neither a stop nor the guest brought it about.
    case WorkerEnd::kExited:
      Log(kTyvoLogError, fmt::format(L"{}: worker pid {} ended unexpectedly with exit code {}",
                                     Wide(vm_name), exit.pid, exit.exit_code));
      callbacks_.Report(kTyvoReportVmExited, winutil::Utf8ToWide(report.dump()));
      break;
  }
}

int32_t Library::StopVm(TyvoVmHandle handle) {
  std::shared_ptr<WorkerProcess> worker;
  {
    std::lock_guard lock(mutex_);
    auto vm = vms_.Find(HandleValue(handle));
    if (!vm) {
      return kTyvoErrorInvalidHandle;
    }
    vm->Refresh();
    // Neither a VM that never ran nor one that has stopped can be stopped.
    if (vm->state == kTyvoVmCreated || vm->state == kTyvoVmStopped) {
      return kTyvoErrorInvalidState;
    }
    // The shared pointer keeps the worker object alive if another thread frees the VM before Stop
    // returns.
    worker = vm->worker;
    Log(kTyvoLogInfo, Wide(vm->name) + L" stopping");
  }
  worker->Stop();
  return kTyvoOk;
}

// Also finds detached VMs, which no longer have a handle for StopVm. The workers are collected
// under the lock and stopped one after another without it.
int32_t Library::StopVmByGuid(const GUID* vm_id) {
  if (vm_id == nullptr) {
    return kTyvoErrorInvalidParameter;
  }
  std::vector<std::shared_ptr<WorkerProcess>> workers;
  {
    std::lock_guard lock(mutex_);
    for (const auto& vm : AllVms()) {
      if (vm->Alive() && *vm->conf.Guid() == *vm_id) {
        workers.push_back(vm->worker);
        Log(kTyvoLogInfo,
            fmt::format(L"{} stopping by VM id {}", Wide(vm->name), GuidText(*vm_id)));
      }
    }
  }
  if (workers.empty()) {
    return kTyvoErrorNotFound;
  }
  for (const auto& worker : workers) {
    worker->Stop();
  }
  std::lock_guard lock(mutex_);
  // Drops the detached VMs just stopped now, not at the next AllVms.
  PruneDetachedVms();
  return kTyvoOk;
}

// Moves the recorded state from one value to another and does nothing else: the worker is not told
// of a pause or a resume. Refresh comes first so that a VM whose worker has ended is refused.
int32_t Library::Transition(TyvoVmHandle handle, TyvoHcsVmState from, TyvoHcsVmState to,
                            const wchar_t* what) {
  return WithObject(vms_, handle, [&](VmObject& vm) {
    vm.Refresh();
    if (vm.state != from) {
      return kTyvoErrorInvalidState;
    }
    vm.state = to;
    Log(kTyvoLogInfo, Wide(vm.name) + what);
    return kTyvoOk;
  });
}

int32_t Library::PauseVm(TyvoVmHandle vm) {
  return Transition(vm, kTyvoVmRunning, kTyvoVmPaused, L" paused");
}

int32_t Library::ResumeVm(TyvoVmHandle vm) {
  return Transition(vm, kTyvoVmPaused, kTyvoVmRunning, L" resumed");
}

int32_t Library::SaveVm(TyvoVmHandle handle, const wchar_t* path) {
  // A path that is empty or has no NUL within the bound is refused before the lock is taken.
  auto target = BoundedText(path, DmesgObject::kMaxFileNameUnits);
  if (!target || target->empty()) {
    return kTyvoErrorInvalidParameter;
  }
  std::lock_guard lock(mutex_);
  auto vm = vms_.Find(HandleValue(handle));
  if (!vm) {
    return kTyvoErrorInvalidHandle;
  }
  vm->Refresh();
  if (vm->state != kTyvoVmPaused) {
    return kTyvoErrorInvalidState;
  }
  // The saved file holds only the id, processor count and memory size, not the contents of the
  // guest's memory.
  std::string state = nlohmann::json{{"vm_id", winutil::WideToUtf8(GuidText(*vm->conf.Guid()))},
                                     {"processor_count", vm->conf.ProcessorCount()},
                                     {"memory_size_mb", vm->conf.MemorySizeMb()}}
                          .dump();
  // The bounded text is copied into a wstring to get a terminated string. An existing file at the
  // path is replaced.
  winutil::UniqueHandle file(CreateFileW(std::wstring(*target).c_str(), GENERIC_WRITE, 0, nullptr,
                                         CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  DWORD written = 0;
  if (!file ||
      !WriteFile(file.get(), state.data(), static_cast<DWORD>(state.size()), &written, nullptr)) {
    // The error is read before file is closed on return, so closing cannot overwrite it.
    return static_cast<int32_t>(GetLastError());
  }
  Log(kTyvoLogInfo, Wide(vm->name) + L" saved to " + std::wstring(*target));
  return kTyvoOk;
}

int32_t Library::GetVmState(TyvoVmHandle handle, int32_t* state) {
  if (state == nullptr) {
    return kTyvoErrorInvalidParameter;
  }
  return WithObject(vms_, handle, [&](VmObject& vm) {
    vm.Refresh();
    *state = vm.state;
    return kTyvoOk;
  });
}

// Presses the button of every running VM, detached ones included. A VM already shutting down is
// not pressed again but counts as success, so a second call soon after the first does not answer
// "not found".
int32_t Library::PressPowerButton() {
  std::lock_guard lock(mutex_);
  bool pressed = false;
  for (const auto& vm : AllVms()) {
    if (vm->state == kTyvoVmRunning) {
      vm->worker->PressPowerButton();
      // A worker that ignores the button will not shut down, so its VM stays running and can be
      // pressed again.
      if (!vm->ignore_power_button) {
        vm->state = kTyvoVmShuttingDown;
      }
      pressed = true;
      Log(kTyvoLogInfo, Wide(vm->name) + L" power button pressed");
    } else if (vm->state == kTyvoVmShuttingDown) {
      pressed = true;
    }
  }
  return pressed ? kTyvoOk : kTyvoErrorNotFound;
}

int32_t Library::AddMirroredNetwork(TyvoConfHandle conf, TyvoVmHandle handle) {
  std::lock_guard lock(mutex_);
  auto source = confs_.Find(HandleValue(conf));
  auto vm = vms_.Find(HandleValue(handle));
  if (!source || !vm) {
    return kTyvoErrorInvalidHandle;
  }
  // The configuration must be the very one the VM was made from; another with equal settings is
  // refused.
  if (vm->conf_handle != HandleValue(conf)) {
    return kTyvoErrorInvalidParameter;
  }
  vm->Refresh();
  // Tested before the state, so a VM in the wrong network mode gets this error even when it is not
  // running. The mode is read from the VM's copy.
  if (vm->conf.NetworkMode() != kTyvoNetworkMirrored) {
    return kTyvoErrorMirroredNetworkFailed;
  }
  if (vm->state != kTyvoVmRunning) {
    return kTyvoErrorInvalidState;
  }
  if (vm->mirrored_network) {
    return kTyvoErrorAlreadyExists;
  }
  // Only recorded here; the flag makes a second call answer "already exists".
  vm->mirrored_network = true;
  Log(kTyvoLogInfo, Wide(vm->name) + L": mirrored network attached");
  return kTyvoOk;
}

// ---- kernel-log captures

int32_t Library::NewDmesg(TyvoDmesgHandle* out) { return Create(dmesgs_, out); }

int32_t Library::FreeDmesg(TyvoDmesgHandle dmesg) {
  auto object = Release(dmesgs_, dmesg);
  if (!object) {
    return kTyvoErrorInvalidHandle;
  }
  // Out of the registry: no other thread reaches the capture any more.
  if (object->capture) {
    StopCapture(HandleValue(dmesg), *object->capture);
  }
  return kTyvoOk;
}

// The journal line goes out before Stop, so its counter value marks when stopping began, however
// long Stop takes. Call without mutex_.
void Library::StopCapture(uintptr_t handle, DmesgCapture& capture) {
  LARGE_INTEGER now{};
  QueryPerformanceCounter(&now);
  journal_.Write(
      {{"event", "dmesg_stopping"}, {"dmesg", HandleText(handle)}, {"qpc", now.QuadPart}});
  capture.Stop();
}

// Refused while a capture runs, because StartDmesg has already copied the options and a change
// would not reach it.
int32_t Library::UpdateDmesg(TyvoDmesgHandle dmesg,
                             const std::function<int32_t(DmesgObject&)>& change) {
  return WithObject(dmesgs_, dmesg, [&](DmesgObject& object) {
    return object.Running() ? kTyvoErrorInvalidState : change(object);
  });
}

int32_t Library::StartDmesg(TyvoDmesgHandle dmesg) {
  std::lock_guard lock(mutex_);
  auto object = dmesgs_.Find(HandleValue(dmesg));
  if (!object) {
    return kTyvoErrorInvalidHandle;
  }
  // Both names must have been set; a capture that is already running is not replaced.
  if (object->Running() || object->pipe_name.empty() || object->file_name.empty()) {
    return kTyvoErrorInvalidState;
  }
  DmesgOptions options;
  options.pipe_name = object->pipe_name;
  options.file_name = object->file_name;
  options.max_size = object->max_size;
  options.max_count = object->max_count;
  std::unique_ptr<DmesgCapture> capture;
  int32_t error = DmesgCapture::Start(
      options, [this](int32_t level, const std::wstring& text) { Log(level, text); }, &capture);
  std::wstring name = Wide(HandleText(HandleValue(dmesg)));
  if (error != kTyvoOk) {
    Log(kTyvoLogError,
        fmt::format(L"{}: cannot open {} (error {})", name, object->file_name, error));
    return error;
  }
  // Handed to the object only after a successful start, so a failed one leaves it not running and
  // free to be changed and tried again.
  object->capture = std::move(capture);
  // Clears the code left by an earlier capture on the same handle.
  object->stop_code = 0;
  Log(kTyvoLogInfo,
      fmt::format(L"{} capturing {} into {}", name, object->pipe_name, object->file_name));
  return kTyvoOk;
}

int32_t Library::StopDmesg(TyvoDmesgHandle dmesg) {
  std::shared_ptr<DmesgObject> object;
  std::shared_ptr<DmesgCapture> capture;
  {
    std::lock_guard lock(mutex_);
    object = dmesgs_.Find(HandleValue(dmesg));
    if (!object) {
      return kTyvoErrorInvalidHandle;
    }
    if (!object->Running()) {
      return kTyvoErrorInvalidState;
    }
    // Moving the pointer out under the lock makes this thread the one that stops the capture: a
    // FreeDmesg that comes in meanwhile finds none to stop. The local object pointer keeps the
    // entry valid for storing the code below.
    capture = std::move(object->capture);
  }
  StopCapture(HandleValue(dmesg), *capture);
  {
    std::lock_guard lock(mutex_);
    // Stored because the capture goes away with this call, and GetDmesgStopCode must still be able
    // to answer.
    object->stop_code = capture->StopCode();
  }
  Log(kTyvoLogInfo, Wide(HandleText(HandleValue(dmesg))) + L" capture stopped");
  return kTyvoOk;
}

int32_t Library::GetDmesgStopCode(TyvoDmesgHandle dmesg, int32_t* code) {
  if (code == nullptr) {
    return kTyvoErrorInvalidParameter;
  }
  return WithObject(dmesgs_, dmesg, [&](DmesgObject& object) {
    *code = object.Running() ? object.capture->StopCode() : object.stop_code;
    return kTyvoOk;
  });
}

// ---- forwarders

int32_t Library::NewForwarder(TyvoForwarderHandle* out) { return Create(forwarders_, out); }

int32_t Library::FreeForwarder(TyvoForwarderHandle forwarder) {
  return Release(forwarders_, forwarder) ? kTyvoOk : kTyvoErrorInvalidHandle;
}

int32_t Library::UpdateForwarder(TyvoForwarderHandle forwarder,
                                 const std::function<int32_t(ForwarderObject&)>& change) {
  return WithObject(forwarders_, forwarder, [&](ForwarderObject& object) {
    // Compared with the state after the change, so a line is logged only when the forwarder really
    // started or stopped, whatever code change returned.
    bool was_running = object.Running();
    int32_t result = change(object);
    if (was_running != object.Running()) {
      Log(kTyvoLogInfo, Wide(HandleText(HandleValue(forwarder))) +
                            (object.Running() ? L" started" : L" stopped"));
    }
    return result;
  });
}

}  // namespace tyvo_sim
