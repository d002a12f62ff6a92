/*
 * Runs the library under fault plans, JSON files that make chosen exports fail, wait or crash, and
 * compares the results with the journal. A call into the library picks up a new or changed plan,
 * and counting of calls starts again from there. The crash is provoked in a child process, because
 * it would end the test run.
 */
#include <chrono>
#include <string>
#include <vector>

#include "test_support/child_process.h"
#include "tyvo_fixture.h"

namespace {

using nlohmann::json;
using tyvo_test::TyvoTest;

// tyvo_probe.exe's exit code.
DWORD RunProbe(const std::vector<std::wstring>& args) {
  return test_support::RunChild(L"tyvo_probe.exe", args).exit_code;
}

class TyvoFaults : public TyvoTest {
 protected:
  // Returns all results instead of asserting on each, so a test can compare the whole pattern of
  // failing and passing calls.
  std::vector<int32_t> CallNetworkTimes(TyvoConfHandle conf, int times) {
    std::vector<int32_t> results;
    for (int i = 0; i < times; ++i) {
      results.push_back(api_.TyvoNewHcsVmNetWork(conf));
    }
    return results;
  }
  TyvoConfHandle NewConf() {
    TyvoConfHandle conf = nullptr;
    EXPECT_EQ(api_.TyvoNewHcsVmConf(&conf), 0);
    return conf;
  }
};

TEST_F(TyvoFaults, ErrorOnEveryCallSkipsTheWork) {
  // A rule without on_call applies to every call.
  sandbox_.Sim().SetPlan({{"exports", {{"TyvoNewHcsVmNetWork", {{"error", 3016}}}}}});
  TyvoConfHandle conf = NewConf();
  EXPECT_EQ(CallNetworkTimes(conf, 2), (std::vector<int32_t>{3016, 3016}));

  TyvoHcsVmDisk disk = tyvo_test::MakeDisk(L"C:\\d.vhdx", 0, 0);
  // The VM id and a disk are set so that the missing network is what makes the configuration bad.
  ASSERT_EQ(api_.TyvoSetHcsVmGuid(conf, &test_support::kVmGuid), 0);
  ASSERT_EQ(api_.TyvoAddHcsVmDisk(conf, &disk), 0);
  TyvoVmHandle vm = nullptr;
  EXPECT_EQ(api_.TyvoNewHcsVm(conf, &vm), kTyvoErrorBadConfiguration) << "no network was created";

  auto lines = sandbox_.Sim().Calls("TyvoNewHcsVmNetWork");
  ASSERT_EQ(lines.size(), 2u);
  for (size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i]["fault"], "error");
    // The journal's n counts the calls of this export from 1.
    EXPECT_EQ(lines[i]["n"], i + 1);
    EXPECT_EQ(lines[i]["result"], 3016);
  }
}

TEST_F(TyvoFaults, ErrorOnChosenCallsOnly) {
  struct Case {
    json on_call;
    std::vector<int32_t> expected;
  };
  // on_call takes one number or a list. With 2 only the second of four calls fails; with 1 and 3
  // the first and third do.
  const Case cases[] = {
      {2, {0, 1122, 0, 0}},
      {json::array({1, 3}), {1122, 0, 1122, 0}},
  };
  for (const auto& c : cases) {
    sandbox_.Sim().SetPlan(
        {{"exports", {{"TyvoNewHcsVmNetWork", {{"on_call", c.on_call}, {"error", 1122}}}}}});
    TyvoConfHandle conf = NewConf();  // also reads the new plan, which restarts the count
    EXPECT_EQ(CallNetworkTimes(conf, 4), c.expected) << c.on_call.dump();
  }
}

TEST_F(TyvoFaults, DelayHoldsTheCallAndFirstMatchingRuleWins) {
  // The rules are tried in order. Call 1 fits both and takes the first, so it fails at once with
  // 5; call 2 fits only the second and waits 300 ms.
  sandbox_.Sim().SetPlan(
      {{"exports",
        {{"TyvoSetHcsVmProcessorCount",
          json::array({{{"on_call", 1}, {"error", 5}}, {{"delay_ms", 300}}})}}}});
  TyvoConfHandle conf = NewConf();
  auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(api_.TyvoSetHcsVmProcessorCount(conf, 4), 5);
  auto first = std::chrono::steady_clock::now() - started;
  EXPECT_LT(first, std::chrono::milliseconds(250)) << "the error rule has no delay";
  started = std::chrono::steady_clock::now();
  EXPECT_EQ(api_.TyvoSetHcsVmProcessorCount(conf, 4), 0);
  // Allows 10 ms less than the plan asks for, in case the wait ends slightly early.
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(290));

  uint32_t count = 0;
  ASSERT_EQ(api_.TyvoGetHcsVmProcessorCount(conf, &count), 0);
  EXPECT_EQ(count, 4u) << "a delayed call still does its work";
  auto lines = sandbox_.Sim().Calls("TyvoSetHcsVmProcessorCount");
  ASSERT_EQ(lines.size(), 2u);
  // A delay is noted in the journal, but it does not count as a fault.
  EXPECT_EQ(lines[1]["delay_ms"], 300);
  EXPECT_FALSE(lines[1].contains("fault"));
}

TEST_F(TyvoFaults, ChangedFileIsReadAgainAndRemovedFileEndsTheFaults) {
  sandbox_.Sim().SetPlan({{"exports", {{"TyvoNewHcsVmNetWork", {{"on_call", 1}, {"error", 5}}}}}});
  TyvoConfHandle conf = NewConf();
  EXPECT_EQ(CallNetworkTimes(conf, 2), (std::vector<int32_t>{5, 0}));

  sandbox_.Sim().SetPlan(
      {{"exports", {{"TyvoNewHcsVmNetWork", {{"on_call", 1}, {"error", 1117}}}}}});
  // The same plan but for the code. on_call 1 hits again although two calls were already made, and
  // no new configuration is needed for the change to be seen.
  EXPECT_EQ(CallNetworkTimes(conf, 2), (std::vector<int32_t>{1117, 0}))
      << "counting restarts with the new plan";

  sandbox_.Sim().SetPlan({{"exports", {{"TyvoNewHcsVmNetWork", {{"error", 3017}}}}}});
  EXPECT_EQ(CallNetworkTimes(conf, 1), (std::vector<int32_t>{3017}));
  ASSERT_TRUE(DeleteFileW(sandbox_.Sim().FaultsPath().c_str()));
  EXPECT_EQ(CallNetworkTimes(conf, 1), (std::vector<int32_t>{0}));
}

TEST_F(TyvoFaults, InvalidPlanIsIgnoredAndReported) {
  // Each plan is paired with a word its error must mention: a misspelt key, an unknown export, an
  // unknown setting, a rule without an effect, and JSON that breaks off before its closing braces.
  const std::pair<std::string, std::string> cases[] = {
      {R"({"exports": {"TyvoGetVersion": {"eror": 5}}})", "eror"},
      {R"({"exports": {"TyvoNoSuchExport": {"error": 5}}})", "TyvoNoSuchExport"},
      {R"({"settings": {"power_button_delay": 5}})", "power_button_delay"},
      {R"({"exports": {"TyvoGetVersion": {"on_call": 1}}})", "does nothing"},
      {R"({"exports": {"TyvoGetVersion": {"error": 5})", "parse"},
  };
  for (const auto& [plan, mention] : cases) {
    sandbox_.Sim().WritePlanText(plan);
    wchar_t version[16];
    uint32_t units = 16;
    // This call reads the plan and still succeeds, even where the plan's text contains an error
    // for this very export.
    EXPECT_EQ(api_.TyvoGetVersion(version, &units), 0) << plan;
    json last_event;
    for (const auto& line : sandbox_.Sim().Journal()) {
      if (line.value("event", "") == "fault_plan") {
        // The journal also holds the events of the earlier cases, so the last one is the one to
        // check.
        last_event = line;
      }
    }
    EXPECT_EQ(last_event["ok"], false) << plan;
    EXPECT_NE(last_event.value("error", "").find(mention), std::string::npos) << last_event.dump();
  }
}

TEST_F(TyvoFaults, CrashIsAnAccessViolationAfterItsJournalLine) {
  const std::vector<std::wstring> arguments = {L"press-power-button", sandbox_.DllPath()};
  // A run without a plan first, to show that the probe exits with the call's own result when
  // nothing crashes.
  EXPECT_EQ(RunProbe(arguments), static_cast<DWORD>(kTyvoErrorNotFound)) << "no VM runs";

  sandbox_.Sim().SetPlan({{"exports", {{"TyvoPressPowerButton", {{"crash", true}}}}}});
  // A process that dies of an unhandled exception has the exception's code as its exit code.
  EXPECT_EQ(RunProbe(arguments), static_cast<DWORD>(EXCEPTION_ACCESS_VIOLATION));
  auto lines = sandbox_.Sim().Calls("TyvoPressPowerButton");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1]["fault"], "crash");
  EXPECT_FALSE(lines[1].contains("result"));
}

}  // namespace
