#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support/bin_dir.h"
#include "test_support/tyvo_exports.h"

namespace {

using test_support::BinPath;
using test_support::TyvoExports;

struct LoadedModule {
  explicit LoadedModule(const std::wstring& path) : module(LoadLibraryW(path.c_str())) {}
  ~LoadedModule() {
    if (module != nullptr) {
      FreeLibrary(module);
    }
  }
  HMODULE module;
};

TEST(TyvoExports, AllSeventyOneResolveByPlainName) {
  LoadedModule dll(BinPath(L"tyvo.dll"));
  ASSERT_NE(dll.module, nullptr) << GetLastError();
  TyvoExports api;
  EXPECT_EQ(api.Fetch(dll.module), std::vector<std::string>{});
  EXPECT_EQ(kTyvoExportCount, 71u);
}

TEST(TyvoExports, VariantLacksExactlySetPipePort) {
  LoadedModule dll(BinPath(L"variants\\tyvo_no_setpipeport\\tyvo.dll"));
  ASSERT_NE(dll.module, nullptr) << GetLastError();
  TyvoExports api;
  EXPECT_EQ(api.Fetch(dll.module), std::vector<std::string>{"TyvoSetPipePort"});
  SetLastError(0);
  EXPECT_EQ(GetProcAddress(dll.module, "TyvoSetPipePort"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
}

}  // namespace
