/*
 * Collects the configuration of a VM through separate calls, each answering with a status code. A
 * refused call changes nothing, so the earlier value stays in force. COM ports, disks and shares
 * are kept in the order added and addressed by position from 0. Conditions that span several
 * settings are left to CheckComplete, which lets most setters run in any order.
 */
#include "hcs_conf.h"

#include <algorithm>
#include <cwctype>

#include "text.h"

namespace tyvo_sim {

namespace {

// Takes a plain number because a caller can pass a value that matches no enumerator; such a value
// ends in the default branch.
bool IsPciKind(int32_t kind) {
  switch (kind) {
    case kTyvoWormholeDevice:
    case kTyvoGoldfishFenceSyncDevice:
    case kTyvoAudioDevice:
    case kTyvoViedoDevice:
    case kTyvoInputDevice:
    case kTyvoTransferDevice:
    case kTyvoWormholeGfxstreamDevice:
      return true;
    default:
      return false;
  }
}

bool IsWormhole(TyvoPciDeviceKind kind) {
  return kind == kTyvoWormholeDevice || kind == kTyvoWormholeGfxstreamDevice;
}

// "00-15-5D-0A-0B-0C" or with colons; one separator style throughout.
bool IsMacText(std::wstring_view mac) {
  // Six pairs of digits and five separators make 17 characters. Checking this first also makes
  // reading mac[2] valid.
  if (mac.size() != 17) {
    return false;
  }
  wchar_t separator = mac[2];
  if (separator != L'-' && separator != L':') {
    return false;
  }
  for (size_t i = 0; i < mac.size(); ++i) {
    // Separators belong at 2, 5, 8, 11 and 14, the positions with remainder 2. "00-15:5D-0A-0B-0C"
    // fails at position 5, because the colon differs from the dash at position 2.
    bool ok = i % 3 == 2 ? mac[i] == separator : std::iswxdigit(mac[i]) != 0;
    if (!ok) {
      return false;
    }
  }
  return true;
}

// A record byte that stands for a flag must be 0 or 1.
bool IsFlagByte(uint8_t value) { return value <= 1; }

}  // namespace

int32_t HcsConf::SetGuid(const GUID* vm_id) {
  // Refusing the null GUID here means CheckComplete only has to ask whether guid_ is set.
  if (vm_id == nullptr || IsNullGuid(*vm_id)) {
    return kTyvoErrorInvalidParameter;
  }
  guid_ = *vm_id;
  return kTyvoOk;
}

int32_t HcsConf::SetEngineVariant(int32_t variant) {
  if (variant < 0 || variant > 2) {
    return kTyvoErrorInvalidParameter;
  }
  engine_variant_ = variant;
  return kTyvoOk;
}

int32_t HcsConf::SetBootDiskIndex(uint16_t index) {
  // Not compared with the disk list, as the disks may be added later; CheckComplete does that.
  boot_disk_index_ = index;
  return kTyvoOk;
}

int32_t HcsConf::SetNetworkMode(int32_t mode) {
  if (mode != kTyvoNetworkNat && mode != kTyvoNetworkNone && mode != kTyvoNetworkMirrored) {
    return kTyvoErrorInvalidParameter;
  }
  network_mode_ = mode;
  return kTyvoOk;
}

int32_t HcsConf::SetMacAddress(const wchar_t* mac) {
  auto text = BoundedText(mac, kMaxNameUnits);
  if (!text || !IsMacText(*text)) {
    return kTyvoErrorInvalidParameter;
  }
  mac_ = *text;
  return kTyvoOk;
}

int32_t HcsConf::AddPortMapping(uint32_t protocol, uint16_t host_port, uint16_t guest_port) {
  constexpr uint32_t kTcp = 6;
  constexpr uint32_t kUdp = 17;
  if ((protocol != kTcp && protocol != kUdp) || host_port == 0 || guest_port == 0) {
    return kTyvoErrorInvalidParameter;
  }
  // The guest port plays no part in the clash. After TCP 8080 to 80, TCP 8080 to 81 is refused,
  // while UDP 8080 to 80 and TCP 8081 to 80 are accepted.
  bool taken = std::any_of(port_mappings_.begin(), port_mappings_.end(), [&](const PortMapping& m) {
    return m.protocol == protocol && m.host_port == host_port;
  });
  if (taken) {
    return kTyvoErrorAlreadyExists;
  }
  port_mappings_.push_back({protocol, host_port, guest_port});
  return kTyvoOk;
}

int32_t HcsConf::AddComPort(const wchar_t* name) {
  auto text = BoundedText(name, kMaxNameUnits);
  if (!text) {
    return kTyvoErrorInvalidParameter;
  }
  com_ports_.emplace_back(*text);
  return kTyvoOk;
}

int32_t HcsConf::RemoveComPort(uint32_t index) {
  if (index >= com_ports_.size()) {
    return kTyvoErrorInvalidIndex;
  }
  // Later ports move down by one, so the port that had index 2 has index 1 after index 0 is
  // removed.
  com_ports_.erase(com_ports_.begin() + index);
  return kTyvoOk;
}

int32_t HcsConf::SetComPort(uint32_t index, const wchar_t* name) {
  auto text = BoundedText(name, kMaxNameUnits);
  // The name is checked before the index, so a call with both wrong answers invalid parameter.
  if (!text) {
    return kTyvoErrorInvalidParameter;
  }
  if (index >= com_ports_.size()) {
    return kTyvoErrorInvalidIndex;
  }
  com_ports_[index] = *text;
  return kTyvoOk;
}

int32_t HcsConf::SetUefiComPort(uint32_t port) {
  uefi_com_port_ = port;
  return kTyvoOk;
}

int32_t HcsConf::SetProcessorCount(uint32_t count) {
  if (count == 0 || count > kMaxProcessorCount) {
    return kTyvoErrorInvalidParameter;
  }
  processor_count_ = count;
  return kTyvoOk;
}

int32_t HcsConf::SetMemorySize(uint64_t size_mb) {
  if (size_mb < kMinMemoryMb) {
    return kTyvoErrorInvalidParameter;
  }
  memory_mb_ = size_mb;
  return kTyvoOk;
}

int32_t HcsConf::AddDisk(const TyvoHcsVmDisk* disk) {
  if (disk == nullptr) {
    return kTyvoErrorInvalidParameter;
  }
  auto path = BoundedText(disk->path, kTyvoPathUnits);
  // The flags arrive as bytes, so a value such as 2 is refused instead of being read as true.
  if (!path || !IsFlagByte(disk->read_only) || !IsFlagByte(disk->use_host_io_cache)) {
    return kTyvoErrorInvalidParameter;
  }
  // A new disk starts without permission, so adding one after GrantDiskPermission makes
  // AllDisksGranted false until permission is granted again.
  disks_.push_back(
      {std::wstring(*path), disk->read_only == 1, disk->use_host_io_cache == 1, false});
  return kTyvoOk;
}

int32_t HcsConf::RemoveDisk(uint32_t index) {
  if (index >= disks_.size()) {
    return kTyvoErrorInvalidIndex;
  }
  // boot_disk_index_ keeps its number while the later disks move down, so it may then name another
  // disk or none.
  disks_.erase(disks_.begin() + index);
  return kTyvoOk;
}

int32_t HcsConf::GrantDiskPermission() {
  for (DiskEntry& disk : disks_) {
    disk.granted = true;
  }
  return kTyvoOk;
}

bool HcsConf::AllDisksGranted() const {
  // True for an empty list; the need for at least one disk is enforced by CheckComplete.
  return std::all_of(disks_.begin(), disks_.end(), [](const DiskEntry& d) { return d.granted; });
}

int32_t HcsConf::AddShareFolder(const TyvoHcsVmShareFolder* folder) {
  if (folder == nullptr) {
    return kTyvoErrorInvalidParameter;
  }
  auto name = BoundedText(folder->name, kTyvoShareNameUnits);
  auto path = BoundedText(folder->path, kTyvoPathUnits);
  if (!name || !path) {
    return kTyvoErrorInvalidParameter;
  }
  shares_.push_back({std::wstring(*name), std::wstring(*path), folder->port});
  return kTyvoOk;
}

int32_t HcsConf::RemoveShareFolder(uint32_t index) {
  if (index >= shares_.size()) {
    return kTyvoErrorInvalidIndex;
  }
  shares_.erase(shares_.begin() + index);
  return kTyvoOk;
}

int32_t HcsConf::AddPciDevice(TyvoPciDeviceKind kind) {
  if (!IsPciKind(kind)) {
    return kTyvoErrorInvalidParameter;
  }
  // One device per kind, and only one of the two wormhole variants.
  bool clash = std::any_of(pci_devices_.begin(), pci_devices_.end(), [&](TyvoPciDeviceKind added) {
    return added == kind || (IsWormhole(added) && IsWormhole(kind));
  });
  if (clash) {
    return kTyvoErrorAlreadyExists;
  }
  pci_devices_.push_back(kind);
  return kTyvoOk;
}

int32_t HcsConf::SetSocketSddl(const wchar_t* sddl) {
  auto text = BoundedText(sddl, kMaxSddlUnits);
  // The size test comes first so that both characters exist. Only the start is examined: it must
  // be the owner, group, DACL or SACL prefix, as in "D:"; the rest is stored unparsed.
  if (!text || text->size() < 2 || (*text)[1] != L':' ||
      std::wstring_view(L"OGDS").find((*text)[0]) == std::wstring_view::npos) {
    return kTyvoErrorInvalidParameter;
  }
  socket_sddl_ = *text;
  return kTyvoOk;
}

int32_t HcsConf::SetDefaultSocketSddl() {
  socket_sddl_ = kDefaultSocketSddl;
  return kTyvoOk;
}

int32_t HcsConf::SetTerminateOnLastHandleClosed(bool enable) {
  terminate_on_last_handle_closed_ = enable;
  return kTyvoOk;
}

int32_t HcsConf::SetMemoryDeferredCommit(bool enable) {
  memory_deferred_commit_ = enable;
  return kTyvoOk;
}

int32_t HcsConf::SetMemoryColdDiscardHint(bool enable) {
  memory_cold_discard_hint_ = enable;
  return kTyvoOk;
}

int32_t HcsConf::CreateDefaultNetwork() {
  default_network_ = true;
  return kTyvoOk;
}

int32_t HcsConf::CheckComplete() const {
  // Only NAT mode depends on CreateDefaultNetwork; the none and mirrored modes are ready without
  // it.
  bool network_ready = default_network_ || network_mode_ != kTyvoNetworkNat;
  // The index counts from 0, so with two disks a boot index of 1 passes and 2 is refused. Disk
  // permissions are not part of this check; AllDisksGranted answers for them.
  if (!guid_ || disks_.empty() || boot_disk_index_ >= disks_.size() || !network_ready) {
    return kTyvoErrorBadConfiguration;
  }
  return kTyvoOk;
}

}  // namespace tyvo_sim
