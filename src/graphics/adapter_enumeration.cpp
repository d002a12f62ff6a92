#include "graphics/adapter_enumeration.h"

#include <algorithm>
#include <cwchar>
#include <utility>

namespace graphics {
namespace {

using namespace d3dkmt;

// An open adapter handle, closed through the table it came from.
class OpenAdapter {
 public:
  OpenAdapter(const Functions& api, Handle handle) : api_(&api), handle_(handle) {}
  OpenAdapter(OpenAdapter&& other) noexcept
      : api_(other.api_), handle_(std::exchange(other.handle_, 0)) {}
  OpenAdapter& operator=(OpenAdapter&&) = delete;
  OpenAdapter(const OpenAdapter&) = delete;
  OpenAdapter& operator=(const OpenAdapter&) = delete;
  ~OpenAdapter() {
    if (handle_ == 0) return;
    const CloseAdapterArgs close{handle_};
    api_->close_adapter(&close);
  }

  Handle Get() const { return handle_; }

 private:
  const Functions* api_;
  Handle handle_;
};

// Fills the zero-filled `buffer` with one kind of information of the adapter.
template <typename Buffer>
bool Query(const Functions& api, Handle adapter, uint32_t type, Buffer& buffer) {
  QueryAdapterInfoArgs query{};
  query.adapter = adapter;
  query.type = type;
  query.private_driver_data = &buffer;
  query.private_driver_data_size = sizeof(Buffer);
  return api.query_adapter_info(&query) == kSuccess;
}

// Up to the first zero character, or the whole array when it has none.
template <size_t N>
std::wstring TextOf(const wchar_t (&text)[N]) {
  return std::wstring(text, wcsnlen(text, N));
}

// Every query in turn; what fails leaves its fields as they are. False when
// the adapter's type could not be read.
bool QueryAdapter(const Functions& api, Handle adapter, uint32_t adapter_count, AdapterInfo& info) {
  if (AdapterRegistryInfo registry{}; Query(api, adapter, kQueryAdapterRegistryInfo, registry)) {
    info.adapter_string = TextOf(registry.adapter_string);
    info.bios_string = TextOf(registry.bios_string);
    info.dac_type = TextOf(registry.dac_type);
    info.chip_type = TextOf(registry.chip_type);
  }
  if (AdapterAddress address{}; Query(api, adapter, kQueryAdapterAddress, address)) {
    info.bus_number = address.bus_number;
    info.device_number = address.device_number;
    info.function_number = address.function_number;
  }
  if (GUID guid{}; Query(api, adapter, kQueryAdapterGuid, guid)) info.adapter_guid = guid;
  if (SegmentSizeInfo sizes{}; Query(api, adapter, kQueryGetSegmentSize, sizes)) {
    info.dedicated_video_memory = sizes.dedicated_video_memory_size;
    info.dedicated_system_memory = sizes.dedicated_system_memory_size;
    info.shared_system_memory = sizes.shared_system_memory_size;
  }
  AdapterType type{};
  const bool typed = Query(api, adapter, kQueryAdapterType, type);
  if (typed) info.adapter_type = type.value & kAdapterTypeBits;
  if (PhysicalAdapterCount physical{}; Query(api, adapter, kQueryPhysicalAdapterCount, physical)) {
    info.physical_adapter_count = physical.count;
  }
  // The first physical adapter that answers, tried up to the number of
  // enumerated adapters.
  for (uint32_t i = 0; i < adapter_count; ++i) {
    QueryDeviceIds ids{};
    ids.physical_adapter_index = i;
    if (Query(api, adapter, kQueryPhysicalAdapterDeviceIds, ids)) {
      info.device_ids = {
          ids.physical_adapter_index, ids.vendor_id,   ids.device_id, ids.sub_vendor_id,
          ids.sub_system_id,          ids.revision_id, ids.bus_type};
      break;
    }
  }
  if (GpuVersion version{}; Query(api, adapter, kQueryGpuVersion, version)) {
    info.bios_version = TextOf(version.bios_version);
    info.gpu_architecture = TextOf(version.gpu_architecture);
  }
  if (DriverDescription description{}; Query(api, adapter, kQueryDriverDescription, description)) {
    info.driver_description = TextOf(description.driver_description);
  }
  return typed;
}

}  // namespace

bool EnumerateAdapters(const Functions& api, std::vector<AdapterInfo>& adapters,
                       std::vector<AdapterInfo>& indirect_display_adapters,
                       std::vector<AdapterInfo>& software_adapters) {
  EnumAdapters2Args enumeration{};
  if (api.enum_adapters2(&enumeration) != kSuccess) return false;
  std::vector<AdapterEntry> entries(enumeration.num_adapters);
  enumeration.adapters = entries.data();
  if (api.enum_adapters2(&enumeration) != kSuccess) return false;
  const uint32_t count = std::min(enumeration.num_adapters, static_cast<ULONG>(entries.size()));

  // The enumeration opens every adapter it lists, and closing them falls to
  // the caller: each call would leak one handle per adapter otherwise.
  std::vector<OpenAdapter> listed;
  listed.reserve(count);
  for (uint32_t i = 0; i < count; ++i) listed.emplace_back(api, entries[i].adapter);

  for (uint32_t i = 0; i < count; ++i) {
    const AdapterEntry& entry = entries[i];
    OpenAdapterFromLuidArgs open{};
    open.adapter_luid = entry.adapter_luid;
    if (api.open_adapter_from_luid(&open) != kSuccess) continue;
    const OpenAdapter adapter(api, open.adapter);

    AdapterInfo info;
    info.index = i;
    info.adapter_handle = entry.adapter;
    info.adapter_luid = entry.adapter_luid;
    info.num_of_sources = entry.num_of_sources;
    if (!QueryAdapter(api, adapter.Get(), count, info)) continue;
    if (info.adapter_type & kAdapterSoftwareDevice) {
      software_adapters.push_back(std::move(info));
    } else if (info.adapter_type & kAdapterIndirectDisplayDevice) {
      indirect_display_adapters.push_back(std::move(info));
    } else {
      adapters.push_back(std::move(info));
    }
  }
  return true;
}

}  // namespace graphics
