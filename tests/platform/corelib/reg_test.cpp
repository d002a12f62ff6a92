/*
 * Checks the registry helpers by writing values and reading them back with defaults that differ
 * from what was stored, so that a failed read shows up as the default. The parameterized cases run
 * once per hive, with a new fixture object and its key path each time. Two further cases cover the
 * 32-bit view of HKLM and a null root. Raw Win32 calls set up what the helpers are not used for
 * here: a binary value and a value written to the 32-bit view.
 */
#include "corelib/reg.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "test_support/scoped_reg_key.h"
#include "winutil/unique_handle.h"

namespace {

using namespace base::reg;
using test_support::ScopedRegKey;

// As unsigned bits this is 0xFFFFFFFFFFFFFFFE. Used as a default it has its upper half set, so a
// result cut to 32 bits (0xFFFFFFFE) does not compare equal.
constexpr uint64_t kMinusTwo = static_cast<uint64_t>(int64_t{-2});

class RegTest : public ::testing::TestWithParam<HKEY> {
 protected:
  HKEY hive() const { return GetParam(); }
  ScopedRegKey key_{L"corelib"};
};

TEST_P(RegTest, NumbersReadBackUnchanged) {
  // The list sits around the 31, 32 and 63 bit limits: 0x100000000, for example, would come back
  // as 0 if the upper half were lost.
  const uint64_t values[] = {0,
                             1,
                             0x7FFFFFFF,
                             0xFFFFFFFF,
                             0x100000000ull,
                             static_cast<uint64_t>(int64_t{-1}),
                             kMinusTwo,
                             0x8000000000000000ull,
                             UINT64_MAX - 1};
  for (uint64_t v : values) {
    ASSERT_TRUE(SetValue(hive(), key_.Path(), L"n", v)) << v;
    // 12345 is not in the list, so getting it back means that the read fell through to the
    // default.
    EXPECT_EQ(GetValue(hive(), key_.Path(), L"n", uint64_t{12345}), v);
    // A default equal to the stored value must not mask a failed read.
    EXPECT_EQ(GetValue(hive(), key_.Path(), L"n", ~v), v);
  }
  for (uint32_t v : {0u, 1u, 0x80000000u, 0xFFFFFFFFu}) {
    ASSERT_TRUE(SetDWordValue(hive(), key_.Path(), L"d", v));
    EXPECT_EQ(GetDWordValue(hive(), key_.Path(), L"d", ~v), v);
    // The 64-bit reader takes a DWORD zero-extended.
    EXPECT_EQ(GetValue(hive(), key_.Path(), L"d", kMinusTwo), uint64_t{v});
  }
}

TEST_P(RegTest, TextsReadBackUnchanged) {
  // The empty text must be told from an absent value, the third ends in a surrogate pair, the long
  // one needs 40000 bytes, and the last must keep its percent signs instead of being expanded.
  const std::wstring texts[] = {L"", L"GpuPreference=2;", L"\x00E9\x4E2D\xD83D\xDE00",
                                std::wstring(20000, L'x'), L"%TEMP%\\not expanded"};
  for (const auto& t : texts) {
    ASSERT_TRUE(SetValue(hive(), key_.Path(), L"s", t));
    EXPECT_EQ(GetValue(hive(), key_.Path(), L"s", L"default", false), t);
  }
  ASSERT_TRUE(SetValue(hive(), key_.Path(), L"c", L"from a C string"));
  EXPECT_EQ(GetValue(hive(), key_.Path(), L"c", L"", false), L"from a C string");
  // A null text is refused and the stored one stays, as the next read shows.
  EXPECT_FALSE(SetValue(hive(), key_.Path(), L"c", static_cast<const wchar_t*>(nullptr)));
  EXPECT_EQ(GetValue(hive(), key_.Path(), L"c", L"", false), L"from a C string");
}

TEST_P(RegTest, AbsentOrOtherTypeGivesExactlyTheDefault) {
  const std::wstring missing_key = key_.Path() + L"\\missing";
  // Several defaults, among them 0 and the largest number, show that none of them is treated as a
  // special "not found" mark.
  for (uint64_t def : {uint64_t{0}, kMinusTwo, UINT64_MAX}) {
    EXPECT_EQ(GetValue(hive(), missing_key, L"n", def), def);
    EXPECT_EQ(GetValue(hive(), key_.Path(), L"n", def), def);
  }
  EXPECT_EQ(GetValue(hive(), missing_key, L"s", L"dflt", false), L"dflt");
  EXPECT_EQ(GetDWordValue(hive(), missing_key, L"d", 7u), 7u);

  // Types are not converted: the text "123" is not parsed as a number, and the QWORD 5 is not
  // narrowed to a DWORD although it would fit.
  ASSERT_TRUE(SetValue(hive(), key_.Path(), L"text", L"123"));
  ASSERT_TRUE(SetValue(hive(), key_.Path(), L"qword", uint64_t{5}));
  EXPECT_EQ(GetValue(hive(), key_.Path(), L"text", kMinusTwo), kMinusTwo);
  EXPECT_EQ(GetDWordValue(hive(), key_.Path(), L"text", 9u), 9u);
  EXPECT_EQ(GetDWordValue(hive(), key_.Path(), L"qword", 9u), 9u);
  EXPECT_EQ(GetValue(hive(), key_.Path(), L"qword", L"dflt", false), L"dflt");

  // A binary value of the right size is still not a number.
  {
    winutil::UniqueHkey raw;
    // Opening does not create the key; it exists because of the two writes above. The 64-bit flag
    // picks the view that the helpers write to.
    ASSERT_EQ(
        RegOpenKeyExW(hive(), key_.Path().c_str(), 0, KEY_SET_VALUE | KEY_WOW64_64KEY, raw.put()),
        ERROR_SUCCESS);
    const uint64_t bytes = 42;
    RegSetValueExW(raw.get(), L"binary", 0, REG_BINARY, reinterpret_cast<const BYTE*>(&bytes), 8);
  }
  EXPECT_EQ(GetValue(hive(), key_.Path(), L"binary", kMinusTwo), kMinusTwo);
}

TEST_P(RegTest, SetCreatesNestedKeysAndDeleteRemovesTheValue) {
  const std::wstring deep = key_.Path() + L"\\a\\b\\c";
  // An empty value name asks about the key itself. It is absent first and present after the write
  // below, which also has to create a, b and c.
  EXPECT_FALSE(IsExist(hive(), deep, L""));
  ASSERT_TRUE(SetValue(hive(), deep, L"v", uint64_t{3}));
  EXPECT_TRUE(IsExist(hive(), deep, L""));
  EXPECT_TRUE(IsExist(hive(), deep, L"v"));
  EXPECT_FALSE(IsExist(hive(), deep, L"w"));

  EXPECT_TRUE(DeleteValue(hive(), deep, L"v", false));
  EXPECT_FALSE(IsExist(hive(), deep, L"v"));
  // 77 was never stored, so it can only be the default.
  EXPECT_EQ(GetValue(hive(), deep, L"v", uint64_t{77}), 77u);
  // Deleting what is already gone succeeds: the value is absent afterwards.
  EXPECT_TRUE(DeleteValue(hive(), deep, L"v", false));
  EXPECT_TRUE(DeleteValue(hive(), key_.Path() + L"\\never", L"v", false));
}

INSTANTIATE_TEST_SUITE_P(Hives, RegTest, ::testing::Values(HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE),
                         [](const auto& info) {
                           return info.param == HKEY_CURRENT_USER ? "Hkcu" : "Hklm";
                         });

// HKLM\Software is split into a 64-bit and a 32-bit view; the writers use the
// 64-bit one, and the flag of the readers selects the other.
TEST(Reg, Wow64FlagSelectsThe32BitView) {
  ScopedRegKey key(L"corelib");
  ASSERT_TRUE(SetValue(HKEY_LOCAL_MACHINE, key.Path(), L"s", L"64"));
  EXPECT_EQ(GetValue(HKEY_LOCAL_MACHINE, key.Path(), L"s", L"none", false), L"64");
  EXPECT_EQ(GetValue(HKEY_LOCAL_MACHINE, key.Path(), L"s", L"none", true), L"none");

  {
    winutil::UniqueHkey raw;
    // The key is created rather than opened, since the helper above wrote to the 64-bit view
    // alone.
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.Path().c_str(), 0, nullptr, 0,
                              KEY_SET_VALUE | KEY_WOW64_32KEY, nullptr, raw.put(), nullptr),
              ERROR_SUCCESS);
    const wchar_t text[] = L"32";
    // sizeof counts the terminator as well: three wide characters, 6 bytes, as REG_SZ data should
    // be stored.
    RegSetValueExW(raw.get(), L"s", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof text);
  }
  EXPECT_EQ(GetValue(HKEY_LOCAL_MACHINE, key.Path(), L"s", L"none", true), L"32");
  EXPECT_EQ(GetValue(HKEY_LOCAL_MACHINE, key.Path(), L"s", L"none", false), L"64");
  // Deleting with the flag set must touch the 32-bit value alone; the 64-bit text is read again
  // below to prove it.
  EXPECT_TRUE(DeleteValue(HKEY_LOCAL_MACHINE, key.Path(), L"s", true));
  EXPECT_EQ(GetValue(HKEY_LOCAL_MACHINE, key.Path(), L"s", L"none", true), L"none");
  EXPECT_EQ(GetValue(HKEY_LOCAL_MACHINE, key.Path(), L"s", L"none", false), L"64");
  RegDeleteTreeW(HKEY_LOCAL_MACHINE, key.Path().c_str());
  // RegDeleteTreeW takes no view flag, so the 32-bit key is removed by a call that does.
  RegDeleteKeyExW(HKEY_LOCAL_MACHINE, key.Path().c_str(), KEY_WOW64_32KEY, 0);
}

// With a null root the readers give the default and the writers false. DeleteValue fails here too,
// unlike for an absent key, where it reports success.
TEST(Reg, NullRootFailsWithoutHarm) {
  EXPECT_EQ(GetValue(nullptr, L"Software", L"x", uint64_t{4}), 4u);
  EXPECT_EQ(GetValue(nullptr, L"Software", L"x", L"d", false), L"d");
  EXPECT_EQ(GetDWordValue(nullptr, L"Software", L"x", 4u), 4u);
  EXPECT_FALSE(SetValue(nullptr, L"Software", L"x", uint64_t{1}));
  EXPECT_FALSE(SetValue(nullptr, L"Software", L"x", L"t"));
  EXPECT_FALSE(SetDWordValue(nullptr, L"Software", L"x", 1u));
  EXPECT_FALSE(DeleteValue(nullptr, L"Software", L"x", false));
  EXPECT_FALSE(IsExist(nullptr, L"Software", L"x"));
}

}  // namespace
