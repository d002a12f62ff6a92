/*
 * Reads, writes and deletes registry values through keys opened for a single call and closed by
 * their owner on return. The typed getters go through QueryRaw and return the caller's default
 * when the value is missing, unreadable or of the wrong type; the setters go through SetRaw, which
 * creates the key if needed. The registry view is named explicitly at each opening, so 32-bit and
 * 64-bit processes reach the same data.
 */
#include "corelib/reg.h"

#include <cstring>
#include <vector>

#include "winutil/unique_handle.h"

namespace base::reg {
namespace {

// Without one of these flags a 32-bit process would be redirected to the 32-bit view of keys such
// as HKLM\Software.
REGSAM View(bool wow64_32) { return wow64_32 ? KEY_WOW64_32KEY : KEY_WOW64_64KEY; }

bool Open(HKEY root, const std::wstring& key, REGSAM access, bool wow64_32,
          winutil::UniqueHkey& out) {
  if (root == nullptr) return false;
  return RegOpenKeyExW(root, key.c_str(), 0, access | View(wow64_32), out.put()) == ERROR_SUCCESS;
}

// Opens the key or creates it, missing parents included. Writes go to the 64-bit view, so text
// meant to be read back must be read with wow64_32 false.
bool Create(HKEY root, const std::wstring& key, winutil::UniqueHkey& out) {
  if (root == nullptr) return false;
  return RegCreateKeyExW(root, key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                         KEY_SET_VALUE | View(false), nullptr, out.put(), nullptr) == ERROR_SUCCESS;
}

// Reads a value of any type; false when it is absent or unreadable.
bool QueryRaw(HKEY root, const std::wstring& key, const std::wstring& name, bool wow64_32,
              DWORD& type, std::vector<BYTE>& data) {
  winutil::UniqueHkey k;
  if (!Open(root, key, KEY_QUERY_VALUE, wow64_32, k)) return false;
  DWORD size = 0;
  // With no buffer, the call reports just the type and the size in bytes.
  LONG rc = RegQueryValueExW(k.get(), name.c_str(), nullptr, &type, nullptr, &size);
  // The value may grow between the two calls: retry with the size reported.
  for (int attempt = 0; attempt < 4 && rc == ERROR_SUCCESS; ++attempt) {
    data.resize(size);
    rc = RegQueryValueExW(k.get(), name.c_str(), nullptr, &type, data.data(), &size);
    if (rc == ERROR_SUCCESS) {
      // The value may also have shrunk since the size was asked for; drop the bytes that weren't
      // filled.
      data.resize(size);
      return true;
    }
    // size now holds the larger need, so clearing the error lets the loop try again. Other errors
    // end it, and so does a fourth failed attempt.
    if (rc == ERROR_MORE_DATA) rc = ERROR_SUCCESS;
  }
  return false;
}

bool SetRaw(HKEY root, const std::wstring& key, const std::wstring& name, DWORD type,
            const void* data, DWORD size) {
  winutil::UniqueHkey k;
  if (!Create(root, key, k)) return false;
  return RegSetValueExW(k.get(), name.c_str(), 0, type, static_cast<const BYTE*>(data), size) ==
         ERROR_SUCCESS;
}

}  // namespace

std::wstring GetValue(HKEY root, const std::wstring& key, const std::wstring& name,
                      const std::wstring& def, bool wow64_32) {
  DWORD type = 0;
  std::vector<BYTE> data;
  if (!QueryRaw(root, key, name, wow64_32, type, data)) return def;
  // REG_EXPAND_SZ text is returned unexpanded: a %NAME% in it stays as written.
  if (type != REG_SZ && type != REG_EXPAND_SZ) return def;
  // The registry stores raw bytes, so the length may be odd; the division drops a leftover byte,
  // and 7 bytes give 3 characters.
  std::wstring text(reinterpret_cast<const wchar_t*>(data.data()), data.size() / sizeof(wchar_t));
  // Stored texts usually carry their terminator; some writers store several.
  while (!text.empty() && text.back() == L'\0') text.pop_back();
  return text;
}

// Accepts both number widths, so a DWORD is widened and read like a QWORD. The size is checked
// too, because the registry doesn't force data to match its declared type.
uint64_t GetValue(HKEY root, const std::wstring& key, const std::wstring& name, uint64_t def) {
  DWORD type = 0;
  std::vector<BYTE> data;
  if (!QueryRaw(root, key, name, false, type, data)) return def;
  if (type == REG_QWORD && data.size() == sizeof(uint64_t)) {
    uint64_t v = 0;
    memcpy(&v, data.data(), sizeof v);
    return v;
  }
  if (type == REG_DWORD && data.size() == sizeof(uint32_t)) {
    uint32_t v = 0;
    memcpy(&v, data.data(), sizeof v);
    return v;
  }
  return def;
}

uint32_t GetDWordValue(HKEY root, const std::wstring& key, const std::wstring& name, uint32_t def) {
  DWORD type = 0;
  std::vector<BYTE> data;
  if (!QueryRaw(root, key, name, false, type, data)) return def;
  // Stricter than the 64-bit getter: a QWORD gives def, even when its number would fit.
  if (type != REG_DWORD || data.size() != sizeof(uint32_t)) return def;
  uint32_t v = 0;
  memcpy(&v, data.data(), sizeof v);
  return v;
}

bool SetValue(HKEY root, const std::wstring& key, const std::wstring& name,
              const std::wstring& data) {
  // The terminator is part of the stored size: "ab" takes 6 bytes.
  const size_t bytes = (data.size() + 1) * sizeof(wchar_t);
  if (bytes > MAXDWORD) return false;
  return SetRaw(root, key, name, REG_SZ, data.c_str(), static_cast<DWORD>(bytes));
}

bool SetValue(HKEY root, const std::wstring& key, const std::wstring& name, const wchar_t* data) {
  // Building a std::wstring from a null pointer is undefined, so null is refused first.
  if (data == nullptr) return false;
  return SetValue(root, key, name, std::wstring(data));
}

bool SetValue(HKEY root, const std::wstring& key, const std::wstring& name, uint64_t data) {
  return SetRaw(root, key, name, REG_QWORD, &data, sizeof data);
}

bool SetDWordValue(HKEY root, const std::wstring& key, const std::wstring& name, uint32_t data) {
  return SetRaw(root, key, name, REG_DWORD, &data, sizeof data);
}

bool DeleteValue(HKEY root, const std::wstring& key, const std::wstring& name, bool wow64_32) {
  if (root == nullptr) return false;
  winutil::UniqueHkey k;
  const LONG rc = RegOpenKeyExW(root, key.c_str(), 0, KEY_SET_VALUE | View(wow64_32), k.put());
  // Deleting is repeatable: a missing key, like a missing value below, already is the wanted state
  // and counts as success.
  if (rc == ERROR_FILE_NOT_FOUND) return true;
  if (rc != ERROR_SUCCESS) return false;
  const LONG del = RegDeleteValueW(k.get(), name.c_str());
  return del == ERROR_SUCCESS || del == ERROR_FILE_NOT_FOUND;
}

bool IsExist(HKEY root, const std::wstring& key, const std::wstring& name) {
  winutil::UniqueHkey k;
  if (!Open(root, key, KEY_QUERY_VALUE, false, k)) return false;
  // An empty name asks about the key alone, which has just been opened.
  if (name.empty()) return true;
  return RegQueryValueExW(k.get(), name.c_str(), nullptr, nullptr, nullptr, nullptr) ==
         ERROR_SUCCESS;
}

}  // namespace base::reg
