// The telemetry start-up and the device-id getter in fresh processes
// (params_probe.exe), whose once-only probe thread and caches are
// process-wide. The Windows version a probe sees is Wine's setting for its
// executable's name.
#include <windows.h>

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "test_support/bin_dir.h"
#include "test_support/child_process.h"
#include "test_support/json_lines.h"
#include "test_support/scoped_env.h"
#include "test_support/scoped_reg_key.h"
#include "test_support/temp_dir.h"

namespace {

using test_support::ParseJsonLines;

// Wine's Windows version for one executable name, while the object lives.
class WineVersionFor {
 public:
  // The setting must exist before the probe starts, so tests create this object ahead of Run. The
  // byte count passed on includes the terminating zero, as REG_SZ data should.
  WineVersionFor(const std::wstring& exe_name, const std::wstring& version)
      : key_(L"Software\\Wine\\AppDefaults\\" + exe_name) {
    EXPECT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, key_.c_str(), L"Version", REG_SZ, version.c_str(),
                              static_cast<DWORD>((version.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
  }
  // Removes the key made for this executable name, so a later process of the same name does not
  // inherit the version.
  ~WineVersionFor() {
    RegDeleteTreeW(HKEY_CURRENT_USER, key_.c_str());
    RegDeleteKeyW(HKEY_CURRENT_USER, key_.c_str());
  }
  // A copy would delete the registry key in its own destructor while the first object still relied
  // on it.
  WineVersionFor(const WineVersionFor&) = delete;
  WineVersionFor& operator=(const WineVersionFor&) = delete;

 private:
  std::wstring key_;
};

// Gives each test its own folder and registry root, so states written by one test's probe cannot
// satisfy the waits of another.
class TelemetryStartup : public testing::Test {
 protected:
  // env_ is declared last and therefore destroyed first, before the folder and the registry key
  // that its variables name.
  TelemetryStartup() {
    env_.Set(L"PIVORA_ROOT", dir_.Path());
    env_.Set(L"PIVORA_DATA_ROOT", dir_.File(L"data"));
    env_.Set(L"PIVORA_REG_ROOT", registry_.Path());
  }

  // The probe under a name of its own (with the libraries it imports), so
  // that Wine's version setting for that name concerns it alone.
  std::wstring ProbeNamed(const std::wstring& name) {
    // The checks are EXPECT and not ASSERT because gtest's ASSERT macros need a function returning
    // void. FALSE lets CopyFileW overwrite, so a repeated call in one test still succeeds.
    for (const wchar_t* library : {L"corelib.dll", L"lumet_sdk.dll"}) {
      EXPECT_TRUE(
          CopyFileW(test_support::BinPath(library).c_str(), dir_.File(library).c_str(), FALSE));
    }
    const std::wstring path = dir_.File(name);
    EXPECT_TRUE(CopyFileW(test_support::BinPath(L"params_probe.exe").c_str(), path.c_str(), FALSE));
    return path;
  }

  // Returns one JSON value for each printing step of the script. The probe returns 2 for an
  // unknown step or one lacking its arguments, so exit code 0 also shows that the whole script was
  // understood.
  static std::vector<nlohmann::json> Run(const std::wstring& exe,
                                         const std::vector<std::wstring>& steps,
                                         const test_support::ChildOptions& options = {}) {
    const auto run = test_support::RunChild(exe, steps, options, 30000);
    EXPECT_TRUE(run.finished);
    EXPECT_EQ(run.exit_code, 0u) << run.output;
    return ParseJsonLines(run.output);
  }

  const test_support::TempDir dir_{L"startup"};
  const test_support::ScopedRegKey registry_{L"startup"};
  test_support::ScopedEnv env_;
};

// The script waits for both states, deletes them and starts up again. The 1500 ms sleep is three
// times the half second a probe thread waits, so a second thread would have written by then. The
// final wait-state with 0 does not wait, it only prints what is stored.
TEST_F(TelemetryStartup, OnWindows10OneProbeThreadWritesBothStatesAfterHalfASecond) {
  // The process id keeps two test runs at the same time from sharing one Wine registry key.
  const std::wstring name =
      L"params_probe_win10_" + std::to_wstring(GetCurrentProcessId()) + L".exe";
  const WineVersionFor version(name, L"win10");
  const auto lines =
      Run(ProbeNamed(name), {L"init-report", L"wait-state", L"5000", L"delete-state",
                             L"init-report", L"sleep", L"1500", L"wait-state", L"0"});
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_FALSE(lines[0].at("hyperv").is_null());
  EXPECT_FALSE(lines[0].at("vt").is_null());
  // The probe counts ms from its first init-report until its polling, every 10 ms, finds both
  // values.
  EXPECT_GE(lines[0].at("ms").get<int64_t>(), 500);
  // The second start-up started no second probe thread: nothing wrote again.
  EXPECT_TRUE(lines[1].at("hyperv").is_null());
  EXPECT_TRUE(lines[1].at("vt").is_null());
}

// Readiness comes from the same start-up, so once it is reported the version check is already
// behind the probe thread; the 300 ms sleep leaves time for a late write to show up.
TEST_F(TelemetryStartup, OnWindows7NoStateIsWrittenAndTheOpenglInformationStillFollows) {
  const std::wstring name =
      L"params_probe_win7_" + std::to_wstring(GetCurrentProcessId()) + L".exe";
  const WineVersionFor version(name, L"win7");
  const auto lines = Run(ProbeNamed(name), {L"init-report", L"wait-ready", L"15000", L"sleep",
                                            L"300", L"wait-state", L"0"});
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[0].at("ready"));
  EXPECT_GE(lines[0].at("ms").get<int64_t>(), 500);
  EXPECT_TRUE(lines[1].at("hyperv").is_null());
  EXPECT_TRUE(lines[1].at("vt").is_null());
}

// What each getter may answer: its value's form, or its failure text.
const std::map<std::string, std::string> kValueForms = {
    {"client_type", "(-?[0-9]+)?"},
    {"hyperv_enable", "(-?[0-9]+)?"},
    {"vt_enable", "(-?[0-9]+)?"},
    {"media_channel", "[0-9]+"},
    {"is_shared_screen", "[01]"},
    {"dpi", "[0-9]+\\.[0-9]{2}"},
    {"screen_inch", "-1|[0-9]+\\.[0-9]"},
    {"resolution", "-?[0-9]+x-?[0-9]+"},
    {"imei", ""},
    {"login_openid", ""},
    {"login_type", ""},
    {"region", "CN"},
    {"memory_avail_phys", "[0-9]+|DEFAULT_VALUE"},
    {"graphics_card_count", "-?[0-9]+"},
    {"dedicated_gpu_memory", "-?[0-9]+"},
    {"vdi_disc_type", "-?[0-9]+"},
    {"vdi_disk_bus_type", "-?[0-9]+"},
    {"cpu_special_instruction", "[0-9]+"},
    {"security_software_type", "-?[0-9]+"},
    {"A3", "[0-9A-F-]{36}"},
    {"guid", "[0-9A-F-]{36}"},
    {"i36", "([0-9a-fA-F]{36})?"},
    {"morsk40", ""},
    {"morsk32", ""},
    {"is_system_tray_mode", "-?[0-9]+"},
    {"image_boot_count", "-?[0-9]+"},
    {"virtual_engine_type", "-?[0-9]+"},
    {"wifi", ".*"},
};

TEST_F(TelemetryStartup, GettersAnswerFromManyThreadsWhileTheProbeThreadRunsTheAssistant) {
  const std::wstring probe = ProbeNamed(L"params_probe_busy.exe");
  // The assistant beside the program runs the OpenGL check, and takes its time.
  ASSERT_TRUE(CopyFileW(test_support::BinPath(L"PivoraAssistant.exe").c_str(),
                        dir_.File(L"PivoraAssistant.exe").c_str(), FALSE));
  const std::wstring record = dir_.File(L"assistant.jsonl");
  test_support::ChildOptions options;
  options.environment = {{L"PIVORA_ASSISTANT_RECORD", record},
                         {L"PIVORA_ASSISTANT_OPENGL", L"{\"sleep_ms\":2000}"}};
  const auto lines =
      Run(probe, {L"init-report", L"hammer", L"8", L"4000", L"wait-ready", L"15000"}, options);
  ASSERT_EQ(lines.size(), 2u);
  const auto& hammer = lines[0];
  // One round is 44 getters, so eight threads make 352 calls in their first rounds. A higher total
  // means that at least one thread came round again and called getters a second time.
  EXPECT_GT(hammer.at("calls").get<uint64_t>(), 44u * 8u);
  // The check ran beside the getters, and none of them waited for it.
  ASSERT_FALSE(test_support::ReadJsonLines(record).empty());
  EXPECT_LT(hammer.at("max_ms").get<int64_t>(), 1000) << hammer.dump();
  EXPECT_TRUE(lines[1].at("ready"));

  const auto& values = hammer.at("values");
  EXPECT_EQ(values.size(), 44u);
  for (const auto& [key, texts] : values.items()) {
    // The probe collects the distinct answers of all threads and rounds, so a single odd answer
    // among thousands of calls still reaches this check.
    for (const std::string text : texts) {
      EXPECT_NE(text, "<getter-error>") << key;
      const auto form = kValueForms.find(key);
      if (form == kValueForms.end()) continue;  // free text: versions, graphics names
      // regex_match needs the whole text to fit: the empty form of imei admits only an empty
      // answer, and "1.5" would fail the form of dpi, which wants two decimals.
      EXPECT_TRUE(std::regex_match(text, std::regex(form->second))) << key << ": " << text;
    }
  }
}

// All three calls run in one process. Had the first empty answer been cached, the journal would
// hold one "b" entry and not three.
TEST_F(TelemetryStartup, I36StaysEmptyAndIsAskedAgainWhileTheSdkGivesNothing) {
  const std::wstring journal = dir_.File(L"ilvent.jsonl");
  test_support::ChildOptions refusing;
  refusing.environment = {{L"PIVORA_ILVENT_JOURNAL", journal},
                          {L"PIVORA_ILVENT_FAULTS", L"refuse-b"}};
  const auto refused = Run(L"params_probe.exe", {L"i36", L"i36", L"i36"}, refusing);
  ASSERT_EQ(refused.size(), 3u);
  for (const auto& line : refused) EXPECT_EQ(line.at("i36"), "");
  int b_calls = 0;
  // The comparison adds 1 or 0, and value() supplies an empty text for journal lines that have no
  // "call" field.
  for (const auto& call : test_support::ReadJsonLines(journal))
    b_calls += call.value("call", "") == "b";
  EXPECT_EQ(b_calls, 3);

  // A new process starts with empty caches, so the refusals above cannot influence this run.
  const auto given = Run(L"params_probe.exe", {L"i36", L"i36"});
  ASSERT_EQ(given.size(), 2u);
  const std::string id = given[0].at("i36");
  EXPECT_EQ(id.size(), 36u);
  EXPECT_EQ(given[1].at("i36"), id);
}

}  // namespace
