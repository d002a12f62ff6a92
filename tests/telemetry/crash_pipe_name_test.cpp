/*
 * Puts a version under a private registry root and checks the pipe names built from it: the
 * version, a hyphen and a GUID that depends on the component type.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "telemetry/crash_pipe_name.h"
#include "test_support/scoped_env.h"
#include "test_support/scoped_reg_key.h"

namespace {

TEST(CrashPipeName, VersionOfTheMainComponentAndTheGuidOfTheComponentsFamily) {
  const test_support::ScopedRegKey root(L"pipe");
  const test_support::ScopedEnv env(L"PIVORA_REG_ROOT", root.Path());
  const std::wstring version = L"9.8.7.6";
  // The size is in bytes and includes the terminating null: 7 characters and 1 more, times 2, make
  // 16.
  ASSERT_EQ(RegSetKeyValueW(HKEY_LOCAL_MACHINE, (root.Path() + L"\\Components\\1").c_str(),
                            L"Version", REG_SZ, version.c_str(),
                            static_cast<DWORD>((version.size() + 1) * sizeof(wchar_t))),
            ERROR_SUCCESS);
  const std::wstring launcher = L"\\\\.\\pipe\\9.8.7.6-7D732609-A734-9178-1492-71A1E213BE35";
  const std::wstring other = L"\\\\.\\pipe\\9.8.7.6-598FEC22-BD78-BD1B-74C6-307659AD9988";
  // Types 10 and 11 share one GUID. Type 12, just past them, must already get the other, which
  // pins the upper end of that pair.
  EXPECT_EQ(BuildCrashPipeName(static_cast<ComponentType>(10)), launcher);
  EXPECT_EQ(BuildCrashPipeName(static_cast<ComponentType>(11)), launcher);
  EXPECT_EQ(BuildCrashPipeName(kComponentOskvarVm), other);
  EXPECT_EQ(BuildCrashPipeName(kComponentPivora), other);
  EXPECT_EQ(BuildCrashPipeName(static_cast<ComponentType>(12)), other);
}

}  // namespace
