/*
 * Connects the process to a crash-handling library once, during boot. The library is loaded from a
 * restricted set of directories, its exported factory makes the agent, and a single record of
 * texts and flags configures that agent before it gets any other call. Keys, the dump size limit
 * and the registration of this process follow; the callback comes last, because the agent may use
 * it from then on. The agent and the application name are process-wide state, and a non-null agent
 * is what marks the setup as done.
 */
#include "telemetry/crash_agent.h"

#include <windows.h>

#include <filesystem>

#include "common/device_guid.h"
#include "common/replace_all.h"
#include "common/win/handles.h"
#include "common/win/module_export.h"
#include "corelib/gstring.h"
#include "corelib/multi_inst.h"
#include "corelib/process.h"
#include "telemetry/crash_follow_up.h"
#include "telemetry/crash_pipe_name.h"

namespace {

// The crash service's credentials and the product's package id: build-time
// settings, handed to the agent only.
constexpr wchar_t kCrashAppId[] = L"" PIVORA_CRASH_APP_ID;
constexpr wchar_t kCrashAppKey[] = L"" PIVORA_CRASH_APP_KEY;
constexpr wchar_t kPackageId[] = L"" PIVORA_PACKAGE_ID;

constexpr char kAgentLibrary[] = "shell_addon.dll";
constexpr wchar_t kHandlerFile[] = L"crashpad_handler.exe";
constexpr wchar_t kProcessKeyPrefix[] = L"procname_by_procid_";
constexpr uint32_t kDumpSizeLimit = 10 * 1024 * 1024;
// The one failure code. Directory, library and export share it, so the caller learns that setup
// failed but not at which of the three steps.
constexpr int32_t kMissing = 1;

// The executable's directory without trailing separators.
std::wstring ProgramDirectory() {
  std::wstring directory =
      std::filesystem::path(base::process::GetCurrentExeFullPath()).parent_path().wstring();
  while (!directory.empty() && (directory.back() == L'\\' || directory.back() == L'/')) {
    directory.pop_back();
  }
  return directory;
}

// First System32 and the directories added for DLLs; then, instead of the
// default search order (which for an elevated process takes in the current
// directory and PATH), the program's own directory and System32.
HMODULE LoadAgentLibrary() {
  HMODULE module = LoadLibraryExA(kAgentLibrary, nullptr,
                                  LOAD_LIBRARY_SEARCH_SYSTEM32 | LOAD_LIBRARY_SEARCH_USER_DIRS);
  // Any failure of the first search leads to the second, not just a file that was not found.
  if (module == nullptr) {
    module = LoadLibraryExA(kAgentLibrary, nullptr,
                            LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
  }
  return module;
}

// Counts wchar_t units without the terminating null, in the 32-bit form that the agent's calls
// take.
uint32_t Length(const std::wstring& text) { return static_cast<uint32_t>(text.size()); }

}  // namespace

YarrikAgent* g_crash_agent = nullptr;
std::wstring& g_crash_app_name = *new std::wstring();

int32_t InitCrashAgent(const CrashReportInfo& info) {
  // The pointer is set before Init runs, so an agent whose Init was refused also counts as present
  // and is not initialised a second time.
  if (g_crash_agent != nullptr) return 0;
  const std::wstring directory = ProgramDirectory();
  if (directory.empty()) return kMissing;
  const std::wstring handler_path = directory + L"\\" + kHandlerFile;

  win::UniqueModule library(LoadAgentLibrary());
  if (!library) return kMissing;
  // The library stays loaded for the life of the process, export or not.
  const HMODULE module = library.Release();
  const auto create = win::GetExport<CreateYarrikAgentFn>(module, "CreateYarrikAgent");
  if (create == nullptr) return kMissing;
  g_crash_agent = create();
  // No agent is reported as success. The global stays null, so a later call goes through loading
  // and creation again.
  if (g_crash_agent == nullptr) return 0;

  MultiInst* product = MultiInst::Instance();
  const std::wstring dump_directory = product->GetTempOskvarDirectory(kAppdataRoot, true);
  // Copied before the record is filled, because two of its fields point into this string's buffer.
  // Assigning to the string again later could move the text away from under the agent.
  g_crash_app_name = info.app_name_;

  // Named locals instead of temporaries: the record holds bare pointers, so these converted texts
  // must still exist when Init reads them.
  const std::wstring pipe_name = BuildCrashPipeName(info.component_type_);
  const std::wstring build_version = base::gstring::FromUtf8(info.build_version_);
  const std::wstring device_id = base::gstring::FromUtf8(GetDeviceGuid());
  YarrikAgentInitInfo record{};
  record.size_ = sizeof(record);
  record.handler_path_ = handler_path.c_str();
  record.dump_directory_ = dump_directory.c_str();
  record.dump_directory_copy_ = dump_directory.c_str();
  record.app_id_ = kCrashAppId;
  record.app_key_ = kCrashAppKey;
  record.main_version_ = info.main_version_.c_str();
  record.package_id_ = kPackageId;
  record.app_name_ = g_crash_app_name.c_str();
  record.app_name_copy_ = g_crash_app_name.c_str();
  record.build_version_ = build_version.c_str();
  record.device_id_ = device_id.c_str();
  record.pipe_name_ = pipe_name.c_str();
  record.zero_104_ = 0;
  record.word_112_ = 5000;
  record.byte_116_ = 1;
  record.agent_flag2_ = info.agent_flag2_;
  record.byte_118_ = 1;
  record.byte_119_ = 1;
  record.byte_120_ = 0;
  record.agent_flag1_ = info.agent_flag1_;
  record.byte_122_ = 0;
  record.word_124_ = 2;
  const int32_t init_result = g_crash_agent->Init(&record);

  g_crash_agent->SetKeyValue("ui_language", "en");
  if (init_result == 0) {
    // The key ends in the decimal process id: process 4120 gives procname_by_procid_4120, and the
    // value stored under it is the application name.
    const std::wstring key = kProcessKeyPrefix + std::to_wstring(GetCurrentProcessId());
    g_crash_agent->SetPipeKeyValue(BuildCrashPipeName(info.component_type_).c_str(), key.c_str(),
                                   Length(key), g_crash_app_name.c_str(), Length(g_crash_app_name));
  }
  g_crash_agent->SetSizeLimit(true, kDumpSizeLimit);
  // Registration takes the dump directory with forward slashes, C:\a\b as C:/a/b, whereas the init
  // record carries the form with backslashes.
  const std::wstring registered_directory =
      ReplaceAll(product->GetTempOskvarDirectory(kAppdataRoot, true), L"\\", L"/");
  g_crash_agent->RegisterProcess(GetCurrentProcessId(), g_crash_app_name.c_str(),
                                 Length(g_crash_app_name), registered_directory.c_str(),
                                 Length(registered_directory));
  // Everything the crash callback needs is in place before it can be called.
  PrepareCrashFollowUp(g_crash_app_name);
  g_crash_agent->SetCrashCallback(info.crash_callback_, 0);
  return 0;
}
