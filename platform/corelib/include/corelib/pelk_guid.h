#pragma once

#include <string>

#include "corelib/export.h"

namespace base::pelk_guid {
// The machine's device GUID text, the same in every run.
CORELIB_API std::string GetPelkGuid();
}  // namespace base::pelk_guid
