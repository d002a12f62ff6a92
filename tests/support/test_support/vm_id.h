#pragma once

#include <windows.h>

namespace test_support {

// {579FE840-5C10-4692-BA6E-4EC6861050D6}, the id the host gives its VM. The
// host looks for the VM's worker process under the account of that name.
inline constexpr GUID kVmGuid = {
    0x579FE840, 0x5C10, 0x4692, {0xBA, 0x6E, 0x4E, 0xC6, 0x86, 0x10, 0x50, 0xD6}};
inline constexpr char kVmIdText[] = "579FE840-5C10-4692-BA6E-4EC6861050D6";
inline constexpr wchar_t kVmIdWide[] = L"579FE840-5C10-4692-BA6E-4EC6861050D6";

}  // namespace test_support
