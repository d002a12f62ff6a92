/*
 * Feeds whole command lines to IsLaunchedWithFrom14In and compares each answer with a table of
 * expected ones, so no process has to be launched with those arguments.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "telemetry/crash_report.h"

namespace {

// command_line must not be null: PrintTo walks it up to its terminating zero.
struct FromCase {
  const wchar_t* command_line;
  bool from_14;
};

void PrintTo(const FromCase& c, std::ostream* os) {
  *os << "'";
  // The cast narrows each wide character by itself, which suits a table of plain ASCII; other text
  // would print garbled but be tested unchanged.
  for (const wchar_t* p = c.command_line; *p; ++p) *os << static_cast<char>(*p);
  *os << "'";
}

class LaunchedWithFrom14 : public testing::TestWithParam<FromCase> {};

// Each row of the table runs as its own test, so one wrong answer does not hide the rows after it.
TEST_P(LaunchedWithFrom14, ReadsTheArgumentAfterTheFirstFrom) {
  EXPECT_EQ(IsLaunchedWithFrom14In(GetParam().command_line), GetParam().from_14);
}

INSTANTIATE_TEST_SUITE_P(
    CommandLines, LaunchedWithFrom14,
    testing::Values(FromCase{L"PivoraVm.exe --from 14", true},
                    FromCase{L"PivoraVm.exe --glbridge_port 1 --from 14 --oskvar_pid 2", true},
                    FromCase{L"PivoraVm.exe --from 14x", true},  // trailing characters ignored
                    FromCase{L"PivoraVm.exe --from \" +14\"", true},
                    FromCase{L"PivoraVm.exe --from 15", false},
                    FromCase{L"PivoraVm.exe --from abc", false},
                    FromCase{L"PivoraVm.exe --from", false},  // nothing after it
                    FromCase{L"PivoraVm.exe --from 99999999999", false},
                    FromCase{L"PivoraVm.exe --from 3 --from 14", false},  // the first one counts
                    FromCase{L"PivoraVm.exe --from=14", false},
                    FromCase{L"PivoraVm.exe --FROM 14", false},
                    FromCase{L"--from 14", false},  // the program's own name is not read
                    FromCase{L"", false}));

}  // namespace
