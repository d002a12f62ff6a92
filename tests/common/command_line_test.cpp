/*
 * Checks the text a child process is started with and the string replacement helper. Tables of
 * cases go through QuoteArgument and ReplaceAll, while plain tests compare whole BuildCommandLine
 * results or let Windows split them again. CaseName serves both tables because each case type
 * carries a `name`. Each expected quoted value ends in a blank, so options can follow one another
 * with no separator added.
 */
#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/launch/command_line.h"
#include "common/replace_all.h"
#include "common/win/handles.h"
#include "test_support/text.h"

namespace {

using test_support::Utf8;

struct QuoteCase {
  const char* name;
  const wchar_t* value;
  const wchar_t* quoted;
};

// GoogleTest finds this overload through the argument's namespace; without it a failure would show
// the struct's raw bytes.
void PrintTo(const QuoteCase& c, std::ostream* os) { *os << Utf8(c.value); }

// GoogleTest accepts only letters, digits and underscores here, and the names must be unique
// within a suite.
template <typename Case>
std::string CaseName(const testing::TestParamInfo<Case>& info) {
  return info.param.name;
}

class QuoteArgumentTest : public testing::TestWithParam<QuoteCase> {};

TEST_P(QuoteArgumentTest, EscapesBackslashesThenQuotes) {
  EXPECT_EQ(QuoteArgument(GetParam().value), GetParam().quoted);
}

// Take a"b\c: doubling backslashes gives a"b\\c, then escaping the quote gives a\"b\\c. In the
// reverse order the escape itself would be doubled, and the bare quote after it would end the
// quoted part early.
INSTANTIATE_TEST_SUITE_P(
    Values, QuoteArgumentTest,
    testing::Values(QuoteCase{"Empty", L"", L"\"\" "},
                    QuoteCase{"Plain", L"PivoraVm", L"\"PivoraVm\" "},
                    QuoteCase{"Blank", L"a b", L"\"a b\" "},
                    // Backslashes first: the one added before the quote stays single.
                    QuoteCase{"QuoteAndBackslash", L"a\"b\\c", L"\"a\\\"b\\\\c\" "},
                    QuoteCase{"TwoBackslashes", L"\\\\", L"\"\\\\\\\\\" "},
                    QuoteCase{"Quote", L"\"", L"\"\\\"\" "}),
    CaseName<QuoteCase>);

std::vector<std::wstring> SplitAsWindowsDoes(const std::wstring& arguments) {
  int argc = 0;
  // CommandLineToArgvW parses the first word by the simpler program-name rules, so a dummy
  // child.exe takes that place and the arguments get the normal rules.
  const win::UniqueLocal<LPWSTR*> argv(
      CommandLineToArgvW((L"child.exe " + arguments).c_str(), &argc));
  std::vector<std::wstring> split;
  // Starts at 1 to drop the dummy program name. If parsing failed, argv is null and the result
  // stays empty. The strings are copied because the array is released on return.
  for (int i = 1; argv && i < argc; ++i) split.emplace_back(argv.Get()[i]);
  return split;
}

TEST(BuildCommandLine, OptionsInNameOrderEachEndingWithASpace) {
  EXPECT_EQ(BuildCommandLine({}), L"");
  EXPECT_EQ(BuildCommandLine({{L"report-process-crash-event", L"PivoraVm"}}),
            L"--report-process-crash-event \"PivoraVm\" ");
  LaunchOptionMap options;
  options[L"zeta"] = L"2";
  options[L"alpha"] = L"";
  options[L"Beta"] = L"x";  // upper case sorts first, by code unit
  EXPECT_EQ(BuildCommandLine(options), L"--Beta \"x\" --alpha \"\" --zeta \"2\" ");
}

TEST(BuildCommandLine, TheValuesThisProgramSendsReadBackUnchanged) {
  // The crash follow-up's component name and the OpenGL check's executable
  // name, as the assistant reads them with CommandLineToArgvW.
  for (const std::wstring option : {L"report-process-crash-event", L"check-opengl-process"}) {
    for (const std::wstring value : {L"PivoraVm", L"PivoraVm.exe"}) {
      EXPECT_EQ(SplitAsWindowsDoes(BuildCommandLine({{option, value}})),
                (std::vector<std::wstring>{L"--" + option, value}))
          << Utf8(value);
    }
  }
}

struct ReplaceCase {
  const char* name;
  const wchar_t* text;
  const wchar_t* from;
  const wchar_t* to;
  const wchar_t* result;
};

void PrintTo(const ReplaceCase& c, std::ostream* os) {
  *os << Utf8(c.text) << " / " << Utf8(c.from) << " -> " << Utf8(c.to);
}

class ReplaceAllTest : public testing::TestWithParam<ReplaceCase> {};

TEST_P(ReplaceAllTest, BothFormsReplaceLeftToRightWithoutSearchingInsertedText) {
  const ReplaceCase& c = GetParam();
  EXPECT_EQ(ReplaceAll(c.text, c.from, c.to), c.result);
  EXPECT_EQ(ReplaceAll(std::wstring(c.text), std::wstring(c.from), std::wstring(c.to)), c.result);
}

// In NoOverlap the first two letters of aaa become b and the search goes on behind them, so the
// last a stays: ba. In DoublesEveryBackslash three become six; searching the inserted text again
// would never finish.
INSTANTIATE_TEST_SUITE_P(Values, ReplaceAllTest,
                         testing::Values(ReplaceCase{"DoublesEveryBackslash", L"\\\\\\", L"\\",
                                                     L"\\\\", L"\\\\\\\\\\\\"},
                                         ReplaceCase{"Separators", L"C:\\Temp\\Pivora\\", L"\\",
                                                     L"/", L"C:/Temp/Pivora/"},
                                         ReplaceCase{"NoOverlap", L"aaa", L"aa", L"b", L"ba"},
                                         ReplaceCase{"NotFound", L"abc", L"x", L"y", L"abc"},
                                         ReplaceCase{"EmptyText", L"", L"x", L"y", L""},
                                         ReplaceCase{"ByNothing", L"a-b-c", L"-", L"", L"abc"}),
                         CaseName<ReplaceCase>);

}  // namespace
