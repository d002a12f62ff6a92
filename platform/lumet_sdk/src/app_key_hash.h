#pragma once

#include <string>

namespace lumet {

// The app key is a build-time secret and never leaves the SDK in the clear:
// lines carry the first 8 hex digits of its SHA-256 so a reader can tell keys
// apart. Empty for an empty key or when hashing is unavailable.
std::string AppKeyHash(const std::string& app_key);

}  // namespace lumet
