// Second process for the tests: loads the tyvo.dll given on the command line
// and then
//   start-vm            starts a VM, prints "worker <pid>" and waits forever;
//   start-vm-outliving  the same with a VM that does not end with its last
//                       handle;
//   press-power-button  presses the power button and exits with its result;
//   leave-handles       makes a configuration and a capture and exits
//                       normally without freeing them.

#include <windows.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdio>
#include <string>
#include <string_view>

#include "test_support/tyvo_exports.h"
#include "test_support/wait.h"
#include "vm_builder.h"

namespace {

std::atomic<uint32_t> g_worker_pid{0};

// Ends the process with the exception code, as Windows does without an error
// report; Wine would otherwise start its debugger.
LONG WINAPI ExitWithExceptionCode(EXCEPTION_POINTERS* exception) {
  TerminateProcess(GetCurrentProcess(), exception->ExceptionRecord->ExceptionCode);
  return EXCEPTION_EXECUTE_HANDLER;
}

void OnReport(uint32_t code, const wchar_t* text) {
  if (code != kTyvoReportVmStarted) {
    return;
  }
  std::wstring wide(text);
  std::string narrow(wide.begin(), wide.end());
  g_worker_pid = nlohmann::json::parse(narrow).at("worker_pid").get<uint32_t>();
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) {
    return 100;
  }
  SetUnhandledExceptionFilter(&ExitWithExceptionCode);
  std::wstring_view mode = argv[1];
  HMODULE module = LoadLibraryW(argv[2]);
  test_support::TyvoExports api;
  if (module == nullptr || !api.Fetch(module).empty()) {
    return 101;
  }
  if (mode == L"press-power-button") {
    return api.TyvoPressPowerButton();
  }
  if (mode == L"leave-handles") {
    TyvoConfHandle conf = nullptr;
    TyvoDmesgHandle dmesg = nullptr;
    return api.TyvoNewHcsVmConf(&conf) == 0 && api.TyvoNewHcsVmDmesg(&dmesg) == 0 ? 0 : 103;
  }
  if (mode != L"start-vm" && mode != L"start-vm-outliving") {
    return 102;
  }
  api.TyvoRegisterReportFn(&OnReport);
  TyvoConfHandle conf = nullptr;
  TyvoVmHandle vm = nullptr;
  const tyvo_test::VmOptions options{.terminate_on_last_handle_closed = mode == L"start-vm"};
  if (tyvo_test::BuildRunnableVm(api, &conf, &vm, options) != 0 || api.TyvoStartHcsVm(vm) != 0) {
    return 103;
  }
  if (!test_support::WaitUntil([] { return g_worker_pid != 0; }, std::chrono::seconds(10))) {
    return 104;
  }
  std::printf("worker %u\n", g_worker_pid.load());
  std::fflush(stdout);
  Sleep(INFINITE);
  return 0;
}
