/*
 * Round-trips values through the process environment: each test sets kName with the Win32 call,
 * reads it back with winutil::EnvironmentVariable and removes it at the end, so later tests start
 * without it.
 */
#include "winutil/environment.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr wchar_t kName[] = L"WINUTIL_TEST_VALUE";

TEST(EnvironmentVariable, ReadsValuesOfEveryLength) {
  const std::vector<std::wstring> values = {
      L"x", L"C:\\Program Files\\Pivora", L"\x65E5\x672C \xD83D\xDE00",
      std::wstring(5000, L'v'),  // far past any first guess of the size
  };
  for (const auto& value : values) {
    ASSERT_TRUE(SetEnvironmentVariableW(kName, value.c_str()));
    EXPECT_EQ(winutil::EnvironmentVariable(kName), value) << value.size() << " characters";
  }
  SetEnvironmentVariableW(kName, nullptr);
}

TEST(EnvironmentVariable, UnsetAndEmptyBothGiveAnEmptyText) {
  ASSERT_TRUE(SetEnvironmentVariableW(kName, nullptr));
  EXPECT_EQ(winutil::EnvironmentVariable(kName), L"");
  // A null value deletes the variable, while L"" asks for one with no text; the reader returns the
  // same empty string for both.
  ASSERT_TRUE(SetEnvironmentVariableW(kName, L""));
  EXPECT_EQ(winutil::EnvironmentVariable(kName), L"");
  SetEnvironmentVariableW(kName, nullptr);
}

}  // namespace
