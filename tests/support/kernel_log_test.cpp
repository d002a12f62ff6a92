// The rule by which the tests judge a kernel log against the guest's
// console: what a capture owes depends on when it was told to stop.
#include <gtest/gtest.h>

#include "test_support/kernel_log.h"

namespace {

using test_support::CaptureEnd;
using test_support::ConsoleWrite;
using test_support::KernelLogMismatch;

// Together these make "a\nbb\nccc\n", 9 bytes with lines ending after bytes 2, 5 and 9. The cases
// place their stop before, between or after the counters 10, 20 and 30.
const std::vector<ConsoleWrite> kWrites = {
    {1, 10, "a\n"}, {1, 20, "bb\n"}, {1, 30, "ccc\n"}};

struct LogCase {
  const char* name;
  std::string captured;
  CaptureEnd end;
  const char* problem;  // a part of the answer; empty: none
};

// GoogleTest finds this overload by the argument's type and shows the case name in its messages in
// place of the struct's raw bytes.
void PrintTo(const LogCase& c, std::ostream* os) { *os << c.name; }

class KernelLogRule : public testing::TestWithParam<LogCase> {};

TEST_P(KernelLogRule, OwesEveryLineInThePipeAtTheStop) {
  const LogCase& c = GetParam();
  const std::string problem = KernelLogMismatch(c.captured, kWrites, c.end);
  // An empty problem demands an empty answer; for the others a part of the message is enough, so
  // byte counts need not be spelled out.
  if (*c.problem == '\0') {
    EXPECT_EQ(problem, "");
  } else {
    EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
  }
}

// A stop of {25} owes the lines at 10 and 20, so "a\n" alone has lost one, while "ccc\n" may be
// there or not. {} leaves the stop unset and owes nothing. {35, true} also marks the worker as
// killed, which allows "d\n" past its record but not "d\ne\n".
INSTANTIATE_TEST_SUITE_P(
    Support, KernelLogRule,
    testing::Values(
        LogCase{"EverythingAfterALateStop", "a\nbb\nccc\n", {35}, ""},
        LogCase{"OwedLinesOnly", "a\nbb\n", {25}, ""},
        LogCase{"TheFirstLineAfterTheStopToo", "a\nbb\nccc\n", {25}, ""},
        LogCase{"AnUnfinishedLineAfterTheStop", "a\nb", {15}, ""},
        LogCase{"NothingWhenStoppedBeforeTheFirstLine", "", {5}, ""},
        LogCase{"AnOwedLineLost", "a\n", {25}, "lost lines"},
        LogCase{"ALineLeftOut", "a\nccc\n", {35}, "differs"},
        LogCase{"ALineDoubled", "a\nbb\nbb\n", {25}, "differs"},
        LogCase{"NotTheGuestsText", "a\nbx\n", {35}, "console at byte 3"},
        LogCase{"NeverStoppedAStart", "a\n", {}, ""},
        LogCase{"NeverStoppedNothing", "", {}, ""},
        LogCase{"NeverStoppedButNotAStart", "bb\n", {}, "differs"},
        LogCase{"MoreThanTheGuestWrote", "a\nbb\nccc\nd\n", {35}, "more than"},
        LogCase{"OneLineInFlightOfAKilledWorker", "a\nbb\nccc\nd\n", {35, true}, ""},
        LogCase{"TwoLinesPastAKilledWorker", "a\nbb\nccc\nd\ne\n", {35, true}, "more than"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
