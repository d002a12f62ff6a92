/*
 * Checks the system, process and directory helpers against answers obtained another way:
 * privileges are read back from the process token, and paths are looked up with std::filesystem.
 * The privilege cases change the token of the test process itself, so their effect outlasts the
 * single call. The directory cases work below a temporary directory of their own, apart from the
 * drive, empty and embedded-null inputs.
 */
#include "corelib/system.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "corelib/directory.h"
#include "corelib/process.h"
#include "test_support/temp_dir.h"
#include "winutil/unique_handle.h"

namespace {

using base::system::PrivilegeToken;

// The test prefix is set up as Windows 10 build 22621.
TEST(System, NtVersionIsTheOneThePrefixReports) {
  // 1 is none of the expected numbers, so an output left unwritten is noticed.
  uint32_t major = 1, minor = 1, build = 1;
  ASSERT_TRUE(base::system::GetNtVersionNumbers(major, minor, build));
  EXPECT_EQ(major, 10u);
  EXPECT_EQ(minor, 0u);
  EXPECT_EQ(build, 22621u);
  EXPECT_FALSE(base::system::IsWin7());
}

// Whether the privilege is on in the process token, asked independently.
bool PrivilegeEnabled(const wchar_t* name) {
  // A privilege's LUID is not a fixed constant across systems and restarts, so it is looked up by
  // name before the token's entries are compared with it.
  LUID luid;
  if (!LookupPrivilegeValueW(nullptr, name, &luid)) return false;
  HANDLE raw = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)) return false;
  const winutil::UniqueHandle token(raw);
  DWORD size = 0;
  // This call is expected to fail: with no buffer it just reports the size needed for the
  // variable-length list.
  GetTokenInformation(token.get(), TokenPrivileges, nullptr, 0, &size);
  std::vector<BYTE> buffer(size);
  if (!GetTokenInformation(token.get(), TokenPrivileges, buffer.data(), size, &size)) return false;
  const auto* privileges = reinterpret_cast<const TOKEN_PRIVILEGES*>(buffer.data());
  for (DWORD i = 0; i < privileges->PrivilegeCount; ++i) {
    const LUID& l = privileges->Privileges[i].Luid;
    if (l.LowPart == luid.LowPart && l.HighPart == luid.HighPart) {
      return (privileges->Privileges[i].Attributes & SE_PRIVILEGE_ENABLED) != 0;
    }
  }
  // A privilege that the token does not hold counts as off.
  return false;
}

TEST(System, DebugPrivilegeSwitchesOnAndOff) {
  // Windows can switch on only what the token already holds, so the test has to run under an
  // account that has the debug privilege.
  ASSERT_TRUE(PrivilegeToken::AdjustPrivilegeToken(true, SE_DEBUG_NAME));
  EXPECT_TRUE(PrivilegeEnabled(SE_DEBUG_NAME));
  ASSERT_TRUE(PrivilegeToken::AdjustPrivilegeToken(false, SE_DEBUG_NAME));
  EXPECT_FALSE(PrivilegeEnabled(SE_DEBUG_NAME));
  EXPECT_TRUE(PrivilegeToken::AdjustPrivilegeToken(true, L"SeDebugPrivilege"));
}

TEST(System, UnknownPrivilegeIsRefused) {
  EXPECT_FALSE(PrivilegeToken::AdjustPrivilegeToken(true, L"SeNoSuchPrivilege"));
  EXPECT_FALSE(PrivilegeToken::AdjustPrivilegeToken(true, L""));
  EXPECT_FALSE(PrivilegeToken::AdjustPrivilegeToken(true, nullptr));
}

TEST(Process, PathsOfTheRunningExe) {
  const std::wstring full = base::process::GetCurrentExeFullPath();
  EXPECT_EQ(base::process::GetCurrentExeName(), L"corelib_tests.exe");
  // The directory part comes without a trailing backslash, which is why one is put in between.
  EXPECT_EQ(base::process::GetCurrentExePath() + L"\\" + base::process::GetCurrentExeName(), full);
  EXPECT_TRUE(std::filesystem::is_regular_file(full));
}

TEST(Directory, EnsureDirectoryCreatesParentsAndAcceptsExisting) {
  test_support::TempDir tmp(L"corelib");
  // Four levels are new here, with a forward slash among the backslashes and a last name outside
  // ASCII.
  const std::wstring deep = tmp.Path() + L"\\a\\b/c\\\x00E9\x4E2D";
  EXPECT_TRUE(base::directory::EnsureDirectory(deep));
  EXPECT_TRUE(std::filesystem::is_directory(deep));
  EXPECT_TRUE(base::directory::EnsureDirectory(deep));
  EXPECT_TRUE(base::directory::EnsureDirectory(deep + L"\\\\"));
  // Taking two characters relies on the temporary path starting with a drive letter.
  EXPECT_TRUE(base::directory::EnsureDirectory(tmp.Path().substr(0, 2)));  // the drive, "C:"
}

TEST(Directory, EnsureDirectoryFailsWhereNoDirectoryCanBe) {
  test_support::TempDir tmp(L"corelib");
  const std::wstring file = tmp.Path() + L"\\file";
  {
    // Creates an empty file; the handle closes at the end of the block, so the file is no longer
    // held open without sharing when the checks run.
    const winutil::UniqueHandle h(
        CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr));
  }
  EXPECT_FALSE(base::directory::EnsureDirectory(file));
  EXPECT_FALSE(base::directory::EnsureDirectory(file + L"\\below"));
  EXPECT_FALSE(base::directory::EnsureDirectory(L""));
  EXPECT_FALSE(base::directory::EnsureDirectory(tmp.Path() + L"\\bad<name>"));
  // The explicit length keeps the embedded null. Cut off at it, the name would be just "x", which
  // could be created.
  EXPECT_FALSE(base::directory::EnsureDirectory(std::wstring(L"x\0y", 3)));
}

}  // namespace
