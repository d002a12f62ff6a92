// The graphics detector in processes of their own: copies of a probe program
// beside the files that each case needs (the assistant, the NVIDIA driver
// API stand-in), with a registry root, data root and component directory of
// their own.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "test_support/bin_dir.h"
#include "test_support/child_process.h"
#include "test_support/files.h"
#include "test_support/json_lines.h"
#include "test_support/nvapi_sim.h"
#include "test_support/scoped_env.h"
#include "test_support/scoped_reg_key.h"
#include "test_support/temp_dir.h"
#include "test_support/text.h"
#include "test_support/wait.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test_support::Utf8;

constexpr wchar_t kGpuPreferences[] = L"Software\\Microsoft\\DirectX\\UserGpuPreferences";
constexpr wchar_t kAssistant[] = L"PivoraAssistant.exe";

// The per-user GPU preference named by `exe_path`; empty when there is none.
std::wstring GpuPreference(const std::wstring& exe_path) {
  wchar_t data[64] = {};
  DWORD bytes = sizeof(data);
  if (RegGetValueW(HKEY_CURRENT_USER, kGpuPreferences, exe_path.c_str(), RRF_RT_REG_SZ, nullptr,
                   data, &bytes) != ERROR_SUCCESS) {
    return {};
  }
  return data;
}

// How a probe process ended, and how long it ran.
struct Exit {
  DWORD code = 1;
  std::chrono::steady_clock::duration took{};
};

class DetectorProcessTest : public testing::Test {
 protected:
  DetectorProcessTest() : root_(L"detector"), registry_(L"detector") {
    fs::create_directories(AppDir());
    fs::create_directories(ComponentDir());
    env_.Set(L"PIVORA_ROOT", ComponentDir());
    // A blank in the temporary directory: the dxdiag report's path holds it.
    env_.Set(L"PIVORA_DATA_ROOT", root_.File(L"data root"));
    env_.Set(L"PIVORA_REG_ROOT", registry_.Path());
    env_.Set(L"PIVORA_ASSISTANT_RECORD", RecordPath());
  }
  ~DetectorProcessTest() override {
    for (const std::wstring& dir : {AppDir(), ComponentDir()}) {
      RegDeleteKeyValueW(HKEY_CURRENT_USER, kGpuPreferences, (dir + L"\\" + kAssistant).c_str());
    }
  }

  std::wstring AppDir() const { return root_.File(L"app"); }
  std::wstring ComponentDir() const { return root_.File(L"component"); }
  std::wstring RecordPath() const { return root_.File(L"assistant.jsonl"); }

  // The probe under `name` in the application directory, with the library it
  // imports.
  void InstallProbe(const std::wstring& name = L"detector_probe.exe") {
    probe_ = AppDir() + L"\\" + name;
    fs::copy_file(test_support::BinPath(L"detector_probe.exe"), probe_);
    fs::copy_file(test_support::BinPath(L"corelib.dll"), AppDir() + L"\\corelib.dll");
  }
  void PutAssistant(const std::wstring& dir) {
    fs::copy_file(test_support::BinPath(kAssistant), dir + L"\\" + kAssistant);
  }
  // Records the OpenGL check as made just now: it is not due.
  void RecordCheckNow() {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    const uint64_t now_ms = ((uint64_t{now.dwHighDateTime} << 32) | now.dwLowDateTime) / 10000;
    ASSERT_EQ(
        RegSetKeyValueW(HKEY_CURRENT_USER, (registry_.Path() + L"\\Duration").c_str(),
                        L"FetchOpenglInfoPivoraAssistant.exe", REG_QWORD, &now_ms, sizeof(now_ms)),
        ERROR_SUCCESS);
  }
  // A cached text; `subkey` "PivoraAssistant.exe" or "dxdiag.exe".
  void SetCached(HKEY hive, const wchar_t* subkey, const wchar_t* name, const std::wstring& text) {
    const std::wstring key = registry_.Path() + L"\\OskvarEnv\\GraphicInfo\\" + subkey;
    ASSERT_EQ(RegSetKeyValueW(hive, key.c_str(), name, REG_SZ, text.c_str(),
                              static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
  }
  void SetAssistant(const json& settings) {
    env_.Set(L"PIVORA_ASSISTANT_OPENGL", test_support::Wide(settings.dump()));
  }

  test_support::ChildResult Run(const std::vector<std::wstring>& args) {
    return test_support::RunChild(probe_, args, {}, 60000);
  }
  // The facts line that `fetch` prints.
  static json Facts(const test_support::ChildResult& run) {
    const auto lines = test_support::SplitLines(run.output);
    return lines.empty() ? json() : json::parse(lines.back(), nullptr, false);
  }
  std::vector<json> AssistantRuns() const { return test_support::ReadJsonLines(RecordPath()); }
  // Runs the probe's `mode` for 1 s and waits for the process itself (not
  // its output: a child it started may hold the pipe on).
  Exit RunToExit(const wchar_t* mode);

  test_support::TempDir root_;
  test_support::ScopedRegKey registry_;
  test_support::ScopedEnv env_;
  std::wstring probe_;
};

Exit DetectorProcessTest::RunToExit(const wchar_t* mode) {
  Exit exit;
  const auto started = std::chrono::steady_clock::now();
  const auto probe = test_support::ChildProcess::Start(probe_, {mode, L"1000"});
  EXPECT_TRUE(probe);
  if (!probe) return exit;
  EXPECT_EQ(WaitForSingleObject(probe->Process(), 10000), WAIT_OBJECT_0);
  exit.took = std::chrono::steady_clock::now() - started;
  GetExitCodeProcess(probe->Process(), &exit.code);
  EXPECT_TRUE(probe->WaitForOutput("returning from main", 1000));
  return exit;
}

struct CheckCase {
  const char* name;
  json assistant;
  size_t runs;
  bool valid;
};

void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }

class OpenglCheckTest : public DetectorProcessTest,
                        public testing::WithParamInterface<CheckCase> {};

// The de-elevated run counts only with exit code 1000 and complete facts;
// otherwise the ordinary run follows, and the facts are what it left.
TEST_P(OpenglCheckTest, RunsTheAssistantDeElevatedThenOrdinarilyWhenNeeded) {
  const CheckCase& c = GetParam();
  InstallProbe();
  PutAssistant(AppDir());
  SetAssistant(c.assistant);

  const auto run = Run({L"fetch", L"0"});
  ASSERT_TRUE(run.finished);
  EXPECT_EQ(run.exit_code, 0u);
  const json facts = Facts(run);
  EXPECT_EQ(facts["ready"], true);
  EXPECT_EQ(facts["opengl_info_valid"], c.valid);
  EXPECT_EQ(facts["opengl_vendor"], "NVIDIA Corporation");
  EXPECT_EQ(facts["graphics_vendor"], "NVIDIA");
  EXPECT_EQ(facts["opengl_minor_version"], c.assistant.value("minor", 6));

  const auto runs = AssistantRuns();
  ASSERT_EQ(runs.size(), c.runs);
  for (const json& r : runs) {
    EXPECT_EQ(r["mode"], "check-opengl-process");
    EXPECT_EQ(r["value"], "detector_probe.exe");
    EXPECT_EQ(r["args"].size(), 3u);
  }
  // The de-elevated run's command line is the quoted path and the options.
  const std::wstring command_line = L"\"" + AppDir() +
                                    L"\\PivoraAssistant.exe\" --check-opengl-process "
                                    L"\"detector_probe.exe\" ";
  EXPECT_EQ(runs[0]["command_line"], Utf8(command_line));
  // The first run's token has the Administrators group for denying only;
  // the second is an ordinary run.
  EXPECT_EQ(runs[0]["admin_group"], "deny_only");
  if (runs.size() == 2) {
    EXPECT_GE(runs[1]["started_ms"], runs[0]["ended_ms"]);
    EXPECT_EQ(runs[1]["admin_group"], "enabled");
  }
}

const CheckCase kCheckCases[] = {
    {"CompleteFacts", json::object(), 1, true},
    {"MinorVersionZero", {{"minor", 0}}, 2, false},
    {"OtherExitCode", {{"exit_code", 1}}, 2, true},
};

INSTANTIATE_TEST_SUITE_P(Assistant, OpenglCheckTest, testing::ValuesIn(kCheckCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Not beside the executable: the component directory's copy is checked with,
// and it names the GPU preference and gets the NVIDIA profile.
TEST_F(DetectorProcessTest, UsesTheComponentDirectorysAssistantForEverything) {
  InstallProbe();
  PutAssistant(ComponentDir());
  fs::copy_file(test_support::BinPath(test_support::NvapiSim::kLibraryInBinDir),
                AppDir() + L"\\nvapi64.dll");
  const test_support::NvapiSim nvapi(root_.Path());
  const std::wstring assistant = ComponentDir() + L"\\" + kAssistant;

  const auto run = Run({L"fetch", L"0"});
  ASSERT_TRUE(run.finished);
  EXPECT_EQ(Facts(run)["opengl_info_valid"], true);

  const auto runs = AssistantRuns();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0]["exe"], Utf8(assistant));
  EXPECT_EQ(GpuPreference(assistant), L"GpuPreference=2;");
  EXPECT_EQ(GpuPreference(AppDir() + L"\\" + kAssistant), L"");
  const json database = nvapi.Database();
  ASSERT_TRUE(database.is_object());
  ASSERT_EQ(database["profiles"].size(), 1u);
  EXPECT_EQ(database["profiles"][0]["name"], "PivoraAssistant Nvidia Profile");
  EXPECT_EQ(database["profiles"][0]["applications"][0]["name"], "PivoraAssistant.exe");
}

// A check made just now: no child runs, yet the facts are read again from
// the cache and the detector is ready.
TEST_F(DetectorProcessTest, CheckNotDueRunsNothingButReloadsTheFacts) {
  InstallProbe();
  PutAssistant(AppDir());
  RecordCheckNow();
  SetCached(HKEY_CURRENT_USER, kAssistant, L"OpenglRenderer", L"Intel(R) UHD Graphics 630");

  const auto run = Run({L"fetch", L"0"});
  ASSERT_TRUE(run.finished);
  const json facts = Facts(run);
  EXPECT_EQ(facts["ready"], true);
  EXPECT_EQ(facts["opengl_renderer"], "Intel(R) UHD Graphics 630");
  EXPECT_EQ(facts["graphics_vendor"], "Intel");
  EXPECT_TRUE(AssistantRuns().empty());
  EXPECT_EQ(GpuPreference(AppDir() + L"\\" + kAssistant), L"");
}

TEST_F(DetectorProcessTest, WithoutAnAssistantNothingRunsAndTheDetectorIsReady) {
  InstallProbe();
  const auto run = Run({L"fetch", L"0"});
  ASSERT_TRUE(run.finished);
  const json facts = Facts(run);
  EXPECT_EQ(facts["ready"], true);
  EXPECT_EQ(facts["opengl_info_valid"], false);
  EXPECT_TRUE(AssistantRuns().empty());
}

// The start-up probe thread is inside the check (an assistant slower than
// the 5 s wait) when main returns: the process ends at once and cleanly.
TEST_F(DetectorProcessTest, ExitsCleanlyWhileTheCheckRuns) {
  InstallProbe();
  PutAssistant(AppDir());
  SetAssistant({{"sleep_ms", 5500}});
  const Exit exit = RunToExit(L"exit-during-fetch");
  EXPECT_EQ(exit.code, 0u);
  EXPECT_LT(exit.took, std::chrono::seconds(4));
  // The assistant was running: it ends on its own and records its run.
  EXPECT_TRUE(
      test_support::WaitUntil([&] { return !AssistantRuns().empty(); }, std::chrono::seconds(15)));
}

struct DelayCase {
  const char* name;
  const wchar_t* exe;
  const wchar_t* renderer;         // cached OpenGL renderer
  const wchar_t* second_renderer;  // cached second card
  bool machine_card_count;         // a card count in the machine-wide cache
  bool delayed;                    // the delayed dxdiag task is pending
};

void PrintTo(const DelayCase& c, std::ostream* os) { *os << c.name; }

class DelayedDXDiagTest : public DetectorProcessTest,
                          public testing::WithParamInterface<DelayCase> {};

// Without a due check, only the main program that knows its OpenGL renderer
// but no second card, machine-wide or here, starts the delayed dxdiag task.
// Its exit then stops the task within the task's 1 s step; dxdiag never runs.
TEST_P(DelayedDXDiagTest, NotDueMainProgramDelaysDXDiagOnlyWithoutASecondCard) {
  const DelayCase& c = GetParam();
  InstallProbe(c.exe);
  PutAssistant(AppDir());
  RecordCheckNow();
  if (*c.renderer) SetCached(HKEY_CURRENT_USER, kAssistant, L"OpenglRenderer", c.renderer);
  if (*c.second_renderer) {
    SetCached(HKEY_CURRENT_USER, L"dxdiag.exe", L"SecondGCRenderer", c.second_renderer);
  }
  if (c.machine_card_count) {
    SetCached(HKEY_LOCAL_MACHINE, L"dxdiag.exe", L"GraphicCardCount", L"not a number");
  }

  const auto started = std::chrono::steady_clock::now();
  const auto run = Run({L"fetch", L"0"});
  const auto took = std::chrono::steady_clock::now() - started;
  ASSERT_TRUE(run.finished);
  EXPECT_EQ(run.exit_code, 0u);
  const json facts = Facts(run);
  EXPECT_EQ(facts["ready"], true);
  EXPECT_EQ(facts["second_card_done"], !c.delayed);
  EXPECT_LT(took, std::chrono::seconds(4));
  EXPECT_FALSE(test_support::FileExists(root_.File(L"data root\\Temp\\Pivora_dxdiag.log")));
  EXPECT_TRUE(AssistantRuns().empty());
}

const DelayCase kDelayCases[] = {
    {"Pending", L"Pivora.exe", L"GeForce RTX 3060", L"", false, true},
    {"NotTheMainProgram", L"PivoraVm.exe", L"GeForce RTX 3060", L"", false, false},
    {"NoRendererYet", L"Pivora.exe", L"", L"", false, false},
    {"SecondCardCached", L"Pivora.exe", L"GeForce RTX 3060", L" Intel(R) UHD", false, false},
    // Any value of that name counts, whatever its type.
    {"MachineCardCount", L"Pivora.exe", L"GeForce RTX 3060", L"", true, false},
};

INSTANTIATE_TEST_SUITE_P(DXDiag, DelayedDXDiagTest, testing::ValuesIn(kDelayCases),
                         [](const auto& info) { return std::string(info.param.name); });

// In the main program (a name holding "Pivora.exe") a due check is followed
// by dxdiag on a thread of its own. Under Wine its report has no display
// devices: nothing changes, and the pending second-card work ends. A decoy
// dxdiag.exe beside the program (the recording assistant under that name)
// would be what a bare "dxdiag" finds first; the system's is the one run.
TEST_F(DetectorProcessTest, MainProgramRunsTheSystemsDXDiagAfterTheCheck) {
  InstallProbe(L"Pivora.exe");
  PutAssistant(AppDir());
  fs::copy_file(test_support::BinPath(kAssistant), AppDir() + L"\\dxdiag.exe");

  const auto run = Run({L"fetch", L"30000"});
  ASSERT_TRUE(run.finished);
  const json facts = Facts(run);
  EXPECT_EQ(facts["second_card_done"], true);
  EXPECT_EQ(facts["graphic_card_count"], 1);
  EXPECT_TRUE(test_support::FileExists(root_.File(L"data root\\Temp\\Pivora_dxdiag.log")));
  const auto runs = AssistantRuns();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0]["mode"], "check-opengl-process");
}

}  // namespace
