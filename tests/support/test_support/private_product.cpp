/*
 * Builds a runnable copy of the product in a temporary folder and reads back what its runs leave
 * there. The constructor fills the component directory first and sets the environment last;
 * processes started after that inherit paths below the copy's own root. The journal readers use
 * the same path methods that fed those variables, so writer and reader agree on each file. Once
 * the processes have written their files, KeepRecords can save them before the folder goes with
 * the object.
 */
#include "test_support/private_product.h"

#include <windows.h>

#include <atomic>
#include <filesystem>
#include <stdexcept>

#include "test_support/files.h"
#include "test_support/text.h"
#include "test_support/wait.h"

namespace test_support {
namespace {

constexpr wchar_t kUserGpuPreferences[] = L"Software\\Microsoft\\DirectX\\UserGpuPreferences";

// The process id keeps parallel test processes apart and the counter keeps copies within one
// process apart: tag "chaos" in process 4120 gives "chaos-4120-0", then "chaos-4120-1".
std::wstring OwnNamespace(const std::wstring& tag) {
  static std::atomic<unsigned> counter{0};
  return tag + L"-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(counter++);
}

}  // namespace

PrivateProduct::PrivateProduct(const std::wstring& tag, const Options& options,
                               const std::wstring& build_bin)
    : build_bin_(build_bin),
      root_(tag),
      bin_(root_.File(L"bin")),
      namespace_(OwnNamespace(tag)),
      registry_(tag),
      vm_(root_.Path(), options.vm_journal) {
  // CopyProduct needs an existing target folder, so this comes before it.
  std::filesystem::create_directories(bin_);
  std::filesystem::create_directories(root_.File(L"kernel"));
  CopyProduct(build_bin_, bin_, options.copy);
  if (options.vm_settings) vm_.SetPlan({{"settings", *options.vm_settings}});
  if (options.assistant_version != nullptr) AddAssistant(options.assistant_version);
  if (options.gl_probe) AddGlProbe(*options.gl_probe);

  // From here on the process's environment names this copy. If a step above throws, the destructor
  // body does not run, but the members already built still clean up the folder and the registry
  // key.
  environment_.Set(L"PIVORA_ROOT", bin_);
  environment_.Set(L"PIVORA_DATA_ROOT", root_.File(L"data"));
  environment_.Set(L"PIVORA_REG_ROOT", registry_.Path());
  environment_.Set(L"PIVORA_IPC_NAMESPACE", namespace_);
  for (const auto& [name, value] : vm_.Variables()) environment_.Set(name, value);
  environment_.Set(L"PIVORA_SHELL_ADDON_JOURNAL", AgentJournalPath());
  environment_.Set(L"PIVORA_ILVENT_JOURNAL", IlventJournalPath());
  environment_.Set(L"PIVORA_ASSISTANT_RECORD", AssistantRecordPath());
  environment_.Set(L"PIVORA_GL_PROBE_JOURNAL", GlProbeJournalPath());
}

PrivateProduct::~PrivateProduct() {
  // The host's GPU preference is keyed by its executable's path.
  RegDeleteKeyValueW(HKEY_CURRENT_USER, kUserGpuPreferences, Path(L"PivoraVm.exe").c_str());
}

void PrivateProduct::AddAssistant(const std::wstring& version) {
  const std::wstring component_root = registry_.Path() + L"\\Components\\1";
  // REG_SZ data is counted in bytes with its terminator: "1.2" takes (3 + 1) * 2 = 8.
  const DWORD bytes = static_cast<DWORD>((version.size() + 1) * sizeof(wchar_t));
  // This goes to HKEY_LOCAL_MACHINE, so it fails, and the constructor throws, when the process may
  // not write there.
  if (RegSetKeyValueW(HKEY_LOCAL_MACHINE, component_root.c_str(), L"Version", REG_SZ,
                      version.c_str(), bytes) != ERROR_SUCCESS) {
    throw std::runtime_error("the main component's version cannot be written");
  }
  const std::wstring folder = bin_ + L"\\" + version;
  std::filesystem::create_directories(folder);
  std::filesystem::copy_file(build_bin_ + L"\\PivoraAssistant.exe",
                             folder + L"\\PivoraAssistant.exe",
                             std::filesystem::copy_options::overwrite_existing);
}

void PrivateProduct::AddGlProbe(const nlohmann::json& settings) {
  std::filesystem::copy_file(build_bin_ + L"\\variants\\gl_probe\\gl_probe.exe",
                             bin_ + L"\\gl_probe.exe",
                             std::filesystem::copy_options::overwrite_existing);
  // The settings lie beside the executable in the component directory, written before any process
  // of this copy can start.
  if (!WriteFileText(Path(L"gl_probe.json"), settings.dump())) {
    throw std::runtime_error("the checker's settings cannot be written");
  }
}

nlohmann::json PrivateProduct::VmConfig() const {
  auto config = nlohmann::json::parse(ReadFileText(build_bin_ + L"\\examples\\vm_config.json"),
                                      nullptr, false);
  // An unreadable example comes back unchanged as a discarded value, because assigning keys to it
  // would throw.
  if (!config.is_object()) return config;
  config["uart_file_path"] = Utf8(KernelLogPath());
  // COM1, the guest's console, is the kernel log's pipe; named after the
  // copy, so that no two products share it.
  const std::string uart = "\\\\.\\pipe\\" + Utf8(namespace_) + "-uart";
  // The same pipe name goes into both settings, so the two cannot disagree.
  config["uart_com_port"] = uart;
  config["com_ports"] = nlohmann::json::array({uart});
  return config;
}

std::string PrivateProduct::LogText() const { return ReadFileText(Path(L"logs\\OskvarVm.log")); }

std::vector<nlohmann::json> PrivateProduct::AgentJournal() const {
  std::vector<nlohmann::json> lines;
  for (const std::string& line : ReadLines(AgentJournalPath())) {
    // A line that does not parse stays in the list as a discarded value, so entries still match
    // the file's lines one to one.
    lines.push_back(nlohmann::json::parse(line, nullptr, false));
  }
  return lines;
}

nlohmann::json PrivateProduct::AgentCrash() const {
  for (auto& line : AgentJournal()) {
    // The is_object test must come first: value() throws on anything else, discarded lines
    // included. The first crash line wins.
    if (line.is_object() && line.value("event", "") == "crash") return line;
  }
  return nullptr;
}

std::vector<nlohmann::json> PrivateProduct::WaitAssistantRuns(
    std::chrono::milliseconds timeout) const {
  const std::wstring record = AssistantRecordPath();
  // The result of the wait is not needed: after a timeout the file is read all the same, and an
  // empty list tells the caller that no run was recorded.
  WaitUntil([&] { return !ReadLines(record).empty(); }, timeout);
  std::vector<nlohmann::json> runs;
  for (const std::string& line : ReadLines(record)) {
    runs.push_back(nlohmann::json::parse(line, nullptr, false));
  }
  return runs;
}

std::wstring PrivateProduct::TempDirectory() const { return root_.File(L"data\\Temp"); }

std::wstring PrivateProduct::SpoolPath() const {
  return root_.File(L"data\\AppData\\Telemetry\\lumet_spool.jsonl");
}

bool PrivateProduct::KeepRecords(const std::wstring& dest) const {
  namespace fs = std::filesystem;
  std::error_code error;
  fs::create_directories(dest, error);
  // Remembered now, because the iterator below reuses error and would overwrite a failure to make
  // dest.
  bool kept = !error;
  const fs::path root(root_.Path());
  const fs::path binaries(bin_);
  for (fs::recursive_directory_iterator it(root, error), end; !error && it != end;
       it.increment(error)) {
    // The path below the root is kept: <root>\data\a.txt goes to <dest>\data\a.txt. The walk
    // reaches a folder before its content, so the target folder is made before files are copied
    // into it.
    const fs::path relative = it->path().lexically_relative(root);
    // The component directory's own files are binaries; its folders (the
    // host's logs) are not.
    if (it->path().parent_path() == binaries && !it->is_directory()) continue;
    // Separate from error, which ends the walk: one file that cannot be copied makes the result
    // false, but the rest are still tried.
    std::error_code copy_error;
    if (it->is_directory()) {
      fs::create_directories(fs::path(dest) / relative, copy_error);
    } else {
      fs::copy_file(it->path(), fs::path(dest) / relative, fs::copy_options::overwrite_existing,
                    copy_error);
    }
    kept = kept && !copy_error;
  }
  return kept && !error;
}

}  // namespace test_support
