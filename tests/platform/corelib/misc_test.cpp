/*
 * Tests that Duration reports when an interval has passed since a time it keeps in the registry. A
 * call that reports due also records the current time, so the order of calls matters. Each test
 * works under its own registry root and reads or plants the record directly.
 */
#include "corelib/misc.h"

#include <gtest/gtest.h>

#include "corelib/multi_inst.h"
#include "corelib/reg.h"
#include "test_support/scoped_env.h"
#include "test_support/scoped_reg_key.h"

namespace {

using base::misc::Duration;
using test_support::ScopedEnv;
using test_support::ScopedRegKey;

// 15 * 24 * 60 * 60 * 1000.
constexpr uint64_t kFifteenDaysMs = 1296000000;

uint64_t NowMs() {
  FILETIME ft;
  GetSystemTimeAsFileTime(&ft);
  // FILETIME counts 100 ns steps from 1601, so this is not Unix time; Duration's records use the
  // same scale.
  return ((static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime) / 10000;
}

class DurationTest : public ::testing::Test {
 protected:
  std::wstring Key() const { return key_.Path() + L"\\Duration"; }
  uint64_t Stored(const wchar_t* name) const {
    // With this default a missing record fails the upper bound check instead of passing as an old
    // time.
    return base::reg::GetValue(HKEY_CURRENT_USER, Key(), name, UINT64_MAX);
  }
  void Store(const wchar_t* name, uint64_t ms) const {
    ASSERT_TRUE(base::reg::SetValue(HKEY_CURRENT_USER, Key(), name, ms));
  }

  // Must come before reg_, whose initialiser uses its path.
  ScopedRegKey key_{L"corelib"};
  ScopedEnv reg_{L"PIVORA_REG_ROOT", key_.Path()};
};

TEST_F(DurationTest, FirstCheckIsDueThenNotUntilTheIntervalHasPassed) {
  Duration d(L"FetchOpenglInfoPivoraAssistant.exe", HKEY_CURRENT_USER);
  const uint64_t before = NowMs();
  EXPECT_TRUE(d.CheckElapsed(kFifteenDaysMs));
  const uint64_t recorded = Stored(L"FetchOpenglInfoPivoraAssistant.exe");
  EXPECT_GE(recorded, before);
  EXPECT_LE(recorded, NowMs());
  EXPECT_FALSE(d.CheckElapsed(kFifteenDaysMs));
  // Another object with the same name shares the record.
  EXPECT_FALSE(Duration(L"FetchOpenglInfoPivoraAssistant.exe", HKEY_CURRENT_USER)
                   .CheckElapsed(kFifteenDaysMs));
  // A check that is not due must leave the record alone, or frequent checks would postpone the
  // next due time forever.
  EXPECT_EQ(Stored(L"FetchOpenglInfoPivoraAssistant.exe"), recorded);
  // Other names and other hives keep their own time.
  EXPECT_TRUE(Duration(L"Other", HKEY_CURRENT_USER).CheckElapsed(kFifteenDaysMs));
  EXPECT_TRUE(Duration(L"FetchOpenglInfoPivoraAssistant.exe", HKEY_LOCAL_MACHINE)
                  .CheckElapsed(kFifteenDaysMs));
}

TEST_F(DurationTest, DueOnceTheIntervalIsOverOrTheClockWentBack) {
  struct Case {
    int64_t age_ms;  // recorded time = now - age
    bool due;
  };
  const Case cases[] = {
      {static_cast<int64_t>(kFifteenDaysMs) + 1000, true},
      {static_cast<int64_t>(kFifteenDaysMs) - 60000, false},
      {0, false},
      {-3600000, true},  // an hour in the future
  };
  for (const auto& c : cases) {
    // A negative age wraps in unsigned arithmetic to the intended sum: now + 3,600,000.
    Store(L"n", NowMs() - c.age_ms);
    EXPECT_EQ(Duration(L"n", HKEY_CURRENT_USER).CheckElapsed(kFifteenDaysMs), c.due) << c.age_ms;
  }
  // The last case has just recorded the time, so elapsed time equal to the interval already counts
  // as due.
  EXPECT_TRUE(Duration(L"n", HKEY_CURRENT_USER).CheckElapsed(0));
}

TEST_F(DurationTest, UnusableHiveStillReportsDue) {
  Duration d(L"n", nullptr);
  // Nothing can be recorded without a hive, so the second call is due as well.
  EXPECT_TRUE(d.CheckElapsed(kFifteenDaysMs));
  EXPECT_TRUE(d.CheckElapsed(kFifteenDaysMs));
}

}  // namespace
