// Crash reporting set up in fresh processes (crash_report_probe.exe) of a
// private product copy, against the crash agent stand-in and its variants:
// what the agent is told and in which order.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "corelib/pelk_guid.h"
#include "probe_product.h"
#include "test_support/json_lines.h"
#include "test_support/text.h"
#include "winutil/digest.h"

namespace crash_test {
namespace {

using test_support::Utf8;

// Lines without the key are skipped, while order and repeats are kept, so a comparison also
// catches a call made twice or too early.
std::vector<std::string> Names(const std::vector<nlohmann::json>& lines, const char* key) {
  std::vector<std::string> names;
  for (const auto& line : lines) {
    if (line.contains(key)) names.push_back(line.at(key));
  }
  return names;
}

// One run of the probe: its steps become the command line, and the other lists are what must be
// found afterwards. A "report" step prints no result, so those cases leave `results` empty.
struct AgentCase {
  const char* name;
  const wchar_t* library;  // null: none beside the program
  std::vector<std::wstring> steps;
  std::vector<int> results;         // of the "init" steps
  std::vector<std::string> calls;   // the agent's journal, in order
  std::vector<std::string> events;  // the spool, in order
};

// Found by GoogleTest through the type's namespace; without it a failing case would be shown as
// raw bytes.
void PrintTo(const AgentCase& c, std::ostream* os) { *os << c.name; }

// Has to stand above kAgentCases, which copies it: both are set up at program start, in the order
// they are defined in this file.
const std::vector<std::string> kAllCalls = {"CreateYarrikAgent", "Init",         "SetKeyValue",
                                            "SetPipeKeyValue",   "SetSizeLimit", "RegisterProcess",
                                            "SetCrashCallback"};

class InitCrashAgentTest : public testing::TestWithParam<AgentCase> {};

TEST_P(InitCrashAgentTest, CallsTheAgentAsFarAsItCan) {
  const AgentCase& c = GetParam();
  const ProbeProduct probe(c.library);
  const auto run = probe.Run(c.steps);
  // Checked before the exit code, which means nothing for a probe that did not come to its end.
  ASSERT_TRUE(run.finished);
  ASSERT_EQ(run.exit_code, 0u) << run.output;
  std::vector<int> results;
  // Each "init" step prints one line. at() throws on a line without that key, so unexpected output
  // fails the test instead of being passed over.
  for (const auto& line : test_support::ParseJsonLines(run.output))
    results.push_back(line.at("init"));
  EXPECT_EQ(results, c.results) << run.output;
  EXPECT_EQ(Names(probe.Product().AgentJournal(), "call"), c.calls);
  EXPECT_EQ(Names(probe.Spool(), "event"), c.events);
}

std::vector<std::string> Calls(std::initializer_list<const char*> names) {
  return {names.begin(), names.end()};
}

// CalledAgainOnceMade runs two init steps but expects kAllCalls only once: the second call returns
// 0 without calling the agent again. NullAgent is the contrast, where each init asks for an agent,
// so CreateYarrikAgent appears twice.
const AgentCase kAgentCases[] = {
    {"Made", kStandardAgent, {L"init"}, {0}, kAllCalls, {}},
    {"CalledAgainOnceMade", kStandardAgent, {L"init", L"init"}, {0, 0}, kAllCalls, {}},
    // A missing library gives 1; the next call tries again from the start.
    {"TriedAgainAfterAMissingLibrary",
     kNoAgent,
     {L"init", L"place", L"shell_addon.dll", L"init"},
     {1, 0},
     kAllCalls,
     {}},
    // No agent: 0, nothing more; the next call asks for one again.
    {"NullAgent",
     kNullAgent,
     {L"init", L"init"},
     {0, 0},
     Calls({"CreateYarrikAgent", "CreateYarrikAgent"}),
     {}},
    // A refused record skips only the pipe key.
    {"InitRefused",
     kInitFailsAgent,
     {L"init"},
     {0},
     Calls({"CreateYarrikAgent", "Init", "SetKeyValue", "SetSizeLimit", "RegisterProcess",
            "SetCrashCallback"}),
     {}},
    {"MissingLibraryIsReported",
     kNoAgent,
     {L"report", L"{spool}"},
     {},
     {},
     {"bugreport_app_launch", "yarrik_init_error"}},
    {"NullAgentIsNoError",
     kNullAgent,
     {L"report", L"{spool}"},
     {},
     Calls({"CreateYarrikAgent"}),
     {"bugreport_app_launch"}},
};

// The case's name becomes the end of the test's name, as in
// Probe/InitCrashAgentTest.CallsTheAgentAsFarAsItCan/Made. It must therefore be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Probe, InitCrashAgentTest, testing::ValuesIn(kAgentCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The 1 that InitCrashAgent returns for a missing library reaches the event as the text "1", not
// as a number.
TEST(InitCrashReport, AMissingLibraryGivesTheErrorEventWithCodeOne) {
  const ProbeProduct probe(kNoAgent);
  const auto run = probe.Run({L"report", L"{spool}"});
  ASSERT_EQ(run.exit_code, 0u) << run.output;
  const auto spool = probe.Spool();
  // Stops the test here if an event is missing, since the next line indexes the second one; the
  // first is the launch event.
  ASSERT_EQ(spool.size(), 2u);
  EXPECT_EQ(spool[1].at("params"), (nlohmann::json{{"app_name", "PivoraVm"}, {"error_code", "1"}}));
}

// The first line of that call, or null. The pointer leads into `journal`, so the caller must keep
// the vector alive and unchanged while using it.
const nlohmann::json* Call(const std::vector<nlohmann::json>& journal, const std::string& name) {
  for (const auto& line : journal) {
    if (line.value("call", "") == name) return &line;
  }
  return nullptr;
}

// Compares what the agent's journal holds with values worked out here from the product's folders
// and the probe's process id. Each lookup is asserted non-null before it is read, as a call that
// was never made leaves no line.
TEST(InitCrashAgent, HandsTheAgentTheRecordAndThisProcess) {
  const ProbeProduct probe(kStandardAgent);
  const auto run = probe.Run({L"init"});
  ASSERT_EQ(run.exit_code, 0u) << run.output;
  const auto journal = probe.Product().AgentJournal();
  const std::string pid = std::to_string(run.pid);
  const std::string temp = Utf8(probe.Product().TempDirectory());
  const std::string dir = Utf8(probe.Product().ComponentDir());
  // The probe's boot record has the type kComponentOskvarVm, and this GUID is the one
  // BuildCrashPipeName gives for it. The version in front is the main component's.
  const std::string pipe = "\\\\.\\pipe\\3.1.4.1-598FEC22-BD78-BD1B-74C6-307659AD9988";

  const nlohmann::json* init = Call(journal, "Init");
  ASSERT_NE(init, nullptr);
  EXPECT_EQ(init->at("result"), 0);
  // Compared as a whole object, so a missing or additional key fails as well as a wrong value. The
  // probe sets its flags to 0x21 and 0x12 so that a swap shows: in "bytes_116" the second flag is
  // at index 1, byte 117, and the first at index 5, byte 121.
  const nlohmann::json expected_record = {
      {"handler_path", dir + "\\crashpad_handler.exe"},
      {"dump_directory", temp + "\\"},
      {"dump_directory_copy", temp + "\\"},
      {"app_id", PIVORA_CRASH_APP_ID},
      {"app_key_sha256", winutil::Sha256Hex(PIVORA_CRASH_APP_KEY, 4)},
      {"app_key_length", 36},
      {"main_version", "3.1.4.1"},
      {"package_id", PIVORA_PACKAGE_ID},
      {"app_name", "PivoraVm"},
      {"app_name_copy", "PivoraVm"},
      {"build_version", "3.1.4.1"},
      {"device_id", base::pelk_guid::GetPelkGuid()},
      {"pipe_name", pipe},
      {"value_104", 0},
      {"value_112", 5000},
      // 116 to 123: 1, the second flag, 1, 1, 0, the first flag, 0, unset.
      {"bytes_116", {1, 0x12, 1, 1, 0, 0x21, 0, 0}},
      {"value_124", 2},
  };
  EXPECT_EQ(init->at("record"), expected_record);

  const nlohmann::json* value = Call(journal, "SetKeyValue");
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(value->at("key"), "ui_language");
  EXPECT_EQ(value->at("value"), "en");

  // The key ends in the probe's own process id, so it is built from run.pid and changes with every
  // run.
  const nlohmann::json* pipe_value = Call(journal, "SetPipeKeyValue");
  ASSERT_NE(pipe_value, nullptr);
  EXPECT_EQ(pipe_value->at("result"), 0) << "lengths do not match the texts";
  EXPECT_EQ(pipe_value->at("pipe"), pipe);
  EXPECT_EQ(pipe_value->at("key"), "procname_by_procid_" + pid);
  EXPECT_EQ(pipe_value->at("value"), "PivoraVm");

  const nlohmann::json* limit = Call(journal, "SetSizeLimit");
  ASSERT_NE(limit, nullptr);
  EXPECT_EQ(limit->at("enabled"), true);
  // 10 * 1024 * 1024 bytes, that is 10 MiB.
  EXPECT_EQ(limit->at("bytes"), 10485760);

  const nlohmann::json* process = Call(journal, "RegisterProcess");
  ASSERT_NE(process, nullptr);
  EXPECT_EQ(process->at("result"), 0) << "lengths do not match the texts";
  EXPECT_EQ(process->at("process_id"), run.pid);
  EXPECT_EQ(process->at("name"), "PivoraVm");
  // This call takes the folder with forward slashes and one at the end: C:\a\b is expected as
  // C:/a/b/. The record above holds the same folder with backslashes.
  std::string forward = temp + "/";
  for (char& c : forward) c = c == '\\' ? '/' : c;
  EXPECT_EQ(process->at("directory"), forward);

  const nlohmann::json* callback = Call(journal, "SetCrashCallback");
  ASSERT_NE(callback, nullptr);
  EXPECT_EQ(callback->at("callback"), true);
  EXPECT_EQ(callback->at("reserved"), 0);
  EXPECT_EQ(Call(journal, "Unused"), nullptr) << "a slot the program never calls was called";
}

}  // namespace
}  // namespace crash_test
