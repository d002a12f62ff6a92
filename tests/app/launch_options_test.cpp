/*
 * Checks how the port and the process id are taken from a command line, and what is left when it
 * is refused. Most cases hand a command line straight to ParseLaunchOptionsFrom and compare the
 * resulting record and the single log line. The last test starts a probe program instead, because
 * ParseLaunchOptions reads the command line of its own process. Parsing is all or nothing: one bad
 * option puts both numbers back to their defaults, 6000 and 0.
 */
#include "app/launch_options.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "corelib/gstring.h"
#include "test_support/child_process.h"
#include "test_support/log_capture.h"

namespace {

using test_support::LogCapture;
using Line = LogCapture::Line;
using spdlog::level::err;
using spdlog::level::info;

// The component directory comes from corelib; PIVORA_ROOT pins it.
class LaunchOptionsTest : public testing::Test {
 protected:
  static constexpr wchar_t kRoot[] = L"C:\\Pivora Root\\bin";
  // Set before each test and removed after it, so that tests outside this fixture see the real
  // directory.
  void SetUp() override { SetEnvironmentVariableW(L"PIVORA_ROOT", kRoot); }
  void TearDown() override { SetEnvironmentVariableW(L"PIVORA_ROOT", nullptr); }
};

// One command line with the record and the log line it must produce. The label also becomes the
// test's name, so it may hold only letters, digits and underscores and must be unique.
struct Case {
  const char* label;
  const wchar_t* command_line;
  uint16_t port;
  uint32_t pid;
  // The one line logged: the pid on success, the parser's errors otherwise.
  Line logged;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.label; }

// The id is logged in decimal, up to 4294967295 for the largest 32-bit value.
Line Parsed(uint32_t pid) { return {info, "oskvar_pid_ " + std::to_string(pid)}; }
// The parser's messages each end in a newline and are joined into one log line, so the texts
// passed here must keep their final newline.
Line Refused(const std::string& errors) { return {err, "Failed to parse command line! " + errors}; }

class LaunchOptionsCases : public LaunchOptionsTest, public testing::WithParamInterface<Case> {};

// The whole list of lines is compared, so an extra line fails the case as well as a wrong one.
TEST_P(LaunchOptionsCases, ReadsTheCommandLine) {
  const Case& c = GetParam();
  LogCapture log;
  const LaunchOptions options = ParseLaunchOptionsFrom(c.command_line);
  EXPECT_EQ(options.working_directory_, kRoot);
  EXPECT_EQ(options.glbridge_port_, c.port);
  EXPECT_EQ(options.oskvar_pid_, c.pid);
  EXPECT_EQ(log.Lines(), std::vector<Line>{c.logged});
}

// A value that does not fit counts as not given, so it yields two messages: 65536 is one above the
// 16-bit limit and is reported as invalid and then as a needed option. In "pid_beyond_32_bits" the
// port 1 is fine, yet the record holds 6000. The option --from may be left out, but if present it
// needs a number. A plain argument such as file.txt is ignored, while an undeclared option refuses
// the whole line.
INSTANTIATE_TEST_SUITE_P(
    Cases, LaunchOptionsCases,
    testing::Values(
        Case{"joined", L"vm.exe --glbridge_port=7000 --oskvar_pid=1234", 7000, 1234, Parsed(1234)},
        Case{"separate_with_from", L"vm.exe --glbridge_port 7000 --oskvar_pid 1234 --from 14", 7000,
             1234, Parsed(1234)},
        Case{"other_order", L"vm.exe --from=3 --oskvar_pid 1234 --glbridge_port 7000", 7000, 1234,
             Parsed(1234)},
        Case{"quoted", L"\"C:\\Program Files\\vm.exe\" --glbridge_port \"7001\" --oskvar_pid=1",
             7001, 1, Parsed(1)},
        Case{"plain_argument", L"vm.exe file.txt --glbridge_port=7000 --oskvar_pid=9", 7000, 9,
             Parsed(9)},
        Case{"port_zero", L"vm.exe --glbridge_port=0 --oskvar_pid=9", 0, 9, Parsed(9)},
        Case{"largest", L"vm.exe --glbridge_port=65535 --oskvar_pid=4294967295", 65535, 4294967295u,
             Parsed(4294967295u)},
        Case{"nothing", L"vm.exe", 6000, 0,
             Refused("need option: --glbridge_port\nneed option: --oskvar_pid\n")},
        Case{"only_pid", L"vm.exe --oskvar_pid=1234", 6000, 0,
             Refused("need option: --glbridge_port\n")},
        Case{"port_beyond_16_bits", L"vm.exe --glbridge_port=65536 --oskvar_pid=1", 6000, 0,
             Refused("option value is invalid: --glbridge_port=65536\n"
                     "need option: --glbridge_port\n")},
        Case{"port_no_number", L"vm.exe --glbridge_port abc --oskvar_pid=1", 6000, 0,
             Refused("option value is invalid: --glbridge_port=abc\n"
                     "need option: --glbridge_port\n")},
        Case{"pid_beyond_32_bits", L"vm.exe --glbridge_port=1 --oskvar_pid=4294967296", 6000, 0,
             Refused("option value is invalid: --oskvar_pid=4294967296\n"
                     "need option: --oskvar_pid\n")},
        Case{"from_last", L"vm.exe --glbridge_port=1 --oskvar_pid=2 --from", 6000, 0,
             Refused("option needs value: --from\n")},
        Case{"from_no_number", L"vm.exe --glbridge_port=1 --oskvar_pid=2 --from=x", 6000, 0,
             Refused("option value is invalid: --from=x\n")},
        Case{"undeclared", L"vm.exe --glbridge_port=1 --oskvar_pid=2 --verbose", 6000, 0,
             Refused("undefined option: --verbose\n")},
        Case{"single_dash", L"vm.exe --glbridge_port=1 --oskvar_pid=2 -v", 6000, 0,
             Refused("undefined short option: -v\n")}),
    [](const auto& info) { return std::string(info.param.label); });

// The real entry point reads the process's own command line.
TEST(ParseLaunchOptions, ReadsTheProcessCommandLine) {
  // The arguments without the program name, and the two numbers the probe must print.
  struct ProbeCase {
    std::vector<std::wstring> arguments;
    uint16_t port;
    uint32_t pid;
  };
  // The first case mixes both ways of writing an option and reverses their order. The second lacks
  // the id, so the valid port 7123 is dropped for 6000.
  for (const ProbeCase& c : {ProbeCase{{L"--oskvar_pid", L"77", L"--glbridge_port=7123"}, 7123, 77},
                             ProbeCase{{L"--glbridge_port=7123"}, 6000, 0}}) {
    const test_support::ChildResult child =
        test_support::RunChild(L"launch_options_probe.exe", c.arguments);
    ASSERT_TRUE(child.started);
    // The probe returns 0 even when the options are refused, so another code means that it failed
    // before printing its record.
    ASSERT_EQ(child.exit_code, 0u);
    // Works because the probe sends its log lines to standard error; one on standard output would
    // break the parse.
    const auto record = nlohmann::json::parse(child.output);
    EXPECT_EQ(record.at("glbridge_port"), c.port);
    EXPECT_EQ(record.at("oskvar_pid"), c.pid);
    // PIVORA_ROOT is not set by this test, so the directory depends on where it runs and can only
    // be checked for being present.
    EXPECT_FALSE(record.at("working_directory").get<std::string>().empty());
  }
}

}  // namespace
