/*
 * Checks what the other tests take for granted about their environment: that a window can be
 * created, and that ntdll reports major version 10 with a build of at least 22621.
 */
#include <windows.h>

#include <gtest/gtest.h>

namespace {

using RtlGetNtVersionNumbersFn = void(WINAPI*)(DWORD*, DWORD*, DWORD*);

TEST(Harness, HiddenWindowCanBeCreated) {
  HWND hwnd = CreateWindowExW(0, L"STATIC", L"probe", 0, 0, 0, 1, 1, nullptr, nullptr,
                              GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(hwnd, nullptr) << "no display: is Xvfb running and DISPLAY set?";
  EXPECT_FALSE(IsWindowVisible(hwnd));
  DestroyWindow(hwnd);
}

TEST(Harness, PrefixReportsWindows10Build22621) {
  auto fn = reinterpret_cast<RtlGetNtVersionNumbersFn>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlGetNtVersionNumbers")));
  ASSERT_NE(fn, nullptr);
  DWORD major = 0, minor = 0, build = 0;
  fn(&major, &minor, &build);
  EXPECT_EQ(major, 10u);
  // RtlGetNtVersionNumbers sets flags in the top four bits of the build, so they are masked off:
  // 0xF000585D compares as 22621.
  EXPECT_GE(build & 0x0FFFFFFF, 22621u);
}

}  // namespace
