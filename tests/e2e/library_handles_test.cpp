// What the host leaves of the VM library's handles when its process exits,
// after failures of the library on the launcher's road. The VM library
// writes the count of live handles by kind into its journal at exit.
#include <gtest/gtest.h>

#include "host_sandbox.h"
#include "host_session.h"
#include "test_support/wait.h"

namespace e2e {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

json Handles(int conf, int vm, int dmesg, int fwd) {
  return {{"conf", conf}, {"vm", vm}, {"dmesg", dmesg}, {"fwd", fwd}};
}

struct FailurePath {
  const char* name;
  json faults;                      // "exports" of the fault plan
  std::vector<std::string> steps;   // launcher steps; the launcher then quits
  json left;                        // live handles at the host's exit
};

void PrintTo(const FailurePath& c, std::ostream* os) { *os << c.name; }

class LibraryHandles : public testing::TestWithParam<FailurePath> {};

TEST_P(LibraryHandles, AreHandedBackOrKeptAsTheHostSays) {
  const FailurePath& c = GetParam();
  HostSandbox sandbox;
  sandbox.Vm().SetFaults(c.faults);
  auto launcher = LauncherSession::Start(
      sandbox, {L"--script", sandbox.WriteScript(c.steps), L"--glbridge-port",
                std::to_wstring(FreeLoopbackPort())});
  ASSERT_TRUE(launcher);
  ASSERT_TRUE(launcher->WaitHostStarted(10000)) << launcher->Output();
  EXPECT_EQ(launcher->WaitLauncherExit(30000), 0u) << launcher->Output();
  EXPECT_EQ(launcher->WaitHostExit(5000), 0u);
  EXPECT_EQ(sandbox.Vm().LiveHandles(), c.left) << sandbox.LogText();
  // A VM that still ran ends with the host's handles, once its worker has
  // seen the host's process end.
  EXPECT_TRUE(test_support::WaitUntil([] { return VmwpPids().empty(); }, 10s));
}

const FailurePath kFailurePaths[] = {
    // The job disposes of a VM whose set-up failed, handing its
    // configuration back.
    {"VmSetUpFails",
     {{"TyvoAddHcsVmDisk", {{"error", 87}}}},
     {"query config file vm_config.json expect -1", "query network expect -1"},
     Handles(0, 0, 0, 0)},
    {"ConfigurationMadeByAFailingCall",
     {{"TyvoNewHcsVmConf", {{"error", 5}, {"partial", true}}}},
     {"query config file vm_config.json expect -1"},
     Handles(0, 0, 0, 0)},
    // The capture made by a failing call is handed back; the VM, made before
    // it, stays in the holder until the process exits.
    {"CaptureMadeByAFailingCall",
     {{"TyvoNewHcsVmDmesg", {{"error", 5}, {"partial", true}}}},
     {"query config file vm_config.json expect -1"},
     Handles(1, 0, 0, 0)},
    {"ForwarderMadeByAFailingCall",
     {{"TyvoNewLdtForwarder", {{"error", 5}, {"partial", true}}}},
     {"query config file vm_config.json expect -1", "query poweroff expect 0"},
     Handles(0, 0, 0, 0)},
    // The power-off disposes of the VM however far it came.
    {"NetworkFailsThenPowerOff",
     {{"TyvoNewHcsVmNetWork", {{"error", 3013}}}},
     {"query config file vm_config.json expect 0", "query network expect 111381",
      "query stop expect 0", "query poweroff expect 0"},
     Handles(0, 0, 0, 0)},
    {"RuntimeWorkerMadeByAFailingCall",
     {{"TyvoNewHcsVm", {{"error", 1122}, {"partial", true}}}},
     {"query config file vm_config.json expect 0", "query network expect 0",
      "query worker expect 111376", "query run expect -1", "query stop expect 0",
      "query poweroff expect 0"},
     Handles(0, 0, 0, 0)},
    // The library started the VM and failed the call: the host does not take
    // it for running, and freeing the VM's last handle ends it.
    {"StartThatFailedHalfWay",
     {{"TyvoStartHcsVm", {{"error", 5}, {"partial", true}}}},
     {"query config file vm_config.json expect 0", "query network expect 0",
      "query worker expect 0", "query run expect 111303", "query stop expect 0",
      "query poweroff expect 0"},
     Handles(0, 0, 0, 0)},
    // Without a power-off the VM object stays in the holder until the
    // process exits; the clean-up disposes of the peripherals.
    {"LauncherQuitsWithTheVmRunning",
     json::object(),
     {"query config file vm_config.json expect 0", "query network expect 0",
      "query worker expect 0", "query run expect 0"},
     Handles(1, 1, 0, 0)},
};

INSTANTIATE_TEST_SUITE_P(Host, LibraryHandles, testing::ValuesIn(kFailurePaths),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace e2e
