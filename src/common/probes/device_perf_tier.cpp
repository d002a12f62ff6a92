/*
 * Reads the value below the registry root that MultiInst gives for kComponentPivora and converts
 * it to UTF-8.
 */
#include "common/probes/device_perf_tier.h"

#include <windows.h>

#include "corelib/gstring.h"
#include "corelib/multi_inst.h"
#include "corelib/reg.h"

namespace param {

std::string GetDevicePerfTier() {
  return base::gstring::ToUtf8(base::reg::GetValue(
      HKEY_CURRENT_USER, MultiInst::Instance()->GetComponentRegRoot(kComponentPivora),
      L"DevicePerfTier", L"", false));
}

}  // namespace param
