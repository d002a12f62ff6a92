#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace winutil {

// Hashes `data` with a CNG algorithm (BCRYPT_SHA1_ALGORITHM,
// BCRYPT_SHA256_ALGORITHM, ...) into `digest`, which must be exactly the
// algorithm's digest size; false when the algorithm is unavailable or fails.
bool Digest(const wchar_t* algorithm, std::string_view data, std::span<uint8_t> digest);

// The first `bytes` bytes (at most 32) of the SHA-256 of `data` as lower-case
// hexadecimal digits; empty when hashing is unavailable.
std::string Sha256Hex(std::string_view data, size_t bytes);

}  // namespace winutil
