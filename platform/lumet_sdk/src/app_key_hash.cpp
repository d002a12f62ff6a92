#include "app_key_hash.h"

#include <windows.h>
#include <bcrypt.h>

#include <array>
#include <cstdint>

#include "winutil/digest.h"

namespace lumet {
namespace {

constexpr size_t kShownBytes = 4;

}  // namespace

std::string AppKeyHash(const std::string& app_key) {
  if (app_key.empty()) return {};
  std::array<uint8_t, 32> digest{};
  if (!winutil::Digest(BCRYPT_SHA256_ALGORITHM, app_key, digest)) return {};
  static constexpr char kHex[] = "0123456789abcdef";
  std::string shown;
  for (size_t i = 0; i < kShownBytes; ++i) {
    shown += kHex[digest[i] >> 4];
    shown += kHex[digest[i] & 0x0F];
  }
  return shown;
}

}  // namespace lumet
