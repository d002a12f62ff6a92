/*
 * Sets up what the VM tests share and reads back what the code under test left behind. PrepareTyvo
 * builds three process-wide objects, for log capture, simulator files and report spool, and then
 * loads the library. Tests clear or reset these between cases, drive the VM, and query log lines,
 * the simulator's journal or spooled events, the last two parsed from files of JSON lines.
 * Temporary directories and child processes with captured output are provided as well.
 */
#include "vm_test_support.h"

#include <windows.h>

#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include <cwchar>
#include <filesystem>
#include <mutex>
#include <sstream>
#include <thread>

#include "common/win/handles.h"
#include "lumet_sdk/lumet_diagnostics.h"
#include "report/reporter.h"
#include "vm/tyvo_loader.h"

namespace vm_test {
namespace {

// The path Windows returns ends in a backslash, so callers append a name directly. A failed call
// has length 0 and gives an empty string.
std::wstring TempRoot() {
  wchar_t temp[MAX_PATH + 1];
  const DWORD length = GetTempPathW(MAX_PATH + 1, temp);
  return std::wstring(temp, length);
}

// Levels without a case, such as trace and critical, become the value 0.
LogLevel FromSpdlog(spdlog::level::level_enum level) {
  switch (level) {
    case spdlog::level::err:
      return LogLevel::kError;
    case spdlog::level::warn:
      return LogLevel::kWarning;
    case spdlog::level::info:
      return LogLevel::kInfo;
    case spdlog::level::debug:
      return LogLevel::kDebug;
    default:
      return static_cast<LogLevel>(0);
  }
}

// Keeps messages in memory. base_sink holds its own mutex around sink_it_, but Lines and Clear are
// called directly and bypass it, hence the second mutex.
class CaptureSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  std::vector<LogLine> Lines() {
    std::lock_guard lock(lines_mutex_);
    return lines_;
  }
  void Clear() {
    std::lock_guard lock(lines_mutex_);
    lines_.clear();
  }

 protected:
  void sink_it_(const spdlog::details::log_msg& message) override {
    std::lock_guard lock(lines_mutex_);
    // The payload is a view that ends with the call, so it is copied. It is the bare message
    // without the logger's pattern, which lets tests compare exact text.
    lines_.push_back({FromSpdlog(message.level), std::string(message.payload.data(), message.payload.size())});
  }
  void flush_() override {}

 private:
  std::mutex lines_mutex_;
  std::vector<LogLine> lines_;  // guarded by lines_mutex_
};

std::shared_ptr<CaptureSink>& Sink() {
  static auto sink = std::make_shared<CaptureSink>();
  return sink;
}

std::vector<nlohmann::json> ParseJsonLines(const std::string& text) {
  std::vector<nlohmann::json> lines;
  std::istringstream stream(text);
  std::string line;
  while (std::getline(stream, line)) {
    if (line.empty()) continue;
    // With exceptions off, a malformed line becomes a discarded value instead of throwing. It
    // still takes a place in the result.
    lines.push_back(nlohmann::json::parse(line, nullptr, false));
  }
  return lines;
}

// Every directory made for this process, removed when the process ends.
class TempDirectories {
 public:
  ~TempDirectories() {
    std::lock_guard lock(mutex_);
    for (const std::wstring& dir : dirs_) {
      std::error_code ignored;
      // Without the trailing separator, or the folder itself stays.
      std::filesystem::remove_all(dir.substr(0, dir.size() - 1), ignored);
    }
  }
  std::wstring Make(const std::wstring& tag) {
    std::lock_guard lock(mutex_);
    // The process id separates concurrent runs and the count separates calls with the same tag:
    // the first directory, for tag "sim" in process 1234, is pivora_vm_sim_1234_0.
    std::wstring dir = TempRoot() + L"pivora_vm_" + tag + L"_" + std::to_wstring(GetCurrentProcessId()) + L"_" +
                       std::to_wstring(dirs_.size()) + L"\\";
    std::error_code ignored;
    // An earlier process may have had the same id, so leftovers under this name are cleared first.
    std::filesystem::remove_all(dir, ignored);
    std::filesystem::create_directories(dir, ignored);
    dirs_.push_back(dir);
    return dir;
  }

 private:
  std::mutex mutex_;
  std::vector<std::wstring> dirs_;  // guarded by mutex_
};

}  // namespace

std::wstring MakeTempDirectory(const std::wstring& tag) {
  static TempDirectories directories;
  return directories.Make(tag);
}

// Keeps everything up to and including the last separator, so a file name can be appended
// directly.
std::wstring ExecutableDirectory() {
  wchar_t path[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring full(path, length);
  return full.substr(0, full.find_last_of(L"\\/") + 1);
}


// Converts in two passes, the first for the size. Passing the length explicitly keeps a terminator
// out of the result, and empty input returns early because the API rejects a length of 0.
std::string Utf8(const std::wstring& wide) {
  if (wide.empty()) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr,
                                       nullptr);
  std::string text(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), size, nullptr, nullptr);
  return text;
}

std::wstring Wide(const std::string& utf8) {
  if (utf8.empty()) return {};
  const int size = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), size);
  return wide;
}

// Sharing write and delete access lets the file be read while a writer still has it open. A
// missing file gives the same empty text as an empty one, so a journal that was just deleted reads
// as no lines.
std::string ReadFileText(const std::wstring& path) {
  const win::UniqueHandle file(CreateFileW(path.c_str(), GENERIC_READ,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  std::string text;
  if (!file.IsValid()) return text;
  char buffer[65536];
  DWORD read = 0;
  while (ReadFile(file.Get(), buffer, sizeof buffer, &read, nullptr) && read > 0) text.append(buffer, read);
  return text;
}

void WriteFileText(const std::wstring& path, const std::string& text) {
  // CREATE_ALWAYS replaces earlier content. If the file can't be opened nothing is written, and
  // the caller isn't told.
  const win::UniqueHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                           CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  DWORD written = 0;
  if (file.IsValid()) WriteFile(file.Get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

// Goes through the JSON conversion rather than setting fields, so a key changed in TestDocument
// also has to suit that conversion.
ovm::VmConfig TestConfig() {
  return TestDocument().get<ovm::VmConfig>();
}

nlohmann::json TestDocument() {
  // The process id keeps concurrent test processes on different log paths. Only the path is formed
  // here; the folder isn't created.
  const std::string dmesg_file = Utf8(TempRoot() + L"pivora_vm_dmesg_" + std::to_wstring(GetCurrentProcessId()) +
                                      L"\\kernel.log");
  return {
      {"com_ports", {"\\\\.\\pipe\\pivora_com1", "\\\\.\\pipe\\pivora_com2"}},
      {"uefi_serial", 2},
      {"vm_caas_disk", {{"path", "C:\\pivora\\caas.vhdx"}, {"read_only", true}, {"use_host_io_cache", true}}},
      {"vm_data_disk", {{"path", "C:\\pivora\\data.vhdx"}, {"read_only", false}, {"use_host_io_cache", false}}},
      {"vm_swap_disk", {{"path", "C:\\pivora\\swap.vhdx"}, {"read_only", false}, {"use_host_io_cache", true}}},
      {"new_share_folder", {{"name", "shared"}, {"path", "C:\\pivora\\shared"}, {"port", 50001}}},
      {"boot_disk_index", 0},
      {"memory_size_in_mb", 4096},
      {"processor_count", 4},
      {"uart_com_port", "\\\\.\\pipe\\pivora_uart"},
      {"uart_file_path", dmesg_file},
      {"gl_transport", "wormhole"},
      {"fence_enable", true},
      {"audio_pci_enable", true},
      {"video_pci_enable", true},
      {"gfxstream_enable", false},
      {"memory_deferred_commit", true},
      {"memory_cold_discard_hint", false},
      {"terminate_on_last_handle_closed_enable", true},
      {"input_pci_enable", true},
      {"transfer_pci_enable", true},
      {"mirrored_network_enable", false},
      {"share_folders", nlohmann::json::array()},
  };
}

LogCapture::LogCapture() {
  auto logger = std::make_shared<spdlog::logger>("OskvarVm", Sink());
  // A new spdlog logger starts at info, which would drop debug and trace messages before they
  // reach the sink.
  logger->set_level(spdlog::level::trace);
  spdlog::set_default_logger(logger);
}

LogCapture& LogCapture::Instance() {
  static LogCapture capture;
  return capture;
}

void LogCapture::Clear() { Sink()->Clear(); }

std::vector<LogLine> LogCapture::Lines() const { return Sink()->Lines(); }

std::vector<std::string> LogCapture::Texts() const {
  std::vector<std::string> texts;
  for (const LogLine& line : Lines()) texts.push_back(line.text);
  return texts;
}

// Counts messages equal to the whole text; a message that merely contains it doesn't count.
size_t LogCapture::Count(const std::string& text) const {
  size_t count = 0;
  for (const LogLine& line : Lines()) count += line.text == text ? 1 : 0;
  return count;
}

bool LogCapture::Has(LogLevel level, const std::string& text) const {
  for (const LogLine& line : Lines()) {
    if (line.level == level && line.text == text) return true;
  }
  return false;
}

std::vector<std::string> LogCapture::StartingWith(const std::string& prefix) const {
  std::vector<std::string> texts;
  for (const LogLine& line : Lines()) {
    // Searching backwards from position 0 can only match at the start, so this is a prefix test
    // that doesn't scan the rest.
    if (line.text.rfind(prefix, 0) == 0) texts.push_back(line.text);
  }
  return texts;
}

// The files and registry root belong to this process alone. The variables are set in the process
// environment, so children started by RunChild receive them too unless the caller overrides them.
Simulator::Simulator() : dir_(MakeTempDirectory(L"sim")) {
  journal_path_ = dir_ + L"journal.jsonl";
  faults_path_ = dir_ + L"faults.json";
  registry_root_ = L"Software\\PivoraVmTests\\" + std::to_wstring(GetCurrentProcessId());
  SetEnvironmentVariableW(L"TYVO_SIM_JOURNAL", journal_path_.c_str());
  SetEnvironmentVariableW(L"TYVO_SIM_FAULTS", faults_path_.c_str());
  SetEnvironmentVariableW(L"PIVORA_REG_ROOT", registry_root_.c_str());
}

Simulator::~Simulator() { RegDeleteTreeW(HKEY_LOCAL_MACHINE, registry_root_.c_str()); }

Simulator& Simulator::Instance() {
  static Simulator simulator;
  return simulator;
}

// Returns to an empty journal, no fault plan and the file transfer setting at 0. Deleting a file
// that doesn't exist just fails, which is fine here.
void Simulator::Reset() {
  DeleteFileW(journal_path_.c_str());
  DeleteFileW(faults_path_.c_str());
  SetNewFileTransfer(false);
}

std::vector<nlohmann::json> Simulator::Lines() const { return ParseJsonLines(ReadFileText(journal_path_)); }

std::vector<nlohmann::json> Simulator::Calls(const std::string& call) const {
  std::vector<nlohmann::json> calls;
  for (nlohmann::json& line : Lines()) {
    // An empty name matches every line that has a "call" key, which is what CallNames builds on.
    // Moving is allowed because Lines returned a fresh vector.
    if (line.contains("call") && (call.empty() || line["call"] == call)) calls.push_back(std::move(line));
  }
  return calls;
}

std::vector<std::string> Simulator::CallNames() const {
  std::vector<std::string> names;
  for (const nlohmann::json& line : Calls()) names.push_back(line["call"].get<std::string>());
  return names;
}

std::vector<nlohmann::json> Simulator::Events() const {
  std::vector<nlohmann::json> events;
  for (nlohmann::json& line : Lines()) {
    // The complement of Calls: a line that failed to parse has no "call" key either and therefore
    // turns up here.
    if (!line.contains("call")) events.push_back(std::move(line));
  }
  return events;
}

void Simulator::SetFaults(const nlohmann::json& exports, const nlohmann::json& settings) {
  // The library reads the file again when its size or time stamp changes;
  // growing padding makes every version differ in size.
  const std::string plan = nlohmann::json{{"settings", settings}, {"exports", exports}}.dump() +
                           std::string(++faults_written_, ' ');
  // The padding is trailing whitespace to a JSON parser, so it leaves the plan's meaning
  // unchanged.
  WriteFileText(faults_path_, plan);
}

void Simulator::SetNewFileTransfer(bool enabled) {
  const DWORD value = enabled ? 1 : 0;
  RegSetKeyValueW(HKEY_LOCAL_MACHINE, registry_root_.c_str(), L"NewFileTransfer", REG_DWORD, &value, sizeof value);
}

// The thread borrows config by reference, so it is joined before the constructor returns.
ReportSpool::ReportSpool() {
  LumetConfig config;
  config.app_key = "K3V7ALZFMT363648";
  config.data_dir = Utf8(MakeTempDirectory(L"spool"));
  config.flush_interval_ms = 0;
  // Initialised on another thread: reports from the tests' threads are then
  // sent at once instead of going through the Reporter's worker.
  std::thread([&config] { oskvar_report::Reporter::Instance().Init(config, {}, {}); }).join();
}

// The directory list behind MakeTempDirectory was complete before this constructor finished, so it
// is destroyed later: the SDK shuts down before its spool folder is removed.
ReportSpool::~ReportSpool() { LumetClient::UninitSDK(); }

ReportSpool& ReportSpool::Instance() {
  static ReportSpool spool;
  return spool;
}

std::vector<nlohmann::json> ReportSpool::Lines() const {
  lumet::FlushSpool();
  return ParseJsonLines(ReadFileText(Wide(lumet::SpoolPath())));
}

// The spool file isn't truncated; the lines present now are counted and Events starts after them.
// With 5 lines at Clear and 7 later, Events looks at indexes 5 and 6, while Lines still returns
// all 7.
void ReportSpool::Clear() { skipped_ = Lines().size(); }

std::vector<std::map<std::string, std::string>> ReportSpool::Events(const std::string& event) const {
  std::vector<std::map<std::string, std::string>> events;
  const std::vector<nlohmann::json> lines = Lines();
  for (size_t i = skipped_; i < lines.size(); ++i) {
    if (lines[i].value("event", "") == event) {
      events.push_back(lines[i]["params"].get<std::map<std::string, std::string>>());
    }
  }
  return events;
}

// Runs a program with this process's environment plus the given overrides and collects stdout and
// stderr in one string. finished is set only if the child ended within timeout_ms.
ChildResult RunChild(const std::wstring& exe, const std::wstring& arguments,
                     const std::vector<std::pair<std::wstring, std::wstring>>& environment, uint32_t timeout_ms) {
  ChildResult result;
  // Windows ignores case in variable names, so an override for "PATH" must replace an inherited
  // "Path" instead of adding a second entry.
  std::map<std::wstring, std::wstring, bool (*)(const std::wstring&, const std::wstring&)> variables(
      [](const std::wstring& a, const std::wstring& b) { return _wcsicmp(a.c_str(), b.c_str()) < 0; });
  if (wchar_t* block = GetEnvironmentStringsW()) {
    for (const wchar_t* entry = block; *entry != L'\0'; entry += wcslen(entry) + 1) {
      const std::wstring text(entry);
      // Starts at 1 because some entries begin with an equals sign: "=C:=C:\dir" splits into the
      // name "=C:" and the value "C:\dir".
      const size_t equals = text.find(L'=', 1);
      if (equals != std::wstring::npos) variables[text.substr(0, equals)] = text.substr(equals + 1);
    }
    FreeEnvironmentStringsW(block);
  }
  for (const auto& [name, value] : environment) variables[name] = value;
  std::wstring block;
  for (const auto& [name, value] : variables) block += name + L"=" + value + L'\0';
  // Each entry ends in a null; this extra one ends the block.
  block += L'\0';

  SECURITY_ATTRIBUTES inheritable = {sizeof inheritable, nullptr, TRUE};
  HANDLE read_raw = nullptr;
  HANDLE write_raw = nullptr;
  if (!CreatePipe(&read_raw, &write_raw, &inheritable, 0)) return result;
  const win::UniqueHandle read_end(read_raw);
  auto write_end = std::make_unique<win::UniqueHandle>(write_raw);
  // The pipe was created with both ends inheritable, but the child needs just the write end.
  SetHandleInformation(read_end.Get(), HANDLE_FLAG_INHERIT, 0);

  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = write_end->Get();
  startup.hStdError = write_end->Get();
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  // The quotes keep a path with spaces in one piece. CreateProcessW may modify the command line,
  // so it gets a mutable buffer.
  std::wstring command = L"\"" + exe + L"\" " + arguments;
  PROCESS_INFORMATION info = {};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT, block.data(),
                      nullptr, &startup, &info)) {
    return result;
  }
  const win::UniqueHandle process(info.hProcess);
  const win::UniqueHandle thread(info.hThread);
  // The parent's copy must be closed, or the pipe never reports its end and the reader below would
  // wait forever.
  write_end.reset();
  // Reading runs beside the wait: a child that fills the pipe blocks until someone reads, and
  // would otherwise run into the timeout.
  std::thread reader([&] {
    char buffer[4096];
    DWORD read = 0;
    while (ReadFile(read_end.Get(), buffer, sizeof buffer, &read, nullptr) && read > 0) result.output.append(buffer, read);
  });
  if (WaitForSingleObject(process.Get(), timeout_ms) == WAIT_OBJECT_0) {
    result.finished = true;
    DWORD code = 0;
    GetExitCodeProcess(process.Get(), &code);
    result.exit_code = code;
  } else {
    // On timeout the child is ended and waited for, and its exit code isn't recorded.
    TerminateProcess(process.Get(), 1);
    WaitForSingleObject(process.Get(), INFINITE);
  }
  // The reader appends to result.output, so it has to finish before result is returned.
  reader.join();
  return result;
}

// The simulator object comes before LoadTyvo, so its environment variables are already set when
// the library is loaded here.
bool PrepareTyvo() {
  LogCapture::Instance();
  Simulator::Instance();
  ReportSpool::Instance();
  // Again on every call: a loader test of the same process may have left
  // the table filled from another library.
  return ovm::LoadTyvo(ExecutableDirectory().c_str());
}

}  // namespace vm_test
