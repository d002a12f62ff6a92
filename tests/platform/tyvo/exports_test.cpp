#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tyvo_sandbox.h"

namespace {

using tyvo_test::ExecutableDirectory;
using tyvo_test::TyvoApi;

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
  LoadedModule dll(ExecutableDirectory() + L"tyvo.dll");
  ASSERT_NE(dll.module, nullptr) << GetLastError();
  TyvoApi api;
  EXPECT_EQ(api.Fetch(dll.module), std::vector<std::string>{});
  EXPECT_EQ(kTyvoExportCount, 71u);
}

TEST(TyvoExports, VariantLacksExactlySetPipePort) {
  LoadedModule dll(ExecutableDirectory() + L"variants\\tyvo_no_setpipeport\\tyvo.dll");
  ASSERT_NE(dll.module, nullptr) << GetLastError();
  TyvoApi api;
  EXPECT_EQ(api.Fetch(dll.module), std::vector<std::string>{"TyvoSetPipePort"});
  SetLastError(0);
  EXPECT_EQ(GetProcAddress(dll.module, "TyvoSetPipePort"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
}

}  // namespace
