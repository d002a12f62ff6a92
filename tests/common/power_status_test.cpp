/*
 * Fills a power record in three ways and checks the mains state and the battery flag. A record is
 * checked as constructed, after Update has asked the running system, and after Take has been given
 * a SYSTEM_POWER_STATUS built by the test. The Take cases need no particular hardware, so laptop
 * and desktop states can both be tried on one machine.
 */
#include "common/probes/power_status.h"

#include <gtest/gtest.h>

namespace {

TEST(PowerStatus, NewRecordIsUndeterminedWithoutBattery) {
  const param::PowerStatus status;
  EXPECT_EQ(status.ac_line_status_, 255u);
  EXPECT_FALSE(status.has_battery_);
}

// Wine reports mains power and no system battery.
TEST(PowerStatus, UpdateUnderWineGivesMainsWithoutBattery) {
  param::PowerStatus status;
  status.Update();
  EXPECT_EQ(status.ac_line_status_, 1u);
  EXPECT_FALSE(status.has_battery_);
}

struct ReportCase {
  BYTE ac_line_status;
  BYTE battery_flag;
  uint32_t ac;
  bool has_battery;
};

class PowerStatusTake : public testing::TestWithParam<ReportCase> {};

TEST_P(PowerStatusTake, AcAsReportedAndBatteryUnlessFlag128) {
  const ReportCase& c = GetParam();
  SYSTEM_POWER_STATUS reported = {};
  reported.ACLineStatus = c.ac_line_status;
  reported.BatteryFlag = c.battery_flag;
  param::PowerStatus status;
  status.Take(reported);
  EXPECT_EQ(status.ac_line_status_, c.ac);
  EXPECT_EQ(status.has_battery_, c.has_battery);
}

// The value 128 is tested as a bit, not as the whole number: 129 is 128 + 1 and still means no
// battery. 255 contains that bit too.
INSTANTIATE_TEST_SUITE_P(Cases, PowerStatusTake,
                         testing::Values(ReportCase{1, 128, 1, false},  // desktop on mains
                                         ReportCase{0, 1, 0, true},     // laptop, battery high
                                         ReportCase{1, 8, 1, true},     // laptop charging
                                         ReportCase{0, 0, 0, true},     // battery, no flags
                                         ReportCase{1, 129, 1, false},  // 128 among others
                                         ReportCase{255, 255, 255, false}));  // all unknown

}  // namespace
