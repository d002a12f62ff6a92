// The crash follow-up outside a crash: the assistant found under the install
// root in the folder of the main component's version, started without
// waiting, and nothing started without it.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>

#include "telemetry/crash_follow_up.h"
#include "test_support/bin_dir.h"
#include "test_support/files.h"
#include "test_support/json_lines.h"
#include "test_support/private_product.h"
#include "test_support/text.h"
#include "test_support/wait.h"

namespace {

using namespace std::chrono_literals;
using test_support::PrivateProduct;

TEST(ReportProcessCrashEvent, StartsTheAssistantOfTheMainComponentsVersion) {
  PrivateProduct::Options options;
  options.assistant_version = L"2.7.1.8";
  const PrivateProduct product(L"follow-up", options, test_support::BinDir());
  ReportProcessCrashEvent(L"Some Component");
  const auto runs = product.WaitAssistantRuns(10s);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].at("args").at(0),
            test_support::Utf8(product.ComponentDir()) + "\\2.7.1.8\\PivoraAssistant.exe");
  EXPECT_EQ(runs[0].at("mode"), "report-process-crash-event");
  EXPECT_EQ(runs[0].at("value"), "Some Component");
}

TEST(ReportProcessCrashEvent, StartsNothingWithoutTheAssistant) {
  const PrivateProduct product(L"follow-up", {}, test_support::BinDir());
  ReportProcessCrashEvent(L"PivoraVm");
  Sleep(1000);
  EXPECT_FALSE(test_support::FileExists(product.AssistantRecordPath()));
}

}  // namespace
