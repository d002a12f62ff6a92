/*
 * Keeps two flags, valid and running, that guard the calls into a derived class's hooks. A derived
 * Initialize sets valid, and Dispose clears it. Starting twice or stopping twice gives a warning
 * and success, whereas Start or Stop on an invalid object gives an error and kResultFailed.
 */
#include "vm/peripheral_base.h"

#include "log/log_adapter.h"
#include "vm/result_codes.h"

namespace ovm {
namespace {

const LogAdapter& Log() { return LogAdapter::Instance(); }

}  // namespace

void PeripheralBase::Dispose() {
  PIVORA_DCHECK_CALLED_ON_VALID_THREAD(thread_checker_);
  if (!valid_) {
    Log().Log(LogLevel::kError, "{}::Dispose when invalid.", qualified_name_);
    return;
  }
  // A running peripheral stays marked running: Dispose does not stop it.
  FreeHandle();
  valid_ = false;
}

int32_t PeripheralBase::Start() {
  PIVORA_DCHECK_CALLED_ON_VALID_THREAD(thread_checker_);
  if (!valid_) {
    Log().Log(LogLevel::kError, "{}::Start when invalid.", qualified_name_);
    return kResultFailed;
  }
  if (running_) {
    Log().Log(LogLevel::kWarning, "{}::Start when running.", qualified_name_);
    return kResultOk;
  }
  const int32_t result = StartHandle();
  // A failed start leaves the peripheral stopped, so Start can be tried again.
  if (result == kResultOk) running_ = true;
  return result;
}

int32_t PeripheralBase::Stop() {
  PIVORA_DCHECK_CALLED_ON_VALID_THREAD(thread_checker_);
  if (!valid_) {
    Log().Log(LogLevel::kError, "{}::Stop when invalid.", qualified_name_);
    return kResultFailed;
  }
  if (!running_) {
    Log().Log(LogLevel::kWarning, "{}::Stop when stopped.", qualified_name_);
    return kResultOk;
  }
  const int32_t result = StopHandle();
  // After a failed stop it still counts as running, so a later Stop calls the library again.
  if (result == kResultOk) running_ = false;
  return result;
}

// Called by the derived destructors. It only reports and frees nothing, so Stop and Dispose have
// to come earlier.
void PeripheralBase::LogDestroyed(const char* destructor_name) const {
  if (running_) Log().Log(LogLevel::kDebug, "{} when running", destructor_name);
  if (valid_) Log().Log(LogLevel::kDebug, "{} when valid", destructor_name);
}

}  // namespace ovm
