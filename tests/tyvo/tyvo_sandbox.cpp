/*
 * Gives a test its own temporary directory with copies of tyvo.dll and vmwp.exe, then loads the
 * DLL and resolves its exports into function pointers. Two environment variables carry the paths
 * of the journal and the fault plan; tests write the plan as JSON and read the journal back line
 * by line. These variables belong to the whole process, so each new sandbox redirects both. The
 * remaining helpers build a complete VM configuration, look up vmwp.exe processes, run the probe
 * program and poll for conditions.
 */
#include "tyvo_sandbox.h"

#include <tlhelp32.h>

#include "winutil/unique_handle.h"

#include <algorithm>
#include <atomic>
#include <cwchar>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace tyvo_test {

namespace {

using winutil::UniqueHandle;

constexpr wchar_t kSandboxPrefix[] = L"tyvo_test_";

// The first call only measures, the second converts. The explicit length keeps a terminator out of
// the count, and empty text gives an empty string.
std::string Narrow(const std::wstring& text) {
  int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr, nullptr);
  return out;
}

// GetTempPathW ends the path with a backslash, so callers append names directly.
std::wstring TempDirectory() {
  wchar_t temp[MAX_PATH];
  DWORD length = GetTempPathW(MAX_PATH, temp);
  return std::wstring(temp, length);
}

// Calls `fn` with the name of every entry matching `pattern`.
template <typename Fn>
void ForEachEntry(const std::wstring& pattern, Fn fn) {
  WIN32_FIND_DATAW found{};
  std::unique_ptr<void, BOOL(WINAPI*)(HANDLE)> search(FindFirstFileW(pattern.c_str(), &found), &FindClose);
  if (search.get() == INVALID_HANDLE_VALUE) {
    // FindClose must not get INVALID_HANDLE_VALUE, so the pointer gives it up before its deleter
    // can run.
    search.release();
    return;
  }
  do {
    std::wstring name = found.cFileName;
    if (name != L"." && name != L"..") {
      fn(name);
    }
  } while (FindNextFileW(search.get(), &found));
}

void RemoveTree(const std::wstring& dir) {
  ForEachEntry(dir + L"*", [&](const std::wstring& name) { DeleteFileW((dir + name).c_str()); });
  // Removes only an empty directory, so one that still holds a file in use stays for a later run
  // to retry.
  RemoveDirectoryW(dir.c_str());
}

// Sandboxes of test processes that have ended; files still in use stay.
void RemoveStaleSandboxes() {
  std::wstring temp = TempDirectory();
  ForEachEntry(temp + kSandboxPrefix + L"*", [&](const std::wstring& name) {
    // Parsing stops at the first non-digit: "tyvo_test_1234_0_567" gives 1234.
    DWORD pid = static_cast<DWORD>(std::wcstoul(name.c_str() + std::wcslen(kSandboxPrefix), nullptr, 10));
    UniqueHandle owner(OpenProcess(SYNCHRONIZE, FALSE, pid));
    // A process handle is signalled once the process has ended, so a timeout after zero wait means
    // it still runs. Sandboxes of the current process are kept for the same reason.
    bool alive = owner && WaitForSingleObject(owner.get(), 0) == WAIT_TIMEOUT;
    if (!alive) {
      RemoveTree(temp + name + L"\\");
    }
  });
}

std::wstring NewScratchDirectory() {
  static std::atomic<int> counter{0};
  RemoveStaleSandboxes();
  // The process id must come straight after the prefix, where RemoveStaleSandboxes reads it. The
  // counter separates sandboxes of one process, and the tick count helps when Windows reuses a
  // process id.
  std::wstring dir = TempDirectory() + kSandboxPrefix + std::to_wstring(GetCurrentProcessId()) + L"_" +
                     std::to_wstring(counter++) + L"_" + std::to_wstring(GetTickCount64()) + L"\\";
  if (!CreateDirectoryW(dir.c_str(), nullptr)) {
    throw std::runtime_error("cannot create " + Narrow(dir));
  }
  return dir;
}

}  // namespace

// Expands the macro once per entry of TYVO_EXPORTS. A missing export leaves its pointer null and
// adds its name to the result, so an empty result means that every pointer is usable.
std::vector<std::string> TyvoApi::Fetch(HMODULE module) {
  std::vector<std::string> missing;
#define TYVO_TEST_FETCH(result, name, params)                                                   \
  name = reinterpret_cast<name##Fn>(reinterpret_cast<void*>(GetProcAddress(module, #name))); \
  if (name == nullptr) {                                                                       \
    missing.push_back(#name);                                                                  \
  }
  TYVO_EXPORTS(TYVO_TEST_FETCH)
#undef TYVO_TEST_FETCH
  return missing;
}

std::wstring ExecutableDirectory() {
  wchar_t path[MAX_PATH];
  DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring full(path, length);
  // Keeps the trailing separator: "C:\t\a.exe" gives "C:\t\", ready for a file name to be
  // appended.
  return full.substr(0, full.find_last_of(L"\\/") + 1);
}

Sandbox::Sandbox() : dir_(NewScratchDirectory()) {
  std::wstring bin = ExecutableDirectory();
  for (const wchar_t* file : {L"tyvo.dll", L"vmwp.exe"}) {
    if (!CopyFileW((bin + file).c_str(), (dir_ + file).c_str(), FALSE)) {
      throw std::runtime_error("cannot copy " + Narrow(bin + file));
    }
  }
  // Both variables are set before the DLL is loaded, so they are in place when its code first
  // runs.
  SetEnvironmentVariableW(L"TYVO_SIM_JOURNAL", JournalPath().c_str());
  SetEnvironmentVariableW(L"TYVO_SIM_FAULTS", (dir_ + L"faults.json").c_str());
  module_ = LoadLibraryW(DllPath().c_str());
  if (module_ == nullptr) {
    throw std::runtime_error("cannot load " + Narrow(DllPath()));
  }
  if (!api_.Fetch(module_).empty()) {
    throw std::runtime_error("exports missing in " + Narrow(DllPath()));
  }
}

void Sandbox::WriteFaults(const nlohmann::json& plan) const { WriteFileText(dir_ + L"faults.json", plan.dump()); }

// An empty `call` returns every line, otherwise only lines whose "call" field equals it. A missing
// journal reads as empty text and gives no lines; a line that is not valid JSON makes parse throw.
std::vector<nlohmann::json> Sandbox::Journal(const std::string& call) const {
  std::vector<nlohmann::json> lines;
  std::istringstream text(ReadFileText(JournalPath()));
  std::string line;
  while (std::getline(text, line)) {
    auto parsed = nlohmann::json::parse(line);
    if (call.empty() || parsed.value("call", "") == call) {
      lines.push_back(std::move(parsed));
    }
  }
  return lines;
}

int32_t BuildRunnableVm(const TyvoApi& api, TyvoConfHandle* conf, TyvoVmHandle* vm, VmOptions options) {
  TyvoHcsVmDisk disks[] = {MakeDisk(L"C:\\vm\\caas.vhdx", 1, 0), MakeDisk(L"C:\\vm\\data.vhdx", 0, 1),
                           MakeDisk(L"C:\\vm\\swap.vhdx", 0, 0)};
  TyvoHcsVmShareFolder share = MakeShare(L"shared", L"C:\\Users\\me\\Shared", 5000);
  // Braced initialisers run from left to right, so *conf is read only after the first call has had
  // the chance to fill it. A failure does not stop the later calls; the loop below returns the
  // first non-zero result, so 87 from the third step wins over 5 from the ninth.
  int32_t steps[] = {
      api.TyvoNewHcsVmConf(conf),
      api.TyvoSetHcsVmGuid(*conf, &kVmGuid),
      api.TyvoSetEngineVariant(*conf, 2),
      api.TyvoAddHcsVmComPort(*conf, L"\\\\.\\pipe\\vm_uart"),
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
      options.mirrored_network ? api.TyvoSetHcsVmNetworkMode(*conf, kTyvoNetworkMirrored) : api.TyvoNewHcsVmNetWork(*conf),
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
  // copy adds no terminator. The zeroed struct supplies it, because at most kTyvoPathUnits - 1
  // units are written; a longer path is cut.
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

std::vector<DWORD> VmwpProcessIds() {
  std::vector<DWORD> pids;
  UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) {
    return pids;
  }
  PROCESSENTRY32W entry{};
  // Process32FirstW fails unless dwSize is set beforehand.
  entry.dwSize = sizeof(entry);
  for (BOOL more = Process32FirstW(snapshot.get(), &entry); more; more = Process32NextW(snapshot.get(), &entry)) {
    if (std::wstring_view(entry.szExeFile) == L"vmwp.exe") {
      pids.push_back(entry.th32ProcessID);
    }
  }
  return pids;
}

// Searches only among vmwp.exe processes, so the id of another running program gives false.
bool ProcessExists(DWORD pid) {
  auto pids = VmwpProcessIds();
  return std::find(pids.begin(), pids.end(), pid) != pids.end();
}

DWORD RunProbe(const std::wstring& arguments) {
  std::wstring exe = ExecutableDirectory() + L"tyvo_probe.exe";
  // The quotes keep a path with spaces as one argument. CreateProcessW may write to the command
  // line, hence the mutable string.
  std::wstring command = L"\"" + exe + L"\" " + arguments;
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) {
    throw std::runtime_error("cannot start tyvo_probe.exe");
  }
  UniqueHandle process(info.hProcess);
  UniqueHandle thread(info.hThread);
  WaitForSingleObject(process.get(), INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process.get(), &code);
  return code;
}

// The condition is tested before the deadline, so it runs at least once even with a zero timeout.
// With 50 ms and a quick condition, the tests fall at about 0, 20, 40 and 60 ms, and the last one
// decides.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// The share flags let another process keep writing or delete the file meanwhile. A file that
// cannot be opened gives the same empty string as an empty one.
std::string ReadFileText(const std::wstring& path) {
  UniqueHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) {
    return {};
  }
  std::string content;
  char buffer[8192];
  DWORD read = 0;
  while (ReadFile(file.get(), buffer, sizeof(buffer), &read, nullptr) && read > 0) {
    content.append(buffer, read);
  }
  return content;
}

bool FileExists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

void WriteFileText(const std::wstring& path, const std::string& text) {
  // CREATE_ALWAYS drops earlier content, so a new fault plan replaces the old one entirely.
  UniqueHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) {
    throw std::runtime_error("cannot write a test file");
  }
  DWORD written = 0;
  WriteFile(file.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

}  // namespace tyvo_test
