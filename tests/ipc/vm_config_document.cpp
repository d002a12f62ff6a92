#include "vm_config_document.h"

#include <windows.h>

#include <string>

namespace ipc_test {
namespace {

// The kernel-log file of this process, in the temporary directory.
std::string DmesgFilePath() {
  char dir[MAX_PATH];
  const DWORD n = GetTempPathA(MAX_PATH, dir);
  return std::string(dir, n) + "pivora-ipc-" + std::to_string(GetCurrentProcessId()) + "-dmesg.log";
}

}  // namespace

nlohmann::json ValidConfig() {
  return {
      {"com_ports", {"\\\\.\\pipe\\pivora-test-com1"}},
      {"uefi_serial", 2},
      {"vm_caas_disk", {{"path", "C:\\pivora\\caas.vhdx"}, {"read_only", true}, {"use_host_io_cache", true}}},
      {"vm_data_disk", {{"path", "C:\\pivora\\data.vhdx"}, {"read_only", false}, {"use_host_io_cache", true}}},
      {"vm_swap_disk", {{"path", "C:\\pivora\\swap.vhdx"}, {"read_only", false}, {"use_host_io_cache", false}}},
      {"new_share_folder", {{"name", "shared"}, {"path", "C:\\pivora\\shared"}, {"port", 5001}}},
      {"boot_disk_index", 0},
      {"memory_size_in_mb", 4096},
      {"processor_count", 4},
      {"uart_com_port", "\\\\.\\pipe\\pivora-test-uart"},
      {"uart_file_path", DmesgFilePath()},
      {"gl_transport", "wormhole"},
      {"fence_enable", true},
      {"audio_pci_enable", true},
      {"video_pci_enable", true},
      {"gfxstream_enable", false},
      {"memory_deferred_commit", true},
      {"memory_cold_discard_hint", false},
      {"terminate_on_last_handle_closed_enable", true},
      {"input_pci_enable", true},
      {"transfer_pci_enable", false},
      {"mirrored_network_enable", false},
      {"share_folders", nlohmann::json::array()},
  };
}

}  // namespace ipc_test
