/*
 * Builds the standard VM that the tests and the probe process start from: three disks, one share,
 * 4 processors and either the default or the mirrored network. The helpers fill the fixed-size
 * structures that the library's calls take.
 */
#include "vm_builder.h"

#include "test_support/vm_id.h"

namespace tyvo_test {

int32_t BuildRunnableVm(const test_support::TyvoExports& api, TyvoConfHandle* conf,
                        TyvoVmHandle* vm, VmOptions options) {
  TyvoHcsVmDisk disks[] = {MakeDisk(L"C:\\vm\\caas.vhdx", 1, 0),
                           MakeDisk(L"C:\\vm\\data.vhdx", 0, 1),
                           MakeDisk(L"C:\\vm\\swap.vhdx", 0, 0)};
  TyvoHcsVmShareFolder share = MakeShare(L"shared", L"C:\\Users\\me\\Shared", 5000);
  // A braced list is evaluated from left to right, so *conf is read only after the first call has
  // filled it. Every step runs even when an earlier one fails, and the loop then returns the
  // earliest failure, not its consequences. The disks must come before the grant, which covers
  // only those already added, and the VM comes last because making it seals the configuration.
  int32_t steps[] = {
      api.TyvoNewHcsVmConf(conf),
      api.TyvoSetHcsVmGuid(*conf, &test_support::kVmGuid),
      api.TyvoSetEngineVariant(*conf, 2),
      api.TyvoAddHcsVmComPort(*conf, kComPort1),
      api.TyvoSetHcsVmUefiComPort(*conf, 1),
      api.TyvoAddHcsVmDisk(*conf, &disks[0]),
      api.TyvoAddHcsVmDisk(*conf, &disks[1]),
      api.TyvoAddHcsVmDisk(*conf, &disks[2]),
      api.TyvoSetHcsVmBootDiskIndex(*conf, 0),
      api.TyvoSetHcsDefaultSocketSddl(*conf),
      api.TyvoSetHcsVmProcessorCount(*conf, 4),
      api.TyvoSetHcsVmMemorySize(*conf, 4096),
      api.TyvoSetHcsTerminateOnLastHandleClosed(*conf, options.terminate_on_last_handle_closed),
      api.TyvoSetPipePort(9001),
      api.TyvoSetHcsVmMemoryDeferredCommit(*conf, true),
      api.TyvoAddHcsVmShareFolder(*conf, &share),
      api.TyvoAddPciDevice(*conf, kTyvoWormholeDevice),
      api.TyvoAddPciDevice(*conf, kTyvoGoldfishFenceSyncDevice),
      api.TyvoGrantHcsVmDiskPermission(*conf),
      options.mirrored_network ? api.TyvoSetHcsVmNetworkMode(*conf, kTyvoNetworkMirrored)
                               : api.TyvoNewHcsVmNetWork(*conf),
      api.TyvoNewHcsVm(*conf, vm),
  };
  for (int32_t result : steps) {
    if (result != 0) {
      return result;
    }
  }
  return 0;
}

TyvoHcsVmDisk MakeDisk(const std::wstring& path, uint8_t read_only, uint8_t use_host_io_cache) {
  TyvoHcsVmDisk disk{};
  // The structure starts zeroed and at most kTyvoPathUnits - 1 characters are copied, so the text
  // stays terminated. A longer path is cut without an error.
  path.copy(disk.path, kTyvoPathUnits - 1);
  disk.read_only = read_only;
  disk.use_host_io_cache = use_host_io_cache;
  return disk;
}

TyvoHcsVmShareFolder MakeShare(const std::wstring& name, const std::wstring& path, uint32_t port) {
  TyvoHcsVmShareFolder share{};
  name.copy(share.name, kTyvoShareNameUnits - 1);
  path.copy(share.path, kTyvoPathUnits - 1);
  share.port = port;
  return share;
}

}  // namespace tyvo_test
