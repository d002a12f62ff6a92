#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "corelib/export.h"

// Registry access under the 64-bit view (KEY_WOW64_64KEY); wow64_32 selects
// the 32-bit view. A null root or an unreadable key behaves like an absent
// value. Keys are opened per call and closed before the call returns.
namespace base::reg {

// Text value (REG_SZ, or REG_EXPAND_SZ unexpanded) without its terminator;
// exactly `def` when the value is absent or not text.
CORELIB_API std::wstring GetValue(HKEY root, const std::wstring& key, const std::wstring& name,
                                  const std::wstring& def, bool wow64_32);
// Number value: REG_QWORD as stored, REG_DWORD zero-extended; exactly `def`
// when absent or of another type.
CORELIB_API uint64_t GetValue(HKEY root, const std::wstring& key, const std::wstring& name,
                              uint64_t def);
// REG_DWORD only; exactly `def` otherwise.
CORELIB_API uint32_t GetDWordValue(HKEY root, const std::wstring& key, const std::wstring& name,
                                   uint32_t def);

// Writers create the key and its parents; true on success. Texts are stored
// as REG_SZ; a null C string is refused.
CORELIB_API bool SetValue(HKEY root, const std::wstring& key, const std::wstring& name,
                          const std::wstring& data);
CORELIB_API bool SetValue(HKEY root, const std::wstring& key, const std::wstring& name,
                          const wchar_t* data);
CORELIB_API bool SetValue(HKEY root, const std::wstring& key, const std::wstring& name,
                          uint64_t data);  // REG_QWORD
CORELIB_API bool SetDWordValue(HKEY root, const std::wstring& key, const std::wstring& name,
                               uint32_t data);

// True when the value is gone afterwards (also when it or its key never existed).
CORELIB_API bool DeleteValue(HKEY root, const std::wstring& key, const std::wstring& name,
                             bool wow64_32);
// True when the value exists, of any type; an empty name asks whether the key exists.
CORELIB_API bool IsExist(HKEY root, const std::wstring& key, const std::wstring& name);

}  // namespace base::reg
