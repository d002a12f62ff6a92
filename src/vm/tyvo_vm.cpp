/*
 * Takes one VM through its life in the library: configuration, network, runtime worker, start and
 * stop. The public operations lock the mutex, and the larger ones then run a Locked half that
 * expects it to be held. Guards on valid_, running_ and status_ enforce the order Initialize,
 * CreateVMNetWork, CreateVMRuntimeWorker, RunHcsVM, Shutdown. The settings gather in conf_, from
 * which the network and then vm_ are created. Dispose frees both handles at the end.
 */
#include "vm/tyvo_vm.h"

#include <cstdio>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "common/scope_guard.h"
#include "corelib/gstring.h"
#include "corelib/multi_inst.h"
#include "corelib/system.h"
#include "log/log_adapter.h"
#include "report/reporter.h"
#include "vm/api_result_log.h"
#include "vm/map_tyvo_error.h"
#include "vm/mirrored_network_gate.h"
#include "vm/result_codes.h"
#include "vm/tyvo_function_table.h"
#include "vm/vm_guid.h"

namespace ovm {
namespace {

constexpr const char kInitialize[] = "ovm::TyvoVm::Initialize";
constexpr const char kCreateVMNetWork[] = "ovm::TyvoVm::CreateVMNetWork";
constexpr const char kCreateVMRuntimeWorker[] = "ovm::TyvoVm::CreateVMRuntimeWorker";
constexpr const char kRunHcsVM[] = "ovm::TyvoVm::RunHcsVM";
constexpr const char kShutdown[] = "ovm::TyvoVm::Shutdown";
constexpr const char kDestructor[] = "ovm::TyvoVm::~TyvoVm";

// Values the library expects from this host.
constexpr uint32_t kPipePort = 9001;
constexpr int32_t kEngineVariant = 2;

const LogAdapter& Log() { return LogAdapter::Instance(); }
const TyvoFunctionTable& Tyvo() { return GetTyvoFunctionTable(); }

// A state guard of an operation: when `refused`, the operation logs the
// message with its qualified name and answers `result` without any call.
struct Guard {
  // The caller works out the conditions of the whole list before Refusal runs, so each must be
  // harmless to evaluate even when an earlier one refuses.
  bool refused;
  LogLevel level;
  xfmt::format_string<const char*> message;
  int32_t result;
};

// The answer of the first guard that refuses, tested in order.
std::optional<int32_t> Refusal(const char* method, std::initializer_list<Guard> guards) {
  // The order decides the answer: an object that is both invalid and running gets the error and
  // kResultFailed, not the warning and kResultOk.
  for (const Guard& guard : guards) {
    if (guard.refused) {
      Log().Log(guard.level, guard.message, static_cast<const char*>(method));
      return guard.result;
    }
  }
  return std::nullopt;
}

// Copies `text` with its terminating NUL into a fixed field of `Units`
// UTF-16 units; false when it does not fit.
template <size_t Units>
bool CopyField(const std::wstring& text, wchar_t (&field)[Units]) {
  // An equal length is refused too, because the NUL needs a unit of its own: a field of 8 units
  // takes a text of at most 7.
  if (text.size() >= Units) return false;
  // copy writes no terminator, so the next line has to add it.
  text.copy(field, text.size());
  field[text.size()] = L'\0';
  return true;
}

// Fills one library record from the configuration. The path is converted before it is measured,
// since it is the UTF-16 units, not the UTF-8 bytes, that have to fit. The key serves only the log
// line.
bool BuildDisk(const DiskConfig& disk, const wchar_t* key, TyvoHcsVmDisk& record) {
  const std::wstring path = base::gstring::FromUtf8(disk.path);
  if (!CopyField(path, record.path)) {
    Log().Log(LogLevel::kError, L"{}_path too long: {}", key, path);
    return false;
  }
  record.read_only = disk.read_only ? 1 : 0;
  record.use_host_io_cache = disk.use_host_io_cache ? 1 : 0;
  return true;
}

// An over-long name is refused without a message.
bool BuildShare(const ShareFolderConfig& share, TyvoHcsVmShareFolder& record) {
  if (!CopyField(base::gstring::FromUtf8(share.name), record.name)) return false;
  const std::wstring path = base::gstring::FromUtf8(share.path);
  if (!CopyField(path, record.path)) {
    Log().Log(LogLevel::kError, L"vm_share_folder_path too long: {}", path);
    return false;
  }
  record.port = share.port;
  return true;
}

}  // namespace

// The object needs a copy of its own, because Initialize and CreateVMNetWork may switch
// mirrored_network_enable off in it.
TyvoVm::TyvoVm(const VmConfig& config) : config_(config) {}

// The destructor only warns; it neither stops the VM nor frees a handle. Shutdown and Dispose do
// that and have to be called before.
TyvoVm::~TyvoVm() {
  if (valid_) Log().Log(LogLevel::kWarning, "{} when valid", kDestructor);
  if (running_) Log().Log(LogLevel::kWarning, "{} when running", kDestructor);
}

int32_t TyvoVm::Initialize() {
  std::lock_guard lock(mutex_);
  return InitializeLocked();
}

// Builds conf_ from the configuration, ending at the first call that fails. The disks and the new
// share are checked before any library call, so an over-long text there leaves an existing conf_
// untouched. When a first run fails later, valid_ stays false and the partly filled conf_ is kept
// until the next Initialize or Dispose frees it.
int32_t TyvoVm::InitializeLocked() {
  if (valid_) Log().Log(LogLevel::kWarning, "{} when valid", kInitialize);

  // Zeroed, so the units after each path's NUL are zero as well. The array order is the order in
  // which the library receives the disks further down.
  TyvoHcsVmDisk disks[3] = {};
  if (!BuildDisk(config_.vm_caas_disk, L"vm_caas_disk", disks[0]) ||
      !BuildDisk(config_.vm_data_disk, L"vm_data_disk", disks[1]) ||
      !BuildDisk(config_.vm_swap_disk, L"vm_swap_disk", disks[2])) {
    return kResultTooLong;
  }
  TyvoHcsVmShareFolder new_share = {};
  if (!BuildShare(config_.new_share_folder, new_share)) return kResultTooLong;

  const TyvoFunctionTable& tyvo = Tyvo();
  // A repeated Initialize replaces the configuration; the old one would leak.
  if (conf_ != nullptr) {
    tyvo.TyvoFreeHcsVmConf(conf_);
    conf_ = nullptr;
  }
  if (LogApiResult(tyvo.TyvoNewHcsVmConf(&conf_), "[API] [NewHcsVmConf] {}") != 0)
    return kResultFailed;
  // Shutdown falls back on this same GUID when stopping the VM through its handle fails.
  if (LogApiResult(tyvo.TyvoSetHcsVmGuid(conf_, &kVmGuid), "[API] [SetHcsVmGuid] {}") != 0)
    return kResultFailed;
  if (LogApiResult(tyvo.TyvoSetEngineVariant(conf_, kEngineVariant),
                   "[API] [SetEngineVariant] {}") != 0) {
    return kResultFailed;
  }
  for (const std::string& com_port : config_.com_ports) {
    const int32_t result =
        tyvo.TyvoAddHcsVmComPort(conf_, base::gstring::FromUtf8(com_port).c_str());
    Log().Log(LogLevel::kInfo, "[API] [AddHcsVmComPort] {} {}", static_cast<uint32_t>(result),
              com_port);
    if (result != 0) return kResultFailed;
  }
  const auto uefi_serial = static_cast<uint32_t>(config_.uefi_serial);
  if (LogApiResult(tyvo.TyvoSetHcsVmUefiComPort(conf_, uefi_serial),
                   "[API] [SetHcsVmUefiComPort] {}") != 0) {
    return kResultFailed;
  }
  for (const TyvoHcsVmDisk& disk : disks) {
    if (LogApiResult(tyvo.TyvoAddHcsVmDisk(conf_, &disk), "[API] [AddHcsVmDisk] {}") != 0)
      return kResultFailed;
  }
  if (LogApiResult(tyvo.TyvoSetHcsVmBootDiskIndex(conf_, config_.boot_disk_index),
                   "[API] [SetHcsVmBootDiskIndex] {}") != 0) {
    return kResultFailed;
  }
  if (LogApiResult(tyvo.TyvoSetHcsDefaultSocketSddl(conf_), "[API] [SetHcsDefaultSocketSddl] {}") !=
      0) {
    return kResultFailed;
  }
  if (LogApiResult(tyvo.TyvoSetHcsVmProcessorCount(conf_, config_.processor_count),
                   "[API] [SetHcsVmProcessorCount] {}") != 0) {
    return kResultFailed;
  }
  if (LogApiResult(tyvo.TyvoSetHcsVmMemorySize(conf_, config_.memory_size_in_mb),
                   "[API] [SetHcsVmMemorySize] {}") != 0) {
    return kResultFailed;
  }
  {
    const bool terminate = config_.terminate_on_last_handle_closed_enable;
    const int32_t result = tyvo.TyvoSetHcsTerminateOnLastHandleClosed(conf_, terminate);
    Log().Log(LogLevel::kInfo, "[API] [SetHcsTerminateOnLastHandleClosed] {} {}",
              static_cast<uint32_t>(result), terminate);
    if (result != 0) return kResultFailed;
  }
  {
    // Unlike its neighbours this call takes no conf_, so freeing the configuration does not take
    // the setting back.
    const int32_t result = tyvo.TyvoSetPipePort(kPipePort);
    Log().Log(LogLevel::kInfo, "[API] [SetPipePort] {} {}", kPipePort,
              static_cast<uint32_t>(result));
    if (result != 0) return kResultFailed;
  }
  // With the option off the library is not called at all and its own default stands; the cold
  // discard hint below works the same way.
  if (config_.memory_deferred_commit &&
      LogApiResult(tyvo.TyvoSetHcsVmMemoryDeferredCommit(conf_, true),
                   "[API] [TyvoSetHcsVmMemoryDeferredCommit] {}") != 0) {
    return kResultFailed;
  }
  if (config_.memory_cold_discard_hint &&
      LogApiResult(tyvo.TyvoSetHcsVmMemoryColdDiscardHint(conf_, true),
                   "[API] [TyvoSetHcsVmMemoryColdDiscardHint] {}") != 0) {
    return kResultFailed;
  }
  if (LogApiResult(tyvo.TyvoAddHcsVmShareFolder(conf_, &new_share),
                   "[API] [AddHcsVmShareFolder] {}") != 0) {
    return kResultFailed;
  }
  // The listed folders are added only when new file transfer is enabled; new_share has gone in
  // either way.
  if (MultiInst::Instance()->IsNewFileTransferEnabled()) {
    // Every record is checked before the first is added.
    std::vector<TyvoHcsVmShareFolder> shares(config_.share_folders.size());
    for (size_t i = 0; i < shares.size(); ++i) {
      if (!BuildShare(config_.share_folders[i], shares[i])) return kResultTooLong;
    }
    for (const TyvoHcsVmShareFolder& share : shares) {
      if (LogApiResult(tyvo.TyvoAddHcsVmShareFolder(conf_, &share),
                       "[API] [AddHcsVmShareFolder] {}") != 0) {
        return kResultFailed;
      }
    }
  }

  // The comparison is exact, so another transport text, or an empty one, means no wormhole device.
  const bool wormhole = config_.gl_transport == "wormhole";
  Log().Log(LogLevel::kInfo, "enable_gfxstream {}", config_.gfxstream_enable);

  if (config_.mirrored_network_enable) {
    // A failed query leaves zeros, which count as too old.
    uint32_t major = 0, minor = 0, build = 0;
    base::system::GetNtVersionNumbers(major, minor, build);
    // Major 10 with build 22631 passes; major 10 with build 19045 takes the other branch.
    if (MirroredNetworkSupported(major, build)) {
      Log().Log(LogLevel::kInfo,
                "[API] [GetNtVersionNumbers] NtVersion major_version {} build_number {}", major,
                build);
    } else {
      Log().Log(LogLevel::kWarning,
                "[API] [GetNtVersionNumbers] NtVersion too low : major_version {} build_number {}",
                major, build);
      // Too old a system does not fail Initialize. With the flag off, CreateVMNetWork returns the
      // default network's error instead of falling back, and RunHcsVM attaches nothing.
      config_.mirrored_network_enable = false;
    }
  }

  // The values do not follow from the keys: silent_process_src carries whether the transport is
  // wormhole, and silent_process_dst whether the fence device is enabled.
  oskvar_report::Reporter::Instance().Report(
      "silent_process", {
                            {"silent_process_exit_type", "PivoraVm.exe"},
                            {"silent_process_src", wormhole ? "1" : "0"},
                            {"silent_process_dst", config_.fence_enable ? "1" : "0"},
                        });

  // The library's own code has already been logged inside; the caller gets only the general
  // failure.
  if (AddPciDevices(wormhole) != 0) return kResultFailed;
  if (LogApiResult(tyvo.TyvoGrantHcsVmDiskPermission(conf_),
                   "[API] [GrantHcsVmDiskPermission] {}") != 0) {
    return kResultGrantDiskPermissionFailed;
  }
  // The transfer device goes in only after the disk permission grant.
  if (config_.transfer_pci_enable &&
      LogApiResult(tyvo.TyvoAddPciDevice(conf_, kTyvoTransferDevice),
                   "[API] [TyvoAddPciDevice] kTyvoTransferDevice {}") != 0) {
    return kResultFailed;
  }
  // Set last, because this flag opens the guards of the later operations.
  valid_ = true;
  return kResultOk;
}

// Adds the devices the configuration asks for, the wormhole device first, and stops at the first
// failure with the library's own code. Devices added before the failure stay in conf_.
int32_t TyvoVm::AddPciDevices(bool wormhole) {
  const TyvoFunctionTable& tyvo = Tyvo();
  if (wormhole) {
    // Both kinds are logged with the same text; the enable_gfxstream line written by Initialize
    // tells them apart.
    const TyvoPciDeviceKind kind =
        config_.gfxstream_enable ? kTyvoWormholeGfxstreamDevice : kTyvoWormholeDevice;
    const int32_t result = LogApiResult(tyvo.TyvoAddPciDevice(conf_, kind),
                                        "[API] [TyvoAddPciDevice] kTyvoWormholeDevice {}");
    if (result != 0) return result;
  }
  struct Device {
    bool wanted;
    TyvoPciDeviceKind kind;
    xfmt::format_string<uint32_t> message;
  };
  // The rows are added from top to bottom, so their order is the order in which the library gets
  // the devices.
  const Device devices[] = {
      {config_.fence_enable, kTyvoGoldfishFenceSyncDevice,
       "[API] [TyvoAddPciDevice] kTyvoGoldfishFenceSyncDevice {}"},
      {config_.audio_pci_enable, kTyvoAudioDevice, "[API] [TyvoAddPciDevice] kTyvoAudioDevice {}"},
      {config_.video_pci_enable, kTyvoViedoDevice, "[API] [TyvoAddPciDevice] kTyvoViedoDevice {}"},
      {config_.input_pci_enable, kTyvoInputDevice, "[API] [TyvoAddPciDevice] kTyvoInputDevice {}"},
  };
  for (const Device& device : devices) {
    if (!device.wanted) continue;
    const int32_t result = LogApiResult(tyvo.TyvoAddPciDevice(conf_, device.kind), device.message);
    if (result != 0) return result;
  }
  return kResultOk;
}

// Frees whatever handles exist, also after a failed Initialize, and can be repeated because freed
// handles become null. It neither stops the VM nor changes running_ or status_. Shutdown has to
// come first, since it is refused once valid_ is false.
void TyvoVm::Dispose() {
  std::lock_guard lock(mutex_);
  char message[64];
  // The fixed text takes 26 characters and a 32-bit number at most 10, so with the NUL 37 of the
  // 64 bytes are used at most.
  std::snprintf(message, sizeof message, "[VM] Dispose vm in status %u",
                static_cast<unsigned>(status_));
  Log().Log(LogLevel::kInfo, "{}", std::string(message));
  if (conf_ != nullptr) {
    Tyvo().TyvoFreeHcsVmConf(conf_);
    conf_ = nullptr;
  }
  if (vm_ != nullptr) {
    Tyvo().TyvoFreeHcsVm(vm_);
    // Clearing the handle lets a later CreateVMRuntimeWorker make a new VM; it makes none while
    // vm_ is set.
    vm_ = nullptr;
  }
  valid_ = false;
}

int32_t TyvoVm::CreateVMNetWork() {
  std::lock_guard lock(mutex_);
  return CreateVMNetWorkLocked();
}

// Tries the default network first. The mirrored one is chosen only if it is enabled and the
// default failed with one of the two default-network errors; other failures are returned mapped.
// Both ways to success set kNetworkCreated, and mirrored_network_enable then tells RunHcsVM which
// was taken: false for the default network, true for the fallback.
int32_t TyvoVm::CreateVMNetWorkLocked() {
  if (const auto refused = Refusal(
          kCreateVMNetWork, {
                                {!valid_, LogLevel::kError, "{} when invalid.", kResultFailed},
                                {running_, LogLevel::kWarning, "{} when running", kResultOk},
                            })) {
    return *refused;
  }
  Log().Log(LogLevel::kInfo, "[API] [Start CreateVMNetWork]");
  const int32_t result =
      LogApiResult(Tyvo().TyvoNewHcsVmNetWork(conf_), "[API] [CreateVMNetWork] {}");
  // Tested before the mapping, so a system shutdown neither overwrites network_error_ nor starts
  // the fallback.
  if (result == kTyvoErrorShutdownInProgress) return kResultNetworkDuringSystemShutdown;
  if (result == 0) {
    // The default network works: mirrored networking is not needed.
    config_.mirrored_network_enable = false;
    status_ = VmStatus::kNetworkCreated;
    return kResultOk;
  }
  // Kept in the object, not just returned, because RunHcsVM may still answer with it when the
  // mirrored network cannot be attached.
  network_error_ = MapTyvoError(result);
  const bool default_network_unusable =
      result == kTyvoErrorDefaultNetworkFailed || result == kTyvoErrorDefaultNetworkUnavailable;
  if (!config_.mirrored_network_enable || !default_network_unusable) return network_error_;
  // Fall back on the mirrored network, which RunHcsVM attaches after the start.
  if (LogApiResult(Tyvo().TyvoSetHcsVmNetworkMode(conf_, kTyvoNetworkMirrored),
                   "[API] [TyvoSetHcsVmNetworkMode] {}") != 0) {
    Log().Log(LogLevel::kError, "TyvoSetHcsVmNetworkMode failed");
    // The caller learns why the default network failed; the error of the mode call appears only in
    // the log.
    return network_error_;
  }
  status_ = VmStatus::kNetworkCreated;
  return kResultOk;
}

int32_t TyvoVm::CreateVMRuntimeWorker() {
  std::lock_guard lock(mutex_);
  return CreateVMRuntimeWorkerLocked();
}

// Creates vm_ from conf_ once the network step has set kNetworkCreated. The vm_ guard comes last,
// so it answers only if status_ is kNetworkCreated although a VM exists, for instance after the
// network step was run again.
int32_t TyvoVm::CreateVMRuntimeWorkerLocked() {
  if (const auto refused =
          Refusal(kCreateVMRuntimeWorker,
                  {
                      {!valid_, LogLevel::kError, "{} when invalid.", kResultFailed},
                      {status_ != VmStatus::kNetworkCreated, LogLevel::kError,
                       "{} network not create", kResultFailed},
                      {running_, LogLevel::kWarning, "{} when running", kResultOk},
                      {vm_ != nullptr, LogLevel::kWarning, "{} vm_ not null", kResultOk},
                  })) {
    return *refused;
  }
  Log().Log(LogLevel::kInfo, "[API] [Start NewHcsVm]");
  const int32_t result = LogApiResult(Tyvo().TyvoNewHcsVm(conf_, &vm_), "[API] [NewHcsVm] {}");
  // The failing exits leave status_ at kNetworkCreated, so the network step need not be repeated.
  if (result == kTyvoErrorShutdownInProgress) return kResultRuntimeWorkerDuringSystemShutdown;
  if (result != 0) return MapTyvoError(result);
  status_ = VmStatus::kRuntimeWorkerCreated;
  return kResultOk;
}

int32_t TyvoVm::RunHcsVM() {
  std::lock_guard lock(mutex_);
  return RunHcsVMLocked();
}

// Starts the VM and, after a fallback, attaches the mirrored network. Until both have succeeded
// status_ stays kRuntimeWorkerCreated and running_ false, so a failed run can be tried again
// without repeating the earlier steps.
int32_t TyvoVm::RunHcsVMLocked() {
  if (const auto refused =
          Refusal(kRunHcsVM, {
                                 {!valid_, LogLevel::kError, "{} when invalid.", kResultFailed},
                                 {status_ != VmStatus::kRuntimeWorkerCreated, LogLevel::kError,
                                  "{} runtimeworker not create", kResultFailed},
                                 {running_, LogLevel::kWarning, "{} when running", kResultOk},
                             })) {
    return *refused;
  }
  Log().Log(LogLevel::kInfo, "[API] [Start StartHcsVm]");
  const int32_t started = LogApiResult(Tyvo().TyvoStartHcsVm(vm_), "[API] [StartHcsVm] {}");
  // Returning here needs no stop: the guard that stops the VM is set up only after a successful
  // start.
  if (started == kTyvoErrorShutdownInProgress) return kResultStartDuringSystemShutdown;
  if (started != 0) return MapTyvoError(started);
  // The library has started the VM, but until its network is attached it does
  // not count as running. Any way out but success stops it again: otherwise a
  // VM would run that no later power-off stops (Shutdown sees a stopped
  // object).
  ScopeGuard stop_again(
      [vm = vm_] { LogApiResult(Tyvo().TyvoStopHcsVm(vm), "[API] [StopHcsVm] {}"); });
  if (config_.mirrored_network_enable) {
    Log().Log(LogLevel::kInfo, "[API] [Start TyvoAddMirroredNetwork]");
    const int32_t mirrored = LogApiResult(Tyvo().TyvoAddMirroredNetwork(conf_, vm_),
                                          "[API] [TyvoAddMirroredNetwork] {}");
    // Sent before the result is judged, so failed attempts are reported too. The code goes out
    // unsigned: -1 would read 4294967295.
    oskvar_report::Reporter::Instance().Report(
        "mirror_net_start",
        {
            {"start_mirror_network", "ture"},
            {"mirror_network_error_code", std::to_string(static_cast<uint32_t>(mirrored))},
        });
    if (mirrored == kTyvoErrorShutdownInProgress) return kResultStartDuringSystemShutdown;
    if (mirrored == kTyvoErrorMirroredNetworkFailed) return MapTyvoError(mirrored);
    // An error that is neither the shutdown nor the mirrored network's own is answered with the
    // default network's error, the reason the fallback was taken at all.
    if (mirrored != 0) return network_error_;
  }
  // From here the VM stays up. The flag and the status change under the same lock, so another
  // thread's query cannot fall between them.
  stop_again.Dismiss();
  running_ = true;
  status_ = VmStatus::kRunning;
  return kResultOk;
}

int32_t TyvoVm::Shutdown() {
  std::lock_guard lock(mutex_);
  return ShutdownLocked();
}

// Stops the VM through its handle and, if that fails, by its GUID. running_ is cleared only when
// one of the two has worked, so Shutdown can be called again after a failure. The handles stay
// allocated until Dispose.
int32_t TyvoVm::ShutdownLocked() {
  if (const auto refused =
          Refusal(kShutdown, {
                                 {!valid_, LogLevel::kError, "{} when invalid.", kResultFailed},
                                 {!running_, LogLevel::kWarning, "{} when stopped", kResultOk},
                             })) {
    return *refused;
  }
  const int32_t stopped = LogApiResult(Tyvo().TyvoStopHcsVm(vm_), "[API] [StopHcsVm] {}");
  // A system shutdown ends the attempt at once; the stop by GUID is not tried.
  if (stopped == kTyvoErrorShutdownInProgress) return kResultStopDuringSystemShutdown;
  if (stopped != 0) {
    const int32_t by_id =
        LogApiResult(Tyvo().TyvoStopHcsVmByGuid(&kVmGuid), "[API] [StopHcsVmByGuid] {}");
    if (by_id == kTyvoErrorShutdownInProgress) return kResultStopDuringSystemShutdown;
    if (by_id != 0) return kResultFailed;
  }
  // RunHcsVM refuses kStopped. Since CreateVMRuntimeWorker makes nothing while vm_ is set, running
  // the VM again takes Dispose and then the whole sequence from Initialize.
  status_ = VmStatus::kStopped;
  running_ = false;
  return kResultOk;
}

// Waits for the lock, so a query made during a long operation such as Initialize or RunHcsVM
// returns only when that has finished.
VmStatus TyvoVm::GetStatus() {
  std::lock_guard lock(mutex_);
  return status_;
}

bool TyvoVm::IsValid() {
  std::lock_guard lock(mutex_);
  return valid_;
}

bool TyvoVm::IsRunning() {
  std::lock_guard lock(mutex_);
  return running_;
}

}  // namespace ovm
