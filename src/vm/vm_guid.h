#pragma once

#include <guiddef.h>

namespace ovm {

// The one VM this process hosts always has this id. The library takes it in
// the Windows GUID layout; Hyper-V runs the VM's worker process under an
// account named by its upper-case text form without braces.
inline constexpr GUID kVmGuid = {
    0x579FE840, 0x5C10, 0x4692, {0xBA, 0x6E, 0x4E, 0xC6, 0x86, 0x10, 0x50, 0xD6}};
inline constexpr wchar_t kVmGuidText[] = L"579FE840-5C10-4692-BA6E-4EC6861050D6";

}  // namespace ovm
