/*
 * Reduces an app key to a short SHA-256 prefix: four bytes, thus eight hex digits.
 */
#include "app_key_hash.h"

#include "winutil/digest.h"

namespace lumet {
namespace {

constexpr size_t kShownBytes = 4;

}  // namespace

std::string AppKeyHash(const std::string& app_key) {
  if (app_key.empty()) return {};
  return winutil::Sha256Hex(app_key, kShownBytes);
}

}  // namespace lumet
