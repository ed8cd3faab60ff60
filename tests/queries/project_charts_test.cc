/*
 * Stores sessions and plans at chosen instants and checks the four chart series that
 * load_project_chart_data derives from them. The caller passes the present time, and each test
 * that depends on local days sets the time zone first, so the expected dates are fixed. Sessions
 * are grouped by local day and completed plans by ISO week, and days or weeks without any get no
 * entry. The same range bounds both kinds, counted back from the given time and not from the
 * project's last activity.
 */
#include "queries/project_charts.h"

#include <gtest/gtest.h>

#include <limits>

#include "support/queries_fixture.h"

namespace kelpa::queries::project_charts {
namespace {

using testing_support::fresh_cache;
using testing_support::insert_plan;
using testing_support::insert_project;
using testing_support::insert_session;
using testing_support::ZoneGuard;

constexpr std::int64_t T0 = 1'709'596'800'000;  // 2024-03-05T00:00:00Z
constexpr std::int64_t HOUR = 3'600'000;
constexpr std::int64_t DAY = 24 * HOUR;
constexpr std::int64_t NOW = T0 + 3 * DAY;  // 2024-03-08T00:00:00Z

// Takes just the dates in the order returned, so a comparison also catches a wrong order, a
// repeated day or an entry for an empty day.
std::vector<std::string> dates(const std::vector<ProjectDailyCountDto>& v) {
  std::vector<std::string> out;
  for (const auto& d : v) out.push_back(d.date);
  return out;
}

TEST(ProjectCharts, RangeValidationAndUnknownProjects) {
  auto c = fresh_cache();
  // Range names are matched exactly, capitals included. The empty string is an error and not the
  // same as no range, and a bad range is reported even though the project does not exist.
  for (const char* bad : {"14d", "7D", "", "ALL"}) {
    auto r = load_project_chart_data(c, "nobody", std::string(bad), NOW);
    ASSERT_FALSE(r.ok()) << bad;
    EXPECT_EQ(r.error().to_json(), Json({{"kind", "store"}, {"message", "invalid chart range"}}));
  }
  // An unknown project is no error: it gives four empty series. The whole text is compared, so the
  // order of the keys counts as well.
  for (auto range : {std::optional<std::string>(), std::optional<std::string>("all")}) {
    auto r = load_project_chart_data(c, "nobody", range, NOW);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->to_json().dump(),
              R"({"sessionsPerDay":[],"tokensPerDay":[],"averageDurationPerDay":[],)"
              R"("milestoneVelocity":[]})");
  }
}

// Every bounded range is whole local days ending with today, whenever the project was last
// active, and no range counts a session that starts after now.
TEST(ProjectCharts, WindowsAreLocalDaysEndingToday) {
  // In a POSIX zone string a positive number lies west of Greenwich, so local midnight is 05:00
  // UTC and the days here differ from UTC days.
  ZoneGuard zone("EST5");  // 15:00 local is 20:00 UTC
  auto c = fresh_cache();
  insert_project(c, {.id = "p"});
  insert_project(c, {.id = "q"});
  const std::int64_t latest = T0 + 20 * HOUR;  // 2024-03-05 15:00 local
  insert_session(c, {.id = "claude:latest", .project_id = "p", .started_at = latest});
  // 15:00 local on 2024-02-28, the first day of a 7d range that ends on 2024-03-05: today and the
  // six days before it.
  insert_session(c, {.id = "claude:edge", .project_id = "p", .started_at = latest - 6 * DAY});
  insert_session(c, {.id = "claude:early", .project_id = "p",
                     .started_at = latest - 6 * DAY - 6 * HOUR});  // 09:00 on the sixth day back
  // 2024-02-27 local. A window of 7 times 24 hours back from 15:00 would let this in; whole local
  // days do not.
  insert_session(c, {.id = "claude:before",
                     .project_id = "p",
                     .started_at = latest - 6 * DAY - 16 * HOUR});  // 23:00 the day before that
  // Falls on 2024-01-05. At the time of latest, 30d begins on 2024-02-05 and leaves it out, while
  // 90d begins in December and takes it in.
  insert_session(c, {.id = "claude:old", .project_id = "p", .started_at = latest - 60 * DAY});
  insert_session(c, {.id = "claude:nostart", .project_id = "p"});
  // A clock set ahead where the log was written: not yet a day of any chart.
  insert_session(c, {.id = "claude:ahead", .project_id = "p", .started_at = latest + 400 * DAY});
  // Another project's session on 2024-03-06. It lies before the later time used below, so that day
  // would turn up there if the project were not filtered.
  insert_session(c, {.id = "claude:other", .project_id = "q", .started_at = latest + DAY});
  insert_session(c, {.id = "claude:unmatched", .started_at = latest});

  struct Case {
    std::int64_t now;
    std::optional<std::string> range;
    std::vector<std::string> days;
  };
  // Twenty days after the last activity, 7d begins on 2024-03-19 and finds nothing, while 30d
  // begins on 2024-02-25 and still reaches 2024-02-27.
  const std::int64_t later = latest + 20 * DAY;  // 2024-03-25
  const Case cases[] = {
      {latest, "7d", {"2024-02-28", "2024-03-05"}},
      {latest, std::nullopt, {"2024-02-27", "2024-02-28", "2024-03-05"}},  // 30d
      {latest, "90d", {"2024-01-05", "2024-02-27", "2024-02-28", "2024-03-05"}},
      {latest, "all", {"2024-01-05", "2024-02-27", "2024-02-28", "2024-03-05"}},
      {later, "7d", {}},
      {later, "30d", {"2024-02-27", "2024-02-28", "2024-03-05"}},
      {later, "all", {"2024-01-05", "2024-02-27", "2024-02-28", "2024-03-05"}},
  };
  for (const auto& tc : cases) {
    auto r = load_project_chart_data(c, "p", tc.range, tc.now);
    ASSERT_TRUE(r.ok()) << r.error().message();
    EXPECT_EQ(dates(r->sessions_per_day), tc.days) << tc.range.value_or("none") << " at " << tc.now;
  }
  auto week = load_project_chart_data(c, "p", std::string("7d"), latest);
  ASSERT_TRUE(week.ok());
  // The sixth day back counts whole: its 09:00 session as well as its 15:00 one.
  EXPECT_EQ(week->sessions_per_day[0].count, 2);
}

TEST(ProjectCharts, DailyTokensAndAverageDuration) {
  ZoneGuard zone("UTC0");
  auto c = fresh_cache();
  insert_project(c, {.id = "p"});
  // Unlike today's tokens in the portfolio summary, a day's tokens here include both cache
  // figures: 10 + 5 + 100 + 1000 = 1115.
  insert_session(c, {.id = "claude:1", .project_id = "p", .started_at = T0 + HOUR,
                     .duration_ms = 60'000, .tokens_in = 10, .tokens_out = 5,
                     .cache_read_tokens = 100, .cache_creation_tokens = 1000});
  insert_session(c, {.id = "claude:2", .project_id = "p", .started_at = T0 + 2 * HOUR,
                     .duration_ms = 90'000});
  // Has no duration, so it counts as a session but not in the average, which is (60000 + 90000) /
  // 2 = 75000 and not a third of the sum.
  insert_session(c, {.id = "claude:3", .project_id = "p", .started_at = T0 + 3 * HOUR});
  insert_session(c, {.id = "claude:4", .project_id = "p", .started_at = T0 - DAY});
  auto r = load_project_chart_data(c, "p", std::string("all"), NOW);
  ASSERT_TRUE(r.ok());
  // 2024-03-04 has a session without tokens or duration: it gets a token entry of 0 but no average
  // entry, as there is nothing to average.
  EXPECT_EQ(r->to_json().dump(),
            R"({"sessionsPerDay":[{"date":"2024-03-04","count":1},{"date":"2024-03-05","count":3}],)"
            R"("tokensPerDay":[{"date":"2024-03-04","tokens":0},{"date":"2024-03-05","tokens":1115}],)"
            R"("averageDurationPerDay":[{"date":"2024-03-05","averageDurationMs":75000.0}],)"
            R"("milestoneVelocity":[]})");
}

// Counts at the 64-bit limit: a session's total and a day's sum stay integers held at the
// limit, and a day whose sum only nears it stays exact.
TEST(ProjectCharts, DailyTokensSaturate) {
  constexpr std::int64_t MAX = std::numeric_limits<std::int64_t>::max();
  ZoneGuard zone("UTC0");
  auto c = fresh_cache();
  insert_project(c, {.id = "p"});
  // MAX + 1 is held at MAX within the session, and the second session of that day then meets a sum
  // that is already full.
  insert_session(c, {.id = "claude:1", .project_id = "p", .started_at = T0, .tokens_in = MAX,
                     .tokens_out = 1});
  insert_session(c, {.id = "claude:2", .project_id = "p", .started_at = T0 + HOUR,
                     .tokens_in = MAX});
  // This day comes to (MAX - 10 + 3) + (4 - 2) = MAX - 5. Doubles of this size are 1024 apart, so
  // a sum that passed through floating point would miss it.
  insert_session(c, {.id = "claude:3", .project_id = "p", .started_at = T0 + DAY,
                     .tokens_in = MAX - 10, .cache_read_tokens = 3});
  insert_session(c, {.id = "claude:4", .project_id = "p", .started_at = T0 + DAY,
                     .tokens_in = 4, .tokens_out = -2});
  // The lower limit: MIN - 1 stays at MIN and must not wrap round to a large positive count.
  insert_session(c, {.id = "claude:5", .project_id = "p", .started_at = T0 + 2 * DAY,
                     .tokens_in = std::numeric_limits<std::int64_t>::min(), .tokens_out = -1});
  auto r = load_project_chart_data(c, "p", std::string("all"), NOW);
  ASSERT_TRUE(r.ok()) << r.error().message();
  ASSERT_EQ(r->tokens_per_day.size(), 3u);
  EXPECT_EQ(r->tokens_per_day[0].tokens, MAX);
  EXPECT_EQ(r->tokens_per_day[1].tokens, MAX - 5);
  EXPECT_EQ(r->tokens_per_day[2].tokens, std::numeric_limits<std::int64_t>::min());
}

// Starts near the 64-bit limits (damaged rows) neither break a range's bounds nor wrap past
// them: a bounded range reads only the session of its days.
TEST(ProjectCharts, StartsNearTheLimits) {
  ZoneGuard zone("UTC0");
  auto c = fresh_cache();
  insert_project(c, {.id = "p"});
  // Five milliseconds from the limit, less than any zone offset or day length, so arithmetic on
  // this start without care would overflow. The same holds for the next one at the other end.
  insert_session(c, {.id = "claude:1", .project_id = "p",
                     .started_at = std::numeric_limits<std::int64_t>::min() + 5});
  insert_session(c, {.id = "claude:2", .project_id = "p", .started_at = std::numeric_limits<std::int64_t>::max() - 5});
  insert_session(c, {.id = "claude:3", .project_id = "p", .started_at = T0});
  for (const char* range : {"7d", "90d"}) {
    auto r = load_project_chart_data(c, "p", std::string(range), NOW);
    ASSERT_TRUE(r.ok()) << range << ": " << r.error().message();
    // One entry means that neither extreme start got in: the first is far before the range and the
    // second far after NOW.
    ASSERT_EQ(r->sessions_per_day.size(), 1u) << range;
    EXPECT_EQ(r->sessions_per_day[0].date, "2024-03-05") << range;
  }
}

TEST(ProjectCharts, SessionDaysFollowTheZone) {
  // 03:30 UTC on 2024-03-05 is the evening before five hours west.
  struct Case {
    const char* tz;
    const char* date;
  };
  // The start is 22:30 on 2024-03-04 in EST5 and 12:30 on 2024-03-05 in JST-9, nine hours east, so
  // one instant gives two dates.
  for (const Case& tc : {Case{"EST5", "2024-03-04"}, Case{"JST-9", "2024-03-05"}}) {
    ZoneGuard zone(tc.tz);
    auto c = fresh_cache();
    insert_project(c, {.id = "p"});
    insert_session(c, {.id = "claude:1", .project_id = "p", .started_at = T0 + 3 * HOUR + HOUR / 2});
    // No range means 30 days, which holds either date with room to spare.
    auto r = load_project_chart_data(c, "p", std::nullopt, NOW);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(dates(r->sessions_per_day), std::vector<std::string>{tc.date}) << tc.tz;
  }
}

TEST(ProjectCharts, MilestoneVelocityByLocalWeek) {
  ZoneGuard zone("UTC0");
  auto c = fresh_cache();
  insert_project(c, {.id = "p"});
  const std::int64_t noon = 12 * HOUR;
  // Noon UTC on a Sunday. ISO weeks run from Monday to Sunday, so this is the last day of 2023-W52
  // and the next plan, one day later, opens 2024-W01.
  const std::int64_t sun_2023_12_31 = 1'704'024'000'000;
  insert_plan(c, {.project_id = "p", .phase_number = "1", .plan_path = "/a", .completed_at = sun_2023_12_31});
  insert_plan(c, {.project_id = "p", .phase_number = "1", .plan_path = "/b", .completed_at = sun_2023_12_31 + DAY});
  // Sunday 2024-03-03, in W09. The next two plans fall on the Monday and Tuesday after it and
  // share W10.
  insert_plan(c, {.project_id = "p", .phase_number = "2", .plan_path = "/c", .completed_at = T0 - 2 * DAY + noon});
  insert_plan(c, {.project_id = "p", .phase_number = "2", .plan_path = "/d", .completed_at = T0 - DAY + noon});
  insert_plan(c, {.project_id = "p", .phase_number = "2", .plan_path = "/e", .completed_at = T0 + noon});
  insert_plan(c, {.project_id = "p", .phase_number = "3", .plan_path = "/f"});  // not complete
  // Completed a day after NOW, so it is left out even of "all", as sessions with a future start
  // are.
  insert_plan(c, {.project_id = "p", .phase_number = "3", .plan_path = "/g", .completed_at = NOW + DAY});
  auto all = load_project_chart_data(c, "p", std::string("all"), NOW);
  ASSERT_TRUE(all.ok());
  // Plans of different phases are counted together by week, oldest week first, and the weeks
  // between W01 and W09 are not filled with zeros.
  EXPECT_EQ(all->to_json()["milestoneVelocity"], Json::parse(R"([{"week":"2023-W52","completedPlans":1},)"
                                                             R"({"week":"2024-W01","completedPlans":1},)"
                                                             R"({"week":"2024-W09","completedPlans":1},)"
                                                             R"({"week":"2024-W10","completedPlans":2}])"));
  EXPECT_TRUE(all->sessions_per_day.empty());

  // The range bounds completions by the days too, with no session to go by.
  auto week = load_project_chart_data(c, "p", std::string("7d"), NOW);
  ASSERT_TRUE(week.ok());
  // The range begins on Saturday 2024-03-02, in the middle of W09. Plans are chosen by day and
  // then grouped, so a week at the edge counts just the part inside the range.
  EXPECT_EQ(week->to_json()["milestoneVelocity"], Json::parse(R"([{"week":"2024-W09","completedPlans":1},)"
                                                              R"({"week":"2024-W10","completedPlans":2}])"));
}

}  // namespace
}  // namespace kelpa::queries::project_charts
