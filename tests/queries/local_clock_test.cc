#include "queries/local_clock.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/queries_fixture.h"

namespace kelpa::queries::global {
namespace {

using testing_support::fresh_cache;
using testing_support::ZoneGuard;

// Each start time's parts against SQLite's own 'localtime' conversion, one by one: every
// quarter hour of the days around daylight-saving changes (on whole and half UTC hours), and
// times outside 1970..2037 that SQLite maps to another year before asking the C library.
TEST(LocalClock, PartsMatchSqliteLocaltime) {
  struct Case {
    const char* tz;
    std::vector<std::int64_t> changes;  // epoch seconds
  };
  const Case cases[] = {
      {"CET-1CEST,M3.5.0,M10.5.0/3", {1'711'846'800, 1'729'990'800}},
      {"NST3:30NDT,M3.2.0,M11.1.0", {1'710'048'600, 1'730'608'200}},
      {"JST-9", {1'709'596'800}},
  };
  for (const auto& tc : cases) {
    ZoneGuard zone(tc.tz);
    auto c = fresh_cache();
    std::vector<std::int64_t> times = {-86'401, -1, 0, 86'399, 86'400, 2'147'299'199,
                                       2'147'299'200, 4'102'444'800, 253'402'214'399};
    for (std::int64_t change : tc.changes) {
      for (std::int64_t t = change - 86'400; t <= change + 86'400; t += 900) times.push_back(t);
    }
    LocalClock clock(c);
    auto st = c.prepare(
        "SELECT date(?1, 'unixepoch', 'localtime'), "
        "CAST(strftime('%H', ?1, 'unixepoch', 'localtime') AS INTEGER), "
        "CAST(strftime('%w', ?1, 'unixepoch', 'localtime') AS INTEGER)");
    ASSERT_TRUE(st.ok());
    for (std::int64_t t : times) {
      auto parts = clock.parts(t);
      ASSERT_TRUE(parts.ok()) << t << ": " << parts.error().message();
      st->reset();
      st->bind(1, t);
      auto row = st->step();
      ASSERT_TRUE(row.ok() && *row);
      EXPECT_EQ(clock.dates().at(static_cast<std::size_t>(parts->day)), st->column_text(0))
          << tc.tz << " " << t;
      EXPECT_EQ(parts->hour, st->column_int64(1)) << tc.tz << " " << t;
      EXPECT_EQ(parts->weekday, st->column_int64(2)) << tc.tz << " " << t;
    }
  }
}

}  // namespace
}  // namespace kelpa::queries::global
