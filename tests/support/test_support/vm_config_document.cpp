/*
 * Returns a new document on each call, so a test can change its own without touching another's.
 * Only the kernel log's path is shared between calls.
 */
#include "test_support/vm_config_document.h"

#include "test_support/temp_dir.h"
#include "test_support/text.h"

namespace test_support {

nlohmann::json VmConfigDocument() {
  // Made on the first call and kept for the life of the process: every document names the same log
  // file, in one temporary folder.
  static const std::string kernel_log = Utf8(TempDirUntilExit(L"kernel-log").File(L"kernel.log"));
  // The JSON library turns a braced list into an object when each element is a pair starting with
  // a string, and into an array otherwise. So "com_ports" becomes an array of two strings, and the
  // empty "share_folders" needs an explicit array().
  return {
      {"com_ports", {"\\\\.\\pipe\\pivora_uart", "\\\\.\\pipe\\pivora_com2"}},
      {"uefi_serial", 2},
      {"vm_caas_disk",
       {{"path", "C:\\pivora\\caas.vhdx"}, {"read_only", true}, {"use_host_io_cache", true}}},
      {"vm_data_disk",
       {{"path", "C:\\pivora\\data.vhdx"}, {"read_only", false}, {"use_host_io_cache", false}}},
      {"vm_swap_disk",
       {{"path", "C:\\pivora\\swap.vhdx"}, {"read_only", false}, {"use_host_io_cache", true}}},
      {"new_share_folder", {{"name", "shared"}, {"path", "C:\\pivora\\shared"}, {"port", 50001}}},
      {"boot_disk_index", 0},
      {"memory_size_in_mb", 4096},
      {"processor_count", 4},
      {"uart_com_port", "\\\\.\\pipe\\pivora_uart"},
      {"uart_file_path", kernel_log},
      {"gl_transport", "wormhole"},
      {"fence_enable", true},
      {"audio_pci_enable", true},
      {"video_pci_enable", true},
      {"gfxstream_enable", false},
      {"memory_deferred_commit", true},
      {"memory_cold_discard_hint", false},
      {"terminate_on_last_handle_closed_enable", true},
      {"input_pci_enable", true},
      {"transfer_pci_enable", true},
      {"mirrored_network_enable", false},
      {"share_folders", nlohmann::json::array()},
  };
}

}  // namespace test_support
