/*
 * Keeps the settings a VM is made from as plain values, with defaults for the ones a caller leaves
 * alone, and hands them out through const readers. Library::UpdateConf turns a sealed
 * configuration away before a change reaches it. Library::NewVm asks CheckComplete, copies the
 * whole object into the VM and then seals the source. The class therefore has to stay copyable,
 * and a started VM runs on its own copy, not on the object the caller still holds.
 */
#pragma once

#include <guiddef.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tyvo/tyvo_api.h"

namespace tyvo_sim {

struct DiskEntry {
  std::wstring path;
  bool read_only = false;
  bool use_host_io_cache = false;
  bool granted = false;  // access granted to the VM by TyvoGrantHcsVmDiskPermission
};

struct ShareEntry {
  std::wstring name;
  std::wstring path;
  uint32_t port = 0;
};

struct PortMapping {
  uint32_t protocol = 0;
  uint16_t host_port = 0;
  uint16_t guest_port = 0;
};

// A VM configuration. Every setter checks its arguments and answers a
// library error code; once a VM has been made from it the configuration is
// sealed and only readable. No lock of its own: the library's lock guards it.
class HcsConf {
 public:
  static constexpr uint32_t kDefaultProcessorCount = 2;
  static constexpr uint64_t kDefaultMemoryMb = 2048;
  static constexpr uint32_t kMaxProcessorCount = 256;
  static constexpr uint64_t kMinMemoryMb = 64;
  static constexpr size_t kMaxNameUnits = 256;  // COM port names, MAC text
  static constexpr size_t kMaxSddlUnits = 4096;
  // A protected DACL that gives full access to the local system, the built-in administrators and
  // interactively logged-on users.
  static constexpr wchar_t kDefaultSocketSddl[] = L"D:P(A;;GA;;;SY)(A;;GA;;;BA)(A;;GA;;;IU)";

  bool Sealed() const { return sealed_; }
  // Nothing here clears the flag again. It does not stop the setters by itself:
  // Library::UpdateConf tests it before it runs a change.
  void Seal() { sealed_ = true; }

  int32_t SetGuid(const GUID* vm_id);
  int32_t SetEngineVariant(int32_t variant);
  int32_t SetBootDiskIndex(uint16_t index);
  int32_t SetNetworkMode(int32_t mode);
  int32_t SetMacAddress(const wchar_t* mac);
  int32_t AddPortMapping(uint32_t protocol, uint16_t host_port, uint16_t guest_port);
  int32_t AddComPort(const wchar_t* name);
  int32_t RemoveComPort(uint32_t index);
  int32_t SetComPort(uint32_t index, const wchar_t* name);
  int32_t SetUefiComPort(uint32_t port);
  int32_t SetProcessorCount(uint32_t count);
  int32_t SetMemorySize(uint64_t size_mb);
  int32_t AddDisk(const TyvoHcsVmDisk* disk);
  int32_t RemoveDisk(uint32_t index);
  int32_t GrantDiskPermission();
  int32_t AddShareFolder(const TyvoHcsVmShareFolder* folder);
  int32_t RemoveShareFolder(uint32_t index);
  int32_t AddPciDevice(TyvoPciDeviceKind kind);
  int32_t SetSocketSddl(const wchar_t* sddl);
  int32_t SetDefaultSocketSddl();
  int32_t SetTerminateOnLastHandleClosed(bool enable);
  int32_t SetMemoryDeferredCommit(bool enable);
  int32_t SetMemoryColdDiscardHint(bool enable);
  // The default network; creating it again is harmless.
  int32_t CreateDefaultNetwork();

  // Why a VM cannot be made from this configuration; 0 when it can.
  int32_t CheckComplete() const;

  // Empty until an id is set. Library::NewVm dereferences it right after CheckComplete returns 0,
  // so CheckComplete must answer nonzero while it is empty.
  const std::optional<GUID>& Guid() const { return guid_; }
  int32_t EngineVariant() const { return engine_variant_; }
  uint16_t BootDiskIndex() const { return boot_disk_index_; }
  int32_t NetworkMode() const { return network_mode_; }
  bool DefaultNetworkCreated() const { return default_network_; }
  const std::vector<std::wstring>& ComPorts() const { return com_ports_; }
  uint32_t UefiComPort() const { return uefi_com_port_; }
  uint32_t ProcessorCount() const { return processor_count_; }
  uint64_t MemorySizeMb() const { return memory_mb_; }
  // A reference into this object, as with the other vector readers: a later change can move the
  // elements, so copy what is needed once the library's lock is released.
  const std::vector<DiskEntry>& Disks() const { return disks_; }
  const std::vector<ShareEntry>& ShareFolders() const { return shares_; }
  const std::vector<TyvoPciDeviceKind>& PciDevices() const { return pci_devices_; }
  const std::wstring& SocketSddl() const { return socket_sddl_; }
  bool TerminateOnLastHandleClosed() const { return terminate_on_last_handle_closed_; }
  // Library::StartVm asks this of the VM's own copy and answers access denied when it is false.
  bool AllDisksGranted() const;

 private:
  bool sealed_ = false;
  // Optional, so that an id never set differs from an all-zero GUID.
  std::optional<GUID> guid_;
  int32_t engine_variant_ = 0;
  uint16_t boot_disk_index_ = 0;
  // With this default, Library::AddMirroredNetwork fails; the mode must be set to mirrored before
  // the VM is made.
  int32_t network_mode_ = kTyvoNetworkNat;
  bool default_network_ = false;
  std::wstring mac_;
  std::vector<PortMapping> port_mappings_;
  std::vector<std::wstring> com_ports_;
  uint32_t uefi_com_port_ = 0;
  uint32_t processor_count_ = kDefaultProcessorCount;
  uint64_t memory_mb_ = kDefaultMemoryMb;
  std::vector<DiskEntry> disks_;
  std::vector<ShareEntry> shares_;
  std::vector<TyvoPciDeviceKind> pci_devices_;
  std::wstring socket_sddl_;
  bool terminate_on_last_handle_closed_ = false;
  bool memory_deferred_commit_ = false;
  bool memory_cold_discard_hint_ = false;
};

}  // namespace tyvo_sim
