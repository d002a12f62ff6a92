// The assistant stand-in reads its command line with CommandLineToArgvW and
// records what it received.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "test_support/child_process.h"
#include "test_support/json_lines.h"
#include "test_support/temp_dir.h"

namespace {

struct AssistantCase {
  const char* name;
  std::vector<std::wstring> args;
  uint32_t exit_code;
  const char* value;  // null: refused
};

// GoogleTest prints a parameter through this function, so a failure shows the case's name instead
// of raw bytes.
void PrintTo(const AssistantCase& c, std::ostream* os) { *os << c.name; }

class AssistantTest : public testing::TestWithParam<AssistantCase> {};

TEST_P(AssistantTest, RecordsWhatItReceived) {
  const AssistantCase& c = GetParam();
  const test_support::TempDir folder(L"assistant");
  test_support::ChildOptions options;
  // The record's path travels in the environment, so the command line holds nothing but the
  // arguments of the case.
  options.environment = {{L"PIVORA_ASSISTANT_RECORD", folder.File(L"record.jsonl")}};
  const auto run = test_support::RunChild(L"PivoraAssistant.exe", c.args, options);
  ASSERT_TRUE(run.finished);
  EXPECT_EQ(run.exit_code, c.exit_code);
  const auto records = test_support::ReadJsonLines(folder.File(L"record.jsonl"));
  // The folder is new for each case, so a single line means that the process recorded once,
  // refusals included.
  ASSERT_EQ(records.size(), 1u);
  const auto& record = records[0];
  // The program name counts as the first argument: no arguments give 1, and the three of
  // OneTooMany give 4.
  EXPECT_EQ(record.at("args").size(), c.args.size() + 1);
  EXPECT_EQ(record.at("exit_code"), c.exit_code);
  // EmptyValue takes this branch although it exits with 2: the option was recognised, so mode and
  // the empty value are recorded.
  if (c.value != nullptr) {
    EXPECT_EQ(record.at("mode"), "report-process-crash-event");
    EXPECT_EQ(record.at("value"), c.value);
  } else {
    EXPECT_TRUE(record.contains("error"));
  }
}

// Only the option followed by exactly one value that is not empty gives 0. ValueWithBlanks checks
// that quoting keeps "Pivora Vm" one argument.
const AssistantCase kCases[] = {
    {"CrashEvent", {L"--report-process-crash-event", L"PivoraVm"}, 0, "PivoraVm"},
    {"ValueWithBlanks", {L"--report-process-crash-event", L"Pivora Vm"}, 0, "Pivora Vm"},
    {"EmptyValue", {L"--report-process-crash-event", L""}, 2, ""},
    {"NoValue", {L"--report-process-crash-event"}, 2, nullptr},
    {"Nothing", {}, 2, nullptr},
    {"UnknownOption", {L"--crash", L"PivoraVm"}, 2, nullptr},
    {"OneTooMany", {L"--report-process-crash-event", L"PivoraVm", L"x"}, 2, nullptr},
};

INSTANTIATE_TEST_SUITE_P(CommandLines, AssistantTest, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
