#pragma once

#include <string>

#include "corelib/export.h"

// The device GUID: upper-case "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX".
// With Windows' MachineGuid (HKLM\SOFTWARE\Microsoft\Cryptography) present it
// is the name-based UUID version 5 (RFC 4122, SHA-1) of that text, lower-cased,
// in the namespace {C4916BE6-C390-494E-A594-9077C7C4A3E3}, so the raw machine
// id never leaves the machine. Without it a random GUID is made once and kept
// in the REG_SZ "PelkGuid" under HKLM\<MultiInst settings root>.
namespace base::pelk_guid {
// The machine's device GUID text, the same in every run; empty only when
// neither source can be used.
CORELIB_API std::string GetPelkGuid();
// The device GUID for a MachineGuid text; empty for an empty text.
CORELIB_API std::string DeriveDeviceGuid(const std::string& machine_guid);
}  // namespace base::pelk_guid
