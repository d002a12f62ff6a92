/*
 * Runs the library's forwarder behind the hooks of PeripheralBase. Initialize creates the library
 * object and remembers the gfxstream flag; the other settings are made by StartHandle on each
 * start, just before the forwarder itself is started. Each step of the start has its own result
 * code, so the caller can tell from the number which one failed.
 */
#include "vm/ldt_forwarder.h"

#include "vm/api_result_log.h"
#include "vm/result_codes.h"
#include "vm/tyvo_function_table.h"
#include "vm/vm_guid.h"

namespace ovm {
namespace {

// Values the library expects from this host.
constexpr uint32_t kForwarderId = 9001;
constexpr uint32_t kForwarderPort = 3000;

}  // namespace

LdtForwarder::~LdtForwarder() { LogDestroyed("ovm::LdtForwarder::~LdtForwarder"); }

int32_t LdtForwarder::Initialize(bool gfxstream) {
  PIVORA_DCHECK_CALLED_ON_VALID_THREAD(thread_checker_);
  const int32_t result = GetTyvoFunctionTable().TyvoNewLdtForwarder(&handle_);
  gfxstream_ = gfxstream;
  if (LogApiResult(result, "[API] [NewLdtForwarder] {}") != 0) {
    // The library may have made a forwarder although the call failed; the
    // object never becomes valid, so nothing else would free it.
    if (handle_ != nullptr) FreeHandle();
    return kResultFailed;
  }
  SetValid();
  return kResultOk;
}

int32_t LdtForwarder::StartHandle() {
  const TyvoFunctionTable& tyvo = GetTyvoFunctionTable();
  // A false flag is passed on as well; the call is not skipped.
  if (LogApiResult(tyvo.TyvoSetRenderRefcountCallback(handle_, gfxstream_),
                   "[API] [TyvoSetRenderRefcountCallback] {}") != 0) {
    return kResultRenderRefcountCallbackFailed;
  }
  if (LogApiResult(tyvo.TyvoSetLdtForwarderId(handle_, kForwarderId),
                   "[API] [SetLdtForwarderId] {}") != 0) {
    return kResultLdtForwarderIdFailed;
  }
  // kVmGuid is the constant that TyvoVm also sets on the VM's configuration, so forwarder and VM
  // have to keep using the same one.
  if (LogApiResult(tyvo.TyvoStartLdtForwarder(handle_, &kVmGuid, kForwarderPort),
                   "[API] [StartLdtForwarder] {}") != 0) {
    return kResultLdtForwarderStartFailed;
  }
  return kResultOk;
}

int32_t LdtForwarder::StopHandle() {
  if (LogApiResult(GetTyvoFunctionTable().TyvoStopLdtForwarder(handle_),
                   "[API] [StopLdtForwarder] {}") != 0) {
    return kResultFailed;
  }
  return kResultOk;
}

void LdtForwarder::FreeHandle() {
  GetTyvoFunctionTable().TyvoFreeLdtForwarder(handle_);
  handle_ = nullptr;
}

}  // namespace ovm
