#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "report_child_run.h"
#include "test_support/temp_dir.h"
#include "test_support/text.h"

namespace {

using report_test::ChildRun;
using report_test::RunReportChild;
using report_test::SpoolLines;

// One run of the child's sequence: reports before Init, from another thread,
// a refused COM start, twenty from the main thread, one just before the
// tear-down and one after UninitSDK. Each test checks one aspect of it.
class ReporterSequence : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new test_support::TempDir(L"report");
    spool_dir_ = test_support::Utf8(dir_->File(L"spool"));
    run_ = new ChildRun(RunReportChild("sequence", spool_dir_, {}));
    spool_ = new std::vector<nlohmann::json>(SpoolLines(spool_dir_));
  }
  static void TearDownTestSuite() {
    delete spool_;
    delete run_;
    delete dir_;
  }
  void SetUp() override {
    ASSERT_TRUE(run_->result.finished);
    ASSERT_EQ(run_->result.exit_code, 0u) << run_->result.output;
  }

  static std::vector<std::string> Events() {
    std::vector<std::string> events;
    for (const auto& line : *spool_) events.push_back(line.at("event"));
    return events;
  }
  static const std::string& Value(const std::string& key) { return run_->values.at(key); }

  static inline test_support::TempDir* dir_ = nullptr;
  static inline std::string spool_dir_;
  static inline ChildRun* run_ = nullptr;
  static inline std::vector<nlohmann::json>* spool_ = nullptr;
};

TEST_F(ReporterSequence, SpoolHoldsExactlyTheSentReportsInOrder) {
  std::vector<std::string> expected = {"from_other"};
  expected.insert(expected.end(), 20, "main");
  expected.push_back("last_before_teardown");
  EXPECT_EQ(Events(), expected);
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(spool_->at(1 + i).at("params").at("i"), std::to_string(i));
  }
}

TEST_F(ReporterSequence, ReportBeforeInitReachesNoSdk) {
  EXPECT_EQ(Value("sdk_calls_before_init"), "0");
}

TEST_F(ReporterSequence, ReportFromAnotherThreadIsSentOnItBeforeReturning) {
  EXPECT_EQ(Value("reported_when_other_returned"), "1");
  const auto& line = spool_->at(0);
  EXPECT_EQ(line.at("getters").at("thread"), Value("other_thread"));
  // Sent directly: whatever COM state its thread has (none here).
  EXPECT_EQ(line.at("getters").at("apartment"), "none");
  EXPECT_EQ(line.at("params"), nlohmann::json({{"n", "1"}}));
  EXPECT_EQ(line.at("priority"), 0);
  EXPECT_EQ(line.at("extra"), "");
}

TEST_F(ReporterSequence, MainThreadReportsAreSentByOneWorkerInsideCom) {
  std::string worker;
  for (size_t i = 1; i < spool_->size(); ++i) {
    const auto& getters = spool_->at(i).at("getters");
    EXPECT_EQ(getters.at("apartment"), "sta") << i;
    if (worker.empty()) worker = getters.at("thread");
    EXPECT_EQ(getters.at("thread"), worker) << i;
  }
  EXPECT_NE(worker, Value("main_thread"));
  EXPECT_NE(worker, Value("other_thread"));
}

TEST_F(ReporterSequence, TearDownSendsQueuedReportsBeforeUninitAndLaterOnesDirectly) {
  EXPECT_EQ(Events().back(), "last_before_teardown");
  // After the pool is gone the report goes straight to the SDK, which has
  // been shut down by then.
  EXPECT_EQ(Value("dropped_by_report_after_uninit"), "1");
}

}  // namespace
