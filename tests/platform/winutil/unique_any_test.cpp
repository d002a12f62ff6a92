/*
 * Exercises the owner template with an int resource whose closes are logged, and its handle
 * version with real kernel objects. RecordingTraits appends each closed value to g_closed, the
 * fixture empties that list before each of its tests, and the tests compare it with the closes
 * they expect, in order. The handle tests ask Windows whether a handle is open instead.
 */
#include "winutil/unique_any.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "winutil/unique_handle.h"

namespace {

// An int resource: negative values mean none; every close is recorded.
std::vector<int> g_closed;

struct RecordingTraits {
  using Type = int;
  static int Invalid() noexcept { return -1; }
  static bool IsValid(int v) noexcept { return v >= 0; }
  static void Close(int v) noexcept { g_closed.push_back(v); }
};
using Owner = winutil::UniqueAny<RecordingTraits>;

class UniqueAny : public testing::Test {
 protected:
  void SetUp() override { g_closed.clear(); }
};

TEST_F(UniqueAny, ClosesWhatItHoldsExactlyOnce) {
  {
    Owner empty;
    EXPECT_FALSE(empty);
    EXPECT_EQ(empty.get(), -1);
    Owner zero(0);
    EXPECT_TRUE(zero);
    Owner other_invalid(-7);
    // All three owners are destroyed at the end of this scope, but only 0 passes v >= 0, so the
    // log becomes {0}; -1 and -7 are not closed.
    EXPECT_FALSE(other_invalid);
  }
  EXPECT_EQ(g_closed, std::vector<int>{0});
}

TEST_F(UniqueAny, MovesTransferOwnershipAndAssignmentClosesTheOldValue) {
  Owner a(1);
  Owner b(std::move(a));
  EXPECT_FALSE(a);
  EXPECT_EQ(b.get(), 1);
  Owner c(2);
  c = std::move(b);
  EXPECT_EQ(g_closed, std::vector<int>{2});
  EXPECT_EQ(c.get(), 1);
  // The reference turns the next line into a self-move: the owner must keep 1 and close nothing,
  // so the log still holds just 2.
  Owner& same = c;
  c = std::move(same);
  EXPECT_EQ(c.get(), 1);
  EXPECT_EQ(g_closed, std::vector<int>{2});
}

TEST_F(UniqueAny, ReleaseResetAndPut) {
  Owner owner(3);
  EXPECT_EQ(owner.release(), 3);
  EXPECT_FALSE(owner);
  // release() gave 3 away unclosed, so reset(4) has nothing to close and reset(5) closes 4.
  owner.reset(4);
  owner.reset(5);
  EXPECT_EQ(g_closed, std::vector<int>{4});
  // put() empties the owner first, so a call filling the slot leaks nothing.
  int* slot = owner.put();
  EXPECT_EQ(*slot, -1);
  *slot = 6;
  EXPECT_EQ(owner.get(), 6);
  owner.reset();
  EXPECT_EQ(g_closed, (std::vector<int>{4, 5, 6}));
}

bool IsOpenHandle(HANDLE h) {
  DWORD flags = 0;
  return GetHandleInformation(h, &flags) != FALSE;
}

TEST(UniqueHandle, NullAndInvalidHandleValueMeanNoneAndAValidHandleIsClosed) {
  EXPECT_FALSE(winutil::UniqueHandle(nullptr));
  EXPECT_FALSE(winutil::UniqueHandle(INVALID_HANDLE_VALUE));
  HANDLE raw = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(raw, nullptr);
  {
    const winutil::UniqueHandle event(raw);
    EXPECT_TRUE(event);
    EXPECT_TRUE(IsOpenHandle(raw));
  }
  EXPECT_FALSE(IsOpenHandle(raw));
}

TEST(UniqueHandle, PutReceivesAHandleFromAWin32Call) {
  winutil::UniqueHandle token;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.put()));
  EXPECT_TRUE(IsOpenHandle(token.get()));
}

}  // namespace
