/*
 * Drives the library's kernel-log capture through the hooks of PeripheralBase. Initialize creates
 * the capture, sets its pipe, file and file limits one after another, and marks the object valid
 * only when each call has returned 0. From then on the base class lets Start, Stop and Dispose
 * through to the hooks, which work on the one handle.
 */
#include "vm/dmesg.h"

#include "common/scope_guard.h"
#include "corelib/gstring.h"
#include "log/log_adapter.h"
#include "vm/api_result_log.h"
#include "vm/result_codes.h"
#include "vm/tyvo_function_table.h"

namespace ovm {
namespace {

constexpr uint32_t kFileMaxBytes = 3 * 1024 * 1024;
constexpr uint32_t kFileMaxCount = 30;

}  // namespace

// The configuration is copied into the object, so the caller's need not outlive this one.
Dmesg::Dmesg(const VmConfig& config) : PeripheralBase("ovm::Dmesg"), config_(config) {}

Dmesg::~Dmesg() { LogDestroyed("ovm::Dmesg::~Dmesg"); }

int32_t Dmesg::Initialize(bool /*gfxstream*/) {
  PIVORA_DCHECK_CALLED_ON_VALID_THREAD(thread_checker_);
  const TyvoFunctionTable& tyvo = GetTyvoFunctionTable();
  const LogAdapter& log = LogAdapter::Instance();
  const int32_t made = LogApiResult(tyvo.TyvoNewHcsVmDmesg(&handle_), "[API] [NewHcsVmDmesg] {}");
  // A capture that is not set up is handed back: the library may have made
  // one although a call failed, and nothing frees the handle of an object
  // that never became valid.
  ScopeGuard hand_back([this] {
    if (handle_ != nullptr) FreeHandle();
  });
  if (made != 0) return kResultFailed;
  // The converted text is a temporary that lives until the end of this statement, so its pointer
  // is good for the duration of the call only.
  const int32_t pipe_set = tyvo.TyvoSetHcsVmDmesgPipename(
      handle_, base::gstring::FromUtf8(config_.uart_com_port).c_str());
  log.Log(LogLevel::kInfo, "[API] [SetHcsVmDmesgPipename] {} {}", static_cast<uint32_t>(pipe_set),
          config_.uart_com_port);
  if (pipe_set != 0) return kResultFailed;
  const int32_t file_set = tyvo.TyvoSetHcsVmDmesgFilename(
      handle_, base::gstring::FromUtf8(config_.uart_file_path).c_str());
  log.Log(LogLevel::kInfo, "[API] [SetHcsVmDmesgFilename] {} {}", static_cast<uint32_t>(file_set),
          config_.uart_file_path);
  if (file_set != 0) return kResultFailed;
  if (LogApiResult(tyvo.TyvoSetHcsVmDmesgFileMaxSize(handle_, kFileMaxBytes),
                   "[API] [SetHcsVmDmesgFileMaxSize] {}") != 0) {
    return kResultFailed;
  }
  if (LogApiResult(tyvo.TyvoSetHcsVmDmesgFileMaxCount(handle_, kFileMaxCount),
                   "[API] [SetHcsVmDmesgFileMaxCount] {}") != 0) {
    return kResultFailed;
  }
  // From here the handle belongs to a valid object and Dispose frees it; without this the guard
  // would free it on return.
  hand_back.Dismiss();
  SetValid();
  return kResultOk;
}

int32_t Dmesg::StartHandle() {
  if (LogApiResult(GetTyvoFunctionTable().TyvoStartHcsVmDmesg(handle_),
                   "[API] [StartHcsVmDmesg] {}") != 0) {
    return kResultDmesgStartFailed;
  }
  return kResultOk;
}

int32_t Dmesg::StopHandle() {
  if (LogApiResult(GetTyvoFunctionTable().TyvoStopHcsVmDmesg(handle_),
                   "[API] [StopHcsVmDmesg] {}") != 0) {
    return kResultFailed;
  }
  return kResultOk;
}

void Dmesg::FreeHandle() {
  GetTyvoFunctionTable().TyvoFreeHcsVmDmesg(handle_);
  handle_ = nullptr;
}

}  // namespace ovm
