/*
 * Checks winutil::Digest against known hashes of "abc" and its false result on failure; the caller
 * supplies the output buffer, and its size has to match the algorithm.
 */
#include "winutil/digest.h"

#include <windows.h>
#include <bcrypt.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace {

std::string Hex(const std::vector<uint8_t>& bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (uint8_t b : bytes) {
    // High nibble first: 0xA9 gives kHex[10], 'a', and then kHex[9], '9'.
    out += kHex[b >> 4];
    out += kHex[b & 0x0F];
  }
  return out;
}

// The published test vectors of FIPS 180 for "abc".
TEST(Digest, MatchesPublishedVectors) {
  std::vector<uint8_t> sha1(20);
  ASSERT_TRUE(winutil::Digest(BCRYPT_SHA1_ALGORITHM, "abc", sha1));
  EXPECT_EQ(Hex(sha1), "a9993e364706816aba3e25717850c26c9cd0d89d");
  std::vector<uint8_t> sha256(32);
  ASSERT_TRUE(winutil::Digest(BCRYPT_SHA256_ALGORITHM, "abc", sha256));
  EXPECT_EQ(Hex(sha256), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(Digest, FailsForAWrongSizeOrAnUnknownAlgorithm) {
  // SHA-256 yields 32 bytes, so a 16-byte buffer has to make the call fail.
  std::array<uint8_t, 16> short_digest{};
  EXPECT_FALSE(winutil::Digest(BCRYPT_SHA256_ALGORITHM, "abc", short_digest));
  std::array<uint8_t, 32> digest{};
  EXPECT_FALSE(winutil::Digest(L"NO-SUCH-HASH", "abc", digest));
}

}  // namespace
