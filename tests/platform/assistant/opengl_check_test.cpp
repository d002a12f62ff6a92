// The assistant stand-in's OpenGL check: the five facts in the product's
// graphics cache, in both hives, changed by its settings.
#include <windows.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "test_support/child_process.h"
#include "test_support/json_lines.h"
#include "test_support/scoped_reg_key.h"
#include "test_support/temp_dir.h"
#include "test_support/text.h"

namespace {

using nlohmann::json;

// A registry value as read: text is filled for REG_SZ and number for REG_DWORD; for other types
// both keep their defaults and only type tells what was found.
struct Value {
  DWORD type = REG_NONE;
  std::wstring text;
  DWORD number = 0;
};

// Gives nullopt when the key or value is absent, and also when the data does not fit the 512
// bytes.
std::optional<Value> Read(HKEY hive, const std::wstring& key, const wchar_t* name) {
  BYTE data[512] = {};
  DWORD bytes = sizeof(data);
  Value value;
  // Any type is accepted here, so that the tests can check the type themselves. RegGetValueW makes
  // sure that strings end in a null, which the cast to a wide string below relies on.
  if (RegGetValueW(hive, key.c_str(), name, RRF_RT_ANY, &value.type, data, &bytes) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  if (value.type == REG_SZ) value.text = reinterpret_cast<const wchar_t*>(data);
  if (value.type == REG_DWORD) value.number = *reinterpret_cast<const DWORD*>(data);
  return value;
}

struct CheckCase {
  const char* name;
  const char* settings;  // null: none
  uint32_t exit_code;
  DWORD minor;  // 0: nothing written when the exit code is 2
};

void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }

class AssistantOpenglCheckTest : public testing::TestWithParam<CheckCase> {};

TEST_P(AssistantOpenglCheckTest, WritesTheFactsUnderTheProductsRegistryRoot) {
  const CheckCase& c = GetParam();
  // Each case gets a registry root and a folder of its own, so values and records of one case
  // can't be taken for those of another.
  const test_support::ScopedRegKey root(L"assistant-opengl");
  const test_support::TempDir folder(L"assistant-opengl");
  test_support::ChildOptions options;
  // The root is passed with a trailing backslash here and without one in the slow check below;
  // both are expected to lead to the same key.
  options.environment = {
      {L"PIVORA_REG_ROOT", root.Path() + L"\\"},
      {L"PIVORA_ASSISTANT_RECORD", folder.File(L"record.jsonl")},
      {L"PIVORA_ASSISTANT_OPENGL", c.settings ? test_support::Wide(c.settings) : L""}};
  const auto run = test_support::RunChild(L"PivoraAssistant.exe",
                                          {L"--check-opengl-process", L"PivoraVm.exe"}, options);
  ASSERT_TRUE(run.finished);
  EXPECT_EQ(run.exit_code, c.exit_code);

  const std::wstring key = root.Path() + L"\\OskvarEnv\\GraphicInfo\\PivoraAssistant.exe";
  for (HKEY hive : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
    const auto vendor = Read(hive, key, L"OpenglVendor");
    const auto minor = Read(hive, key, L"OpenglMinorVersion");
    // Code 2 marks refused settings. Any other code, such as the 7 of OtherExitCode, still goes
    // with a full set of facts.
    if (c.exit_code == 2) {
      EXPECT_FALSE(vendor) << "refused settings write nothing";
      continue;
    }
    // Stops the test here when a value is missing, before the optionals are dereferenced.
    ASSERT_TRUE(vendor && minor);
    EXPECT_EQ(vendor->type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(vendor->text, L"NVIDIA Corporation");
    EXPECT_EQ(Read(hive, key, L"OpenglRenderer")->text, L"NVIDIA GeForce RTX 3060/PCIe/SSE2");
    EXPECT_EQ(Read(hive, key, L"OpenglVersion")->text, L"4.6.0 NVIDIA 536.23");
    EXPECT_EQ(Read(hive, key, L"OpenglMajorVersion")->number, 4u);
    EXPECT_EQ(minor->type, static_cast<DWORD>(REG_DWORD));
    EXPECT_EQ(minor->number, c.minor);
  }

  // Refused settings are recorded too, so each case expects one line carrying the same exit code
  // as the process.
  const auto records = test_support::ReadJsonLines(folder.File(L"record.jsonl"));
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0]["mode"], "check-opengl-process");
  EXPECT_EQ(records[0]["value"], "PivoraVm.exe");
  EXPECT_EQ(records[0]["exit_code"], c.exit_code);
  // A quick check may start and end within the same millisecond, so equal times pass.
  EXPECT_GE(records[0]["ended_ms"], records[0]["started_ms"]);
  // Only the end of the path is compared, as the folder depends on where the tests are run.
  EXPECT_TRUE(records[0]["exe"].get<std::string>().ends_with("PivoraAssistant.exe"));
  EXPECT_TRUE(records[0].contains("admin_group"));
}

// Without settings the check exits with 1000 and writes minor version 6, and a setting replaces
// only its own fact: exit_code 7 leaves the 6 in place. In MinorVersionZero the 0 is a real value
// that must be written; in the two refused cases it is not looked at.
const CheckCase kCases[] = {
    {"Defaults", nullptr, 1000, 6},
    {"MinorVersionZero", R"({"minor": 0})", 1000, 0},
    {"OtherExitCode", R"({"exit_code": 7})", 7, 6},
    {"SettingsNotJson", "minor=0", 2, 0},
    {"SettingOfTheWrongType", R"({"minor": "zero"})", 2, 0},
};

INSTANTIATE_TEST_SUITE_P(Settings, AssistantOpenglCheckTest, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A check that outlasts the host's 5 s wait writes its facts only at its end.
TEST(AssistantOpenglCheck, ASlowCheckWritesAtItsEnd) {
  const test_support::ScopedRegKey root(L"assistant-opengl");
  test_support::ChildOptions options;
  options.environment = {{L"PIVORA_REG_ROOT", root.Path()},
                         {L"PIVORA_ASSISTANT_OPENGL", LR"({"sleep_ms": 1500})"}};
  // Taken before the process is started, so the time measured at the end covers the whole sleep.
  const auto started = GetTickCount64();
  // Started without waiting for its end, so the registry can be looked at while the check is still
  // running.
  const auto child = test_support::ChildProcess::Start(
      L"PivoraAssistant.exe", {L"--check-opengl-process", L"PivoraVm.exe"}, options);
  ASSERT_TRUE(child);
  const std::wstring key = root.Path() + L"\\OskvarEnv\\GraphicInfo\\PivoraAssistant.exe";
  // Looks about 500 ms into a sleep of 1500 ms: a vendor found now would have been written before
  // the end of the check.
  Sleep(500);
  EXPECT_FALSE(Read(HKEY_CURRENT_USER, key, L"OpenglVendor"));
  DWORD code = 0;
  // The limit leaves ample room beyond the 1.5 s sleep, so only a check that is stuck fails here.
  ASSERT_TRUE(child->Wait(10000, &code));
  EXPECT_EQ(code, 1000u);
  EXPECT_GE(GetTickCount64() - started, 1500u);
  EXPECT_TRUE(Read(HKEY_CURRENT_USER, key, L"OpenglVendor"));
}

}  // namespace
