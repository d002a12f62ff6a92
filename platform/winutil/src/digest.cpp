/*
 * Computes digests through CNG in one pass: open the algorithm, create a hash, feed the data,
 * finish. The hexadecimal form builds on the raw one and turns its failure into an empty string.
 * Nothing is cached, so each call opens and closes its own provider.
 */
#include "winutil/digest.h"

#include <windows.h>
#include <bcrypt.h>

#include <array>

#include "winutil/unique_any.h"

namespace winutil {
namespace {

struct AlgorithmTraits {
  using Type = BCRYPT_ALG_HANDLE;
  static Type Invalid() noexcept { return nullptr; }
  static bool IsValid(Type h) noexcept { return h != nullptr; }
  static void Close(Type h) noexcept { BCryptCloseAlgorithmProvider(h, 0); }
};

struct HashTraits {
  using Type = BCRYPT_HASH_HANDLE;
  static Type Invalid() noexcept { return nullptr; }
  static bool IsValid(Type h) noexcept { return h != nullptr; }
  static void Close(Type h) noexcept { BCryptDestroyHash(h); }
};

}  // namespace

bool Digest(const wchar_t* algorithm, std::string_view data, std::span<uint8_t> digest) {
  // The handles are owned only once a call succeeded: a failing call
  // promises nothing about its out parameter.
  BCRYPT_ALG_HANDLE raw_algorithm = nullptr;
  if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&raw_algorithm, algorithm, nullptr, 0))) {
    return false;
  }
  const UniqueAny<AlgorithmTraits> provider(raw_algorithm);
  BCRYPT_HASH_HANDLE raw_hash = nullptr;
  if (!BCRYPT_SUCCESS(BCryptCreateHash(provider.get(), &raw_hash, nullptr, 0, nullptr, 0, 0))) {
    return false;
  }
  // Declared after the provider, so it is destroyed first: the hash goes before the algorithm
  // handle it was created from.
  const UniqueAny<HashTraits> hash(raw_hash);
  // BCryptHashData only reads its input despite the non-const parameter.
  auto* input = reinterpret_cast<PUCHAR>(const_cast<char*>(data.data()));
  // The finishing call runs only if the data was accepted, and it fails when the span's size is
  // not the digest length.
  return BCRYPT_SUCCESS(BCryptHashData(hash.get(), input, static_cast<ULONG>(data.size()), 0)) &&
         BCRYPT_SUCCESS(
             BCryptFinishHash(hash.get(), digest.data(), static_cast<ULONG>(digest.size()), 0));
}

std::string Sha256Hex(std::string_view data, size_t bytes) {
  std::array<uint8_t, 32> digest{};
  if (!Digest(BCRYPT_SHA256_ALGORITHM, data, digest)) return {};
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  // Asking for more than 32 bytes yields the whole digest, 64 digits; asking for 8 yields 16.
  for (size_t i = 0; i < bytes && i < digest.size(); ++i) {
    // The high half goes first, so byte 0x3A becomes "3a".
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 0x0F];
  }
  return hex;
}

}  // namespace winutil
