#pragma once

#include <string>

#include "corelib/export.h"

namespace base::crypto {
// Base64-decodes `text`, then XXTEA-decrypts it with a key derived from `key`.
// Empty on any failure.
CORELIB_API std::string DecodeXxteaBase64(const std::string& key, const std::string& text);
}  // namespace base::crypto
