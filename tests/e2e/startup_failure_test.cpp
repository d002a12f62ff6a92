// Start-up failures end the host with exit code 1, after the tear-down.
#include <gtest/gtest.h>

#include <filesystem>

#include "host_sandbox.h"
#include "host_session.h"

namespace e2e {
namespace {

// One row of the table below. The rows are initialised by position, so the order of the fields
// matters, and take_port comes last with a default so that a row can leave it out.
struct StartupFailure {
  const char* name;
  HostSandbox::Options sandbox;
  std::vector<std::wstring> launcher_args;
  // Log lines, in order; "{dir}" and "{port}" stand for the component
  // directory and the relay port.
  std::vector<std::string> log;
  // When set, the test itself holds the relay port during the run, so the plug-in cannot listen on
  // it.
  bool take_port = false;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// StartupFailure. Without it, a failing case would be printed as raw bytes.
void PrintTo(const StartupFailure& c, std::ostream* os) { *os << c.name; }

// Takes the text by value and edits the copy. With port 50123, "GlBridgeServer init on port {port}
// failed!" becomes "GlBridgeServer init on port 50123 failed!".
std::string Expand(std::string text, const HostSandbox& sandbox, uint16_t port) {
  for (const auto& [key, value] :
       {std::pair<std::string, std::string>{"{dir}", Utf8(sandbox.ComponentDir())},
        {"{port}", std::to_string(port)}}) {
    // The search starts over after each replacement until the key is gone, so repeated
    // placeholders are handled too. This relies on the value not containing its own key.
    for (size_t at; (at = text.find(key)) != std::string::npos;)
      text.replace(at, key.size(), value);
  }
  return text;
}

class StartupFailureTest : public testing::TestWithParam<StartupFailure> {};

TEST_P(StartupFailureTest, EndsWithExitCodeOneAfterTearDown) {
  const StartupFailure& c = GetParam();
  HostSandbox sandbox(c.sandbox);
  // Declared before the launcher, so it is destroyed after it and the port stays occupied for the
  // host's whole life.
  std::optional<HeldLoopbackPort> taken;
  if (c.take_port) taken.emplace();
  const uint16_t port = taken ? taken->Port() : FreeLoopbackPort();
  std::vector<std::wstring> args{L"--glbridge-port", std::to_wstring(port), L"--step",
                                 L"wait-exit 20000 expect 1"};
  // Case arguments go after the common ones. The wait-exit step is part of the common set, so the
  // launcher waits for the host in every case.
  args.insert(args.end(), c.launcher_args.begin(), c.launcher_args.end());
  auto launcher = LauncherSession::Start(sandbox, args);
  ASSERT_TRUE(launcher);
  EXPECT_EQ(launcher->WaitLauncherExit(30000), 0u) << launcher->Output();
  const auto exits = launcher->Events("host_exit");
  ASSERT_EQ(exits.size(), 1u) << launcher->Output();
  // The default of -1 makes an event without an exit code fail rather than pass.
  EXPECT_EQ(exits[0].value("exit_code", -1), 1);

  const std::string log = sandbox.LogText();
  std::vector<std::string> expected;
  // Placeholders are filled in here because the table is built before any sandbox or port exists.
  for (const auto& line : c.log) expected.push_back(Expand(line, sandbox, port));
  ExpectLinesInOrder(log, expected);
  // Neither line may appear: the failure has to come before the main loop, and the tear-down must
  // not end in the message of a normal exit.
  EXPECT_EQ(CountLinesWith(log, "Main loop started"), 0u) << log;
  EXPECT_EQ(CountLinesWith(log, "Exiting OskvarVm..."), 0u) << log;

  // After a successful boot the tear-down drained the reporter and the SDK.
  bool launch_reported = false;
  // One matching line is enough, wherever it stands in the spool; lines without an event name are
  // passed over.
  for (const auto& line : sandbox.SpoolLines()) {
    launch_reported |= line.value("event", "") == "bugreport_app_launch";
  }
  EXPECT_TRUE(launch_reported);
}

// In SyncAnsweredText the reply is the JSON string "0" instead of a number, which the host treats
// as no value at all. Error 126 in GlBridgeMissing is the Windows code for a module that was not
// found.
const StartupFailure kStartupFailures[] = {
    {"SyncAnsweredFive", {}, {L"--sync-code", L"5"}, {"SyncOskvarVmIpc ret5"}},
    {"SyncAnsweredText", {}, {L"--sync-reply", L"\"0\""}, {"SyncOskvarVmIpc !has_value()"}},
    {"GlBridgeMissing",
     Without(L"glbridge_server.dll"),
     {},
     {"Failed to load plugin: {dir}\\glbridge_server.dll. error code: 126, fileexist: 0",
      "Failed to load glbridge_server.dll."}},
    {"GlBridgeWithoutReport",
     WithVariant(L"glbridge_server.dll", L"variants\\glbridge_no_report\\glbridge_server.dll"),
     {},
     {"Failed to load glbridge_server.dll."}},
    {"GlBridgePortTaken", {}, {}, {"GlBridgeServer init on port {port} failed!"}, true},
    {"TyvoMissing",
     Without(L"tyvo.dll"),
     {},
     {"Current working directory: {dir}", "Failed to load tyvo.dll from: {dir}"}},
    {"TyvoWithoutSetPipePort",
     WithVariant(L"tyvo.dll", L"variants\\tyvo_no_setpipeport\\tyvo.dll"),
     {},
     {"Failed to retrieve proc address from tyvo: TyvoSetPipePort"}},
};

// The row's name becomes the test's suffix, as in "GlBridgePortTaken". GoogleTest needs these
// names to be unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(Host, StartupFailureTest, testing::ValuesIn(kStartupFailures),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(HostStartup, AQueryWaitingWhenStartUpFailsIsAnsweredAndTheHostStillEnds) {
  HostSandbox sandbox;
  // The power-button query reaches the host while it waits for the delayed
  // sync answer; its job then never runs.
  auto launcher = LauncherSession::Start(
      sandbox, {L"--glbridge-port", std::to_wstring(FreeLoopbackPort()), L"--sync-code", L"5",
                L"--sync-delay", L"1500", L"--step", L"query button expect -1", L"--step",
                L"wait-exit 20000 expect 1"});
  ASSERT_TRUE(launcher);
  EXPECT_EQ(launcher->WaitLauncherExit(30000), 0u) << launcher->Output();
  const std::string log = sandbox.LogText();
  ExpectLinesInOrder(log, {"[IPC] On PressPowerButton", "SyncOskvarVmIpc ret5",
                           "[IPC] On PressPowerButton end false 0"});
  // Together with the order above, this shows the query was answered with false without the VM
  // library being called.
  EXPECT_EQ(CountLinesWith(log, "[IPC] PressPowerButton: calling TyvoPressPowerButton"), 0u) << log;
}

TEST(HostStartup, ASecondInstanceIsRefusedAndTheFirstGoesOn) {
  HostSandbox first_sandbox;
  // The 20-second sleep keeps this launcher, and so its host, alive while the second instance is
  // tried.
  auto first = LauncherSession::Start(
      first_sandbox,
      {L"--glbridge-port", std::to_wstring(FreeLoopbackPort()), L"--step", L"sleep 20000"});
  ASSERT_TRUE(first);
  ASSERT_TRUE(first->WaitHostStarted(10000));
  // The sync comes after the singleton check, so once it is seen the first host already owns the
  // mutex and the second cannot win the race.
  ASSERT_TRUE(first->WaitForEvent("sync_query", 10000)) << first->Output();
  {
    // A sandbox of its own keeps the second host's log and spool apart from the first's.
    HostSandbox second_sandbox;
    auto second = LauncherSession::Start(
        second_sandbox, {L"--glbridge-port", std::to_wstring(FreeLoopbackPort()), L"--step",
                         L"wait-exit 20000 expect 1"});
    ASSERT_TRUE(second);
    EXPECT_EQ(second->WaitLauncherExit(30000), 0u) << second->Output();
    const std::string log = second_sandbox.LogText();
    // 183 means the mutex already exists. CreateMutex still returns a handle then, so the code and
    // not the handle tells the instances apart.
    ExpectLinesInOrder(log, {"CheckAppInstance CreateMutex code 183, handle true",
                             "singleton check failed!", "Failed to boot OskvarVm"});
    // Refused before the bus and telemetry started.
    EXPECT_TRUE(second->Events("sync_query").empty());
    EXPECT_TRUE(second_sandbox.SpoolLines().empty());
  }
  EXPECT_TRUE(first->HostRunning());
  // Ends the first host without sitting out the rest of the sleep.
  first->KillLauncher();
  EXPECT_EQ(first->WaitHostExit(5000), 0u);
  ExpectLinesInOrder(first_sandbox.LogText(),
                     {"CheckAppInstance CreateMutex code 0, handle true", "Exiting OskvarVm..."});
}

TEST(HostStartup, ALogFileThatCannotBeOpenedFailsTheBoot) {
  HostSandbox sandbox;
  // A directory where the log file belongs: the logger cannot open it.
  std::filesystem::create_directories(sandbox.ComponentDir() + L"\\logs\\OskvarVm.log");
  auto launcher =
      LauncherSession::Start(sandbox, {L"--glbridge-port", std::to_wstring(FreeLoopbackPort()),
                                       L"--step", L"wait-exit 20000 expect 1"});
  ASSERT_TRUE(launcher);
  // With no log file to read, the evidence is the launcher's wait-exit step, which expects exit
  // code 1, and the absence of later activity.
  EXPECT_EQ(launcher->WaitLauncherExit(30000), 0u) << launcher->Output();
  // The boot stopped before the bus and telemetry.
  EXPECT_TRUE(launcher->Events("sync_query").empty());
  EXPECT_TRUE(sandbox.SpoolLines().empty());
}

}  // namespace
}  // namespace e2e
