// The OpenGL demo check in fresh processes (opengl_demo_probe.exe), since its
// once-only flags are process-wide, against private copies of the checker
// stand-in gl_probe.exe.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "test_support/bin_dir.h"
#include "test_support/child_process.h"
#include "test_support/files.h"
#include "test_support/json_lines.h"
#include "test_support/scoped_env.h"
#include "test_support/scoped_reg_key.h"
#include "test_support/temp_dir.h"
#include "test_support/text.h"
#include "test_support/wait.h"

namespace {

using test_support::ParseJsonLines;
using test_support::ReadJsonLines;

// The marker for "no result". Its low 32 bits are 0xFFFFD800, the pattern the marker cases below
// store.
constexpr int64_t kNoResult = -10240;

// A component directory and a registry root of their own; the checker is
// placed in the directory only when a test asks for it.
class OpenglDemoCheck : public testing::Test {
 protected:
  OpenglDemoCheck() {
    // Set before a test starts a probe: the child processes learn of the private folder, registry
    // root and journal through these variables.
    env_.Set(L"PIVORA_ROOT", dir_.Path());
    env_.Set(L"PIVORA_REG_ROOT", registry_.Path());
    env_.Set(L"PIVORA_GL_PROBE_JOURNAL", journal_.File(L"gl_probe.jsonl"));
  }

  void PlaceChecker(const nlohmann::json& settings) {
    ASSERT_TRUE(CopyFileW(test_support::BinPath(L"variants\\gl_probe\\gl_probe.exe").c_str(),
                          dir_.File(L"gl_probe.exe").c_str(), FALSE));
    // The settings lie beside the checker's copy, so each test gives its own checker an exit code
    // or makes it run on.
    ASSERT_TRUE(test_support::WriteFileText(dir_.File(L"gl_probe.json"), settings.dump()));
  }

  void Store(uint64_t value) {
    // RegSetKeyValueW creates the OskvarEnv key when it does not exist, so a test can store a
    // value before any probe has run.
    ASSERT_EQ(RegSetKeyValueW(HKEY_LOCAL_MACHINE, EnvRoot().c_str(), L"OpenglDemoResult", REG_QWORD,
                              &value, sizeof(value)),
              ERROR_SUCCESS);
  }

  std::optional<uint64_t> Stored() const {
    uint64_t value = 0;
    DWORD size = sizeof(value);
    // The type filter makes a result stored as a DWORD fail here, so a change of the value's type
    // shows up as no result.
    if (RegGetValueW(HKEY_LOCAL_MACHINE, EnvRoot().c_str(), L"OpenglDemoResult", RRF_RT_QWORD,
                     nullptr, &value, &size) != ERROR_SUCCESS) {
      return std::nullopt;
    }
    return value;
  }

  // The probe's output lines; the probe must end within the time.
  std::vector<nlohmann::json> RunProbe(const std::vector<std::wstring>& steps) {
    // The limit leaves room above the longest wait-stored the tests ask for, 10000 ms. A sleep
    // step prints nothing, so the number of lines is the number of get and wait-stored steps.
    const auto run = test_support::RunChild(L"opengl_demo_probe.exe", steps, {}, 20000);
    EXPECT_TRUE(run.finished) << "the probe did not end";
    EXPECT_EQ(run.exit_code, 0u);
    return ParseJsonLines(run.output);
  }

  std::vector<nlohmann::json> CheckerRuns() const {
    return ReadJsonLines(journal_.File(L"gl_probe.jsonl"));
  }

  std::wstring EnvRoot() const { return registry_.Path() + L"\\OskvarEnv"; }

  // Members are destroyed in reverse order, so env_, declared last, goes first, while the folders
  // and the key it points at still exist.
  const test_support::TempDir dir_{L"gldemo"};
  const test_support::TempDir journal_{L"gldemo-journal"};
  const test_support::ScopedRegKey registry_{L"gldemo"};
  test_support::ScopedEnv env_;
};

// The first process finds nothing stored, so get answers the marker at once instead of waiting for
// the checker. The exit code 3 arrives in the registry later, and a second process, with fresh
// flags, reports it without starting the checker again.
TEST_F(OpenglDemoCheck, NoResultRunsTheCheckerOnceAndTheNextStartReportsItsExitCode) {
  PlaceChecker({{"exit_code", 3}});
  const auto first = RunProbe({L"get", L"get", L"wait-stored", L"10000"});
  ASSERT_EQ(first.size(), 3u);
  EXPECT_EQ(first[0].at("result"), kNoResult);
  EXPECT_EQ(first[1].at("result"), kNoResult);  // still none, and nothing more started
  EXPECT_EQ(first[2].at("stored"), 3);

  const auto runs = CheckerRuns();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].at("args").size(), 1u);  // its own name only
  EXPECT_EQ(runs[0].at("directory"), test_support::Utf8(dir_.Path()));
  EXPECT_EQ(runs[0].at("show"), SW_HIDE);

  // The sleep gives a checker started by mistake time to write its journal line before the runs
  // are counted.
  const auto next = RunProbe({L"get", L"sleep", L"500"});
  ASSERT_EQ(next.size(), 1u);
  EXPECT_EQ(next[0].at("result"), 3);
  EXPECT_EQ(CheckerRuns().size(), 1u);
}

// stored is the raw 64-bit registry value; reported is its low 32 bits read as a signed number.
struct StoredCase {
  const char* name;
  uint64_t stored;
  int64_t reported;
  bool runs;  // the checker (exit code 7) runs and its code replaces the value
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of the
// bytes of the struct.
void PrintTo(const StoredCase& c, std::ostream* os) { *os << c.name; }

class StoredResult : public OpenglDemoCheck, public testing::WithParamInterface<StoredCase> {};

// The low 32 bits alone decide. 0x100000003 is reported as 3 and blocks the checker, while
// 0x12345678FFFFD800 has the marker in its low half, so it counts as no result and the checker
// runs.
TEST_P(StoredResult, OnlyTheLowBitsCountAndTheMarkerIsNoResult) {
  PlaceChecker({{"exit_code", 7}});
  Store(GetParam().stored);
  // The wait ends at once when the checker does not run: a result is stored.
  const auto lines = RunProbe({L"get", L"wait-stored", L"10000", L"sleep", L"300"});
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].at("result"), GetParam().reported);
  EXPECT_EQ(CheckerRuns().size(), GetParam().runs ? 1u : 0u);
  // Without a run the full 64 bits must be as stored, upper half included: reading a result does
  // not rewrite it in its shortened form.
  EXPECT_EQ(Stored(), GetParam().runs ? 7u : GetParam().stored);
}

// The names become part of the test names, where GoogleTest requires them to be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Values, StoredResult,
    testing::Values(StoredCase{"Zero", 0, 0, false},
                    StoredCase{"Negative", static_cast<uint64_t>(-5), -5, false},
                    StoredCase{"UpperBitsIgnored", 0x100000003ull, 3, false},
                    StoredCase{"ZeroInTheLowBits", 0xABCD00000000ull, 0, false},
                    StoredCase{"Marker", static_cast<uint64_t>(kNoResult), kNoResult, true},
                    StoredCase{"MarkerInTheLowBits", 0x12345678FFFFD800ull, kNoResult, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Here the wait is meant to run out: the probe prints null after the full 1500 ms, which leaves
// time for a wrongly stored error code to appear.
TEST_F(OpenglDemoCheck, AMissingCheckerStoresNothing) {
  const auto lines = RunProbe({L"get", L"wait-stored", L"1500"});
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].at("result"), kNoResult);
  EXPECT_TRUE(lines[1].at("stored").is_null());
  EXPECT_FALSE(Stored().has_value());
}

// An error of the launch takes the place of an exit code in the registry, so the next process
// reports it as a result like any other.
TEST_F(OpenglDemoCheck, ARefusedLaunchStoresItsWindowsError) {
  // Not an executable: the shell refuses to start it.
  ASSERT_TRUE(test_support::WriteFileText(dir_.File(L"gl_probe.exe"), "not a program"));
  const auto lines = RunProbe({L"get", L"wait-stored", L"10000"});
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].at("result"), kNoResult);
  EXPECT_EQ(lines[1].at("stored"), ERROR_BAD_EXE_FORMAT);
  EXPECT_EQ(RunProbe({L"get"}).at(0).at("result"), ERROR_BAD_EXE_FORMAT);
}

TEST_F(OpenglDemoCheck, ACheckerThatNeverEndsKeepsNeitherTheProcessNorAResult) {
  PlaceChecker({{"never_end", true}});
  // Started without waiting for its end, so the journal can be watched while the probe sleeps for
  // 3 seconds with the checker running.
  auto probe =
      test_support::ChildProcess::Start(L"opengl_demo_probe.exe", {L"get", L"sleep", L"3000"});
  ASSERT_TRUE(probe);
  ASSERT_TRUE(
      test_support::WaitUntil([&] { return !CheckerRuns().empty(); }, std::chrono::seconds(10)));
  // Starts as a failure, so an exit code that was not filled in cannot pass for 0.
  DWORD code = 1;
  EXPECT_TRUE(probe->Wait(15000, &code)) << "the waiting thread held the process";
  EXPECT_EQ(code, 0u);
  EXPECT_FALSE(Stored().has_value());
  // The checker outlives the probe. It is ended by the pid from its own journal line, because a
  // running gl_probe.exe cannot be deleted and would keep the temporary folder from being removed.
  const DWORD checker_pid = CheckerRuns().at(0).at("pid");
  const HANDLE checker = OpenProcess(PROCESS_TERMINATE, FALSE, checker_pid);
  ASSERT_NE(checker, nullptr);
  TerminateProcess(checker, 0);
  CloseHandle(checker);
}

}  // namespace
