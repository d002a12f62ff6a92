/*
 * Checks two sides of the NVIDIA profile code: the names derived from a program path, and what
 * applying a profile does when the driver's library is absent. The second test puts a loadable
 * nvapi64.dll only where a careless search would find it, calls ApplyNvidiaProfile, and then looks
 * for traces of a load. It changes the current directory and PATH, which belong to the whole
 * process, so both must be put back.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "graphics/nvidia_profile.h"
#include "test_support/bin_dir.h"
#include "test_support/files.h"
#include "test_support/nvapi_sim.h"
#include "test_support/scoped_env.h"
#include "test_support/temp_dir.h"
#include "winutil/environment.h"

namespace graphics {
namespace {

TEST(NvidiaProfileNames, TakeTheFileNameAndItsStemFromThePath) {
  struct Case {
    const wchar_t* path;
    const wchar_t* file_name;
    const wchar_t* stem;
  };
  // The stem drops just the last extension: Pivora.Assistant.exe gives Pivora.Assistant. A leading
  // dot starts no extension, so .assistant is its own stem. Both kinds of slash end a folder.
  const Case cases[] = {
      {L"C:\\Program Files\\Pivora\\PivoraAssistant.exe", L"PivoraAssistant.exe",
       L"PivoraAssistant"},
      {L"C:/Pivora/1.0.0.0/Pivora.Assistant.exe", L"Pivora.Assistant.exe", L"Pivora.Assistant"},
      {L"D:\\tools\\assistant", L"assistant", L"assistant"},
      {L"D:\\tools\\.assistant", L".assistant", L".assistant"},
      {L"PivoraAssistant.exe", L"PivoraAssistant.exe", L"PivoraAssistant"},
  };
  for (const Case& c : cases) {
    const NvidiaProfileNames names = NvidiaProfileNamesFor(c.path);
    EXPECT_EQ(names.file_name, c.file_name) << c.path;
    EXPECT_EQ(names.stem, c.stem) << c.path;
    EXPECT_EQ(names.profile_name, std::wstring(c.stem) + L" Nvidia Profile") << c.path;
  }
}

// This program's folder holds no nvapi64.dll, as a machine without the
// NVIDIA driver. A copy of the stand-in in the current directory and on PATH
// is not the driver's and must not be loaded.
TEST(NvidiaProfileWithoutDriver, DoesNothingAndLoadsNoLibraryFromTheCurrentDirectoryOrPath) {
  ASSERT_FALSE(test_support::FileExists(test_support::BinPath(L"nvapi64.dll")));
  const test_support::TempDir dir(L"nvapi-elsewhere");
  std::filesystem::copy_file(test_support::BinPath(test_support::NvapiSim::kLibraryInBinDir),
                             dir.File(L"nvapi64.dll"));
  const test_support::NvapiSim sim(dir.Path());
  // The directory stands in front of the old PATH, so a search along PATH would meet the copy
  // first.
  test_support::ScopedEnv path(L"PATH", dir.Path() + L";" + winutil::EnvironmentVariable(L"PATH"));
  wchar_t previous[MAX_PATH];
  ASSERT_NE(GetCurrentDirectoryW(MAX_PATH, previous), 0u);
  ASSERT_TRUE(SetCurrentDirectoryW(dir.Path().c_str()));

  const bool applied = ApplyNvidiaProfile(L"C:\\Pivora\\PivoraAssistant.exe", 8);
  // Restored before the expectations and before dir is destroyed, since Windows does not remove a
  // directory that is some process's current one.
  SetCurrentDirectoryW(previous);

  EXPECT_FALSE(applied);
  EXPECT_EQ(GetModuleHandleW(L"nvapi64.dll"), nullptr);
  EXPECT_FALSE(test_support::FileExists(sim.JournalPath()));
  EXPECT_FALSE(test_support::FileExists(sim.DatabasePath()));
}

}  // namespace
}  // namespace graphics
