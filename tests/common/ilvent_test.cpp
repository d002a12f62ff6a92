// The device ids: the JSON text given to the device-id SDK, the SDK wrapper's
// load and start-up steps on private copies of ilvent.dll, and the i36 id in
// fresh processes (ilvent_probe.exe), since its caches are process-wide.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/device_guid.h"
#include "common/ilvent_morsk/current_module_directory.h"
#include "common/ilvent_morsk/ilvent_sdk.h"
#include "common/ilvent_morsk/json_text.h"
#include "corelib/pelk_guid.h"
#include "test_support/bin_dir.h"
#include "test_support/child_process.h"
#include "test_support/files.h"
#include "test_support/json_lines.h"
#include "test_support/scoped_env.h"
#include "test_support/temp_dir.h"
#include "test_support/text.h"

namespace {

namespace fs = std::filesystem;
using test_support::TempDir;

constexpr wchar_t kFaults[] = L"PIVORA_ILVENT_FAULTS";
constexpr wchar_t kJournal[] = L"PIVORA_ILVENT_JOURNAL";

bool IsHex(const std::string& text) {
  return text.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
}

std::vector<nlohmann::json> CallsOf(const std::vector<nlohmann::json>& journal,
                                    const std::string& call) {
  std::vector<nlohmann::json> calls;
  for (const auto& line : journal) {
    if (line.value("call", "") == call) calls.push_back(line);
  }
  return calls;
}

TEST(JsonText, ObjectInKeyOrderWithoutBlanks) {
  EXPECT_EQ(MapToJsonText({}), "{}");
  EXPECT_EQ(MapToJsonText({{"GUID", "0E8C-X"}}), "{\"GUID\":\"0E8C-X\"}");
  EXPECT_EQ(MapToJsonText({{"b", "2"}, {"a", "say \"hi\""}}),
            "{\"a\":\"say \\\"hi\\\"\",\"b\":\"2\"}");
}

struct EscapeCase {
  const char* name;
  std::string text;
  std::string escaped;
};

void PrintTo(const EscapeCase& c, std::ostream* os) { *os << c.name; }

class EscapeJsonStringTest : public testing::TestWithParam<EscapeCase> {};

TEST_P(EscapeJsonStringTest, EscapesQuotesBackslashesAndControlBytes) {
  EXPECT_EQ(EscapeJsonString(GetParam().text), GetParam().escaped);
}

INSTANTIATE_TEST_SUITE_P(Texts, EscapeJsonStringTest,
                         testing::Values(EscapeCase{"Empty", "", ""},
                                         EscapeCase{"Plain", "plain text", "plain text"},
                                         EscapeCase{"ByteOne", "\x01", "\\u0001"},
                                         EscapeCase{"Byte31", "\x1f", "\\u001F"},
                                         EscapeCase{"Tab", "a\tb", "a\\tb"},
                                         EscapeCase{"ShortEscapes", "\b\f\n\r", "\\b\\f\\n\\r"},
                                         EscapeCase{"QuoteAndBackslash", "\"\\", "\\\"\\\\"},
                                         // Bytes from 32 on pass unchanged: UTF-8 stays UTF-8.
                                         EscapeCase{"HighBytes", "\x7f\xc3\xa9 ", "\x7f\xc3\xa9 "}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CurrentModuleDirectory, IsTheExecutablesDirectory) {
  EXPECT_EQ(GetCurrentModuleDirectory(), test_support::BinDir());
}

TEST(DeviceGuid, CallersAtOnceAllGetTheBaseLibrarysText) {
  std::vector<std::string> seen(16);
  std::vector<std::thread> threads;
  for (auto& text : seen) threads.emplace_back([&text] { text = GetDeviceGuid(); });
  for (auto& thread : threads) thread.join();
  const std::string expected = base::pelk_guid::GetPelkGuid();
  ASSERT_FALSE(expected.empty());
  for (const auto& text : seen) EXPECT_EQ(text, expected);
}

// A folder of its own holding `library` as ilvent.dll: a library of its own
// for each test, with a state of its own.
class SdkFolder {
 public:
  explicit SdkFolder(const std::wstring& library = L"ilvent.dll") : folder_(L"ilvent") {
    if (!library.empty()) fs::copy_file(test_support::BinPath(library), Library());
  }
  std::wstring Path() const { return folder_.Path(); }
  std::wstring Library() const { return folder_.File(L"ilvent.dll"); }
  std::vector<nlohmann::json> Journal() const {
    return test_support::ReadJsonLines(folder_.File(L"journal.jsonl"));
  }
  std::wstring JournalPath() const { return folder_.File(L"journal.jsonl"); }

 private:
  TempDir folder_;
};

TEST(IlventSdk, LoadErrors) {
  uint32_t error = 0;
  IlventSdk sdk;
  EXPECT_EQ(sdk.Load(&error, nullptr), nullptr);
  EXPECT_EQ(error, IlventSdk::kNoDirectory);

  const SdkFolder empty(L"");
  EXPECT_EQ(sdk.Load(&error, empty.Path().c_str()), nullptr);
  EXPECT_EQ(error, IlventSdk::kNoLibrary);

  const SdkFolder not_a_library(L"");
  ASSERT_TRUE(test_support::WriteFileText(not_a_library.Library(), "not a library"));
  EXPECT_EQ(sdk.Load(&error, not_a_library.Path().c_str()), nullptr);
  EXPECT_EQ(error, IlventSdk::kLoadFailed);
}

TEST(IlventSdk, LoadsOnceAndKeepsTheModule) {
  const SdkFolder folder;
  IlventSdk sdk;
  uint32_t error = 99;
  const HMODULE module = sdk.Load(&error, folder.Path().c_str());
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(error, IlventSdk::kOk);
  // Once loaded, the directory is no longer looked at.
  EXPECT_EQ(sdk.Load(&error, nullptr), module);
  EXPECT_EQ(error, IlventSdk::kOk);
}

TEST(IlventSdk, TheEmptyDirectoryMeansTheExecutablesOne) {
  IlventSdk sdk;
  uint32_t error = 99;
  const HMODULE module = sdk.Load(&error, L"");
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(error, IlventSdk::kOk);
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(module, path, MAX_PATH);
  EXPECT_EQ(fs::path(path), fs::path(test_support::BinPath(L"ilvent.dll")));
}

TEST(IlventSdk, ALibraryWithoutTheStartExportGivesFive) {
  const SdkFolder folder(L"fault_agent.dll");
  IlventSdk sdk;
  EXPECT_EQ(sdk.Init({{"GUID", "g"}}, true, folder.Path().c_str()), IlventSdk::kNoStartExport);
  EXPECT_EQ(sdk.GetId()[0], '\0');
}

TEST(IlventSdk, ARefusedStartIsTriedAgainAndTheIdIsAskedForOnce) {
  const SdkFolder folder;
  const test_support::ScopedEnv journal(kJournal, folder.JournalPath());
  const test_support::ScopedEnv faults(kFaults, L"refuse-a1-with-parameters");
  IlventSdk sdk;
  // Not started yet: no id and "b" is not asked.
  EXPECT_EQ(sdk.GetId()[0], '\0');
  EXPECT_EQ(sdk.Init({{"GUID", "g"}}, true, folder.Path().c_str()), IlventSdk::kStartRefused);
  EXPECT_EQ(sdk.Init({}, false, folder.Path().c_str()), IlventSdk::kOk);
  // Started: no further "a1".
  EXPECT_EQ(sdk.Init({{"GUID", "g"}}, true, folder.Path().c_str()), IlventSdk::kOk);
  const std::string id = sdk.GetId();
  EXPECT_EQ(id.size(), 36u);
  EXPECT_TRUE(IsHex(id)) << id;
  EXPECT_EQ(std::string(sdk.GetId()), id);

  const auto journal_lines = folder.Journal();
  const auto starts = CallsOf(journal_lines, "a1");
  ASSERT_EQ(starts.size(), 2u);
  EXPECT_EQ(starts[0].at("parameters"), "{\"GUID\":\"g\"}");
  EXPECT_EQ(starts[0].at("option"), true);
  EXPECT_EQ(starts[0].at("result"), 4);
  EXPECT_EQ(starts[1].at("parameters"), "");
  EXPECT_EQ(starts[1].at("option"), false);
  for (const auto& start : starts) {
    EXPECT_EQ(start.at("app_key_length"), 16);
    EXPECT_EQ(start.at("zero"), 0);
    EXPECT_EQ(start.at("text2"), "");
    EXPECT_EQ(start.at("text4"), "");
  }
  const auto ids = CallsOf(journal_lines, "b");
  ASSERT_EQ(ids.size(), 1u);
  EXPECT_EQ(ids[0].at("size"), 70);
}

// One run of ilvent_probe.exe: its steps, the faults of the SDK, what each
// "get" gives, and what the SDK saw.
struct ProbeCase {
  const char* name;
  const wchar_t* faults;
  std::vector<std::wstring> steps;
  // Per "get": whether the id is a hexadecimal text (else empty).
  std::vector<bool> ids;
  // The start-up parameters of each "a1", in order ("GUID": with the
  // device GUID), and how many times "b" was asked.
  std::vector<const char*> starts;
  size_t id_calls;
  bool without_library = false;
};

void PrintTo(const ProbeCase& c, std::ostream* os) { *os << c.name; }

class I36Test : public testing::TestWithParam<ProbeCase> {};

TEST_P(I36Test, StartsTheSdkAndKeepsOnlyAHexadecimalId) {
  const ProbeCase& c = GetParam();
  // The probe runs from a folder of its own; the journal sits beside it.
  const SdkFolder folder(c.without_library ? L"" : L"ilvent.dll");
  for (const wchar_t* file : {L"ilvent_probe.exe", L"corelib.dll"}) {
    fs::copy_file(test_support::BinPath(file), folder.Path() + L"\\" + file);
  }
  std::vector<std::wstring> args = c.steps;
  for (auto& arg : args) {
    if (arg == L"{library}") arg = test_support::BinPath(L"ilvent.dll");
  }
  test_support::ChildOptions options;
  options.environment = {{kJournal, folder.JournalPath()}, {kFaults, c.faults}};
  const auto run = test_support::RunChild(folder.Path() + L"\\ilvent_probe.exe", args, options);
  ASSERT_TRUE(run.finished);
  EXPECT_EQ(run.exit_code, 0u) << run.output;

  const auto lines = test_support::ParseJsonLines(run.output);
  ASSERT_EQ(lines.size(), c.ids.size()) << run.output;
  std::string first_id;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string id = lines[i].at("i36");
    if (c.ids[i]) {
      EXPECT_EQ(id.size(), 36u) << i;
      EXPECT_TRUE(IsHex(id)) << id;
      if (first_id.empty()) first_id = id;
      EXPECT_EQ(id, first_id) << "the id changed";
    } else {
      EXPECT_EQ(id, "") << i;
    }
  }

  const auto journal = folder.Journal();
  const auto starts = CallsOf(journal, "a1");
  ASSERT_EQ(starts.size(), c.starts.size()) << run.output;
  const std::string guid_json = "{\"GUID\":\"" + base::pelk_guid::GetPelkGuid() + "\"}";
  for (size_t i = 0; i < starts.size(); ++i) {
    const bool with_guid = std::string(c.starts[i]) == "GUID";
    EXPECT_EQ(starts[i].at("parameters"), with_guid ? guid_json : "") << i;
    EXPECT_EQ(starts[i].at("option"), with_guid) << i;
  }
  EXPECT_EQ(CallsOf(journal, "b").size(), c.id_calls);
}

const ProbeCase kProbeCases[] = {
    {"Accepted", L"", {L"get", L"get"}, {true, true}, {"GUID"}, 1},
    // The second attempt gives "a1" the empty text instead of a JSON text.
    {"RefusedWithParameters",
     L"refuse-a1-with-parameters",
     {L"get", L"get"},
     {true, true},
     {"GUID", ""},
     1},
    // A filled buffer is never asked for again, so the id stays refused.
    {"NotHexadecimal", L"non-hex-id", {L"get", L"get", L"get"}, {false, false, false}, {"GUID"}, 1},
    {"IdRefused", L"refuse-b", {L"get", L"get"}, {false, false}, {"GUID"}, 2},
    // Without the library every call tries again; once it is there, the
    // next call starts the SDK.
    {"LibraryArrivesLater",
     L"",
     {L"get", L"get", L"place", L"{library}", L"get"},
     {false, false, true},
     {"GUID"},
     1,
     true},
};

INSTANTIATE_TEST_SUITE_P(Probe, I36Test, testing::ValuesIn(kProbeCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
