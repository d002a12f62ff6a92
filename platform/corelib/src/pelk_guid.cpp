/*
 * Produces a GUID text that identifies the device. GetPelkGuid first hashes the Windows machine
 * GUID, which needs no stored state and gives the same answer each time. If that can't be read or
 * hashed, StoredGuid returns a random GUID kept under the product's settings key, creating it when
 * the stored text isn't well formed. Both ways end in FormatGuid, so the layout is the same.
 */
#include "corelib/pelk_guid.h"

#include <windows.h>
#include <bcrypt.h>
#include <rpc.h>

#include <array>
#include <cstdint>

#include "corelib/gstring.h"
#include "corelib/multi_inst.h"
#include "corelib/reg.h"
#include "winutil/digest.h"
#include "winutil/unique_handle.h"

namespace base::pelk_guid {
namespace {

constexpr wchar_t kCryptographyKey[] = L"SOFTWARE\\Microsoft\\Cryptography";
constexpr wchar_t kMachineGuidValue[] = L"MachineGuid";
constexpr wchar_t kStoredValue[] = L"PelkGuid";
constexpr wchar_t kCreateMutex[] = L"Global\\PivoraPelkGuidCreate";

// {C4916BE6-C390-494E-A594-9077C7C4A3E3} in network byte order.
constexpr std::array<uint8_t, 16> kNamespace = {0xC4, 0x91, 0x6B, 0xE6, 0xC3, 0x90, 0x49, 0x4E,
                                                0xA5, 0x94, 0x90, 0x77, 0xC7, 0xC4, 0xA3, 0xE3};

// Hashes the namespace bytes followed by the name, the input order that name-based UUIDs require;
// swapping them would change every derived id.
bool Sha1(const std::string& data, std::array<uint8_t, 20>& digest) {
  std::string input(reinterpret_cast<const char*>(kNamespace.data()), kNamespace.size());
  input += data;
  return winutil::Digest(BCRYPT_SHA1_ALGORITHM, input, digest);
}

std::string FormatGuid(const uint8_t* b) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (int i = 0; i < 16; ++i) {
    // Dashes go before bytes 4, 6, 8 and 10, giving groups of 8-4-4-4-12 digits: 36 characters,
    // upper case, no braces.
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out.push_back(kHex[b[i] >> 4]);
    out.push_back(kHex[b[i] & 0xF]);
  }
  return out;
}

// Checks the layout FormatGuid writes, in either letter case, so a damaged or empty registry value
// is replaced instead of returned.
bool LooksLikeGuid(const std::wstring& text) {
  if (text.size() != 36) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    const wchar_t c = text[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != L'-') return false;
    } else if (!iswxdigit(c)) {
      return false;
    }
  }
  return true;
}

std::string RandomGuid() {
  UUID id;
  if (UuidCreate(&id) != RPC_S_OK) return {};
  uint8_t b[16];
  // Data1..Data3 are little-endian numbers; write them out most significant first.
  for (int i = 0; i < 4; ++i) b[i] = static_cast<uint8_t>(id.Data1 >> (24 - 8 * i));
  b[4] = static_cast<uint8_t>(id.Data2 >> 8);
  b[5] = static_cast<uint8_t>(id.Data2);
  b[6] = static_cast<uint8_t>(id.Data3 >> 8);
  b[7] = static_cast<uint8_t>(id.Data3);
  for (int i = 0; i < 8; ++i) b[8 + i] = id.Data4[i];
  return FormatGuid(b);
}

// The kept GUID, made on first use; one process at a time makes it.
std::string StoredGuid() {
  const std::wstring root = MultiInst::Instance()->GetComponentRegRoot(kComponentSettings);
  const winutil::UniqueHandle mutex(CreateMutexW(nullptr, FALSE, kCreateMutex));
  const bool locked = mutex && WaitForSingleObject(mutex.get(), 5000) != WAIT_FAILED;
  // Read after the wait, so a process that waited for another finds the GUID just written and
  // keeps it.
  std::wstring stored = reg::GetValue(HKEY_LOCAL_MACHINE, root, kStoredValue, L"", false);
  if (!LooksLikeGuid(stored)) {
    stored = gstring::FromUtf8(RandomGuid());
    // An id that couldn't be saved would differ at the next call, so empty text is returned
    // instead.
    if (!reg::SetValue(HKEY_LOCAL_MACHINE, root, kStoredValue, stored)) stored.clear();
  }
  if (locked) ReleaseMutex(mutex.get());
  return gstring::ToUtf8(stored);
}

}  // namespace

std::string DeriveDeviceGuid(const std::string& machine_guid) {
  if (machine_guid.empty()) return {};
  std::string name = machine_guid;
  for (char& c : name) {
    // The hash depends on letter case; lowering A to Z makes both spellings of one machine GUID
    // give the same id.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  std::array<uint8_t, 20> digest{};
  if (!Sha1(name, digest)) return {};
  // Only the high bits change: 0xAB becomes 0x5B here, and 0xFF becomes 0xBF below. FormatGuid
  // then uses the first 16 of the 20 digest bytes.
  digest[6] = static_cast<uint8_t>((digest[6] & 0x0F) | 0x50);  // version 5
  digest[8] = static_cast<uint8_t>((digest[8] & 0x3F) | 0x80);  // RFC 4122 variant
  return FormatGuid(digest.data());
}

std::string GetPelkGuid() {
  const std::wstring machine =
      reg::GetValue(HKEY_LOCAL_MACHINE, kCryptographyKey, kMachineGuidValue, L"", false);
  if (!machine.empty()) {
    std::string derived = DeriveDeviceGuid(gstring::ToUtf8(machine));
    if (!derived.empty()) return derived;
  }
  return StoredGuid();
}

}  // namespace base::pelk_guid
