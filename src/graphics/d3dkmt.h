#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>

// The part of Windows' kernel-mode display interface (the D3DKMT functions
// of gdi32) that the adapter enumeration uses, declared from Microsoft's
// published layout: mingw ships no declarations of it.
namespace graphics::d3dkmt {

using Handle = uint32_t;  // D3DKMT_HANDLE
using NtStatus = LONG;
constexpr NtStatus kSuccess = 0;

// D3DKMT_ADAPTERINFO: one entry of the enumeration. Its adapter handle is
// open; the caller closes it.
struct AdapterEntry {
  Handle adapter;
  LUID adapter_luid;
  ULONG num_of_sources;
  BOOL precise_present_regions_preferred;
};
static_assert(sizeof(AdapterEntry) == 20);

// D3DKMT_ENUMADAPTERS2: without an array, the call gives the number of
// adapters; with one, it fills that many entries.
struct EnumAdapters2Args {
  ULONG num_adapters;
  AdapterEntry* adapters;
};
static_assert(sizeof(EnumAdapters2Args) == 16);

// D3DKMT_OPENADAPTERFROMLUID.
struct OpenAdapterFromLuidArgs {
  LUID adapter_luid;
  Handle adapter;
};
static_assert(sizeof(OpenAdapterFromLuidArgs) == 12);

// D3DKMT_QUERYADAPTERINFO: `type` says what the buffer receives.
struct QueryAdapterInfoArgs {
  Handle adapter;
  uint32_t type;
  void* private_driver_data;
  UINT private_driver_data_size;
};
static_assert(sizeof(QueryAdapterInfoArgs) == 24);

// D3DKMT_CLOSEADAPTER.
struct CloseAdapterArgs {
  Handle adapter;
};
static_assert(sizeof(CloseAdapterArgs) == 4);

// Query types (KMTQUERYADAPTERINFOTYPE) and their buffers.
constexpr uint32_t kQueryGetSegmentSize = 3;
constexpr uint32_t kQueryAdapterGuid = 4;
constexpr uint32_t kQueryAdapterAddress = 6;
constexpr uint32_t kQueryAdapterRegistryInfo = 8;
constexpr uint32_t kQueryAdapterType = 15;
constexpr uint32_t kQueryPhysicalAdapterCount = 30;
constexpr uint32_t kQueryPhysicalAdapterDeviceIds = 31;
constexpr uint32_t kQueryGpuVersion = 64;
constexpr uint32_t kQueryDriverDescription = 65;

constexpr size_t kRegistryTextLength = 260;
struct AdapterRegistryInfo {
  wchar_t adapter_string[kRegistryTextLength];
  wchar_t bios_string[kRegistryTextLength];
  wchar_t dac_type[kRegistryTextLength];
  wchar_t chip_type[kRegistryTextLength];
};
static_assert(sizeof(AdapterRegistryInfo) == 2080);

struct AdapterAddress {
  UINT bus_number;
  UINT device_number;
  UINT function_number;
};
static_assert(sizeof(AdapterAddress) == 12);

static_assert(sizeof(GUID) == 16);

struct SegmentSizeInfo {
  ULONGLONG dedicated_video_memory_size;
  ULONGLONG dedicated_system_memory_size;
  ULONGLONG shared_system_memory_size;
};
static_assert(sizeof(SegmentSizeInfo) == 24);

// D3DKMT_ADAPTERTYPE: a word of flag bits (graphics/adapter_info.h).
struct AdapterType {
  UINT value;
};
static_assert(sizeof(AdapterType) == 4);

struct PhysicalAdapterCount {
  UINT count;
};
static_assert(sizeof(PhysicalAdapterCount) == 4);

// D3DKMT_QUERY_DEVICE_IDS: asked for one physical adapter of the adapter.
struct QueryDeviceIds {
  UINT physical_adapter_index;
  UINT vendor_id;
  UINT device_id;
  UINT sub_vendor_id;
  UINT sub_system_id;
  UINT revision_id;
  UINT bus_type;
};
static_assert(sizeof(QueryDeviceIds) == 28);

// D3DKMT_GPUVERSION: asked for one physical adapter of the adapter.
constexpr size_t kGpuVersionTextLength = 32;
struct GpuVersion {
  UINT physical_adapter_index;
  wchar_t bios_version[kGpuVersionTextLength];
  wchar_t gpu_architecture[kGpuVersionTextLength];
};
static_assert(sizeof(GpuVersion) == 132);

constexpr size_t kDriverDescriptionLength = 4096;
struct DriverDescription {
  wchar_t driver_description[kDriverDescriptionLength];
};
static_assert(sizeof(DriverDescription) == 8192);

using EnumAdapters2Fn = NtStatus(APIENTRY*)(EnumAdapters2Args* args);
using OpenAdapterFromLuidFn = NtStatus(APIENTRY*)(OpenAdapterFromLuidArgs* args);
using QueryAdapterInfoFn = NtStatus(APIENTRY*)(const QueryAdapterInfoArgs* args);
using CloseAdapterFn = NtStatus(APIENTRY*)(const CloseAdapterArgs* args);

// The functions the enumeration calls.
struct Functions {
  EnumAdapters2Fn enum_adapters2 = nullptr;
  OpenAdapterFromLuidFn open_adapter_from_luid = nullptr;
  QueryAdapterInfoFn query_adapter_info = nullptr;
  CloseAdapterFn close_adapter = nullptr;
};

// gdi32's functions, looked up by name once per process: none when gdi32
// lacks one of them or the older "D3DKMTEnumAdapters". Nothing is linked
// directly, since an executable that imports a function the system lacks
// does not load at all.
const std::optional<Functions>& SystemFunctions();

}  // namespace graphics::d3dkmt
