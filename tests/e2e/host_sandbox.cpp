#include "host_sandbox.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "child_process.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

std::optional<std::wstring> GetVariable(const wchar_t* name) {
  const DWORD n = GetEnvironmentVariableW(name, nullptr, 0);
  if (n == 0) return std::nullopt;
  std::wstring value(n, L'\0');
  value.resize(GetEnvironmentVariableW(name, value.data(), n));
  return value;
}

std::vector<nlohmann::json> JsonLines(const std::wstring& path) {
  std::vector<nlohmann::json> lines;
  for (const auto& line : SplitLines(ReadFileText(path))) {
    auto value = nlohmann::json::parse(line, nullptr, false);
    if (!value.is_discarded()) lines.push_back(std::move(value));
  }
  return lines;
}

}  // namespace

HostSandbox::Options Without(const std::wstring& binary) {
  HostSandbox::Options options;
  options.copy.omit.push_back(binary);
  return options;
}

HostSandbox::Options WithVariant(const std::wstring& binary, const std::wstring& variant) {
  HostSandbox::Options options;
  options.copy.replace[binary] = variant;
  return options;
}

HostSandbox::Options WithVmSettings(const nlohmann::json& settings) {
  HostSandbox::Options options;
  options.vm_settings = settings;
  return options;
}

std::string Utf8(const std::wstring& text) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                    nullptr, nullptr);
  std::string out(n, '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr,
                      nullptr);
  return out;
}

std::string ReadFileText(const std::wstring& path) {
  // Shared read: the host may still be writing.
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::string();
  msgbus_test::Handle owner(file);
  std::string text;
  char buffer[64 * 1024];
  DWORD n = 0;
  while (ReadFile(file, buffer, sizeof(buffer), &n, nullptr) && n > 0) text.append(buffer, n);
  return text;
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  std::string line;
  while (std::getline(stream, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

size_t CountLinesWith(const std::string& text, const std::string& needle) {
  size_t count = 0;
  for (const auto& line : SplitLines(text)) {
    if (line.find(needle) != std::string::npos) ++count;
  }
  return count;
}

HostSandbox::HostSandbox(const Options& options) {
  static int counter = 0;
  const std::wstring id = std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++counter);
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  root_ = std::wstring(temp) + L"pivora-e2e-" + id;
  bin_ = root_ + L"\\bin";
  namespace_ = L"e2e-" + id;
  reg_root_ = L"Software\\PivoraE2E\\" + id;
  std::error_code error;
  fs::remove_all(root_, error);
  fs::create_directories(bin_);
  fs::create_directories(root_ + L"\\kernel");

  host_driver::CopyProduct(msgbus_test::BinDir(), bin_, options.copy);

  SetVariable(L"PIVORA_ROOT", bin_);
  SetVariable(L"PIVORA_DATA_ROOT", root_ + L"\\data");
  SetVariable(L"PIVORA_REG_ROOT", reg_root_);
  SetVariable(L"PIVORA_IPC_NAMESPACE", namespace_);
  SetVariable(L"TYVO_SIM_JOURNAL", root_ + L"\\tyvo_journal.jsonl");
  if (options.vm_settings) {
    const std::wstring faults = root_ + L"\\tyvo_faults.json";
    std::ofstream(fs::path(faults)) << nlohmann::json{{"settings", *options.vm_settings}}.dump();
    SetVariable(L"TYVO_SIM_FAULTS", faults);
  } else {
    SetVariable(L"TYVO_SIM_FAULTS", L"");
  }
}

HostSandbox::~HostSandbox() {
  for (const auto& [name, value] : saved_) {
    SetEnvironmentVariableW(name.c_str(), value ? value->c_str() : nullptr);
  }
  RegDeleteTreeW(HKEY_LOCAL_MACHINE, reg_root_.c_str());
  RegDeleteTreeW(HKEY_CURRENT_USER, reg_root_.c_str());
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Microsoft\\DirectX\\UserGpuPreferences", 0,
                    KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
    RegDeleteValueW(key, Path(L"PivoraVm.exe").c_str());
    RegCloseKey(key);
  }
  std::error_code error;
  fs::remove_all(root_, error);
}

void HostSandbox::SetVariable(const wchar_t* name, const std::wstring& value) {
  if (!saved_.count(name)) saved_[name] = GetVariable(name);
  SetEnvironmentVariableW(name, value.empty() ? nullptr : value.c_str());
}

nlohmann::json HostSandbox::VmConfig() const {
  auto config = nlohmann::json::parse(ReadFileText(msgbus_test::BinDir() + L"\\examples\\vm_config.json"));
  config["uart_file_path"] = Utf8(KernelLogPath());
  return config;
}

std::wstring HostSandbox::WriteScript(const std::vector<std::string>& lines) const {
  std::ofstream(fs::path(root_ + L"\\vm_config.json")) << VmConfig().dump(2);
  const std::wstring path = root_ + L"\\steps.txt";
  std::ofstream script{fs::path(path)};
  for (const auto& line : lines) script << line << "\n";
  return path;
}

std::string HostSandbox::LogText() const { return ReadFileText(bin_ + L"\\logs\\OskvarVm.log"); }

std::vector<nlohmann::json> HostSandbox::SpoolLines() const {
  return JsonLines(root_ + L"\\data\\AppData\\Telemetry\\lumet_spool.jsonl");
}

std::vector<nlohmann::json> HostSandbox::JournalLines() const {
  return JsonLines(root_ + L"\\tyvo_journal.jsonl");
}

}  // namespace e2e
