#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

namespace graphics {

// Flags of AdapterInfo::adapter_type (Windows' adapter-type word).
constexpr uint32_t kAdapterRenderSupported = 0x1;
constexpr uint32_t kAdapterSoftwareDevice = 0x4;
constexpr uint32_t kAdapterHybridIntegrated = 0x20;
constexpr uint32_t kAdapterIndirectDisplayDevice = 0x40;
// The defined flags, bits 0 to 12.
constexpr uint32_t kAdapterTypeBits = 0x1FFF;

// The ids of one physical adapter of an adapter.
struct AdapterDeviceIds {
  uint32_t physical_adapter_index = 0;
  uint32_t vendor_id = 0;
  uint32_t device_id = 0;
  uint32_t subsystem_vendor_id = 0;
  uint32_t subsystem_id = 0;
  uint32_t revision_id = 0;
  uint32_t bus_type = 0;
};

// One display adapter as the kernel-mode display interface describes it.
// What a query did not give stays empty or 0.
struct AdapterInfo {
  std::wstring driver_description;  // at most 4096 characters
  std::wstring bios_version;        // at most 32
  std::wstring gpu_architecture;    // at most 32
  std::wstring adapter_string;      // at most 260
  std::wstring bios_string;         // at most 260
  std::wstring dac_type;            // at most 260
  std::wstring chip_type;           // at most 260
  uint32_t index = 0;               // position in the enumeration, from 0
  // The enumeration's handle; closed by the time the record is handed out.
  uint32_t adapter_handle = 0;
  LUID adapter_luid{};
  uint32_t num_of_sources = 0;
  uint32_t bus_number = 0;
  uint32_t device_number = 0;
  uint32_t function_number = 0;
  GUID adapter_guid{};
  uint64_t dedicated_video_memory = 0;  // bytes
  uint64_t dedicated_system_memory = 0;
  uint64_t shared_system_memory = 0;
  uint32_t physical_adapter_count = 0;
  AdapterDeviceIds device_ids;
  uint32_t adapter_type = 0;  // kAdapter* flags
};

}  // namespace graphics
