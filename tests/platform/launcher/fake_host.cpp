// A stand-in host for the launcher's tests: it behaves towards the launcher
// as the real host does and reports what it saw.
//   - writes its command line (UTF-8) to the file named by FAKE_HOST_RECORD
//   - asks the start-up sync query 20003 of client type 110002: exit code 10
//     when the answer is unusable, 11 when it is not 0
//   - serves 110017: every VM query answers 0; 81006 first sends the crash
//     notice 20019; 81002 ends the process (exit code 0) after answering
//   - also ends with exit code 0 when the process --oskvar_pid names exits
#include <windows.h>
#include <shellapi.h>

#include <string>

#include "msgbus/msgbus.h"
#include "winutil/unique_handle.h"

namespace {

using Handle = winutil::UniqueHandle;
using nlohmann::json;

// Set by the power-off query.
const Handle g_quit(CreateEventW(nullptr, TRUE, FALSE, nullptr));

void Record() {
  wchar_t path[MAX_PATH];
  if (GetEnvironmentVariableW(L"FAKE_HOST_RECORD", path, MAX_PATH) == 0) return;
  const wchar_t* line = GetCommandLineW();
  const int n = WideCharToMultiByte(CP_UTF8, 0, line, -1, nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<size_t>(n > 0 ? n - 1 : 0), '\0');
  WideCharToMultiByte(CP_UTF8, 0, line, -1, text.data(), n, nullptr, nullptr);
  const Handle file(CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
  if (!file) return;
  DWORD written = 0;
  WriteFile(file.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

DWORD LauncherPid() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  DWORD pid = 0;
  for (int i = 1; argv && i + 1 < argc; ++i) {
    if (std::wstring(argv[i]) == L"--oskvar_pid") pid = std::wcstoul(argv[i + 1], nullptr, 10);
  }
  LocalFree(argv);
  return pid;
}

void RegisterQueries() {
  auto responder = ipc::IpcManager::Instance()->QueryResponser();
  for (int32_t id = 81000; id <= 81006; ++id) {
    responder->Register(ipc::Responser(static_cast<ipc::QueryId>(id), [id](const json&) {
      if (id == 81006) {
        ipc::IpcSender().Send(
            std::make_shared<ipc::IpcPacket>(ipc::ClientType::kLauncher,
                                             ipc::MsgId::kProcessCrashNotice, nullptr, false),
            true);
      }
      if (id == 81002) SetEvent(g_quit.get());
      return json(0);
    }));
  }
}

}  // namespace

int main() {
  Record();
  RegisterQueries();
  auto* manager = ipc::IpcManager::Instance();
  if (!manager->Initialize(ipc::ClientType::kOskvarVm)) return 12;
  const auto sync =
      ipc::IpcQuerier::Query<unified::Code>(ipc::ClientType::kLauncher,
                                            ipc::QueryId::kSyncOskvarVmIpc, 0, 5000, true, false)
          .get();
  int exit_code = 0;
  if (!sync) {
    exit_code = 10;
  } else if (*sync != unified::Code::kOk) {
    exit_code = 11;
  } else {
    const Handle launcher(OpenProcess(SYNCHRONIZE, FALSE, LauncherPid()));
    const HANDLE waits[2] = {g_quit.get(), launcher.get()};
    WaitForMultipleObjects(launcher ? 2 : 1, waits, FALSE, INFINITE);
    Sleep(100);  // lets the power-off answer leave
  }
  manager->UnInitialize();
  return exit_code;
}
