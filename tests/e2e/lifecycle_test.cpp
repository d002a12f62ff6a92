// The launcher stand-in drives the real host through a whole VM lifecycle;
// the host ends with the launcher.
#include <gtest/gtest.h>

#include <chrono>

#include "host_sandbox.h"
#include "host_session.h"
#include "test_support/kernel_log.h"

namespace e2e {
namespace {

using Clock = std::chrono::steady_clock;

// A file that cannot be queried counts as 0 bytes, so a missing kernel log and an empty one look
// alike to the growth check. The size comes in two 32-bit halves, and the high one is widened
// before the shift, since shifting a 32-bit value by 32 is undefined: high 1 and low 5 give
// 4294967301.
uint64_t FileSize(const std::wstring& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return 0;
  return (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

TEST(HostLifecycle, LauncherDrivesTheVmAndTheHostEndsWithIt) {
  HostSandbox sandbox;
  const std::wstring script = sandbox.WriteScript({
      "query config file vm_config.json expect 0",
      "query network expect 0",
      "query worker expect 0",
      "query run expect 0",
      "sleep 1500",
      "query button expect 0",
      "sleep 1500",
      "query stop expect 0",
      // The guest has powered off: the library refuses to stop it again, by
      // handle and by id, and the VM is disposed of all the same.
      "query poweroff expect -1",
  });
  const uint16_t port = FreeLoopbackPort();
  // The relay port is picked here rather than left to the launcher, because the log check further
  // down needs the same number in its "GlBridgeServer init" line.
  auto launcher = LauncherSession::Start(
      sandbox, {L"--script", script, L"--glbridge-port", std::to_wstring(port)});
  ASSERT_TRUE(launcher);
  ASSERT_TRUE(launcher->WaitHostStarted(10000)) << launcher->Output();

  // While the VM runs: its worker process exists and the kernel log grows.
  ASSERT_TRUE(launcher->WaitForEvent("reply", 20000, "run")) << launcher->Output();
  EXPECT_FALSE(VmwpPids().empty());
  // The reply to "run" marks the start of this window, and the script sleeps 1500 ms after it.
  // Both size samples, 500 ms apart, therefore fall before the button query.
  const uint64_t kernel_log_before = FileSize(sandbox.KernelLogPath());
  Sleep(500);
  EXPECT_GT(FileSize(sandbox.KernelLogPath()), kernel_log_before);

  EXPECT_EQ(launcher->WaitLauncherExit(20000), 0u) << launcher->Output();
  // Read as soon as the launcher's exit is seen and before waiting for the host, so the difference
  // below measures the host's reaction. The 2000 ms bound leaves room for one timer tick and the
  // tear-down; the 5000 ms above it is just the limit for a host that hangs.
  const auto launcher_gone = Clock::now();
  // The host notices at its next once-a-second timer tick.
  EXPECT_EQ(launcher->WaitHostExit(5000), 0u);
  EXPECT_LT(Clock::now() - launcher_gone, std::chrono::milliseconds(2000));

  const auto replies = launcher->Events("reply");
  // Seven queries are in the script: config, network, worker, run, button, stop and poweroff. The
  // two sleeps add no reply. A query added to the script has to be counted here too.
  ASSERT_EQ(replies.size(), 7u) << launcher->Output();
  // A reply is ok when it meets its "expect", not when the result is 0: the poweroff query has to
  // return -1 to pass. A reply without the field counts as failed.
  for (const auto& reply : replies) EXPECT_TRUE(reply.value("ok", false)) << reply.dump();
  EXPECT_TRUE(VmwpPids().empty()) << "the worker outlived the powered-off VM";
  // Every library handle was handed back.
  EXPECT_EQ(sandbox.Vm().LiveHandles(),
            (nlohmann::json{{"conf", 0}, {"vm", 0}, {"dmesg", 0}, {"fwd", 0}}));
  // The kernel log holds what the guest's console delivered, up to the stop
  // query, byte for byte.
  const std::string console = sandbox.Vm().GuestConsole();
  EXPECT_EQ(test_support::ReadRotatedLog(sandbox.KernelLogPath(), 30), console);
  // Searching backwards from position 0 can match just at the very start, so this is a prefix
  // test. A kernel banner later in the text would not satisfy it.
  EXPECT_EQ(console.rfind("[    0.000000] Linux version ", 0), 0u) << console.substr(0, 80);
  EXPECT_NE(console.find("] reboot: Power down\n"), std::string::npos);

  const std::string log = sandbox.LogText();
  ExpectLinesInOrder(log, {
                              "CheckAppInstance CreateMutex code 0, handle true",
                              "trying to set high performance gpu. result = true",
                              "Current working directory: " + Utf8(sandbox.ComponentDir()),
                              "GlBridgeServer init on port " + std::to_string(port) + " succeeded!",
                              "SyncOskvarVmIpc ret0",
                              "Main loop started",
                              "Create message window success",
                              "Oksvar.exe quit",
                              "Windows message loop quit",
                              "Quit now",
                              "Cleanup peripherals",
                              "Main loop notify exit",
                              "Exiting OskvarVm...",
                          });
  // Holds for the whole run, including the poweroff query that the library refuses with -1.
  EXPECT_EQ(CountLinesWith(log, "(error)"), 0u) << log;

  // The launch event reached the telemetry spool with the static parameters.
  const auto spool = sandbox.SpoolLines();
  // FindEvent hands back a pointer, not a copy, so spool stays a named local for as long as launch
  // is read.
  const nlohmann::json* launch = FindEvent(spool, "bugreport_app_launch");
  ASSERT_NE(launch, nullptr) << spool.size() << " spool lines";
  const auto& params = launch->at("params");
  EXPECT_EQ(params.at("app_name"), "PivoraVm");
  EXPECT_EQ(params.at("build_version"), PIVORA_E2E_BUILD_VERSION);
  // Compared with the command line the launcher itself recorded, so quoting and argument order
  // have to match exactly.
  EXPECT_EQ(params.at("cmd"), launcher->Events("host_started")[0].at("command_line"));
  // The product's crash agent was set up.
  EXPECT_EQ(FindEvent(spool, "yarrik_init_error"), nullptr);
  const auto& common = launch->at("common");
  EXPECT_EQ(common.at("data_version"), "v0002");
  EXPECT_EQ(common.at("biz_id"), "Pivora");
  EXPECT_EQ(common.at("system_type"), "windows");
  EXPECT_EQ(common.at("store_type"), "0");
}

TEST(HostLifecycle, AFromFourteenLaunchSendsNoCommandLine) {
  HostSandbox sandbox;
  // Each --host-arg forwards one token, so "--from 14" takes two pairs. The wait-sync step keeps
  // the launcher alive until the host's start-up sync has been made.
  auto launcher = LauncherSession::Start(
      sandbox, {L"--glbridge-port", std::to_wstring(FreeLoopbackPort()), L"--host-arg", L"--from",
                L"--host-arg", L"14", L"--step", L"wait-sync"});
  ASSERT_TRUE(launcher);
  ASSERT_TRUE(launcher->WaitHostStarted(10000)) << launcher->Output();
  EXPECT_EQ(launcher->WaitLauncherExit(20000), 0u) << launcher->Output();
  EXPECT_EQ(launcher->WaitHostExit(5000), 0u);

  const auto spool = sandbox.SpoolLines();
  const nlohmann::json* launch = FindEvent(spool, "bugreport_app_launch");
  ASSERT_NE(launch, nullptr);
  // The key must be present and empty; at() throws when it is missing, which fails the test as
  // well.
  EXPECT_EQ(launch->at("params").at("cmd"), "");
}

// Contrast with the GlBridgeWithoutReport start-up case, where the swapped plug-in stops the boot:
// this variant must load, open its port and let the host reach its normal last line with exit code
// 0.
TEST(HostLifecycle, AGlBridgeWithoutStopRunsAndEndsNormally) {
  HostSandbox sandbox(
      WithVariant(L"glbridge_server.dll", L"variants\\glbridge_no_stop\\glbridge_server.dll"));
  const uint16_t port = FreeLoopbackPort();
  auto launcher = LauncherSession::Start(
      sandbox, {L"--glbridge-port", std::to_wstring(port), L"--step", L"wait-sync"});
  ASSERT_TRUE(launcher);
  ASSERT_TRUE(launcher->WaitHostStarted(10000)) << launcher->Output();
  EXPECT_EQ(launcher->WaitLauncherExit(20000), 0u) << launcher->Output();
  EXPECT_EQ(launcher->WaitHostExit(5000), 0u);
  ExpectLinesInOrder(sandbox.LogText(),
                     {"GlBridgeServer init on port " + std::to_string(port) + " succeeded!",
                      "Main loop started", "Oksvar.exe quit", "Exiting OskvarVm..."});
}

}  // namespace
}  // namespace e2e
