#pragma once

#include <string>

#include "corelib/export.h"

// Stored identifiers are kept as Base64 (RFC 4648, standard alphabet, padded,
// no line breaks) of XXTEA (Corrected Block TEA) cipher text. Key: the first
// 16 bytes of the key text, zero-padded to 16, read as four little-endian
// 32-bit words. Plain text: its bytes zero-padded to a multiple of 4, read as
// little-endian words, followed by one word holding the plain text's length.
namespace base::crypto {
// Base64-decodes `text`, then XXTEA-decrypts it with a key derived from `key`.
// Empty on any failure: bad Base64 (a character outside the alphabet, wrong
// length or padding, non-zero padding bits), cipher text that is not a
// multiple of 4 bytes or shorter than 8, or a length word that does not fit.
CORELIB_API std::string DecodeXxteaBase64(const std::string& key, const std::string& text);
// The inverse: XXTEA-encrypts `text`, then Base64-encodes it. Empty for an
// empty text.
CORELIB_API std::string EncodeXxteaBase64(const std::string& key, const std::string& text);

CORELIB_API std::string Base64Encode(const std::string& data);
// False (and `out` empty) for input that is not canonical padded Base64.
CORELIB_API bool Base64Decode(const std::string& text, std::string& out);
}  // namespace base::crypto
