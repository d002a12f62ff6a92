/*
 * Turns raw readings into the text of telemetry parameters. Each function works from its arguments
 * alone and shares no state, so several threads may call them at once.
 */
#include "telemetry/volatile_values.h"

#include <cmath>
#include <iomanip>
#include <sstream>

#include "common/xfmt.h"

namespace param {

std::string ClientTypeText(int32_t client_type) {
  return client_type == -1 ? std::string() : std::to_string(client_type);
}

std::string StoredStateText(uint64_t stored) {
  // The upper half is dropped, so kStateAbsent and a stored 0xFFFFFFFE both read as -2 and give an
  // empty text.
  const auto state = static_cast<int32_t>(static_cast<uint32_t>(stored));
  return state == -2 ? std::string() : std::to_string(state);
}

std::string DpiText(const std::string& stored, std::optional<int> logical_dpi) {
  if (!stored.empty()) return stored;
  float scale = 0.0f;
  // A logical DPI of 120 gives 120 / 96 = "1.25"; without one the scale stays at zero and the text
  // is "0.00".
  if (logical_dpi) scale = static_cast<float>(*logical_dpi) / 96.0f;
  std::ostringstream text;
  text << std::fixed << std::setprecision(2) << scale;
  return text.str();
}

std::string ScreenInchText(int width_mm, int height_mm) {
  // The sum of squares as the 32-bit number Windows' sizes give.
  const auto w = static_cast<uint32_t>(width_mm);
  const auto h = static_cast<uint32_t>(height_mm);
  const auto squares = static_cast<int32_t>(w * w + h * h);
  return xfmt::format("{:.1f}", std::sqrt(static_cast<double>(squares)) / 25.4);
}

std::string AvailPhysMiBText(uint64_t available_bytes) {
  return std::to_string(available_bytes >> 20);
}

std::string DedicatedGpuMemoryGiBText(uint64_t bytes) {
  constexpr uint64_t kGiB = uint64_t{1} << 30;
  // Adding one byte less than a GiB before the shift rounds up: 1 byte gives 1, exactly 8 GiB
  // stays 8, and 0 stays 0.
  return std::to_string(static_cast<int32_t>((bytes + kGiB - 1) >> 30));
}

std::string RegistryNumberText(uint64_t stored) {
  return std::to_string(static_cast<int64_t>(stored));
}

}  // namespace param
