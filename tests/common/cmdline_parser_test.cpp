/*
 * Pins down how the wide-character command-line parser reads its arguments, judged by the result
 * of a parse, the error text, the typed values and the plain arguments left over. A table of cases
 * runs one required 16-bit option; the tests after it take number ranges, short options, repeated
 * parses, declarations and the option objects by themselves. Options are declared first, then
 * arguments parsed, then results read. Error texts are compared whole, so a change of wording,
 * order or final newline fails here. A parser keeps its values from one parse to the next, so
 * tests either take a new one or rely on that.
 */
#include "common/cmdline/parser.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <typeinfo>
#include <vector>

namespace {

// Runs a parse over the program path followed by args.
bool Parse(cmdline::parser& p, std::initializer_list<const wchar_t*> args) {
  // The parser takes the first element as the program name; without this path the first real
  // argument would be lost to it.
  std::vector<const wchar_t*> argv{L"C:\\bin\\prog.exe"};
  argv.insert(argv.end(), args);
  return p.parse(static_cast<int>(argv.size()), argv.data());
}

// One row of the table below. The value is checked after a failed parse too: 0, the declared
// default, when no number was accepted, but 5 when --n=5 was read and another argument failed.
struct RequiredPortCase {
  const char* label;
  std::vector<const wchar_t*> args;
  bool ok;
  // One line per error in the order found, each ended by a newline; a required option still unset
  // comes last.
  std::wstring errors;
  unsigned short value;
  std::vector<std::wstring> rest;
};

// GoogleTest finds this by argument-dependent lookup and shows the label on a failure; without it
// the struct would be printed as raw bytes.
void PrintTo(const RequiredPortCase& c, std::ostream* os) { *os << c.label; }

class RequiredPort : public testing::TestWithParam<RequiredPortCase> {};

// One required unsigned short option "n", no short names.
TEST_P(RequiredPort, ParsesAsExpected) {
  const auto& c = GetParam();
  cmdline::parser p;
  p.add<unsigned short>(L"n", 0, true, 0, L"");
  // Parse takes an initializer_list, which cannot be made from the row's vector, so the array is
  // built here.
  std::vector<const wchar_t*> argv{L"C:\\bin\\prog.exe"};
  argv.insert(argv.end(), c.args.begin(), c.args.end());

  EXPECT_EQ(p.parse(static_cast<int>(argv.size()), argv.data()), c.ok);
  EXPECT_EQ(p.error_text(), c.errors);
  // get returns an optional, which equals a plain number only when it holds one, so a failed parse
  // must still give a value.
  EXPECT_EQ(p.get<unsigned short>(L"n"), c.value);
  EXPECT_EQ(p.rest(), c.rest);
}

// A lone --n gives two lines: the missing value, then the unset required option. A declared option
// takes the next argument whatever it looks like, so --n --other fails on the value --other, while
// an undeclared --other takes nothing and leaves 42 among the plain arguments. Blanks are accepted
// before a number but not after it. Labels become test names, so they must be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, RequiredPort,
    testing::Values(
        RequiredPortCase{"only_program", {}, false, L"need option: --n\n", 0, {}},
        RequiredPortCase{"joined", {L"--n=7000"}, true, L"", 7000, {}},
        RequiredPortCase{"separate", {L"--n", L"7000"}, true, L"", 7000, {}},
        RequiredPortCase{"leading_blanks", {L"--n=  12"}, true, L"", 12, {}},
        RequiredPortCase{"last_without_value",
                         {L"--n"},
                         false,
                         L"option needs value: --n\nneed option: --n\n",
                         0,
                         {}},
        RequiredPortCase{"beyond_16_bits",
                         {L"--n=65536"},
                         false,
                         L"option value is invalid: --n=65536\nneed option: --n\n",
                         0,
                         {}},
        RequiredPortCase{"largest", {L"--n=65535"}, true, L"", 65535, {}},
        RequiredPortCase{"empty_value",
                         {L"--n="},
                         false,
                         L"option value is invalid: --n=\nneed option: --n\n",
                         0,
                         {}},
        RequiredPortCase{"trailing_blank",
                         {L"--n=12 "},
                         false,
                         L"option value is invalid: --n=12 \nneed option: --n\n",
                         0,
                         {}},
        RequiredPortCase{"trailing_letter",
                         {L"--n=12a"},
                         false,
                         L"option value is invalid: --n=12a\nneed option: --n\n",
                         0,
                         {}},
        RequiredPortCase{"hexadecimal",
                         {L"--n=0x10"},
                         false,
                         L"option value is invalid: --n=0x10\nneed option: --n\n",
                         0,
                         {}},
        RequiredPortCase{"value_with_equals",
                         {L"--n=1=2"},
                         false,
                         L"option value is invalid: --n=1=2\nneed option: --n\n",
                         0,
                         {}},
        RequiredPortCase{"twice_second_wins", {L"--n=1", L"--n", L"2"}, true, L"", 2, {}},
        RequiredPortCase{"next_dashes_taken_as_value",
                         {L"--n", L"--other"},
                         false,
                         L"option value is invalid: --n=--other\nneed option: --n\n",
                         0,
                         {}},
        RequiredPortCase{"undeclared_long",
                         {L"--n=5", L"--other", L"42"},
                         false,
                         L"undefined option: --other\n",
                         5,
                         {L"42"}},
        RequiredPortCase{"undeclared_long_joined",
                         {L"--n=5", L"--other=1"},
                         false,
                         L"undefined option: --other\n",
                         5,
                         {}},
        RequiredPortCase{
            "double_dash_alone", {L"--n=5", L"--"}, false, L"undefined option: --\n", 5, {}},
        RequiredPortCase{
            "double_dash_equals", {L"--n=5", L"--=3"}, false, L"undefined option: --\n", 5, {}},
        RequiredPortCase{"single_dash_alone", {L"--n=5", L"-"}, true, L"", 5, {}},
        RequiredPortCase{"short_cluster_undeclared",
                         {L"--n=5", L"-ab"},
                         false,
                         L"undefined short option: -a\nundefined short option: -b\n",
                         5,
                         {}},
        RequiredPortCase{"plain_argument", {L"file.txt", L"--n=5"}, true, L"", 5, {L"file.txt"}}),
    [](const auto& info) { return std::string(info.param.label); });

// A refused value after a valid one keeps the option set, but still reports.
TEST(CmdlineParser, RefusedValueKeepsEarlierValueAndReportsIt) {
  cmdline::parser p;
  p.add<unsigned short>(L"n", 0, true, 0, L"");
  // The 1 has already set the option when x is refused, so no "need option" line follows.
  EXPECT_FALSE(Parse(p, {L"--n=1", L"--n=x"}));
  EXPECT_EQ(p.error_text(), L"option value is invalid: --n=x\n");
  EXPECT_EQ(p.get<unsigned short>(L"n"), 1);
}

TEST(CmdlineParser, NumberRangesFollowTheValueType) {
  struct Case {
    const wchar_t* arg;
    bool ok;
  };
  // Values at a limit and one past it: 2147483647 is the highest int and 4294967295 the highest
  // unsigned long. The last case fails only because unsigned long has 32 bits on Windows; 64 bits
  // would hold 4294967296.
  for (const Case& c : {Case{L"--i=-2147483648", true}, Case{L"--i=2147483648", false},
                        Case{L"--u=4294967295", true}, Case{L"--u=4294967296", false}}) {
    // A new parser for each argument, as values and set flags would carry over from the case
    // before.
    cmdline::parser p;
    p.add<int>(L"i", 0, false, 0, L"");
    p.add<unsigned long>(L"u", 0, false, 0, L"");
    EXPECT_EQ(Parse(p, {c.arg}), c.ok) << testing::PrintToString(std::wstring(c.arg));
  }
  cmdline::parser p;
  p.add<int>(L"i", 0, false, 0, L"");
  p.add<unsigned long>(L"u", 0, false, 0, L"");
  ASSERT_TRUE(Parse(p, {L"--i=-7", L"--u", L"4294967295"}));
  EXPECT_EQ(p.get<int>(L"i"), -7);
  EXPECT_EQ(p.get<unsigned long>(L"u"), 4294967295UL);
}

TEST(CmdlineParser, DefaultReaderRefusesWithBadCast) {
  // An option holding this reader turns the exception into a refused set, and the parser reports
  // it as an invalid value, so parse returns false instead of throwing.
  cmdline::default_reader<int> read;
  EXPECT_EQ(read(L" 42"), 42);
  EXPECT_THROW(read(L""), std::bad_cast);
  EXPECT_THROW(read(L"42 "), std::bad_cast);
  EXPECT_THROW(read(L"abc"), std::bad_cast);
}

// The declaration order differs from the expected one, so the text cannot simply follow it. The
// option from is not required and stays out of the list.
TEST(CmdlineParser, MissingRequiredOptionsAreListedInNameOrder) {
  cmdline::parser p;
  p.add<unsigned long>(L"oskvar_pid", 0, true, 0, L"");
  p.add<unsigned short>(L"glbridge_port", 0, true, 0, L"");
  p.add<int>(L"Zeta", 0, true, 0, L"");
  p.add<int>(L"from", 0, false, 0, L"");
  EXPECT_FALSE(Parse(p, {}));
  // Upper case sorts before lower case: code-unit order.
  EXPECT_EQ(p.error_text(),
            L"need option: --Zeta\nneed option: --glbridge_port\nneed option: --oskvar_pid\n");
}

// The count is tested before the required options: n is missing, yet gets no line of its own.
TEST(CmdlineParser, ArgumentCountBelowOneEndsAtOnce) {
  cmdline::parser p;
  p.add<int>(L"n", 0, true, 0, L"");
  const wchar_t* const argv[] = {nullptr};
  EXPECT_FALSE(p.parse(0, argv));
  EXPECT_EQ(p.error_text(), L"argument number must be longer than 0\n");
}

TEST(CmdlineParser, SharedShortNameFailsEveryParse) {
  cmdline::parser p;
  p.add<int>(L"alpha", L'x', true, 0, L"");
  p.add<int>(L"beta", L'x', false, 0, L"");
  // The second round sets alpha and adds an unknown option, yet the text stays the same single
  // line and alpha keeps its default: the clash ends the parse first.
  for (auto args : {std::initializer_list<const wchar_t*>{},
                    std::initializer_list<const wchar_t*>{L"--alpha=1", L"--nope"}}) {
    EXPECT_FALSE(Parse(p, args));
    EXPECT_EQ(p.error_text(), L"short option 'x' is ambiguous\n");
  }
  EXPECT_EQ(p.get<int>(L"alpha"), 0) << "no argument is examined";
}

TEST(CmdlineParser, ShortOptions) {
  cmdline::parser p;
  p.add<int>(L"count", L'c', false, 0, L"");
  p.add<int>(L"level", L'l', false, 0, L"");
  // The last character of a cluster takes the next argument as its value.
  ASSERT_TRUE(Parse(p, {L"-c", L"12"}));
  EXPECT_EQ(p.get<int>(L"count"), 12);
  // Earlier characters have no value to take.
  EXPECT_FALSE(Parse(p, {L"-lc", L"5"}));
  EXPECT_EQ(p.error_text(), L"option needs value: --level\n");
  // The cluster is read on after level's error, so a parse that returns false may still have
  // changed values.
  EXPECT_EQ(p.get<int>(L"count"), 5);
  // Without a next argument the last one has none either.
  EXPECT_FALSE(Parse(p, {L"-c"}));
  EXPECT_EQ(p.error_text(), L"option needs value: --count\n");
  // The unknown x does not stop the cluster: c still takes the 3, so no missing value is reported.
  EXPECT_FALSE(Parse(p, {L"-xc", L"3"}));
  EXPECT_EQ(p.error_text(), L"undefined short option: -x\n");
}

// The check for required options looks at the set flag, not at the current arguments, so a reused
// parser does not ask for n again.
TEST(CmdlineParser, SecondParseKeepsValuesAndSetFlags) {
  cmdline::parser p;
  p.add<unsigned short>(L"n", 0, true, 0, L"");
  ASSERT_TRUE(Parse(p, {L"--n=9", L"plain"}));
  // Without a plain argument here, the later check for an empty rest would prove nothing.
  ASSERT_EQ(p.rest().size(), 1u);
  // Errors and plain arguments are cleared; the earlier value still counts.
  EXPECT_TRUE(Parse(p, {}));
  EXPECT_EQ(p.error_text(), L"");
  EXPECT_TRUE(p.rest().empty());
  EXPECT_EQ(p.get<unsigned short>(L"n"), 9);
}

TEST(CmdlineParser, ProgramNameIsTakenOnlyOnce) {
  cmdline::parser p;
  p.add<int>(L"n", 0, false, 0, L"");
  const wchar_t* const first[] = {L"first.exe"};
  const wchar_t* const second[] = {L"second.exe"};
  p.parse(1, first);
  p.parse(1, second);
  EXPECT_EQ(p.program_name(), L"first.exe");
}

TEST(CmdlineParser, GetNeedsTheDeclaredNameAndType) {
  cmdline::parser p;
  p.add<unsigned short>(L"port", 0, false, 6000, L"");
  ASSERT_TRUE(Parse(p, {}));
  EXPECT_EQ(p.get<unsigned short>(L"port"), 6000);
  // 6000 would fit these types too, but get does not convert: it needs the exact type given to
  // add, and the name in the same case.
  EXPECT_EQ(p.get<int>(L"port"), std::nullopt);
  EXPECT_EQ(p.get<unsigned long>(L"port"), std::nullopt);
  EXPECT_EQ(p.get<unsigned short>(L"Port"), std::nullopt);
}

// The second declaration changes neither type, default nor required flag; had the flag been taken
// over, the empty parse would fail.
TEST(CmdlineParser, RedeclarationIsIgnored) {
  cmdline::parser p;
  p.add<int>(L"n", 0, false, 3, L"first");
  p.add<unsigned short>(L"n", 0, true, 4, L"second");
  EXPECT_TRUE(Parse(p, {}));
  EXPECT_EQ(p.get<int>(L"n"), 3);
  EXPECT_EQ(p.get<unsigned short>(L"n"), std::nullopt);
}

TEST(CmdlineParser, OptionTexts) {
  using Required =
      cmdline::parser::option_with_value_with_reader<unsigned short,
                                                     cmdline::default_reader<unsigned short>>;
  using Optional =
      cmdline::parser::option_with_value_with_reader<int, cmdline::default_reader<int>>;
  Required port(L"glbridge_port", 0, true, 0, L"", {});
  Optional from(L"from", L'f', false, 0, L"", {});
  Optional level(L"level", 0, false, -3, L"verbosity", {});

  // The type follows the help text in parentheses, so an empty text leaves a leading blank. An
  // optional option also shows its default, as in [=-3].
  EXPECT_EQ(port.description(), L" (unsigned short)");
  EXPECT_EQ(port.short_description(), L"--glbridge_port=unsigned short");
  EXPECT_EQ(from.description(), L" (int [=0])");
  EXPECT_EQ(level.description(), L"verbosity (int [=-3])");
  EXPECT_EQ(from.short_name(), L'f');

  // True before any value has arrived: it tells that the option takes one, which is also why set
  // without a text is refused.
  EXPECT_TRUE(port.has_value());
  EXPECT_FALSE(port.set());
  // A required option is valid only once set; an optional one is valid from the start.
  EXPECT_FALSE(port.valid());
  EXPECT_TRUE(from.valid());
  // A refused text leaves the option unset, so a later good value can still set it.
  EXPECT_FALSE(port.set(L"-"));
  EXPECT_FALSE(port.was_set());
  EXPECT_TRUE(port.set(L"80"));
  EXPECT_TRUE(port.was_set());
  EXPECT_TRUE(port.valid());
  EXPECT_EQ(port.value(), 80);
}

}  // namespace
