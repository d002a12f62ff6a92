#include "winutil/module.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Module, ThisModuleIsTheImageHoldingTheCallerAndItsPathIsFull) {
  EXPECT_EQ(winutil::ThisModule(), GetModuleHandleW(nullptr));
  const std::wstring path = winutil::ModuleFileName(nullptr);
  EXPECT_EQ(path, winutil::ModuleFileName(winutil::ThisModule()));
  ASSERT_GT(path.size(), 2u);
  EXPECT_EQ(path[1], L':');
  EXPECT_EQ(path.substr(path.size() - 17), L"winutil_tests.exe");
}

TEST(Module, AModuleThatIsNotLoadedHasNoPath) {
  // An address that no image maps: the module handle is the image base.
  EXPECT_EQ(winutil::ModuleFileName(reinterpret_cast<HMODULE>(0x10)), L"");
}

}  // namespace
