#pragma once

#include <string>

namespace param {

// The processor's vendor word ("Intel", "AMD", "Other", "Qualcomm", or
// "Unknown" for a type the base library does not name) and its model text,
// both written.
void GetCpuInfo(std::string& vendor, std::string& model);

}  // namespace param
