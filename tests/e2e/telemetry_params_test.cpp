// The common telemetry parameters of a real host run: the spool carries them,
// the OpenGL demo checker runs in the background, and the device ids reach
// the SDK but never the host's log.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>

#include "corelib/crypto.h"
#include "corelib/gstring.h"
#include "corelib/pelk_guid.h"
#include "host_sandbox.h"
#include "host_session.h"
#include "test_support/files.h"
#include "test_support/json_lines.h"
#include "test_support/process_list.h"
#include "test_support/scoped_env.h"
#include "telemetry/volatile_params.h"
#include "test_support/wait.h"

namespace e2e {
namespace {

// Drops the values and the order, so two objects can be compared by which fields they have.
std::set<std::string> Keys(const nlohmann::json& object) {
  std::set<std::string> keys;
  for (const auto& [key, value] : object.items()) keys.insert(key);
  return keys;
}

// Seeds the registry and the VM configuration, runs a complete VM lifecycle, and then reads the
// spool, the registry and both logs once the host has gone. The seeding has to come before the
// launcher starts, because the host picks these values up during its run.
TEST(HostTelemetry, TheSpoolCarriesTheParametersAndTheLogNoDeviceId) {
  HostSandbox::Options options;
  // The exit code given to the checker here is the 3 expected in the registry near the end.
  options.gl_probe = nlohmann::json{{"exit_code", 3}};
  HostSandbox sandbox(options);
  const std::string guid = base::pelk_guid::GetPelkGuid();
  const std::string oaid = "oaid-of-this-machine";
  // The stored id is encrypted with the machine's guid as the key and then encoded as text. The
  // host has to derive the same guid to report the plain oaid, which the win_oaid check below
  // confirms.
  const std::wstring stored_oaid =
      base::gstring::FromUtf8(base::crypto::EncodeXxteaBase64(guid, oaid));
  // The registry takes the size in bytes with the terminator included: 24 characters need (24 + 1)
  // * 2 = 50 bytes.
  ASSERT_EQ(RegSetKeyValueW(HKEY_LOCAL_MACHINE, sandbox.RegRoot().c_str(), L"OaidWin", REG_SZ,
                            stored_oaid.c_str(),
                            static_cast<DWORD>((stored_oaid.size() + 1) * sizeof(wchar_t))),
            ERROR_SUCCESS);
  // In the debug mode every report is also written to the host's log.
  const DWORD debug_mode = 1;
  ASSERT_EQ(RegSetKeyValueW(HKEY_LOCAL_MACHINE, sandbox.RegRoot().c_str(), L"LumetDebugMode",
                            REG_DWORD, &debug_mode, sizeof(debug_mode)),
            ERROR_SUCCESS);

  // Mirrored networking, which a default network failing with 3016 leaves
  // on: the run then reports its start too.
  nlohmann::json config = sandbox.VmConfig();
  config["mirrored_network_enable"] = true;
  // The injected error makes the network query fail, which is why that query carries no "expect"
  // in the script below.
  sandbox.Vm().SetFaults({{"TyvoNewHcsVmNetWork", {{"error", 3016}}}});
  // No button query here: the guest is not asked to power down by itself, so the closing poweroff
  // query is expected to return 0, where the lifecycle test expects -1.
  const std::wstring script = sandbox.WriteScript({
      "query config file vm_config_mirrored.json expect 0",
      "query network",
      "query worker expect 0",
      "query run expect 0",
      "sleep 1000",
      "query stop expect 0",
      "query poweroff expect 0",
  });
  // The file name has to match the one in the script's config query, and the file must exist
  // before the launcher starts.
  ASSERT_TRUE(
      test_support::WriteFileText(sandbox.Root() + L"\\vm_config_mirrored.json", config.dump()));
  // A port of its own: the relay plug-in must be able to listen.
  auto launcher = LauncherSession::Start(
      sandbox, {L"--script", script, L"--glbridge-port", std::to_wstring(FreeLoopbackPort())});
  ASSERT_TRUE(launcher);
  ASSERT_TRUE(launcher->WaitHostStarted(10000)) << launcher->Output();
  EXPECT_EQ(launcher->WaitLauncherExit(30000), 0u) << launcher->Output();
  EXPECT_EQ(launcher->WaitHostExit(5000), 0u);

  // Compared as an exact set with every spool line, so a parameter that is added, renamed or
  // dropped fails the test until this list follows.
  const std::set<std::string> static_keys{"data_version",
                                          "os_type",
                                          "architecture",
                                          "architecture_machine",
                                          "biz_id",
                                          "cpu_core_number",
                                          "logic_cpu_core_number",
                                          "windows_manufacturer",
                                          "locale",
                                          "system_type",
                                          "system_version",
                                          "physical_memory",
                                          "device_perf_tier",
                                          "install_source",
                                          "from_source",
                                          "monitor_refresh_rate",
                                          "cpu_vendor",
                                          "cpu_model",
                                          "laptop",
                                          "ac_status",
                                          "opengl_demo_enable",
                                          "image_type",
                                          "win_oaid",
                                          "mobile_oaid",
                                          "pc_oaid",
                                          "pc_old_oaid",
                                          "store_type"};
  // The getter map itself is pinned down by the telemetry's own tests.
  CommonParamGetters getters_made;
  // Builds the expected names in the test process with the telemetry code's own function; the
  // getters themselves are not called here.
  param::InitVolatileParams(getters_made);
  std::set<std::string> getter_keys;
  for (const auto& [key, getter] : getters_made) getter_keys.insert(key);
  // The expected names come from the telemetry code itself, so comparing the two sides would not
  // notice a getter lost from both. The fixed count does.
  ASSERT_EQ(getter_keys.size(), 44u);
  const auto spool = sandbox.SpoolLines();
  std::set<std::string> events;
  for (const auto& line : spool) {
    events.insert(line.value("event", ""));
    EXPECT_EQ(Keys(line.at("common")), static_keys) << line.dump();
    EXPECT_EQ(Keys(line.at("getters")), getter_keys) << line.dump();
    for (const auto& [key, value] : line.at("getters").items()) {
      // A getter that failed leaves this marker as its value, so having the right keys alone is
      // not enough.
      EXPECT_NE(value, "<getter-error>") << key;
    }
  }
  // The last of these depends on the mirrored setting and the injected network error above; a run
  // with the default configuration is not set up to produce it.
  for (const char* event :
       {"bugreport_app_launch", "tyvo_report", "silent_process", "mirror_net_start"}) {
    EXPECT_TRUE(events.count(event)) << event;
  }

  const nlohmann::json* launch = FindEvent(spool, "bugreport_app_launch");
  ASSERT_NE(launch, nullptr) << spool.size() << " spool lines";
  const auto& common = launch->at("common");
  EXPECT_EQ(common.at("opengl_demo_enable"), "-10240");  // measured for the next start
  EXPECT_EQ(common.at("win_oaid"), oaid);
  EXPECT_EQ(common.at("pc_oaid"), "");
  EXPECT_EQ(common.at("laptop"), "0");
  EXPECT_EQ(common.at("ac_status"), "1");

  const auto& getters = launch->at("getters");
  EXPECT_EQ(getters.at("A3"), guid);
  EXPECT_EQ(getters.at("guid"), guid);
  EXPECT_EQ(getters.at("region"), "CN");
  EXPECT_EQ(getters.at("screen_inch"), "13.3");
  // The test cannot know this value beforehand, so it checks the length and keeps the value for
  // the log search below.
  const std::string i36 = getters.at("i36");
  EXPECT_EQ(i36.size(), 36u);

  // The checker ran once, in the background, and its exit code is stored.
  ASSERT_TRUE(test_support::WaitUntil(
      [&] { return !test_support::ReadJsonLines(sandbox.GlProbeJournalPath()).empty(); },
      std::chrono::seconds(5)));
  // The wait above is satisfied by one or more entries; this read, made after the host has ended,
  // rules out a second run.
  EXPECT_EQ(test_support::ReadJsonLines(sandbox.GlProbeJournalPath()).size(), 1u);
  uint64_t stored = 0;
  DWORD size = sizeof(stored);
  // The type filter accepts a 64-bit value and nothing else, so a result stored with another type
  // fails here instead of being converted.
  EXPECT_EQ(RegGetValueW(HKEY_LOCAL_MACHINE, (sandbox.RegRoot() + L"\\OskvarEnv").c_str(),
                         L"OpenglDemoResult", RRF_RT_QWORD, nullptr, &stored, &size),
            ERROR_SUCCESS);
  EXPECT_EQ(stored, 3u);

  // Its own log and the base library's, where the debug mode writes the reports.
  const std::string log = sandbox.LogText();
  const std::string cclog =
      test_support::ReadFileText(sandbox.TempDirectory() + L"\\logs\\cclog_PivoraVm.log");
  // Proves that the reports did reach this log. Without it, the search for the ids would also pass
  // on a log that holds no reports.
  EXPECT_NE(cclog.find("[LumetReportLog][Event]bugreport_app_launch"), std::string::npos) << cclog;
  for (const std::string& secret : {guid, oaid, i36}) {
    // An empty string is found at position 0 of any text, so a missing id would show up below as a
    // leak. This stops with the real cause.
    ASSERT_FALSE(secret.empty());
    EXPECT_EQ(log.find(secret), std::string::npos) << secret << " in the host's log";
    EXPECT_EQ(cclog.find(secret), std::string::npos) << secret << " in the base library's log";
  }
}

TEST(HostTelemetry, TheHostEndsNormallyWhileTheDemoCheckerStillRuns) {
  HostSandbox::Options options;
  options.gl_probe = nlohmann::json{{"never_end", true}};
  HostSandbox sandbox(options);
  auto launcher =
      LauncherSession::Start(sandbox, {L"--script", sandbox.WriteScript({"sleep 1000"}),
                                       L"--glbridge-port", std::to_wstring(FreeLoopbackPort())});
  ASSERT_TRUE(launcher);
  ASSERT_TRUE(launcher->WaitHostStarted(10000)) << launcher->Output();
  // The checker has to be running before the launcher ends; otherwise the test could pass without
  // the host ever having left one behind.
  ASSERT_TRUE(test_support::WaitUntil(
      [&] { return !test_support::ReadJsonLines(sandbox.GlProbeJournalPath()).empty(); },
      std::chrono::seconds(5)));
  EXPECT_EQ(launcher->WaitLauncherExit(20000), 0u) << launcher->Output();
  EXPECT_EQ(launcher->WaitHostExit(5000), 0u);

  // The checker outlives the host, and nothing was stored for it.
  const DWORD checker_pid =
      test_support::ReadJsonLines(sandbox.GlProbeJournalPath()).at(0).at("pid");
  // Asks for the right to wait, used by the check below, and the right to terminate, used for the
  // clean-up.
  const HANDLE checker = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, checker_pid);
  ASSERT_NE(checker, nullptr);
  // A zero timeout polls without blocking: WAIT_TIMEOUT means the process is still running, while
  // one that had ended would give WAIT_OBJECT_0.
  EXPECT_EQ(WaitForSingleObject(checker, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  // This checker never ends by itself, so it would stay behind after the test.
  TerminateProcess(checker, 0);
  CloseHandle(checker);
  // No buffer is passed, since the question is just whether the value exists. The sandbox is
  // fresh, so a value here could come from this run alone.
  EXPECT_FALSE(RegGetValueW(HKEY_LOCAL_MACHINE, (sandbox.RegRoot() + L"\\OskvarEnv").c_str(),
                            L"OpenglDemoResult", RRF_RT_QWORD, nullptr, nullptr,
                            nullptr) == ERROR_SUCCESS);
}

TEST(HostTelemetry, TheHostEndsNormallyWhileTheProbeThreadWaitsForTheAssistant) {
  HostSandbox sandbox;
  // Beside the host, the assistant's OpenGL check outlasts the host's run.
  ASSERT_TRUE(CopyFileW((sandbox.BuildBin() + L"\\PivoraAssistant.exe").c_str(),
                        sandbox.Path(L"PivoraAssistant.exe").c_str(), FALSE));
  // Set before the launcher starts, because child processes inherit the environment at creation.
  // The check sleeps 8000 ms against the script's 1500 ms, so it is still busy when the host has
  // to end.
  const test_support::ScopedEnv slow_check(L"PIVORA_ASSISTANT_OPENGL", L"{\"sleep_ms\":8000}");
  auto launcher =
      LauncherSession::Start(sandbox, {L"--script", sandbox.WriteScript({"sleep 1500"}),
                                       L"--glbridge-port", std::to_wstring(FreeLoopbackPort())});
  ASSERT_TRUE(launcher);
  ASSERT_TRUE(launcher->WaitHostStarted(10000)) << launcher->Output();
  // The sandbox's own assistant: other tests may run theirs meanwhile.
  const auto sandbox_checks = [&] {
    std::vector<HANDLE> checks;
    for (const DWORD pid : test_support::ProcessIdsNamed(L"PivoraAssistant.exe")) {
      const HANDLE process =
          OpenProcess(PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
      // A process may have ended since it was listed, or may refuse access; it is skipped.
      if (process == nullptr) continue;
      wchar_t path[MAX_PATH];
      // Reset for each process, because the query overwrites it with the length of the path it
      // wrote.
      DWORD size = MAX_PATH;
      // The path is compared only after the query succeeds, so an unfilled buffer is not read.
      // Case is ignored, as Windows paths may differ in it.
      if (QueryFullProcessImageNameW(process, 0, path, &size) &&
          _wcsicmp(path, sandbox.Path(L"PivoraAssistant.exe").c_str()) == 0) {
        checks.push_back(process);
      } else {
        CloseHandle(process);
      }
    }
    return checks;
  };
  ASSERT_TRUE(test_support::WaitUntil(
      [&] {
        const auto checks = sandbox_checks();
        // Each poll opens new handles, so they are closed before the result is returned.
        for (const HANDLE check : checks) CloseHandle(check);
        return !checks.empty();
      },
      std::chrono::seconds(5)));
  EXPECT_EQ(launcher->WaitLauncherExit(20000), 0u) << launcher->Output();
  EXPECT_EQ(launcher->WaitHostExit(5000), 0u);
  // The check outlived the host; it is not needed any more.
  for (const HANDLE check : sandbox_checks()) {
    // Waiting out the 8-second sleep would only slow the test.
    TerminateProcess(check, 0);
    CloseHandle(check);
  }
  // With a zero wait this looks at what is already recorded: the check was terminated during its
  // sleep, so no run is expected.
  EXPECT_TRUE(sandbox.WaitAssistantRuns(std::chrono::milliseconds(0)).empty());
}

}  // namespace
}  // namespace e2e
