/*
 * Turns text into Base64 of XXTEA cipher text and back, and offers plain Base64 on its own.
 * Encoding packs the bytes into little-endian 32-bit words, appends the byte length as a last
 * word, encrypts the array in place and writes it as Base64. Decoding runs these steps backwards
 * and uses the recovered length word as its check. No state is kept between calls, and input that
 * is refused gives an empty string or false.
 */
#include "corelib/crypto.h"

#include <cstdint>
#include <vector>

namespace base::crypto {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr uint32_t kDelta = 0x9E3779B9;

int Base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

using Key = uint32_t[4];

// Only the first 16 bytes of the text count, and a shorter text is filled up with zero bytes.
void MakeKey(const std::string& text, Key key) {
  uint8_t bytes[16] = {};
  for (size_t i = 0; i < 16 && i < text.size(); ++i) bytes[i] = static_cast<uint8_t>(text[i]);
  for (int i = 0; i < 4; ++i) {
    key[i] = bytes[4 * i] | (bytes[4 * i + 1] << 8) | (bytes[4 * i + 2] << 16) |
             (static_cast<uint32_t>(bytes[4 * i + 3]) << 24);
  }
}

std::vector<uint32_t> ToWords(const std::string& data) {
  std::vector<uint32_t> words((data.size() + 3) / 4, 0);
  for (size_t i = 0; i < data.size(); ++i) {
    // The cast to uint8_t comes first because char may be signed: 0x80 would otherwise widen to
    // 0xFFFFFF80 and set the bits of neighbouring bytes.
    words[i / 4] |= static_cast<uint32_t>(static_cast<uint8_t>(data[i])) << (8 * (i % 4));
  }
  return words;
}

std::string ToBytes(const std::vector<uint32_t>& words, size_t size) {
  std::string data(size, '\0');
  for (size_t i = 0; i < size; ++i) data[i] = static_cast<char>(words[i / 4] >> (8 * (i % 4)));
  return data;
}

uint32_t Mx(uint32_t sum, uint32_t y, uint32_t z, size_t p, uint32_t e, const Key key) {
  return (((z >> 5) ^ (y << 2)) + ((y >> 3) ^ (z << 4))) ^ ((sum ^ y) + (key[(p & 3) ^ e] ^ z));
}

// v.size() >= 2.
void Encrypt(std::vector<uint32_t>& v, const Key key) {
  const size_t n = v.size();
  // Short arrays get more passes: 2 words give 6 + 26 = 32, and from 53 words on it is 6.
  uint32_t rounds = 6 + 52 / static_cast<uint32_t>(n);
  uint32_t sum = 0;
  uint32_t z = v[n - 1];
  while (rounds-- > 0) {
    sum += kDelta;
    const uint32_t e = (sum >> 2) & 3;
    for (size_t p = 0; p < n; ++p) {
      const uint32_t y = v[(p + 1) % n];
      // z carries the word just changed into the next step, and the last word mixes with the
      // already changed v[0]; Decrypt relies on exactly this order.
      z = v[p] += Mx(sum, y, z, p, e, key);
    }
  }
}

void Decrypt(std::vector<uint32_t>& v, const Key key) {
  const size_t n = v.size();
  uint32_t rounds = 6 + 52 / static_cast<uint32_t>(n);
  // Starts from the sum Encrypt ended with, modulo 2^32, and goes from the last word to the first,
  // so each step sees the same neighbours as in encryption.
  uint32_t sum = rounds * kDelta;
  uint32_t y = v[0];
  while (rounds-- > 0) {
    const uint32_t e = (sum >> 2) & 3;
    for (size_t p = n; p-- > 0;) {
      const uint32_t z = v[(p + n - 1) % n];
      y = v[p] -= Mx(sum, y, z, p, e, key);
    }
    sum -= kDelta;
  }
}

}  // namespace

std::string Base64Encode(const std::string& data) {
  std::string out;
  out.reserve((data.size() + 2) / 3 * 4);
  for (size_t i = 0; i < data.size(); i += 3) {
    const size_t left = data.size() - i;
    uint32_t chunk = static_cast<uint8_t>(data[i]) << 16;
    if (left > 1) chunk |= static_cast<uint8_t>(data[i + 1]) << 8;
    if (left > 2) chunk |= static_cast<uint8_t>(data[i + 2]);
    out.push_back(kAlphabet[(chunk >> 18) & 63]);
    out.push_back(kAlphabet[(chunk >> 12) & 63]);
    out.push_back(left > 1 ? kAlphabet[(chunk >> 6) & 63] : '=');
    out.push_back(left > 2 ? kAlphabet[chunk & 63] : '=');
  }
  return out;
}

bool Base64Decode(const std::string& text, std::string& out) {
  out.clear();
  if (text.size() % 4 != 0) return false;
  out.reserve(text.size() / 4 * 3);
  for (size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    // Padding is recognised only at the end of the last group; a '=' elsewhere gets -1 from
    // Base64Value and the text is refused.
    const size_t pad = last ? (text[i + 3] == '=') + (text[i + 2] == '=' && text[i + 3] == '=') : 0;
    uint32_t chunk = 0;
    for (size_t k = 0; k < 4; ++k) {
      const int v = k < 4 - pad ? Base64Value(text[i + k]) : 0;
      if (v < 0) {
        out.clear();
        return false;
      }
      // Padded places add zero bits, so the chunk has 24 bits in every case: "QQ==" gives
      // 0x410000, which yields the one byte 0x41.
      chunk = (chunk << 6) | static_cast<uint32_t>(v);
    }
    // Bits below the last full byte must be zero in the canonical form.
    if ((pad == 1 && (chunk & 0xFF) != 0) || (pad == 2 && (chunk & 0xFFFF) != 0)) {
      out.clear();
      return false;
    }
    out.push_back(static_cast<char>(chunk >> 16));
    if (pad < 2) out.push_back(static_cast<char>(chunk >> 8));
    if (pad < 1) out.push_back(static_cast<char>(chunk));
  }
  return true;
}

std::string EncodeXxteaBase64(const std::string& key, const std::string& text) {
  if (text.empty() || text.size() > UINT32_MAX) return {};
  Key k;
  MakeKey(key, k);
  std::vector<uint32_t> words = ToWords(text);
  // The length word also guarantees the two words Encrypt needs. "hello" makes 2 + 1 words, so 12
  // cipher bytes and 16 Base64 characters.
  words.push_back(static_cast<uint32_t>(text.size()));
  Encrypt(words, k);
  return Base64Encode(ToBytes(words, words.size() * 4));
}

std::string DecodeXxteaBase64(const std::string& key, const std::string& text) {
  std::string cipher;
  if (!Base64Decode(text, cipher)) return {};
  if (cipher.size() % 4 != 0 || cipher.size() < 8) return {};
  Key k;
  MakeKey(key, k);
  std::vector<uint32_t> words = ToWords(cipher);
  Decrypt(words, k);
  const size_t capacity = (words.size() - 1) * 4;
  const uint32_t size = words.back();
  // The length must fit the data words and need all of them: 3 words have a capacity of 8, so only
  // 5 to 8 pass. A wrong key usually fails here.
  if (size > capacity || size + 3 < capacity) return {};
  words.pop_back();
  return ToBytes(words, size);
}

}  // namespace base::crypto
