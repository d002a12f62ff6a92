// What the executable file itself carries: its version resource and the
// initial values of its exported GPU hints.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>

#include "app/component_names.h"
#include "test_support/bin_dir.h"

namespace e2e {
namespace {

std::wstring HostPath() { return test_support::BinPath(L"PivoraVm.exe"); }

TEST(HostBinary, VersionResourceNamesTheProductAndItsVersion) {
  wchar_t description[260] = {};
  wchar_t version[260] = {};
  wchar_t product[260] = {};
  ASSERT_EQ(GetFileVersionStrings(HostPath().c_str(), description, version, product), 1);
  EXPECT_STRNE(description, L"");
  EXPECT_STREQ(version, L"" PIVORA_E2E_BUILD_VERSION);
  EXPECT_STREQ(product, L"Pivora");
}

TEST(HostBinary, GpuHintsStartAsPublished) {
  // Mapped as an image without running or resolving anything.
  HMODULE image = LoadLibraryExW(HostPath().c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES);
  ASSERT_NE(image, nullptr) << GetLastError();
  const auto word = [&](const char* name) -> int64_t {
    const void* address = reinterpret_cast<const void*>(GetProcAddress(image, name));
    return address ? *static_cast<const uint32_t*>(address) : -1;
  };
  EXPECT_EQ(word("NvOptimusEnablement"), 1);
  EXPECT_EQ(word("AmdPowerXpressRequestHighPerformance"), 1);
  EXPECT_EQ(word("RTSSHooksCompatibility"), 0);
  FreeLibrary(image);
}

}  // namespace
}  // namespace e2e
