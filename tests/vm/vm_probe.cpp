// Second process for the VM tests, run under names for which Wine reports
// other Windows versions:
//   vm_probe gate   Initialize with mirrored networking, then a network
//                   creation under the caller's fault plan
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <string>

#include "corelib/system.h"
#include "test_support/bin_dir.h"
#include "vm/tyvo_loader.h"
#include "vm/tyvo_vm.h"
#include "vm_test_support.h"

namespace {

int Gate() {
  uint32_t major = 0, minor = 0, build = 0;
  base::system::GetNtVersionNumbers(major, minor, build);
  std::printf("version=%u.%u.%u\n", major, minor, build);
  if (!ovm::LoadTyvo(test_support::BinDir().c_str())) return 2;
  ovm::VmConfig config = vm_test::TestConfig();
  config.mirrored_network_enable = true;
  ovm::TyvoVm vm(config);
  std::printf("initialize=%d\n", vm.Initialize());
  std::printf("network=%d\n", vm.CreateVMNetWork());
  vm.Dispose();
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  // Plain "\n" line ends and nothing held back should the process be ended.
  _setmode(_fileno(stdout), _O_BINARY);
  setvbuf(stdout, nullptr, _IONBF, 0);
  const std::wstring mode = argc > 1 ? argv[1] : L"";
  if (mode == L"gate") return Gate();
  return 1;
}
