#pragma once

#include <string>

#include "test_support/tyvo_exports.h"
#include "tyvo/tyvo_api.h"

namespace tyvo_test {

// The COM1 pipe of the VM that BuildRunnableVm makes: its guest's console.
inline constexpr wchar_t kComPort1[] = L"\\\\.\\pipe\\vm_uart";

struct VmOptions {
  bool terminate_on_last_handle_closed = true;
  bool mirrored_network = false;  // network mode 2 instead of the default network
};

// The host's usual configuration sequence up to the runtime worker; fills
// `conf` and `vm`, returning the first failing code (0 when all succeeded).
int32_t BuildRunnableVm(const test_support::TyvoExports& api, TyvoConfHandle* conf,
                        TyvoVmHandle* vm, VmOptions options = {});

TyvoHcsVmDisk MakeDisk(const std::wstring& path, uint8_t read_only, uint8_t use_host_io_cache);
TyvoHcsVmShareFolder MakeShare(const std::wstring& name, const std::wstring& path, uint32_t port);

}  // namespace tyvo_test
