#pragma once

#include <string>

namespace param {

// The product's per-user "DevicePerfTier" setting (UTF-8), empty when absent.
std::string GetDevicePerfTier();

}  // namespace param
