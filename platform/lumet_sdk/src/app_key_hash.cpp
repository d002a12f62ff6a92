#include "app_key_hash.h"

#include <windows.h>
#include <bcrypt.h>

#include <array>
#include <memory>
#include <type_traits>

namespace lumet {
namespace {

constexpr size_t kShownBytes = 4;

struct AlgorithmCloser {
  void operator()(BCRYPT_ALG_HANDLE handle) const { BCryptCloseAlgorithmProvider(handle, 0); }
};
struct HashDestroyer {
  void operator()(BCRYPT_HASH_HANDLE handle) const { BCryptDestroyHash(handle); }
};
using UniqueAlgorithm = std::unique_ptr<std::remove_pointer_t<BCRYPT_ALG_HANDLE>, AlgorithmCloser>;
using UniqueHash = std::unique_ptr<std::remove_pointer_t<BCRYPT_HASH_HANDLE>, HashDestroyer>;

}  // namespace

std::string AppKeyHash(const std::string& app_key) {
  if (app_key.empty()) return {};
  BCRYPT_ALG_HANDLE raw_algorithm = nullptr;
  if (!BCRYPT_SUCCESS(
          BCryptOpenAlgorithmProvider(&raw_algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0))) {
    return {};
  }
  const UniqueAlgorithm algorithm(raw_algorithm);
  BCRYPT_HASH_HANDLE raw_hash = nullptr;
  if (!BCRYPT_SUCCESS(BCryptCreateHash(algorithm.get(), &raw_hash, nullptr, 0, nullptr, 0, 0))) {
    return {};
  }
  const UniqueHash hash(raw_hash);
  std::array<UCHAR, 32> digest{};
  // BCryptHashData only reads its input despite the non-const parameter.
  auto* input = reinterpret_cast<PUCHAR>(const_cast<char*>(app_key.data()));
  if (!BCRYPT_SUCCESS(
          BCryptHashData(hash.get(), input, static_cast<ULONG>(app_key.size()), 0)) ||
      !BCRYPT_SUCCESS(BCryptFinishHash(hash.get(), digest.data(),
                                       static_cast<ULONG>(digest.size()), 0))) {
    return {};
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string shown;
  for (size_t i = 0; i < kShownBytes; ++i) {
    shown += kHex[digest[i] >> 4];
    shown += kHex[digest[i] & 0x0F];
  }
  return shown;
}

}  // namespace lumet
