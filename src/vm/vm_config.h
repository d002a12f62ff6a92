#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace ovm {

// Value handed to the library's UEFI COM port setting unchanged; only the
// default is fixed.
enum class UefiSerial : int32_t {
  kDefault = 2,
};

// One VM disk. Texts are UTF-8 as the launcher sent them.
struct DiskConfig {
  std::string path;
  bool read_only = false;
  bool use_host_io_cache = true;
};

// One host folder shared with the VM.
struct ShareFolderConfig {
  std::string name;
  std::string path;
  uint32_t port = 0;
};

// The VM configuration document of the launcher; every key is mandatory, so
// a record in use never shows these defaults.
struct VmConfig {
  std::vector<std::string> com_ports;
  UefiSerial uefi_serial = UefiSerial::kDefault;
  DiskConfig vm_caas_disk;
  DiskConfig vm_data_disk;
  DiskConfig vm_swap_disk;
  ShareFolderConfig new_share_folder;
  uint16_t boot_disk_index = 0;
  uint64_t memory_size_in_mb = 4096;
  uint32_t processor_count = 6;
  std::string uart_com_port;
  std::string uart_file_path;
  std::string gl_transport;
  bool fence_enable = false;
  bool audio_pci_enable = true;
  bool video_pci_enable = true;
  bool gfxstream_enable = false;
  bool memory_deferred_commit = true;
  bool memory_cold_discard_hint = false;
  bool terminate_on_last_handle_closed_enable = false;
  bool mirrored_network_enable = false;
  bool input_pci_enable = true;
  bool transfer_pci_enable = true;
  std::vector<ShareFolderConfig> share_folders;
};

// Readers for nlohmann's typed read. Each fills its record key by key and
// throws the library's exception at the first key that is missing (403), of
// a kind the field refuses (302), or looked up in a value that is not an
// object (304); the record is then partly filled.
void from_json(const nlohmann::json& object, DiskConfig& disk);
void from_json(const nlohmann::json& object, ShareFolderConfig& share);
void from_json(const nlohmann::json& document, VmConfig& config);

}  // namespace ovm
