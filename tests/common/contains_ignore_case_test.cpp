/*
 * Checks that the case-insensitive search folds only A to Z, whatever the C locale, and that the
 * main program is recognized by its executable name. The search cases run under two locales and
 * through both needle forms, a std::wstring and a pointer, with the same expected answer. The
 * locale belongs to the whole process, so the search test sets it for each round and puts "C" back
 * at the end.
 */
#include "common/text/contains_ignore_case.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "common/main_program.h"

namespace {

struct ContainsCase {
  const char* label;
  std::wstring haystack;
  std::wstring needle;
  bool found;
};

// These suites are given no name generator, so GoogleTest numbers the cases and this label tells
// which one failed.
void PrintTo(const ContainsCase& c, std::ostream* os) { *os << c.label; }

class ContainsIgnoreCase : public testing::TestWithParam<ContainsCase> {};

// In the C library's default locale and in one that folds beyond ASCII.
TEST_P(ContainsIgnoreCase, LowersOnlyAsciiCapitals) {
  const ContainsCase& c = GetParam();
  for (const char* locale : {"C", "English_United States.1252"}) {
    // A failed setlocale leaves the previous locale active, so going on would test that one again
    // under the wrong label.
    ASSERT_NE(setlocale(LC_ALL, locale), nullptr) << locale;
    EXPECT_EQ(text::ContainsIgnoreCase(c.haystack, c.needle), c.found) << locale;
    EXPECT_EQ(text::ContainsIgnoreCase(c.haystack, c.needle.c_str()), c.found) << locale;
  }
  setlocale(LC_ALL, "C");
}

// In whole_needle_needed six letters match before V meets the dot. In at_the_end the match begins
// at index 5, the last start possible for 2 characters in 7. In needle_longer the sizes are 3 and
// 6, where an unsigned difference would wrap round to a huge count.
INSTANTIATE_TEST_SUITE_P(
    Cases, ContainsIgnoreCase,
    testing::Values(ContainsCase{"same", L"Pivora.exe", L"Pivora.exe", true},
                    ContainsCase{"haystack_capitals", L"PIVORA.EXE", L"pivora.exe", true},
                    ContainsCase{"needle_capitals", L"nvidia geforce rtx", L"GeForce", true},
                    ContainsCase{"inside", L"C:\\Apps\\Pivora.exe.old", L"pivora.EXE", true},
                    ContainsCase{"whole_needle_needed", L"PivoraVm.exe", L"Pivora.exe", false},
                    ContainsCase{"needle_longer", L"Piv", L"Pivora", false},
                    ContainsCase{"empty_needle", L"abc", L"", true},
                    ContainsCase{"both_empty", L"", L"", true},
                    ContainsCase{"empty_haystack", L"", L"a", false},
                    ContainsCase{"at_the_end", L"xxxxxAb", L"aB", true},
                    // Outside A-Z nothing is folded: not Latin-1, not Unicode case pairs.
                    ContainsCase{"latin1_capital", L"\u00C4rger", L"\u00E4rger", false},
                    ContainsCase{"latin_extended", L"\u0100", L"\u0101", false},
                    ContainsCase{"kelvin_sign_is_not_k", L"\u212A", L"k", false},
                    ContainsCase{"dotted_capital_i_is_not_i", L"\u0130", L"i", false},
                    // A character whose low byte is 'A' (U+0141): cut to a byte it would
                    // wrongly match 'a'.
                    ContainsCase{"low_byte_is_not_the_character", L"\u0141", L"a", false},
                    ContainsCase{"non_ascii_exact", L"\u706B\u7ED2\u5B89\u5168", L"\u7ED2\u5B89",
                                 true}));

TEST(ContainsIgnoreCaseNull, NullNeedleCountsAsEmpty) {
  // The cast selects the pointer form; a std::wstring must not be built from null.
  EXPECT_TRUE(text::ContainsIgnoreCase(L"abc", static_cast<const wchar_t*>(nullptr)));
}

struct ExeNameCase {
  const wchar_t* exe_name;
  bool main_program;
};

void PrintTo(const ExeNameCase& c, std::ostream* os) {
  *os << testing::PrintToString(std::wstring(c.exe_name));
}

class MainProgramExeName : public testing::TestWithParam<ExeNameCase> {};

TEST_P(MainProgramExeName, ContainsPivoraExe) {
  EXPECT_EQ(param::IsMainProgramExeName(GetParam().exe_name), GetParam().main_program);
}

// MyPivora.exe counts because the name may stand anywhere in the text, while in PivoraVm.exe the
// letters Vm interrupt it.
INSTANTIATE_TEST_SUITE_P(
    Cases, MainProgramExeName,
    testing::Values(ExeNameCase{L"Pivora.exe", true}, ExeNameCase{L"pivora.exe", true},
                    ExeNameCase{L"PIVORA.EXE", true}, ExeNameCase{L"MyPivora.exe", true},
                    ExeNameCase{L"PivoraVm.exe", false}, ExeNameCase{L"Pivora.ex", false},
                    ExeNameCase{L"common_probe_tests.exe", false}));

}  // namespace
