#pragma once

#include <cstdint>

namespace ovm {

// Results of the VM operations, the peripherals and the query replies. 0 is
// also the answer of an operation skipped because there was nothing to do.
inline constexpr int32_t kResultOk = 0;
inline constexpr int32_t kResultFailed = -1;
inline constexpr int32_t kResultTooLong = -10001;
inline constexpr int32_t kResultBadConfig = -10005;
inline constexpr int32_t kResultDmesgStartFailed = 111301;
inline constexpr int32_t kResultLdtForwarderStartFailed = 111302;
inline constexpr int32_t kResultTyvoUnmappedError = 111303;
inline constexpr int32_t kResultGrantDiskPermissionFailed = 111305;
inline constexpr int32_t kResultStopDuringSystemShutdown = 111307;
inline constexpr int32_t kResultLdtForwarderIdFailed = 111315;
inline constexpr int32_t kResultRenderRefcountCallbackFailed = 111358;
inline constexpr int32_t kResultNetworkDuringSystemShutdown = 111375;
inline constexpr int32_t kResultRuntimeWorkerDuringSystemShutdown = 111376;
inline constexpr int32_t kResultStartDuringSystemShutdown = 111377;

}  // namespace ovm
