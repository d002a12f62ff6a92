// A crash inside the VM library takes the real host down through the crash
// agent: a minidump, the assistant's crash follow-up, the crash notice to the
// launcher, and the end of the process with the crash's code.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "host_sandbox.h"
#include "host_session.h"
#include "test_support/files.h"
#include "test_support/process_list.h"
#include "test_support/text.h"
#include "test_support/wait.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr DWORD kAccessViolation = 0xC0000005;

HostSandbox::Options WithAssistant() {
  HostSandbox::Options options;
  options.assistant_version = L"6.0.1.2";
  return options;
}

std::vector<fs::path> Dumps(const std::wstring& directory) {
  std::vector<fs::path> dumps;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(directory, error)) {
    if (entry.path().extension() == L".dmp") dumps.push_back(entry.path());
  }
  return dumps;
}

TEST(HostCrash, ACrashInTheVmLibraryIsDumpedFollowedUpAndNoticedAndEndsTheHost) {
  HostSandbox sandbox(WithAssistant());
  sandbox.Vm().SetFaults({{"TyvoStartHcsVm", {{"crash", true}}}});
  const std::wstring script = sandbox.WriteScript({
      "query config file vm_config.json expect 0",
      "query network expect 0",
      "query worker expect 0",
      // The host crashes on this job; under Wine the dump alone takes seconds
      // (tens of them on a loaded machine), so the reply is not waited for.
      "query run timeout 1000 expect-transport timeout",
      "wait-notice 100000",
      "wait-exit 5000",
  });
  auto launcher = LauncherSession::Start(
      sandbox, {L"--script", script, L"--glbridge-port", std::to_wstring(FreeLoopbackPort())});
  ASSERT_TRUE(launcher);
  ASSERT_TRUE(launcher->WaitHostStarted(10000)) << launcher->Output();

  // The agent writes the dump, then calls back: the notice, then the end.
  ASSERT_TRUE(launcher->WaitForEvent("notice", 100000)) << launcher->Output();
  EXPECT_EQ(launcher->WaitHostExit(1000), kAccessViolation);
  EXPECT_EQ(launcher->WaitLauncherExit(20000), 0u)
      << launcher->Output()
      << "\nstill running: " << test_support::ProcessIdsNamed(L"vmwp.exe").size() << " vmwp.exe, "
      << test_support::ProcessIdsNamed(L"PivoraAssistant.exe").size() << " PivoraAssistant.exe, "
      << test_support::ProcessIdsNamed(L"PivoraVm.exe").size() << " PivoraVm.exe";
  EXPECT_TRUE(test_support::ProcessIdsNamed(L"winedbg.exe").empty()) << "a debugger was started";

  const auto calls = sandbox.Vm().Calls("TyvoStartHcsVm");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].value("fault", ""), "crash");

  const auto dumps = Dumps(sandbox.TempDirectory());
  ASSERT_EQ(dumps.size(), 1u);
  EXPECT_GT(fs::file_size(dumps[0]), 0u);
  const auto journal = sandbox.AgentJournal();
  const nlohmann::json crash = sandbox.AgentCrash();
  ASSERT_TRUE(crash.is_object()) << journal.size() << " journal lines";
  EXPECT_EQ(crash.at("code"), kAccessViolation);
  EXPECT_EQ(fs::path(test_support::Wide(crash.at("dump").get<std::string>())), dumps[0]);
  EXPECT_EQ(crash.at("process").at("name"), "PivoraVm");
  EXPECT_EQ(crash.at("process").at("process_id"), launcher->HostPid());
  EXPECT_EQ(journal.back().value("event", ""), "callback_returned");

  const auto runs = sandbox.WaitAssistantRuns(10s);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].at("args"),
            (nlohmann::json{Utf8(sandbox.ComponentDir()) + "\\6.0.1.2\\PivoraAssistant.exe",
                            "--report-process-crash-event", "PivoraVm"}));
  const std::string command_line = runs[0].at("command_line");
  EXPECT_TRUE(command_line.ends_with(" --report-process-crash-event \"PivoraVm\" "))
      << command_line;

  // The host logged nothing on its way down.
  const std::string log = sandbox.LogText();
  EXPECT_EQ(CountLinesWith(log, "[IPC] On kRunOskvarVmHCS end"), 0u) << log;
  EXPECT_EQ(CountLinesWith(log, "Exiting OskvarVm..."), 0u) << log;
}

}  // namespace
}  // namespace e2e
