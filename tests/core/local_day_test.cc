#include "core/local_day.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "core/calendar.h"
#include "support/queries_fixture.h"

namespace kelpa::local_day {
namespace {

using testing_support::ZoneGuard;

// Where each local day starts, on ordinary days and on days that a zone change makes 23 or
// 25 hours long or whose midnight it skips; every second of a day belongs to it.
TEST(LocalDay, DaysStartAtTheirFirstLocalSecond) {
  struct Case {
    const char* tz;
    std::int64_t year;
    unsigned month, day;
    std::int64_t start;  // epoch seconds
    std::int64_t length;
  };
  const Case cases[] = {
      {"UTC0", 2024, 3, 5, 1'709'596'800, 86'400},
      {"UTC0", 1969, 12, 31, -86'400, 86'400},
      {"JST-9", 2024, 3, 5, 1'709'564'400, 86'400},
      {"CET-1CEST,M3.5.0,M10.5.0/3", 2024, 3, 31, 1'711'839'600, 23 * 3600},
      {"CET-1CEST,M3.5.0,M10.5.0/3", 2024, 10, 27, 1'729'980'000, 25 * 3600},
      // The clocks go from 00:00 straight to 01:00: the day starts at 01:00 (05:00 UTC).
      {"XXX5YYY,M3.2.0/0,M11.1.0/1", 2024, 3, 10, 1'710'046'800, 23 * 3600},
  };
  for (const auto& tc : cases) {
    ZoneGuard zone(tc.tz);
    const std::int64_t day = calendar::days_from_civil(tc.year, tc.month, tc.day);
    EXPECT_EQ(start_of(day), tc.start) << tc.tz << " " << day;
    EXPECT_EQ(start_of(day + 1) - start_of(day), tc.length) << tc.tz << " " << day;
    for (std::int64_t t : {tc.start, tc.start + tc.length / 2, tc.start + tc.length - 1}) {
      EXPECT_EQ(day_of(t), day) << tc.tz << " " << t;
    }
    EXPECT_EQ(day_of(tc.start - 1), day - 1) << tc.tz;
  }
}

TEST(LocalDay, SecondsOfMillisecondsRoundTowardThePast) {
  EXPECT_EQ(seconds_of_ms(1'999), 1);
  EXPECT_EQ(seconds_of_ms(0), 0);
  EXPECT_EQ(seconds_of_ms(-1), -1);
  EXPECT_EQ(seconds_of_ms(-1'000), -1);
  EXPECT_EQ(seconds_of_ms(-1'001), -2);
}

}  // namespace
}  // namespace kelpa::local_day
