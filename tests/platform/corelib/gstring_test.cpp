/*
 * Checks the UTF-16 and UTF-8 conversions in both directions: first where the encoded length
 * changes, then for every scalar value against WideCharToMultiByte, then with malformed input.
 * Valid text must survive a round trip unchanged, embedded NULs included. Broken input in these
 * cases does not fail the call but turns into U+FFFD. The tables spell out the expected bytes, so
 * a mistake shared by both directions cannot cancel itself out.
 */
#include "corelib/gstring.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using base::gstring::FromUtf8;
using base::gstring::ToUtf8;

// Takes unsigned values because 0x80 and above would be a narrowing error in a braced list of
// char. A 0x00 byte is kept, since the string grows by push_back and not from a C string.
std::string Bytes(std::initializer_list<unsigned> bytes) {
  std::string s;
  for (unsigned b : bytes) s.push_back(static_cast<char>(b));
  return s;
}

// Each boundary of the encoding classes, with the bytes written by hand from
// the UTF-8 bit layout.
TEST(Gstring, ClassBoundariesConvertBothWays) {
  struct Case {
    std::wstring utf16;
    std::string utf8;
  };
  // Rows with a NUL give their length explicitly, because a plain literal would end at it. Worked
  // example for U+00E9: 0xE9 >> 6 is 3, so the lead byte is 0xC0 | 3 = 0xC3; the low six bits are
  // 0x29, so the second is 0x80 | 0x29 = 0xA9.
  const std::vector<Case> cases = {
      {L"", ""},
      {std::wstring(1, L'\0'), std::string(1, '\0')},
      {L"A", "A"},
      {L"\x007F", Bytes({0x7F})},
      {L"\x0080", Bytes({0xC2, 0x80})},
      {L"\x00E9", Bytes({0xC3, 0xA9})},
      {L"\x07FF", Bytes({0xDF, 0xBF})},
      {L"\x0800", Bytes({0xE0, 0xA0, 0x80})},
      {L"\xD7FF", Bytes({0xED, 0x9F, 0xBF})},
      {L"\xE000", Bytes({0xEE, 0x80, 0x80})},
      {L"\xFFFD", Bytes({0xEF, 0xBF, 0xBD})},
      {L"\xFFFF", Bytes({0xEF, 0xBF, 0xBF})},
      {L"\xD800\xDC00", Bytes({0xF0, 0x90, 0x80, 0x80})},  // U+10000
      {L"\xD83D\xDE00", Bytes({0xF0, 0x9F, 0x98, 0x80})},  // U+1F600
      {L"\xDBFF\xDFFF", Bytes({0xF4, 0x8F, 0xBF, 0xBF})},  // U+10FFFF
      {std::wstring(L"a\0b", 3), std::string("a\0b", 3)},
      {L"C:\\Pivora\\\x65E5\x672C\\\xD83D\xDE00.log",
       "C:\\Pivora\\" + Bytes({0xE6, 0x97, 0xA5, 0xE6, 0x9C, 0xAC}) + "\\" +
           Bytes({0xF0, 0x9F, 0x98, 0x80}) + ".log"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ToUtf8(c.utf16), c.utf8) << "utf8 size " << c.utf8.size();
    EXPECT_EQ(FromUtf8(c.utf8), c.utf16) << "utf8 size " << c.utf8.size();
  }
}

// Every Unicode scalar value, compared with the system's own converter and
// round-tripped: a single wrong bit anywhere in the range shows up here.
TEST(Gstring, EveryScalarValueMatchesSystemConverterAndRoundTrips) {
  std::wstring all;
  for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
    // Surrogates are not scalar values; leaving them out gives 1,112,064 code points.
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    if (cp < 0x10000) {
      all.push_back(static_cast<wchar_t>(cp));
    } else {
      // The offset from 0x10000 has 20 bits, ten for each half. For U+1F600 it is 0xF600: shifted
      // by 10 it gives 0x3D, so D83D; masked it gives 0x200, so DE00.
      all.push_back(static_cast<wchar_t>(0xD800 + ((cp - 0x10000) >> 10)));
      all.push_back(static_cast<wchar_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    }
  }
  const std::string utf8 = ToUtf8(all);

  // Without a buffer the call only returns the size needed. The explicit length makes the leading
  // U+0000 an ordinary character and keeps a terminator out of the count.
  const int size = WideCharToMultiByte(CP_UTF8, 0, all.data(), static_cast<int>(all.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string reference(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, all.data(), static_cast<int>(all.size()), reference.data(), size,
                      nullptr, nullptr);
  ASSERT_EQ(utf8.size(), reference.size());
  // EXPECT_EQ would print both strings on a mismatch, over four million bytes each.
  EXPECT_TRUE(utf8 == reference);
  EXPECT_TRUE(FromUtf8(utf8) == all);
}

TEST(Gstring, UnpairedSurrogatesBecomeOneReplacementEach) {
  struct Case {
    std::wstring input;
    std::wstring expected;
  };
  // A high surrogate with no low one after it is replaced alone, and the next unit is looked at
  // afresh. So D83D D83D DE00 loses its first unit and keeps the pair.
  const std::vector<Case> cases = {
      {L"\xD800", L"\xFFFD"},
      {L"\xDC00", L"\xFFFD"},
      {L"a\xD83D", L"a\xFFFD"},                        // high surrogate at the end
      {L"\xDE00\xD83D", L"\xFFFD\xFFFD"},              // reversed pair
      {L"\xD83D\xD83D\xDE00", L"\xFFFD\xD83D\xDE00"},  // a lone high before a pair
      {L"\xD83Dx\xDE00", L"\xFFFDx\xFFFD"},
  };
  for (const auto& c : cases) {
    // Had ToUtf8 encoded the surrogate as it stands (ED A0 80), FromUtf8 would return three
    // U+FFFD, so a single one shows that ToUtf8 made the replacement.
    const std::string utf8 = ToUtf8(c.input);
    EXPECT_EQ(FromUtf8(utf8), c.expected) << "input size " << c.input.size();
  }
}

// Expected results computed with CPython 3.11, which follows the same
// maximal-subpart practice:
//   python3 -c "print([hex(ord(c)) for c in b'\xe0\x80\x80'.decode('utf-8','replace')])"
TEST(Gstring, MalformedUtf8BecomesReplacementPerOffendingUnit) {
  struct Case {
    const char* what;
    std::string input;
    std::wstring expected;
  };
  // One U+FFFD stands for the longest valid start of a sequence, or for one byte if there is none.
  // In the mixed row F1 80 80, E1 80 and C2 give one each. The wide literals are split before A
  // and b because a hex escape would swallow them as further digits.
  const std::vector<Case> cases = {
      {"stray continuation bytes", Bytes({0x80, 0xBF}), L"\xFFFD\xFFFD"},
      {"never a lead byte", Bytes({0xFF}), L"\xFFFD"},
      {"F5 and above", Bytes({0xF5, 0x80, 0x80, 0x80}), L"\xFFFD\xFFFD\xFFFD\xFFFD"},
      {"overlong 2-byte NUL", Bytes({0xC0, 0x80}), L"\xFFFD\xFFFD"},
      {"overlong C1", Bytes({0xC1, 0xBF}), L"\xFFFD\xFFFD"},
      {"overlong 3-byte", Bytes({0xE0, 0x80, 0x80}), L"\xFFFD\xFFFD\xFFFD"},
      {"overlong 4-byte", Bytes({0xF0, 0x8F, 0xBF, 0xBF}), L"\xFFFD\xFFFD\xFFFD\xFFFD"},
      {"encoded surrogate", Bytes({0xED, 0xA0, 0x80}), L"\xFFFD\xFFFD\xFFFD"},
      {"above U+10FFFF", Bytes({0xF4, 0x90, 0x80, 0x80}), L"\xFFFD\xFFFD\xFFFD\xFFFD"},
      {"truncated 2-byte at end", Bytes({0x41, 0xC3}), L"A\xFFFD"},
      {"truncated 3-byte at end", Bytes({0xE2, 0x82}), L"\xFFFD"},
      {"truncated 4-byte at end", Bytes({0xF0, 0x9F, 0x98}), L"\xFFFD"},
      {"truncated then ASCII", Bytes({0xE2, 0x82, 0x41}),
       L"\xFFFD"
       L"A"},
      {"truncated then lead", Bytes({0xE2, 0xE2, 0x82, 0xAC}), L"\xFFFD\x20AC"},
      {"mixed", Bytes({0x61, 0xF1, 0x80, 0x80, 0xE1, 0x80, 0xC2, 0x62}),
       L"a\xFFFD\xFFFD\xFFFD"
       L"b"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FromUtf8(c.input), c.expected) << c.what;
  }
}

TEST(Gstring, LongMixedTextRoundTrips) {
  std::wstring text;
  // One round is 5 UTF-16 units and 1 + 2 + 3 + 4 = 10 bytes, so the UTF-8 text is 200,000 bytes
  // long.
  for (int i = 0; i < 20000; ++i) text += L"x\x00E9\x4E2D\xD83D\xDE00";
  EXPECT_TRUE(FromUtf8(ToUtf8(text)) == text);
}

}  // namespace
