#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The value rules of the volatile parameters, apart from their sources.
namespace param {

// "client_type": empty for -1 (none), else the signed decimal.
std::string ClientTypeText(int32_t client_type);

// "hyperv_enable" and "vt_enable" from the stored number (read with the
// default kStateAbsent): the low 32 bits as a signed decimal, empty when they
// are -2.
inline constexpr uint64_t kStateAbsent = static_cast<uint64_t>(-2);
std::string StoredStateText(uint64_t stored);

// "dpi": a stored text exactly as stored; otherwise the screen's logical DPI
// (none without a screen device context) over 96 with two decimals.
std::string DpiText(const std::string& stored, std::optional<int> logical_dpi);

// "screen_inch": the diagonal of a screen of these millimetres in inches,
// one decimal.
std::string ScreenInchText(int width_mm, int height_mm);

// "memory_avail_phys": whole MiB of the available bytes.
std::string AvailPhysMiBText(uint64_t available_bytes);

// "dedicated_gpu_memory": whole GiB of the bytes, rounded up.
std::string DedicatedGpuMemoryGiBText(uint64_t bytes);

// The stored registry numbers: the 64 bits as a signed decimal.
std::string RegistryNumberText(uint64_t stored);

}  // namespace param
