/*
 * Loads the library and a variant of it and checks which exports can be found by name; Fetch
 * returns the names it could not resolve, so an empty list means that all are there.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support/bin_dir.h"
#include "test_support/tyvo_exports.h"
#include "winutil/unique_handle.h"

namespace {

using test_support::BinPath;
using test_support::TyvoExports;

TEST(TyvoExports, AllSeventyOneResolveByPlainName) {
  const winutil::UniqueModule dll(LoadLibraryW(BinPath(L"tyvo.dll").c_str()));
  ASSERT_NE(dll.get(), nullptr) << GetLastError();
  TyvoExports api;
  EXPECT_EQ(api.Fetch(dll.get()), std::vector<std::string>{});
  EXPECT_EQ(kTyvoExportCount, 71u);
}

TEST(TyvoExports, VariantLacksExactlySetPipePort) {
  const winutil::UniqueModule dll(
      LoadLibraryW(BinPath(L"variants\\tyvo_no_setpipeport\\tyvo.dll").c_str()));
  ASSERT_NE(dll.get(), nullptr) << GetLastError();
  TyvoExports api;
  EXPECT_EQ(api.Fetch(dll.get()), std::vector<std::string>{"TyvoSetPipePort"});
  // Cleared first, so that the code checked below can only come from this GetProcAddress.
  SetLastError(0);
  EXPECT_EQ(GetProcAddress(dll.get(), "TyvoSetPipePort"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
}

}  // namespace
