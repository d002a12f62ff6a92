// A crash of a probe process with the crash agent set up: the minidump
// within the size limit, the callback on the crashing thread, the assistant's
// crash follow-up and the end of the process with the crash's code.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "probe_product.h"
#include "test_support/files.h"
#include "test_support/json_lines.h"
#include "test_support/text.h"

namespace crash_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::Utf8;

constexpr DWORD kAccessViolation = 0xC0000005;

TEST(CrashAgent, ACrashIsDumpedCalledBackFollowedUpAndEndsTheProcessWithItsCode) {
  const ProbeProduct probe(kStandardAgent);
  // An older dump that, with a new one, would pass the 10 MiB limit.
  const std::wstring temp = probe.Product().TempDirectory();
  fs::create_directories(temp);
  const std::wstring old_dump = temp + L"\\old.dmp";
  ASSERT_TRUE(test_support::WriteFileText(old_dump, std::string(10'400'000, 'x')));
  fs::last_write_time(old_dump, fs::last_write_time(old_dump) - std::chrono::hours(1));

  const auto run = probe.Run({L"init", L"crash"});
  ASSERT_TRUE(run.finished) << run.output;
  EXPECT_EQ(run.exit_code, kAccessViolation) << run.output;
  const auto output = test_support::ParseJsonLines(run.output);
  ASSERT_EQ(output.size(), 2u) << run.output;
  EXPECT_TRUE(output[1].contains("callback"));

  const auto journal = probe.Product().AgentJournal();
  const nlohmann::json crash = probe.Product().AgentCrash();
  ASSERT_TRUE(crash.is_object()) << journal.size() << " journal lines";
  EXPECT_EQ(crash.at("code"), kAccessViolation);
  EXPECT_EQ(crash.at("thread"), output[1].at("callback")) << "called back on the crashing thread";
  const std::wstring dump = test_support::Wide(crash.at("dump").get<std::string>());
  EXPECT_EQ(fs::path(dump).parent_path(), fs::path(temp));
  EXPECT_GT(fs::file_size(dump), 0u);
  EXPECT_EQ(crash.at("removed"), nlohmann::json::array({"old.dmp"}));
  EXPECT_FALSE(fs::exists(old_dump));
  const std::string pid = std::to_string(run.pid);
  EXPECT_EQ(crash.at("pipe_values").at(0).at("key"), "procname_by_procid_" + pid);
  EXPECT_EQ(crash.at("pipe_values").at(0).at("value"), "PivoraVm");
  EXPECT_EQ(crash.at("process").at("name"), "PivoraVm");
  EXPECT_EQ(journal.back().value("event", ""), "callback_returned");

  // The callback does not wait for the assistant.
  const auto runs = probe.Product().WaitAssistantRuns(10s);
  ASSERT_EQ(runs.size(), 1u);
  const std::string assistant =
      Utf8(probe.Product().ComponentDir()) + "\\3.1.4.1\\PivoraAssistant.exe";
  EXPECT_EQ(runs[0].at("args"),
            (nlohmann::json{assistant, "--report-process-crash-event", "PivoraVm"}));
  const std::string command_line = runs[0].at("command_line");
  EXPECT_TRUE(command_line.ends_with("--report-process-crash-event \"PivoraVm\" ")) << command_line;
  EXPECT_EQ(runs[0].at("exit_code"), 0);
}

}  // namespace
}  // namespace crash_test
