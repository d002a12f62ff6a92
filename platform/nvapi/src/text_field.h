#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace nvapi_sim {

// The text of one of the records' fixed wide-character fields: up to its
// terminating zero, which must lie within the field's 2048 characters
// (nullopt otherwise).
std::optional<std::wstring> FieldText(const uint16_t* field);

}  // namespace nvapi_sim
