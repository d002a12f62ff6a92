/*
 * Looks for the terminating zero within kTextLength units, so an unterminated field is not read
 * past its end.
 */
#include "text_field.h"

#include "nvapi_sim/nvapi_abi.h"

namespace nvapi_sim {

std::optional<std::wstring> FieldText(const uint16_t* field) {
  for (size_t length = 0; length < kTextLength; ++length) {
    if (field[length] == 0) return std::wstring(field, field + length);
  }
  return std::nullopt;
}

}  // namespace nvapi_sim
