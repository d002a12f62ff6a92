#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "corelib/export.h"

// Registry access under the 64-bit view. wow64_32 selects the 32-bit view.
namespace base::reg {

// Text value; exactly `def` when the value is absent or not text.
CORELIB_API std::wstring GetValue(HKEY root, const std::wstring& key, const std::wstring& name,
                                  const std::wstring& def, bool wow64_32);
// Number value (REG_QWORD or REG_DWORD); exactly `def` when absent or not a number.
CORELIB_API uint64_t GetValue(HKEY root, const std::wstring& key, const std::wstring& name,
                              uint64_t def);
CORELIB_API uint32_t GetDWordValue(HKEY root, const std::wstring& key, const std::wstring& name,
                                   uint32_t def);

// Writers create the key; true on success.
CORELIB_API bool SetValue(HKEY root, const std::wstring& key, const std::wstring& name,
                          const std::wstring& data);
CORELIB_API bool SetValue(HKEY root, const std::wstring& key, const std::wstring& name,
                          const wchar_t* data);
CORELIB_API bool SetValue(HKEY root, const std::wstring& key, const std::wstring& name,
                          uint64_t data);  // REG_QWORD
CORELIB_API bool SetDWordValue(HKEY root, const std::wstring& key, const std::wstring& name,
                               uint32_t data);

// True when the value is gone afterwards.
CORELIB_API bool DeleteValue(HKEY root, const std::wstring& key, const std::wstring& name,
                             bool wow64_32);
CORELIB_API bool IsExist(HKEY root, const std::wstring& key, const std::wstring& name);

}  // namespace base::reg
