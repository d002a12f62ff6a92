/*
 * Checks how the MultiInst singleton derives directories, registry roots and settings from the
 * product name given to Init and from three environment variables. One fixture neutralises the
 * variables to test the defaults; the other points them at a temporary directory and a private
 * registry key. The singleton keeps its product name from test to test, so each SetUp calls Init
 * again. Settings are read from the registry at the time of the call: the tests store a value and
 * expect it from the next getter.
 */
#include "corelib/multi_inst.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "corelib/process.h"
#include "corelib/reg.h"
#include "test_support/scoped_env.h"
#include "test_support/scoped_reg_key.h"
#include "test_support/temp_dir.h"
#include "winutil/unique_handle.h"

namespace {

using test_support::ScopedEnv;
using test_support::ScopedRegKey;
using test_support::TempDir;

MultiInst& Mi() { return *MultiInst::Instance(); }

// Does not create the directory, so true also proves that it exists. The probe file disappears
// when its handle closes on return.
bool CanWriteIn(const std::wstring& dir) {
  const std::wstring probe = dir + L"\\write_probe.tmp";
  const winutil::UniqueHandle file(CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr,
                                               CREATE_ALWAYS, FILE_FLAG_DELETE_ON_CLOSE, nullptr));
  return static_cast<bool>(file);
}

// Without overrides: the product lives where corelib.dll lies (the test's own
// directory here), under the registry root Software\Pivora.
class MultiInstDefaults : public ::testing::Test {
 protected:
  // GoogleTest constructs the fixture before it calls SetUp, so the environment members below are
  // already in effect when Init runs.
  void SetUp() override { ASSERT_TRUE(Mi().Init(L"Pivora", kComponentOskvarVm)); }
  // These replace whatever the shell that starts the tests has set, so a developer's own overrides
  // cannot change the defaults tested here.
  ScopedEnv root_{L"PIVORA_ROOT", L""};
  ScopedEnv data_{L"PIVORA_DATA_ROOT", L""};
  ScopedEnv reg_{L"PIVORA_REG_ROOT", L""};
};

TEST_F(MultiInstDefaults, ComponentDirectoryIsTheLibraryDirectory) {
  const std::wstring dir = base::process::GetCurrentExePath();
  // The second argument asks for a trailing backslash; callers that append a file name themselves
  // have to know which form they hold.
  EXPECT_EQ(Mi().GetCurrentComponentDirectory(kComponentPivora, false), dir);
  EXPECT_EQ(Mi().GetCurrentComponentDirectory(kComponentPivora, true), dir + L"\\");
  EXPECT_EQ(Mi().GetComponentInstallRoot(kComponentPivora, false), dir);
  EXPECT_EQ(Mi().GetComponentInstallRoot(kComponentPivora, true), dir + L"\\");
  EXPECT_TRUE(std::filesystem::exists(dir + L"\\corelib.dll"));
}

TEST_F(MultiInstDefaults, RegistryRootsFollowTheProduct) {
  // kComponentSettings stands for the product's root key itself, while the other components get a
  // numbered subkey under Components.
  EXPECT_EQ(Mi().GetComponentRegRoot(kComponentSettings), L"Software\\Pivora");
  EXPECT_EQ(Mi().GetComponentRegRoot(kComponentPivora), L"Software\\Pivora\\Components\\1");
  EXPECT_EQ(Mi().GetComponentRegRoot(kComponentOskvarVm), L"Software\\Pivora\\Components\\16");
  EXPECT_EQ(Mi().GetOskvarEnvRegRoot(), L"Software\\Pivora\\OskvarEnv");

  ASSERT_TRUE(Mi().Init(L"Other", kComponentPivora));
  EXPECT_EQ(Mi().GetComponentRegRoot(kComponentSettings), L"Software\\Other");
  EXPECT_NE(Mi().GetTempOskvarDirectory(kAppdataRoot, false).find(L"\\Other"), std::wstring::npos);
  // An empty product name is refused and leaves the earlier one in force, so the next line still
  // sees Other.
  EXPECT_FALSE(Mi().Init(L"", kComponentPivora));
  EXPECT_EQ(Mi().GetComponentRegRoot(kComponentSettings), L"Software\\Other");
}

TEST_F(MultiInstDefaults, TemporaryAndApplicationDataDirectoriesExistAndAreWritable) {
  // Both methods share one signature, so a pointer to member lets the same checks run on each.
  for (auto get : {&MultiInst::GetTempOskvarDirectory, &MultiInst::GetAppdataOskvarDirectory}) {
    const std::wstring root = (Mi().*get)(kAppdataRoot, false);
    ASSERT_FALSE(root.empty());
    // Seven is the length of \Pivora: the path has to end with the product's own folder.
    EXPECT_EQ(root.substr(root.size() - 7), L"\\Pivora");
    EXPECT_EQ((Mi().*get)(kAppdataRoot, true), root + L"\\");
    EXPECT_TRUE(CanWriteIn(root));
    EXPECT_EQ((Mi().*get)(kAppdataTelemetry, false), root + L"\\Telemetry");
    EXPECT_TRUE(CanWriteIn(root + L"\\Telemetry"));
    // An unknown type gives an empty path even when a trailing backslash is asked for, so a caller
    // can test for empty and never gets a bare backslash.
    EXPECT_EQ((Mi().*get)(static_cast<AppdataDirectoryType>(99), true), L"");
    EXPECT_EQ((Mi().*get)(-1, true), L"");
  }
}

// The environment points the whole product at a private place.
class MultiInstOverrides : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(Mi().Init(L"Pivora", kComponentOskvarVm)); }
  // The directory and the key come first because the overrides below use their paths. Members are
  // destroyed in reverse, so the environment is restored before the directory and the key go.
  TempDir dir_{L"corelib"};
  ScopedRegKey key_{L"corelib"};
  ScopedEnv root_{L"PIVORA_ROOT", dir_.Path() + L"\\install"};
  // Ends in a backslash, unlike PIVORA_ROOT; the expected paths have single separators either way.
  ScopedEnv data_{L"PIVORA_DATA_ROOT", dir_.Path() + L"\\data\\"};
  ScopedEnv reg_{L"PIVORA_REG_ROOT", key_.Path()};

  std::wstring Settings() { return Mi().GetComponentRegRoot(kComponentSettings); }
};

TEST_F(MultiInstOverrides, DirectoriesMoveUnderTheGivenRoots) {
  // With PIVORA_ROOT set, these components all share one install directory.
  for (ComponentType t : {kComponentPivora, kComponentEmulator, kComponentOskvarVm}) {
    EXPECT_EQ(Mi().GetCurrentComponentDirectory(t, false), dir_.Path() + L"\\install");
    EXPECT_EQ(Mi().GetComponentInstallRoot(t, true), dir_.Path() + L"\\install\\");
  }
  // Under an override the product name is not part of the path: the folders are plain Temp and
  // AppData below the data root.
  EXPECT_EQ(Mi().GetTempOskvarDirectory(kAppdataRoot, true), dir_.Path() + L"\\data\\Temp\\");
  EXPECT_EQ(Mi().GetAppdataOskvarDirectory(kAppdataTelemetry, true),
            dir_.Path() + L"\\data\\AppData\\Telemetry\\");
  // The test does not create these folders; the getter calls above must have left them in place.
  EXPECT_TRUE(CanWriteIn(dir_.Path() + L"\\data\\Temp"));
  EXPECT_TRUE(CanWriteIn(dir_.Path() + L"\\data\\AppData\\Telemetry"));
}

TEST_F(MultiInstOverrides, RegistryRootsMoveUnderTheGivenKey) {
  EXPECT_EQ(Settings(), key_.Path());
  EXPECT_EQ(Mi().GetComponentRegRoot(kComponentPivora), key_.Path() + L"\\Components\\1");
  EXPECT_EQ(Mi().GetOskvarEnvRegRoot(), key_.Path() + L"\\OskvarEnv");
  // Replaces the fixture's value until the test ends. The trailing backslash has to be dropped, or
  // joined paths would contain an empty key name.
  ScopedEnv trailing(L"PIVORA_REG_ROOT", key_.Path() + L"\\");
  EXPECT_EQ(Settings(), key_.Path());
}

TEST_F(MultiInstOverrides, SettingsHaveTheirDefaultsWhenNothingIsStored) {
  // Only this component has a built-in version; the emulator's stays empty, so a caller can tell
  // that none is recorded.
  EXPECT_EQ(Mi().GetComponentVersion(kComponentPivora), L"1.0.0.0");
  EXPECT_EQ(Mi().GetComponentVersion(kComponentEmulator), L"");
  EXPECT_EQ(Mi().GetMainVersion(), L"1.0.0.0");
  EXPECT_FALSE(Mi().GetLumetDebugMode());
  EXPECT_FALSE(Mi().IsNewFileTransferEnabled());
  EXPECT_EQ(Mi().GetChannel(), 0u);
  EXPECT_EQ(Mi().GetClientType(), -1);
  EXPECT_EQ(Mi().GetImageType(), 0);
  EXPECT_EQ(Mi().GetExperimentId(), "");
  EXPECT_EQ(Mi().GetInstallSource(), L"");
  EXPECT_EQ(Mi().GetFromSource(), "");
  // Six values are tried although only four types are given a setting in the next test; the others
  // must also yield an empty string.
  for (int t = 0; t <= 5; ++t)
    EXPECT_EQ(Mi().GetOaid(static_cast<constants::OaidTypeConst>(t)), "");
}

TEST_F(MultiInstOverrides, SettingsAreReadFromTheMachineRoot) {
  using base::reg::SetDWordValue;
  using base::reg::SetValue;
  // The hive is the machine's, but the paths come from the getters and so lie under the fixture's
  // private key, away from real settings.
  const HKEY lm = HKEY_LOCAL_MACHINE;
  ASSERT_TRUE(SetValue(lm, Mi().GetComponentRegRoot(kComponentPivora), L"Version", L"5.1.300.7"));
  ASSERT_TRUE(SetValue(lm, Mi().GetComponentRegRoot(kComponentEmulator), L"Version", L"2.0.1"));
  EXPECT_EQ(Mi().GetComponentVersion(kComponentPivora), L"5.1.300.7");
  EXPECT_EQ(Mi().GetComponentVersion(kComponentEmulator), L"2.0.1");
  EXPECT_EQ(Mi().GetMainVersion(), L"5.1.300.7");
  // Until now GetMainVersion fell back to the version of kComponentPivora; a stored MainVersion
  // takes precedence over it.
  ASSERT_TRUE(SetValue(lm, Settings(), L"MainVersion", L"5.2"));
  EXPECT_EQ(Mi().GetMainVersion(), L"5.2");

  ASSERT_TRUE(SetDWordValue(lm, Settings(), L"LumetDebugMode", 1));
  // Written through the 64-bit overload, not as a DWORD, and still has to read as enabled.
  ASSERT_TRUE(SetValue(lm, Settings(), L"NewFileTransfer", uint64_t{1}));
  // Above 2,147,483,647, so it would turn negative if the channel passed through a signed 32-bit
  // type.
  ASSERT_TRUE(SetDWordValue(lm, Settings(), L"Channel", 4000000000u));
  ASSERT_TRUE(SetDWordValue(lm, Settings(), L"ClientType", 7));
  // Read as signed: 4,294,967,294 - 4,294,967,296 = -2.
  ASSERT_TRUE(SetDWordValue(lm, Settings(), L"ImageType", 0xFFFFFFFEu));
  ASSERT_TRUE(SetValue(lm, Settings(), L"ExperimentId", L"exp-\x00E9"));
  ASSERT_TRUE(SetValue(lm, Settings(), L"InstallSource", L"store"));
  ASSERT_TRUE(SetValue(lm, Settings(), L"FromSource", L"desktop"));
  ASSERT_TRUE(SetValue(lm, Settings(), L"OaidWin", L"w"));
  ASSERT_TRUE(SetValue(lm, Settings(), L"OaidPc", L"p"));
  ASSERT_TRUE(SetValue(lm, Settings(), L"OaidMobile", L"m"));
  ASSERT_TRUE(SetValue(lm, Settings(), L"OaidPcOld", L"o"));
  EXPECT_TRUE(Mi().GetLumetDebugMode());
  EXPECT_TRUE(Mi().IsNewFileTransferEnabled());
  EXPECT_EQ(Mi().GetChannel(), 4000000000u);
  EXPECT_EQ(Mi().GetClientType(), 7);
  EXPECT_EQ(Mi().GetImageType(), -2);
  // The registry holds UTF-16 and this getter returns UTF-8, so U+00E9 comes back as two bytes.
  EXPECT_EQ(Mi().GetExperimentId(), "exp-\xC3\xA9");
  EXPECT_EQ(Mi().GetInstallSource(), L"store");
  EXPECT_EQ(Mi().GetFromSource(), "desktop");
  EXPECT_EQ(Mi().GetOaid(constants::kOaidWin), "w");
  EXPECT_EQ(Mi().GetOaid(constants::kOaidPc), "p");
  EXPECT_EQ(Mi().GetOaid(constants::kOaidMobile), "m");
  EXPECT_EQ(Mi().GetOaid(constants::kOaidPcOld), "o");

  // All bits set reads as -1, the same as the default, so a caller cannot tell this stored value
  // from a missing one.
  ASSERT_TRUE(SetDWordValue(lm, Settings(), L"ClientType", 0xFFFFFFFFu));
  EXPECT_EQ(Mi().GetClientType(), -1);
  // A setting of the wrong type reads as its default.
  ASSERT_TRUE(SetValue(lm, Settings(), L"Channel", L"12"));
  EXPECT_EQ(Mi().GetChannel(), 0u);
}

TEST_F(MultiInstOverrides, AssistantLivesInTheVersionFolderOfTheInstallRoot) {
  ASSERT_TRUE(base::reg::SetValue(HKEY_LOCAL_MACHINE, Mi().GetComponentRegRoot(kComponentPivora),
                                  L"Version", L"5.1.300.7"));
  // The install root does not include the version folder; whoever starts the assistant has to join
  // root, version and file name.
  const std::filesystem::path assistant =
      std::filesystem::path(Mi().GetComponentInstallRoot(kComponentPivora, false)) /
      Mi().GetComponentVersion(kComponentPivora) / L"PivoraAssistant.exe";
  EXPECT_EQ(assistant.wstring(), dir_.Path() + L"\\install\\5.1.300.7\\PivoraAssistant.exe");
}

}  // namespace
