// The end of the Windows session, told to the host's hidden window the way
// Windows does: WM_QUERYENDSESSION sent to it.
#include <gtest/gtest.h>

#include <future>

#include "host_sandbox.h"
#include "host_session.h"

namespace e2e {
namespace {

constexpr DWORD kAnswerTimeoutMs = 15000;
// Wine gives every process the account named by the USER variable its Wine
// process started with; children inherit it.
constexpr char kVmAccountHint[] =
    "the host finds the VM's worker only under the VM's account: run the tests with "
    "USER=579FE840-5C10-4692-BA6E-4EC6861050D6";

// The end of the session stops the VM but leaves the object in the holder
// until the process exits, with its configuration and VM handles; the
// peripherals are disposed of by the clean-up.
const nlohmann::json kVmKeptInTheHolder = {{"conf", 1}, {"vm", 1}, {"dmesg", 0}, {"fwd", 0}};

const std::vector<std::string> kStartVm = {
    "query config file vm_config.json expect 0",
    "query network expect 0",
    "query worker expect 0",
    "query run expect 0",
};

std::vector<std::string> Steps(std::vector<std::string> head,
                               const std::vector<std::string>& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

struct RunningHost {
  std::unique_ptr<LauncherSession> launcher;
  HWND window = nullptr;
};

// Starts the host through the launcher with these steps and waits for its
// window (and, when the steps start the VM, for the VM to run).
RunningHost Start(const HostSandbox& sandbox, const std::vector<std::string>& steps, bool vm) {
  RunningHost host;
  host.launcher =
      LauncherSession::Start(sandbox, {L"--script", sandbox.WriteScript(steps), L"--glbridge-port",
                                       std::to_wstring(FreeLoopbackPort())});
  if (!host.launcher || !host.launcher->WaitHostStarted(10000)) return host;
  if (vm && !host.launcher->WaitForEvent("reply", 20000, "run")) return host;
  host.window = FindHostWindow(host.launcher->HostPid(), 10000);
  return host;
}

TEST(SessionEnd, ARunningVmWhoseWorkerExitsIsLetPowerDown) {
  ASSERT_TRUE(RunsUnderVmAccount()) << kVmAccountHint;
  HostSandbox sandbox(WithVmSettings({{"power_button_delay_ms", 100}}));
  RunningHost host = Start(sandbox, Steps(kStartVm, {"wait-exit 20000 expect 0"}), true);
  ASSERT_NE(host.window, nullptr) << (host.launcher ? host.launcher->Output() : "");
  ASSERT_FALSE(VmwpPids().empty());

  const EndSessionAnswer answer = SendQueryEndSession(host.window, 0, kAnswerTimeoutMs);
  EXPECT_TRUE(answer.delivered);
  EXPECT_EQ(answer.result, TRUE);
  // One poll sees the worker, the next one (200 ms later) does not.
  EXPECT_LT(answer.ms, 1500.0);

  EXPECT_EQ(host.launcher->WaitLauncherExit(10000), 0u) << host.launcher->Output();
  EXPECT_TRUE(VmwpPids().empty());
  const std::string log = sandbox.LogText();
  ExpectLinesInOrder(log, {
                              "[SystemShutdown] WM_QUERYENDSESSION received",
                              "[SystemShutdown] PressPowerButton=0",
                              "[SystemShutdown] VM stopped during poll (vmwp exited)",
                              "[SystemShutdown] Exiting message loop",
                              "Windows message loop quit",
                              "Cleanup peripherals",
                              "Exiting OskvarVm...",
                          });
  EXPECT_EQ(CountLinesWith(log, "[SystemShutdown] Poll timeout"), 0u);
  // Both peripherals were running: each is stopped and disposed of.
  EXPECT_EQ(CountLinesWith(log, "is running, stop it 0"), 2u) << log;
  EXPECT_EQ(CountLinesWith(log, " disposed"), 2u) << log;
  EXPECT_EQ(sandbox.Vm().LiveHandles(), kVmKeptInTheHolder);
}

TEST(SessionEnd, AWorkerThatStaysIsShutDownAfterTheDeadline) {
  ASSERT_TRUE(RunsUnderVmAccount()) << kVmAccountHint;
  HostSandbox sandbox(WithVmSettings({{"ignore_power_button", true}}));
  // While the session ends, the launcher's own power-off and power-button
  // queries stand aside.
  RunningHost host = Start(sandbox,
                           Steps(kStartVm, {"sleep 1500", "query poweroff expect 0",
                                            "query button expect 0", "wait-exit 30000 expect 0"}),
                           true);
  ASSERT_NE(host.window, nullptr) << (host.launcher ? host.launcher->Output() : "");

  // A second message, sent while the first is being handled, is answered
  // right after it without a second sequence.
  auto second = std::async(std::launch::async, [&] {
    Sleep(1000);
    return SendQueryEndSession(host.window, 0, kAnswerTimeoutMs);
  });
  const EndSessionAnswer first = SendQueryEndSession(host.window, 0, kAnswerTimeoutMs);
  const EndSessionAnswer repeated = second.get();
  EXPECT_TRUE(first.delivered);
  EXPECT_EQ(first.result, TRUE);
  // About 23 polls 200 ms apart, then Shutdown.
  EXPECT_GE(first.ms, 4500.0);
  EXPECT_LT(first.ms, 8000.0);
  EXPECT_TRUE(repeated.delivered);
  EXPECT_EQ(repeated.result, TRUE);
  EXPECT_LT(repeated.ms + 1000.0, first.ms + 500.0);

  EXPECT_EQ(host.launcher->WaitLauncherExit(20000), 0u) << host.launcher->Output();
  EXPECT_TRUE(VmwpPids().empty());
  const std::string log = sandbox.LogText();
  ExpectLinesInOrder(log, {
                              "[SystemShutdown] WM_QUERYENDSESSION received",
                              "[SystemShutdown] PressPowerButton=0",
                              "[IPC] PowerOff skipped: system shutting down",
                              "[SystemShutdown] Poll timeout, calling Shutdown",
                              "[SystemShutdown] Shutdown result=0",
                              "[SystemShutdown] Exiting message loop",
                              "Exiting OskvarVm...",
                          });
  EXPECT_EQ(CountLinesWith(log, "WM_QUERYENDSESSION received"), 1u) << log;
  EXPECT_EQ(CountLinesWith(log, "[IPC] PressPowerButton skipped"), 1u) << log;

  // The VM library saw one power-button press and one stop, both from the
  // window thread.
  const auto presses = sandbox.Vm().Calls("TyvoPressPowerButton");
  const auto stops = sandbox.Vm().Calls("TyvoStopHcsVm");
  ASSERT_EQ(presses.size(), 1u);
  ASSERT_EQ(stops.size(), 1u);
  EXPECT_EQ(stops[0].at("tid"), presses[0].at("tid"));
  EXPECT_EQ(sandbox.Vm().LiveHandles(), kVmKeptInTheHolder);
}

TEST(SessionEnd, ALogOffIsPassedOnAndTheHostKeepsRunning) {
  HostSandbox sandbox;
  RunningHost host = Start(sandbox, {"wait-sync", "sleep 2500"}, false);
  ASSERT_NE(host.window, nullptr) << (host.launcher ? host.launcher->Output() : "");

  const EndSessionAnswer answer =
      SendQueryEndSession(host.window, ENDSESSION_LOGOFF, kAnswerTimeoutMs);
  EXPECT_TRUE(answer.delivered);
  EXPECT_EQ(answer.result, TRUE);  // the default answer
  Sleep(300);
  EXPECT_TRUE(host.launcher->HostRunning());

  // It still ends with the launcher.
  EXPECT_EQ(host.launcher->WaitLauncherExit(10000), 0u);
  EXPECT_EQ(host.launcher->WaitHostExit(5000), 0u);
  const std::string log = sandbox.LogText();
  EXPECT_EQ(CountLinesWith(log, "[SystemShutdown]"), 0u) << log;
  ExpectLinesInOrder(log, {"Oksvar.exe quit", "Exiting OskvarVm..."});
}

TEST(SessionEnd, ABadCommandLineLeavesOnlyTheSessionEndToEndTheHost) {
  HostSandbox sandbox;
  // Without --glbridge_port the parse fails: port 6000 and pid 0, although
  // the pid was given.
  // The launcher stays until the host's start-up sync, which it needs.
  auto launcher = LauncherSession::Start(
      sandbox, {L"--no-port", L"--step", L"wait-sync", L"--step", L"sleep 200"});
  ASSERT_TRUE(launcher);
  ASSERT_TRUE(launcher->WaitHostStarted(10000));
  const HWND window = FindHostWindow(launcher->HostPid(), 10000);
  ASSERT_NE(window, nullptr) << launcher->Output() << "\n" << sandbox.LogText();
  EXPECT_EQ(launcher->WaitLauncherExit(10000), 0u);
  // Timer ticks come and go; the launcher's exit does not end the host.
  Sleep(1500);
  ASSERT_TRUE(launcher->HostRunning());

  const EndSessionAnswer answer = SendQueryEndSession(window, 0, kAnswerTimeoutMs);
  EXPECT_TRUE(answer.delivered);
  EXPECT_EQ(answer.result, TRUE);
  EXPECT_EQ(launcher->WaitHostExit(5000), 0u);
  const std::string log = sandbox.LogText();
  ExpectLinesInOrder(log, {
                              "Failed to parse command line! need option: --glbridge_port",
                              "GlBridgeServer init on port 6000 succeeded!",
                              "Failed to get oskvar pid: pid=0, err=",
                              "Create message window success",
                              "[SystemShutdown] VM not running or null, skip",
                              "[SystemShutdown] Exiting message loop",
                              "Exiting OskvarVm...",
                          });
  EXPECT_EQ(CountLinesWith(log, "Oksvar.exe quit"), 0u);
}

}  // namespace
}  // namespace e2e
