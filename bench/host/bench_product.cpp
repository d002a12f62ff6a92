/*
 * Launches the measured programs, reads their CPU time and memory, and answers the host on the bus
 * in the launcher's role. StartHost clears the last sync time and launches the host; the handler
 * registered in the constructor then stores the new time, and WaitSync hands it to the benchmark.
 * Handler and waiter share that time under one mutex. StartVm and Query talk to a running host, so
 * the benchmarks wait for the sync first and finish with EndSession. Under Wine, the process
 * figures can come from the Linux /proc tree instead of the Windows calls.
 */
#include "bench_product.h"

#include <psapi.h>

#include <algorithm>
#include <sstream>
#include <vector>

#include "msgbus/msgbus.h"
#include "test_support/host_window.h"
#include "test_support/loopback_port.h"
#include "winutil/command_line.h"
#include "winutil/text.h"

namespace host_bench {
namespace {

// Given in full to each of the three steps in EndSession (finding the window, its answer, the
// exit); they do not share one budget.
constexpr DWORD kExitTimeoutMs = 15000;
constexpr uint64_t kQueryTimeoutMs = 30000;

}  // namespace

double MsBetween(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

std::optional<StartedProcess> StartProcess(const std::wstring& path,
                                           const std::wstring& arguments) {
  // A separate, writable string, because CreateProcessW may modify the command line buffer it is
  // given.
  std::wstring command_line = winutil::QuoteArgument(path) + L" " + arguments;
  // The programs' own console output (the host logs to its console too)
  // stays out of the figures.
  SECURITY_ATTRIBUTES inheritable{sizeof(inheritable), nullptr, TRUE};
  // The child gets this handle by inheritance, which needs both the TRUE in the security
  // attributes and the TRUE passed to CreateProcessW. This process's own copy closes on return.
  const winutil::UniqueHandle nul(CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE,
                                              FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                                              OPEN_EXISTING, 0, nullptr));
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = nul.get();
  startup.hStdOutput = nul.get();
  startup.hStdError = nul.get();
  PROCESS_INFORMATION info{};
  StartedProcess started;
  // Kept because the /proc lookups identify a process by the text of its command line.
  started.arguments = arguments;
  // Taken before the call, so the cost of creating the process is part of every figure that starts
  // here.
  started.created = Clock::now();
  if (!CreateProcessW(path.c_str(), command_line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                      nullptr, &startup, &info)) {
    return std::nullopt;
  }
  // Nothing uses the thread handle; owning it here closes it on return, while the process handle
  // goes to the caller.
  winutil::UniqueHandle thread(info.hThread);
  started.process.reset(info.hProcess);
  started.pid = info.dwProcessId;
  return started;
}

namespace {

// Wine's ntdll exports this function and the one in Windows does not, so its presence tells the
// two apart.
bool RunsUnderWine() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// Does a single read of at most 4096 bytes, so longer content is cut off. A file that cannot be
// opened or read gives the same empty string as an empty one.
std::string ReadSmallFile(const std::wstring& path) {
  winutil::UniqueHandle file(
      CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
  if (!file) return std::string();
  std::string text(4096, '\0');
  DWORD n = 0;
  if (!ReadFile(file.get(), text.data(), static_cast<DWORD>(text.size()), &n, nullptr))
    return std::string();
  text.resize(n);
  return text;
}

// The /proc folder (through Wine's Z: drive) of the Linux process whose
// command line holds `part`; empty when there is none.
std::wstring LinuxProcFolder(const std::wstring& part) {
  const std::string needle = winutil::WideToUtf8(part);
  WIN32_FIND_DATAW entry;
  HANDLE find = FindFirstFileW(L"Z:\\proc\\*", &entry);
  if (find == INVALID_HANDLE_VALUE) return std::wstring();
  std::wstring folder;
  do {
    const std::wstring name = entry.cFileName;
    // Only folders named by a process id are all digits; this passes over the other entries of
    // /proc.
    if (name.find_first_not_of(L"0123456789") != std::wstring::npos) continue;
    std::string command_line = ReadSmallFile(L"Z:\\proc\\" + name + L"\\cmdline");
    // The kernel separates arguments with NUL bytes. With spaces instead, a search text that spans
    // arguments, such as "bench_minimal.exe wait", can match.
    std::replace(command_line.begin(), command_line.end(), '\0', ' ');
    // The first match wins, so callers have to pass text that is specific to one process.
    if (command_line.find(needle) == std::string::npos) continue;
    folder = L"Z:\\proc\\" + name;
    break;
  } while (FindNextFileW(find, &entry));
  FindClose(find);
  return folder;
}

// utime + stime of the Linux process whose command line holds `part`.
double LinuxCpuMs(const std::wstring& part) {
  constexpr double kMsPerTick = 10.0;  // USER_HZ 100
  const std::wstring folder = LinuxProcFolder(part);
  if (folder.empty()) return 0;
  // The command name may itself hold spaces or parentheses, so the split starts after the last
  // ')'. Skipping that and the blank behind it makes the state the first word read.
  const std::string stat = ReadSmallFile(folder + L"\\stat");
  // Fields after the command name in parentheses: state is field 3,
  // utime and stime are fields 14 and 15.
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string field;
  uint64_t utime = 0;
  uint64_t stime = 0;
  for (int number = 3; number <= 15 && fields >> field; ++number) {
    if (number == 14) utime = std::stoull(field);
    if (number == 15) stime = std::stoull(field);
  }
  // For example, utime 12 and stime 3 make 15 ticks, or 150 ms.
  return static_cast<double>(utime + stime) * kMsPerTick;
}

// VmRSS of the Linux process whose command line holds `part`.
double LinuxResidentMb(const std::wstring& part) {
  const std::wstring folder = LinuxProcFolder(part);
  if (folder.empty()) return 0;
  const std::string status = ReadSmallFile(folder + L"\\status");
  const size_t at = status.find("VmRSS:");
  if (at == std::string::npos) return 0;
  // Six characters skip the label; stod then passes over the blanks and stops at the unit. "VmRSS:
  // 51200 kB" gives 50.
  return std::stod(status.substr(at + 6)) / 1024.0;  // kB
}

}  // namespace

double ResidentMb(HANDLE process, const std::wstring& command_line_part) {
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof(counters);
  // A working set of 0 counts as no answer, so the Wine fallback is tried then as well.
  if (K32GetProcessMemoryInfo(process, &counters, sizeof(counters)) &&
      counters.WorkingSetSize > 0) {
    return static_cast<double>(counters.WorkingSetSize) / (1024.0 * 1024.0);
  }
  return RunsUnderWine() ? LinuxResidentMb(command_line_part) : 0;
}

double CpuMs(HANDLE process, const std::wstring& command_line_part) {
  // Checked first, unlike in ResidentMb: a 0 from GetProcessTimes could not be told from a process
  // that used no CPU time.
  if (RunsUnderWine()) return LinuxCpuMs(command_line_part);
  FILETIME created, exited, kernel, user;
  if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) return 0;
  const auto ticks = [](const FILETIME& t) {
    // The cast has to come before the shift, since the high half is only 32 bits wide.
    return (static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
  };
  // 2,500,000 units, for example, are 250 ms.
  return static_cast<double>(ticks(kernel) + ticks(user)) / 10000.0;  // 100 ns units
}

namespace {

// No journal: the host's calls would each open and write a file.
test_support::PrivateProduct::Options ProductOptions(const nlohmann::json& vm_settings) {
  test_support::PrivateProduct::Options options;
  options.vm_settings = vm_settings;
  options.vm_journal = false;
  return options;
}

}  // namespace

BenchProduct::BenchProduct(const std::wstring& build_bin, const nlohmann::json& vm_settings)
    : product_(L"bench", ProductOptions(vm_settings), build_bin) {
  ipc::IpcManager* bus = ipc::IpcManager::Instance();
  // Registered before Initialize, so the handler is in place before the first query can arrive.
  bus->QueryResponser()->Register(
      ipc::Responser(ipc::QueryId::kSyncOskvarVmIpc, [this](const nlohmann::json&) {
        // Read before taking the lock, so that waiting for the mutex does not count as start-up
        // time.
        const auto now = Clock::now();
        std::lock_guard lock(mutex_);
        sync_at_ = now;
        sync_cv_.notify_all();
        return nlohmann::json(0);
      }));
  ready_ = bus->Initialize(ipc::ClientType::kLauncher);
}

// The body runs before the members are destroyed, so the bus is shut down while the mutex and
// condition variable used by the handler still exist.
BenchProduct::~BenchProduct() { ipc::IpcManager::Instance()->UnInitialize(); }

std::optional<StartedProcess> BenchProduct::StartHost() {
  {
    std::lock_guard lock(mutex_);
    // Without this, WaitSync would return at once with the time of the previous host.
    sync_at_.reset();
  }
  const std::wstring arguments = L"--glbridge_port " +
                                 std::to_wstring(test_support::FreeLoopbackPort()) +
                                 L" --oskvar_pid " + std::to_wstring(GetCurrentProcessId());
  return StartProcess(product_.Path(L"PivoraVm.exe"), arguments);
}

std::optional<Clock::time_point> BenchProduct::WaitSync(DWORD timeout_ms) {
  std::unique_lock lock(mutex_);
  // The predicate also covers a sync that arrived before this call. After a timeout the time is
  // still empty and is returned as such.
  sync_cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                    [this] { return sync_at_.has_value(); });
  return sync_at_;
}

std::optional<int64_t> BenchProduct::Query(int32_t id, const nlohmann::json& payload) {
  auto [code, reply] =
      ipc::IpcQuerier::QueryImpl(ipc::ClientType::kOskvarVm, static_cast<ipc::QueryId>(id), payload,
                                 kQueryTimeoutMs, true, std::nullopt);
  if (code != ipc::IpcQuerier::Code::kOk || !reply.is_number_integer()) return std::nullopt;
  return reply.get<int64_t>();
}

bool BenchProduct::StartVm() {
  const nlohmann::json config = product_.VmConfig();
  if (!config.is_object()) return false;
  for (const auto& [id, payload] : std::vector<std::pair<int32_t, nlohmann::json>>{
           {81000, config}, {81004, nullptr}, {81005, nullptr}, {81001, nullptr}}) {
    // An empty optional also compares unequal to 0, so a failed query stops the sequence just like
    // a non-zero answer.
    if (Query(id, payload) != 0) return false;
  }
  return true;
}

std::optional<double> BenchProduct::EndSession(const StartedProcess& host) {
  const HWND window = test_support::FindHostWindow(host.pid, kExitTimeoutMs);
  if (window == nullptr) return std::nullopt;
  const auto answer = test_support::SendQueryEndSession(window, 0, kExitTimeoutMs);
  // Waits even when no answer was delivered, so the host gets its time to exit before the caller
  // goes on.
  WaitForSingleObject(host.process.get(), kExitTimeoutMs);
  if (!answer.delivered) return std::nullopt;
  return answer.ms;
}

}  // namespace host_bench
