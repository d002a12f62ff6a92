#include "corelib/crypto.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace base::crypto;

// Expected cipher texts computed independently with a plain Python model of
// XXTEA (Corrected Block TEA, delta 0x9E3779B9, 6 + 52/n rounds), the key
// being the first 16 bytes of the key text zero-padded, the plain text
// zero-padded to whole little-endian words plus one word with its length,
// then base64.b64encode:
//   kb = key.encode()[:16].ljust(16, b'\0'); k = struct.unpack('<4I', kb)
//   v = words(text) + [len(text)]; encrypt(v, k); b64encode(pack('<%dI', *v))
// The first row is also the published example of the common xxtea libraries.
struct Vector {
  std::string key;
  std::string plain;
  std::string encoded;
};

const std::vector<Vector>& Vectors() {
  static const std::vector<Vector> v = {
      {"1234567890",
       "Hello World! \xE4\xBD\xA0\xE5\xA5\xBD\xEF\xBC\x8C\xE4\xB8\xAD\xE5\x9B\xBD\xEF\xBC\x81",
       "QncB1C0rHQoZ1eRiPM4dsZtRi9pNrp7sqvX76cFXvrrIHXL6"},
      {"", "a", "lh3gYRnsZcU="},
      {"0123456789abcdef-ignored", "0123456789abcdef", "ni5fjBGFzzRZ6SiQ2ObaPIZRUUY="},
      {"4D7AC0E3-9C2B-5F4A-8E61-2B7F0D9A1C35", "9f86d081-884c-4d63-a0d2-7b1f6e5c3a10",
       "cgOeKTanJTEwhpMODPhrI5cA9zkljLYbgRgziFkM4lo7ZsL0tZ3NGw=="},
      {"k", std::string(100, 'x'),
       "y3zxGtfqBkXwv5W32MbB9wphTL3AbOTDWnPRXOEnzCBHK+2tyZPhTJmiw1Xf+"
       "OpscsU3iFB6gxX1EtPw3mXQ3VN9M5c9"
       "Dyd/fa4AsMCIwXi8711MX2zK+kY4xUguNt/CTvWR4BPWPGY="},
  };
  return v;
}

TEST(Crypto, DecodesAndEncodesIndependentlyComputedVectors) {
  for (const auto& v : Vectors()) {
    EXPECT_EQ(DecodeXxteaBase64(v.key, v.encoded), v.plain) << v.encoded;
    EXPECT_EQ(EncodeXxteaBase64(v.key, v.plain), v.encoded) << v.encoded;
  }
}

TEST(Crypto, OnlyTheFirstSixteenKeyBytesCount) {
  const auto& v = Vectors()[2];
  EXPECT_EQ(DecodeXxteaBase64("0123456789abcdef", v.encoded), v.plain);
  EXPECT_EQ(DecodeXxteaBase64("0123456789abcdefOTHER", v.encoded), v.plain);
}

TEST(Crypto, WrongKeyDoesNotGiveThePlainText) {
  for (const auto& v : Vectors()) {
    EXPECT_NE(DecodeXxteaBase64("?" + v.key, v.encoded), v.plain) << v.encoded;
  }
}

TEST(Crypto, RoundTripsEveryLength) {
  std::string plain;
  for (int n = 1; n <= 70; ++n) {
    plain.push_back(static_cast<char>(n * 37));
    EXPECT_EQ(DecodeXxteaBase64("key", EncodeXxteaBase64("key", plain)), plain) << n;
  }
  EXPECT_EQ(EncodeXxteaBase64("key", ""), "");
}

TEST(Crypto, BadInputGivesEmpty) {
  const std::string good = Vectors()[1].encoded;  // "lh3gYRnsZcU=" (8 bytes)
  const std::vector<std::string> bad = {
      "",                              // nothing to decrypt
      "lh3gYRnsZcU",                   // missing padding
      "lh3gYRnsZcU==",                 // length not a multiple of 4
      "lh3g YRnsZcU=",                 // blank inside
      "lh3g\nYRnsZcU=",                // line break
      "lh3gYRns*cU=",                  // outside the alphabet
      "lh3gYRnsZcV=",                  // non-zero padding bits
      "lh=gYRnsZcU=",                  // padding inside
      "lh3gYRnsZ=U=",                  // padding before a character
      "lh3g",                          // 3 bytes: shorter than two words
      "lh3gYQ==",                      // 4 bytes: one word only
      "AAAAAAAAAAAAAAAAAAAAAAAAAAA=",  // 20 bytes: not whole words
      "AAAAAAAAAAAAAAAAAAAAAAAA",      // length word of garbage
      std::string("lh3g\0RnsZcU=", 12),
  };
  for (const auto& b : bad) EXPECT_EQ(DecodeXxteaBase64("", b), "") << b;
  EXPECT_EQ(DecodeXxteaBase64("", good), "a");
}

TEST(Crypto, Base64FollowsRfc4648) {
  // RFC 4648 section 10.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {std::string("\xFB\xFF\xBF", 3), "+/+/"},
  };
  for (const auto& [plain, encoded] : cases) {
    EXPECT_EQ(Base64Encode(plain), encoded);
    std::string out = "stale";
    EXPECT_TRUE(Base64Decode(encoded, out)) << encoded;
    EXPECT_EQ(out, plain);
  }
  std::string out = "stale";
  EXPECT_FALSE(Base64Decode("Zm9=", out));
  EXPECT_EQ(out, "");
}

}  // namespace
