/*
 * Runs the launcher with a fake host as its child and checks both ends: the events and exit code
 * of the launcher, and the command line that the host itself received. The host writes that line
 * to a file whose path reaches it through an environment variable, set before each case and
 * removed afterwards. The steps passed to the launcher follow the host's own order: it asks the
 * sync query first, then serves VM queries until something ends it.
 */
#include <windows.h>

#include "launcher_fixture.h"
#include "test_support/bin_dir.h"
#include "test_support/files.h"
#include "winutil/text.h"

namespace msgbus_test {
namespace {

using nlohmann::json;

// The launcher starting a host: launcher_fake_host.exe, which records its
// command line and behaves towards the launcher as the real host does.
class LauncherHostTest : public LauncherTest {
 protected:
  void SetUp() override {
    LauncherTest::SetUp();
    // The host recreates this file on each start, so a case with two runs reads the line of the
    // latest one.
    record_ = TempFile(L"host-command-line.txt", "");
    SetEnvironmentVariableW(L"FAKE_HOST_RECORD", record_.c_str());
  }
  void TearDown() override {
    // With the variable gone, a host started later skips the recording.
    SetEnvironmentVariableW(L"FAKE_HOST_RECORD", nullptr);
    LauncherTest::TearDown();
  }

  LauncherRun RunWithHost(std::vector<std::wstring> args) {
    // The host options go in front, so a case lists just what it adds.
    args.insert(args.begin(), {L"--host", HostPath()});
    return RunLauncher(args);
  }
  static std::wstring HostPath() { return test_support::BinPath(L"launcher_fake_host.exe"); }
  std::string HostCommandLine() const { return test_support::ReadFileText(record_); }

  std::wstring record_;
};

TEST_F(LauncherHostTest, WholeLifecycleAgainstAStartedHost) {
  // The order matters: the button query makes the host send its crash notice before it answers,
  // which the next step waits for, and the power-off query lets it leave with exit code 0.
  const auto run =
      RunWithHost({L"--step", L"wait-sync", L"--step", L"query run expect 0", L"--step",
                   L"query button expect 0", L"--step", L"wait-notice 5000", L"--step",
                   L"query poweroff expect 0", L"--step", L"wait-exit 10000 expect 0"});
  EXPECT_EQ(run.exit_code, 0u) << run.output;
  auto ready = run.Events("ready");
  auto started = run.Events("host_started");
  ASSERT_EQ(ready.size(), 1u);
  ASSERT_EQ(started.size(), 1u);
  // The path is quoted whether or not it contains spaces, 6000 is the port used when none is
  // given, and the pid is the launcher's own, taken from its ready event.
  const std::string expected = winutil::WideToUtf8(L"\"" + HostPath() + L"\"") +
                               " --glbridge_port 6000 --oskvar_pid " +
                               std::to_string(ready[0]["pid"].get<DWORD>());
  EXPECT_EQ(started[0]["command_line"], expected);
  EXPECT_EQ(HostCommandLine(), expected);
  EXPECT_EQ(run.Events("sync_query").at(0)["answer"], 0);
  EXPECT_EQ(run.Events("notice").size(), 1u);
  EXPECT_EQ(run.Events("host_exit").at(0)["exit_code"], 0);
}

TEST_F(LauncherHostTest, RefusedSyncEndsTheHostAndQueriesDoNotWaitForIt) {
  // A sync answer of 5 is readable but not 0, so the host leaves with 11. The later query may take
  // 20 seconds, yet must give up early because the started host is gone.
  const auto run = RunWithHost({L"--sync-code", L"5", L"--step", L"wait-exit 10000 expect 11",
                                L"--step", L"query run timeout 20000 expect-transport no_peer"});
  EXPECT_EQ(run.exit_code, 0u) << run.output;
  auto reply = run.Events("reply").at(0);
  EXPECT_EQ(reply["transport"], "no_peer");
  EXPECT_LT(reply["ms"].get<double>() + reply.value("waited_ms", 0.0), 5000.0);

  // The quotes are part of the JSON here: the answer is a string, which the host cannot read as a
  // code, hence 10 instead of 11.
  const auto unreadable = RunWithHost({L"--sync-reply", L"\"0\"", L"--step", L"wait-exit 10000"});
  EXPECT_EQ(unreadable.Events("host_exit").at(0)["exit_code"], 10) << unreadable.output;
}

TEST_F(LauncherHostTest, CommandLineCanBeChangedOrBroken) {
  // A host-arg is quoted and escaped as needed, while host-raw is appended untouched, even with an
  // unbalanced quote. The final kill ends the host, which would otherwise go on waiting.
  const auto run = RunWithHost({L"--glbridge-port", L"7001", L"--oskvar-pid", L"4242",
                                L"--host-arg", L"a b", L"--host-arg", L"q\"uote", L"--host-raw",
                                L"--from=14 \"x", L"--step", L"wait-sync", L"--step", L"kill"});
  EXPECT_EQ(run.exit_code, 0u) << run.output;
  EXPECT_EQ(HostCommandLine(), winutil::WideToUtf8(L"\"" + HostPath() + L"\"") +
                                   " --glbridge_port 7001 --oskvar_pid 4242 \"a b\" \"q\\\"uote\" "
                                   "--from=14 \"x");

  // Without the launch options the host never learns whom to watch: it runs
  // until the wait gives up and kills it.
  const auto bare = RunWithHost(
      {L"--no-port", L"--no-pid", L"--step", L"wait-sync", L"--step", L"wait-exit 500 kill"});
  // Killing the host after the 500 ms counts as a failed step, hence exit code 1.
  EXPECT_EQ(bare.exit_code, 1u) << bare.output;
  EXPECT_EQ(HostCommandLine(), winutil::WideToUtf8(L"\"" + HostPath() + L"\""));
  auto exit = bare.Events("host_exit").at(0);
  EXPECT_EQ(exit["timeout"], true);
  EXPECT_EQ(exit["killed"], true);
}

TEST_F(LauncherHostTest, MissingHostExitsThree) {
  // Exit code 3 sets a host that cannot be started apart from a failed step (1) and a bad command
  // line (2).
  const auto run = RunLauncher({L"--host", L"C:\\no\\such\\PivoraVm.exe"});
  EXPECT_EQ(run.exit_code, 3u) << run.output;
  EXPECT_NE(run.Events("error").at(0)["message"].get<std::string>().find("cannot start"),
            std::string::npos);
}

}  // namespace
}  // namespace msgbus_test
