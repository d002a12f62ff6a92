/*
 * Turns the launcher's parsed JSON document into a VmConfig through nlohmann's typed read. The
 * reader of the whole document asks for DiskConfig and ShareFolderConfig values, and the library
 * routes those requests back to the two smaller readers here. Numbers become 64 raw bits first and
 * are then cut to the field's width, so an integer out of range wraps instead of being rejected.
 * Keys are read in a fixed order, which decides the exception raised when a document has several
 * faults.
 */
#include "vm/vm_config.h"

#include <cmath>
#include <limits>
#include <utility>

namespace ovm {
namespace {

using json = nlohmann::json;

// A JSON number as 64 bits of two's complement, for narrowing to the
// field's width. Floats are truncated toward zero; beyond the 64-bit range
// they saturate and NaN gives 0, where a plain cast would be undefined.
uint64_t FloatBits(double value) {
  // Comparisons with NaN are false, so without this test it would fall through to the last cast.
  if (std::isnan(value)) return 0;
  const double truncated = std::trunc(value);
  constexpr double kTwoTo63 = 9223372036854775808.0;
  // The limit is 2^64, which a double holds exactly; 2^64 - 1 would round up to it anyway.
  if (truncated >= 2 * kTwoTo63) return std::numeric_limits<uint64_t>::max();
  // Values from 2^63 up fit only the unsigned type, so they must leave before the signed cast
  // below.
  if (truncated >= kTwoTo63) return static_cast<uint64_t>(truncated);
  // Strictly less, because -2^63 itself still fits. After narrowing to 32 bits, -1e30 ends as 0
  // and 1e30 as 4294967295.
  if (truncated < -kTwoTo63) return static_cast<uint64_t>(std::numeric_limits<int64_t>::min());
  // Goes through int64_t because casting a negative double straight to an unsigned type is
  // undefined: -1.9 truncates to -1 and yields all one bits.
  return static_cast<uint64_t>(static_cast<int64_t>(truncated));
}

enum class Booleans { kAccepted, kRefused };

uint64_t NumberBits(const json& value, Booleans booleans) {
  switch (value.type()) {
    case json::value_t::number_unsigned:
      return value.get<json::number_unsigned_t>();
    case json::value_t::number_integer:
      return static_cast<uint64_t>(value.get<json::number_integer_t>());
    case json::value_t::number_float:
      return FloatBits(value.get<json::number_float_t>());
    case json::value_t::boolean:
      if (booleans == Booleans::kAccepted) return value.get<bool>() ? 1 : 0;
      break;
    default:
      break;
  }
  // Refused booleans land here together with strings, null, arrays and objects, and fail with the
  // same id as the library's own type errors.
  throw json::type_error::create(
      302, std::string("type must be number, but is ") + value.type_name(), &value);
}

// Plain arithmetic fields: booleans count as 1 and 0.
template <typename Unsigned>
Unsigned ReadNarrowed(const json& object, const char* key) {
  // Keeps only the low bits: in a 16-bit field 65537 becomes 1 and -1 becomes 65535.
  return static_cast<Unsigned>(NumberBits(object.at(key), Booleans::kAccepted));
}

// Full width, so nothing is cut off, but -1 still turns into 18446744073709551615.
uint64_t ReadUint64(const json& object, const char* key) {
  return NumberBits(object.at(key), Booleans::kRefused);
}

// The enum has a fixed int32_t base, so a number without an enumerator is kept as it is.
UefiSerial ReadUefiSerial(const json& object, const char* key) {
  return static_cast<UefiSerial>(
      static_cast<int32_t>(NumberBits(object.at(key), Booleans::kRefused)));
}

}  // namespace

void from_json(const json& object, DiskConfig& disk) {
  disk.path = object.at("path").get<std::string>();
  disk.read_only = object.at("read_only").get<bool>();
  disk.use_host_io_cache = object.at("use_host_io_cache").get<bool>();
}

void from_json(const json& object, ShareFolderConfig& share) {
  share.name = object.at("name").get<std::string>();
  share.path = object.at("path").get<std::string>();
  share.port = ReadNarrowed<uint32_t>(object, "port");
}

void from_json(const json& document, VmConfig& config) {
  config.com_ports = document.at("com_ports").get<std::vector<std::string>>();
  config.uefi_serial = ReadUefiSerial(document, "uefi_serial");
  config.vm_caas_disk = document.at("vm_caas_disk").get<DiskConfig>();
  config.vm_data_disk = document.at("vm_data_disk").get<DiskConfig>();
  config.vm_swap_disk = document.at("vm_swap_disk").get<DiskConfig>();
  config.new_share_folder = document.at("new_share_folder").get<ShareFolderConfig>();
  config.boot_disk_index = ReadNarrowed<uint16_t>(document, "boot_disk_index");
  config.memory_size_in_mb = ReadUint64(document, "memory_size_in_mb");
  config.processor_count = ReadNarrowed<uint32_t>(document, "processor_count");
  config.uart_com_port = document.at("uart_com_port").get<std::string>();
  config.uart_file_path = document.at("uart_file_path").get<std::string>();
  config.gl_transport = document.at("gl_transport").get<std::string>();
  config.fence_enable = document.at("fence_enable").get<bool>();
  config.audio_pci_enable = document.at("audio_pci_enable").get<bool>();
  config.video_pci_enable = document.at("video_pci_enable").get<bool>();
  config.gfxstream_enable = document.at("gfxstream_enable").get<bool>();
  config.memory_deferred_commit = document.at("memory_deferred_commit").get<bool>();
  config.memory_cold_discard_hint = document.at("memory_cold_discard_hint").get<bool>();
  config.terminate_on_last_handle_closed_enable =
      document.at("terminate_on_last_handle_closed_enable").get<bool>();
  config.input_pci_enable = document.at("input_pci_enable").get<bool>();
  config.transfer_pci_enable = document.at("transfer_pci_enable").get<bool>();
  // Declared before input_pci_enable, read last of the switches.
  config.mirrored_network_enable = document.at("mirrored_network_enable").get<bool>();
  // The list is built completely before it is assigned, so a bad element throws and leaves the old
  // list in place. An empty array is accepted.
  config.share_folders = document.at("share_folders").get<std::vector<ShareFolderConfig>>();
}

}  // namespace ovm
