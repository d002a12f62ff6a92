/*
 * Runs the launcher without a host while this process plays its peer on the bus. Queries from the
 * launcher's steps reach the responders registered here, and the launcher prints the outcomes as
 * JSON events, which the cases compare together with the exit code: 0 when all held, 1 for failed
 * steps, 2 for unusable input. Where the launcher must be answered or notified while it runs, it
 * is started in the background and this thread acts as the other side.
 */
#include <windows.h>

#include <future>
#include <mutex>

#include "launcher_fixture.h"
#include "test_support/child_process.h"
#include "winutil/text.h"

namespace msgbus_test {
namespace {

using nlohmann::json;

// The launcher without a host: its steps reach responders of this process.
class LauncherNoHostTest : public LauncherTest {
 protected:
  // The responders are registered before serving starts, so a launcher that finds the peer also
  // finds its answers.
  void SetUp() override {
    LauncherTest::SetUp();
    // Each VM query answers its id minus 81000; the configuration is kept.
    for (int32_t id = 81000; id <= 81006; ++id) {
      ASSERT_TRUE(Respond(id, [this, id](const json& p) {
        // Each configuration query overwrites the one before, so config_ holds the last payload
        // received.
        if (id == 81000) {
          std::lock_guard lock(mutex_);
          config_ = p;
        }
        return json(id - 81000);
      }));
    }
    // Answers after a full second, well past the 200 ms that the timeout steps allow.
    ASSERT_TRUE(Respond(7, [](const json&) {
      Sleep(1000);
      return json(0);
    }));
    ASSERT_TRUE(ServeAsHost());
  }

  std::mutex mutex_;
  json config_;  // guarded by mutex_
};

TEST_F(LauncherNoHostTest, SevenQueriesWithHeldExpectationsExitZero) {
  // The non-ASCII name and the nested list show that the payload survives the file, the launcher
  // and the bus unchanged.
  const json config{{"name", "vm \xC3\xA9"}, {"cpus", 4}, {"disks", {"a", "b"}}};
  const std::wstring file = TempFile(L"config.json", config.dump());
  // The inner quotes keep a path with spaces together as one word of the step.
  const auto run =
      RunLauncher({L"--no-host", L"--step", L"query config file '" + file + L"' expect 0",
                   L"--step", L"query network expect 4", L"--step", L"query worker expect 5",
                   L"--step", L"query run expect 1", L"--step", L"query 81006 expect 6", L"--step",
                   L"query stop expect 3", L"--step", L"query poweroff expect 2"});
  EXPECT_EQ(run.exit_code, 0u) << run.output;
  auto replies = run.Events("reply");
  ASSERT_EQ(replies.size(), 7u) << run.output;
  // The ids are in the order of the steps, not sorted. Each expected reply is the id minus 81000,
  // so the second one, 81004, must give 4.
  const int32_t order[] = {81000, 81004, 81005, 81001, 81006, 81003, 81002};
  // Names are reported even for a query given by number: the fifth step says 81006 and is printed
  // as "button".
  const char* names[] = {"config", "network", "worker", "run", "button", "stop", "poweroff"};
  for (size_t i = 0; i < replies.size(); ++i) {
    EXPECT_EQ(replies[i]["query"], order[i]);
    EXPECT_EQ(replies[i]["name"], names[i]);
    EXPECT_EQ(replies[i]["reply"], order[i] - 81000);
    EXPECT_EQ(replies[i]["transport"], "ok");
    EXPECT_EQ(replies[i]["ok"], true);
    EXPECT_GE(replies[i]["ms"].get<double>(), 0.0);
  }
  // Every line is an object with "event" first.
  for (const auto& line : run.lines) EXPECT_EQ(line.begin().key(), "event") << line.dump();
  // Comparing the whole object also rules out additional keys.
  EXPECT_EQ(run.Events("done").at(0), (json{{"event", "done"}, {"ok", true}, {"failures", 0}}));
  std::lock_guard lock(mutex_);
  EXPECT_EQ(config_, config);
}

TEST_F(LauncherNoHostTest, FailedExpectationsAreCountedAndLaterStepsStillRun) {
  const auto run =
      RunLauncher({L"--no-host", L"--step", L"query run expect 0",              // replies 1: fails
                   L"--step", L"query 424242 expect-transport unknown_query",   // holds
                   L"--step", L"query 7 timeout 200 expect-transport timeout",  // holds
                   L"--step", L"query 7 timeout 200",                           // times out: fails
                   L"--step", L"query stop expect 3"});                         // holds
  // Two of the five steps fail, and the exit code is 1 all the same: it says that something
  // failed, while the done event carries the count.
  EXPECT_EQ(run.exit_code, 1u) << run.output;
  auto replies = run.Events("reply");
  ASSERT_EQ(replies.size(), 5u) << run.output;
  EXPECT_EQ(replies[0]["ok"], false);
  EXPECT_EQ(replies[0]["expected"], 0);
  EXPECT_EQ(replies[1]["transport"], "unknown_query");
  EXPECT_EQ(replies[1]["ok"], true);
  EXPECT_EQ(replies[2]["ok"], true);
  // Same query and same time limit as the step before. Without expect-transport a timeout is a
  // failure.
  EXPECT_EQ(replies[3]["transport"], "timeout");
  EXPECT_EQ(replies[3]["ok"], false);
  EXPECT_EQ(replies[4]["ok"], true);
  EXPECT_EQ(run.Events("done").at(0)["failures"], 2);
}

TEST_F(LauncherNoHostTest, ScriptFileWithCommentsQuotesAndRelativePayloads) {
  const std::wstring payload = TempFile(L"doc.json", R"({"from": "file"})");
  // Only the bare file name goes into the script. Both files are in the test's temporary folder,
  // so the launcher has to look for the payload beside the script.
  const std::wstring name = payload.substr(payload.find_last_of(L'\\') + 1);
  // Mixes CRLF and LF endings, a comment, an empty line and leading spaces, all of which the
  // parser has to accept.
  const std::string script =
      "# a whole VM start\r\n"
      "\r\n"
      "query config file " +
      winutil::WideToUtf8(name) +
      " expect 0\r\n"
      "   sleep 20\n"
      "query config payload '{\"inline\": [1, 2]}' expect 0 timeout 5000\n"
      "query run expect \"1\"\n";
  const auto run = RunLauncher({L"--no-host", L"--script", TempFile(L"steps.txt", script)});
  // The script's quotes around the 1 are removed before it is read as JSON. It is therefore the
  // number 1, which is what the run query answers.
  EXPECT_EQ(run.exit_code, 0u) << run.output;
  EXPECT_EQ(run.Events("reply").size(), 3u) << run.output;
  EXPECT_EQ(run.Events("sleep").at(0)["ms"], 20);
  std::lock_guard lock(mutex_);
  // The inline payload came second and has replaced the one from the file.
  EXPECT_EQ(config_, (json{{"inline", {1, 2}}}));
}

TEST_F(LauncherNoHostTest, QueryKeepsTryingUntilThePeerServes) {
  // Takes back the serving started in SetUp, so the launcher finds no peer at first.
  ipc::IpcManager::Instance()->UnInitialize();
  auto launcher = test_support::ChildProcess::Start(
      L"PivoraLauncher.exe", {L"--no-host", L"--step", L"query run expect 0 timeout 20000"});
  ASSERT_NE(launcher, nullptr);
  // Waiting for the ready event keeps the launcher's start-up time out of the pause that follows.
  ASSERT_TRUE(launcher->WaitForOutput("\"ready\"", 10000));
  Sleep(500);  // the launcher is asking by now, and nobody serves
  // Answers 0 where the responder from SetUp gave 1, so the expectation holds only with this one
  // in place.
  ASSERT_TRUE(Respond(81001, [](const json&) { return json(0); }));
  ASSERT_TRUE(ServeAsHost());
  // 99 is not an exit code expected here, so it would show if Wait left the variable alone.
  DWORD code = 99;
  ASSERT_TRUE(launcher->Wait(20000, &code));
  const LauncherRun run = LauncherRun::Of(code, launcher->Output());
  EXPECT_EQ(run.exit_code, 0u) << run.output;
  // The bound is below the 500 ms pause because the first attempt may come a little after the
  // ready event. An absent waited_ms reads as 0 and fails.
  EXPECT_GE(run.Events("reply").at(0).value("waited_ms", 0.0), 400.0) << run.output;
}

TEST_F(LauncherNoHostTest, SyncQueryIsAnsweredAsConfigured) {
  struct Case {
    std::vector<std::wstring> args;
    json raw;                     // what the launcher answers
    std::optional<int32_t> code;  // what the host's typed query makes of it
  };
  // The raw answer is passed on as configured, while the typed query converts it: 5.7 becomes 5,
  // and a string or null gives no value at all. With no option the answer is 0.
  const Case cases[] = {
      {{}, 0, 0},
      {{L"--sync-code", L"5"}, 5, 5},
      {{L"--sync-code", L"-1"}, -1, -1},
      {{L"--sync-reply", L"\"0\""}, "0", std::nullopt},
      {{L"--sync-reply", L"5.7"}, 5.7, 5},
      {{L"--sync-reply", L"null"}, nullptr, std::nullopt},
  };
  for (const Case& c : cases) {
    // Two waits, because two queries are sent below; with one, the launcher could be gone before
    // the second. The options under test come after the steps and still apply to them.
    std::vector<std::wstring> args{L"--no-host", L"--step", L"wait-sync 10000", L"--step",
                                   L"wait-sync 10000"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    // The launcher runs on another thread since this one has to ask while it is running. The
    // lambda refers to args, which stays alive until the future is read below.
    auto launcher = std::async(std::launch::async, [&] { return RunLauncher(args); });
    const auto raw = ipc::IpcQuerier::QueryImpl(
        ipc::ClientType::kLauncher, ipc::QueryId::kSyncOskvarVmIpc, 0, 10000, true, false);
    const auto typed = ipc::IpcQuerier::RunQuery<unified::Code>(
        ipc::ClientType::kLauncher, ipc::QueryId::kSyncOskvarVmIpc, 0, 10000, true, false);
    const auto run = launcher.get();
    EXPECT_EQ(raw, std::make_pair(Code::kOk, c.raw)) << run.output;
    if (c.code) {
      EXPECT_EQ(typed, std::optional(static_cast<unified::Code>(*c.code))) << c.raw.dump();
    } else {
      EXPECT_FALSE(typed.has_value()) << c.raw.dump();
    }
    EXPECT_EQ(run.exit_code, 0u) << run.output;
    // Must stop the case on a wrong count, as the lines below index into the list.
    ASSERT_EQ(run.Events("sync_query").size(), 2u) << run.output;
    EXPECT_EQ(run.Events("sync_query")[0]["payload"], 0);
    EXPECT_EQ(run.Events("sync_query")[0]["answer"], c.raw);
  }
}

TEST_F(LauncherNoHostTest, CrashNoticeIsPrintedAndAwaited) {
  auto launcher = std::async(std::launch::async, [&] {
    return RunLauncher({L"--no-host", L"--step", L"wait-notice 10000"});
  });
  bool sent = false;
  const auto packet = std::make_shared<ipc::IpcPacket>(
      ipc::ClientType::kLauncher, ipc::MsgId::kProcessCrashNotice, nullptr, true);
  // The launcher needs time to join the bus, so sending is repeated: up to 100 tries with 50 ms
  // between them, about 5 seconds, which fits into the 10 seconds it waits. The loop ends with the
  // first success, so the notice is not sent again.
  for (int i = 0; i < 100 && !sent; ++i) {
    sent = ipc::IpcSender().Send(packet, true);
    if (!sent) Sleep(50);
  }
  EXPECT_TRUE(sent);
  const auto run = launcher.get();
  EXPECT_EQ(run.exit_code, 0u) << run.output;
  EXPECT_EQ(run.Events("notice").at(0),
            (json{{"event", "notice"}, {"id", 20019}, {"payload", nullptr}}));
  EXPECT_EQ(run.Events("wait_notice").at(0)["ok"], true);

  // Nothing comes: the wait fails after its time.
  const auto idle = RunLauncher({L"--no-host", L"--step", L"wait-notice 200"});
  EXPECT_EQ(idle.exit_code, 1u) << idle.output;
  EXPECT_EQ(idle.Events("wait_notice").at(0)["ok"], false);
}

TEST_F(LauncherNoHostTest, BadCommandLinesAndScriptsExitTwoWithAReason) {
  // The faulty line is the third. The comment line counts too, so the message must name bad.txt:3.
  const std::wstring bad_script = TempFile(L"bad.txt", "sleep 5\n# fine\nquery\n");
  struct Case {
    std::vector<std::wstring> args;
    const char* reason;
  };
  // No row says whether there is a host, yet each must yield exactly one error with its own
  // reason. 4294967296 is 2 to the power of 32, one more than 32 bits can hold.
  const Case cases[] = {
      {{L"--bogus"}, "unknown option --bogus"},
      {{L"--step"}, "--step needs a value"},
      {{L"--step", L"query"}, "query needs an id or a name"},
      {{L"--step", L"query nosuch"}, "unknown query nosuch"},
      {{L"--step", L"query run expect"}, "'expect' needs a value"},
      {{L"--step", L"query run expect {bad"}, "expected reply is not JSON"},
      {{L"--step", L"query run colour red"}, "unknown query argument 'colour'"},
      {{L"--step", L"query run file C:\\no\\such.json"}, "cannot read payload file"},
      {{L"--step", L"query run expect-transport sometimes"}, "unknown transport code"},
      {{L"--step", L"frobnicate"}, "unknown step 'frobnicate'"},
      {{L"--step", L"sleep"}, "sleep takes one number"},
      {{L"--step", L"wait-exit 10 expect x"}, "bad exit code x"},
      {{L"--step", L"query run payload 'unclosed"}, "unterminated quote"},
      {{L"--script", L"C:\\no\\such.txt"}, "cannot read script"},
      {{L"--script", bad_script}, "bad.txt:3: query needs an id"},
      {{L"--sync-reply", L"{bad"}, "--sync-reply: not JSON"},
      {{L"--sync-code", L"4294967296"}, "not a 32-bit integer"},
      {{L"--timeout", L"soon"}, "--timeout: bad number soon"},
  };
  for (const Case& c : cases) {
    const auto run = RunLauncher(c.args);
    EXPECT_EQ(run.exit_code, 2u) << c.reason;
    ASSERT_EQ(run.Events("error").size(), 1u) << c.reason << "\n" << run.output;
    // The reason is looked for as a part of the message, so the launcher may add details such as a
    // path around it.
    EXPECT_NE(run.Events("error")[0]["message"].get<std::string>().find(c.reason),
              std::string::npos)
        << run.output;
  }
  // Asking for help is not an error: it exits with 0 and prints plain text, so the raw output is
  // searched instead of the events.
  const auto help = RunLauncher({L"--help"});
  EXPECT_EQ(help.exit_code, 0u);
  EXPECT_NE(help.output.find("Script lines"), std::string::npos);
}

}  // namespace
}  // namespace msgbus_test
