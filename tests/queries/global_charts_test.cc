#include "queries/global_charts.h"

#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "support/fresh_pool.h"
#include "support/queries_fixture.h"

namespace kelpa::queries::global {
namespace {

using testing_support::fresh_cache;
using testing_support::insert_project;
using testing_support::insert_session;
using testing_support::ZoneGuard;

constexpr std::int64_t T0 = 1'709'596'800'000;  // 2024-03-05T00:00:00Z, a Tuesday
constexpr std::int64_t HOUR = 3'600'000;
constexpr std::int64_t DAY = 24 * HOUR;

GlobalSessionFilters filters_from(const char* json) {
  auto decoded = GlobalSessionFilters::from_json(Json::parse(json));
  EXPECT_TRUE(decoded.filters) << decoded.error;
  return decoded.filters.value_or(GlobalSessionFilters{});
}

Result<GlobalChartDataDto> charts(store::Connection& c, const char* filters) {
  return load_global_chart_data(c, filters_from(filters));
}

TEST(GlobalCharts, EmptyCacheGivesZeroFilledBuckets) {
  auto c = fresh_cache();
  insert_session(c, {.id = "claude:nostart", .tokens_in = 5});  // counted in no chart
  auto data = charts(c, "{}");
  ASSERT_TRUE(data.ok()) << data.error().message();
  Json j = data->to_json();
  EXPECT_EQ(j["sessionsPerDayBySource"], Json::array());
  EXPECT_EQ(j["tokensPerDayByProject"], Json::array());
  ASSERT_EQ(j["timeOfDayHistogram"].size(), 24u);
  ASSERT_EQ(j["dayOfWeekDistribution"].size(), 7u);
  for (int h = 0; h < 24; ++h) {
    EXPECT_EQ(j["timeOfDayHistogram"][static_cast<std::size_t>(h)], Json({{"hour", h}, {"count", 0}}));
  }
  EXPECT_EQ(j["dayOfWeekDistribution"][6], Json({{"day", 6}, {"count", 0}}));
  std::vector<std::string> keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"sessionsPerDayBySource", "tokensPerDayByProject",
                                            "timeOfDayHistogram", "dayOfWeekDistribution"}));
}

TEST(GlobalCharts, TopFiveProjectsAndOtherBucket) {
  ZoneGuard zone("UTC0");
  auto c = fresh_cache();
  // p1..p6 with totals 600..100; p6 and the unattributed session fall into "Other".
  for (int i = 1; i <= 6; ++i) {
    std::string id = "p" + std::to_string(i);
    insert_project(c, {.id = id, .name = "Name " + std::to_string(i)});
    insert_session(c, {.id = "claude:" + id, .project_id = id, .started_at = T0,
                       .tokens_in = (7 - i) * 100});
  }
  insert_session(c, {.id = "codex:u", .source = "codex", .started_at = T0 + DAY, .tokens_out = 1});
  insert_session(c, {.id = "codex:p6b", .source = "codex", .project_id = "p6",
                     .started_at = T0 + DAY, .tokens_out = 2});
  auto data = charts(c, "{}");
  ASSERT_TRUE(data.ok()) << data.error().message();
  Json j = data->to_json();
  EXPECT_EQ(j["sessionsPerDayBySource"],
            Json::parse(R"([{"date":"2024-03-05","claude":6,"codex":0},)"
                        R"({"date":"2024-03-06","claude":0,"codex":2}])"));
  EXPECT_EQ(j["tokensPerDayByProject"],
            Json::parse(R"([{"date":"2024-03-05","projectId":"p1","projectName":"Name 1","tokens":600},)"
                        R"({"date":"2024-03-05","projectId":"p2","projectName":"Name 2","tokens":500},)"
                        R"({"date":"2024-03-05","projectId":"p3","projectName":"Name 3","tokens":400},)"
                        R"({"date":"2024-03-05","projectId":"p4","projectName":"Name 4","tokens":300},)"
                        R"({"date":"2024-03-05","projectId":"p5","projectName":"Name 5","tokens":200},)"
                        R"({"date":"2024-03-05","projectId":null,"projectName":"Other","tokens":100},)"
                        R"({"date":"2024-03-06","projectId":null,"projectName":"Other","tokens":3}])"));
  EXPECT_EQ(data->time_of_day[0], 8);
  EXPECT_EQ(data->day_of_week[2], 6);  // Tuesday
  EXPECT_EQ(data->day_of_week[3], 2);

  auto unmatched = charts(c, R"({"unmatchedOnly":true})");
  ASSERT_TRUE(unmatched.ok()) << unmatched.error().message();
  ASSERT_EQ(unmatched->tokens_per_day_by_project.size(), 1u);
  EXPECT_EQ(unmatched->tokens_per_day_by_project[0].project_name, "Other");
  EXPECT_FALSE(unmatched->tokens_per_day_by_project[0].project_id);

  auto one = charts(c, R"({"projectId":"p6"})");
  ASSERT_TRUE(one.ok());
  ASSERT_EQ(one->tokens_per_day_by_project.size(), 2u);
  for (const auto& row : one->tokens_per_day_by_project) EXPECT_EQ(row.project_id, "p6");

  auto codex = charts(c, R"({"source":"codex"})");
  ASSERT_TRUE(codex.ok());
  ASSERT_EQ(codex->sessions_per_day_by_source.size(), 1u);
  EXPECT_EQ(codex->sessions_per_day_by_source[0].claude, 0);
}

TEST(GlobalCharts, TiesAndZeroTokenProjectsFillTheTopFive) {
  ZoneGuard zone("UTC0");
  auto c = fresh_cache();
  // Equal sums rank by id; projects without tokens still take the free places, and a top
  // project's zero-token day keeps its row.
  insert_project(c, {.id = "b", .name = "zed"});
  insert_project(c, {.id = "a", .name = "Apple"});
  insert_project(c, {.id = "c", .name = "c-name"});
  insert_session(c, {.id = "claude:b", .project_id = "b", .started_at = T0, .tokens_in = 10});
  insert_session(c, {.id = "claude:a", .project_id = "a", .started_at = T0, .tokens_in = 10});
  insert_session(c, {.id = "claude:c", .project_id = "c", .started_at = T0 + DAY});
  insert_session(c, {.id = "claude:ghost", .project_id = std::nullopt, .started_at = T0});
  auto data = charts(c, "{}");
  ASSERT_TRUE(data.ok());
  // Ordered by date, then bucket name in byte order ("Other" before lower-case names).
  EXPECT_EQ(data->to_json()["tokensPerDayByProject"],
            Json::parse(R"([{"date":"2024-03-05","projectId":"a","projectName":"Apple","tokens":10},)"
                        R"({"date":"2024-03-05","projectId":null,"projectName":"Other","tokens":0},)"
                        R"({"date":"2024-03-05","projectId":"b","projectName":"zed","tokens":10},)"
                        R"({"date":"2024-03-06","projectId":"c","projectName":"c-name","tokens":0}])"));
}

TEST(GlobalCharts, TokenSumsSaturate) {
  constexpr std::int64_t MAX = std::numeric_limits<std::int64_t>::max();
  ZoneGuard zone("UTC0");
  auto c = fresh_cache();
  insert_project(c, {.id = "a", .name = "A"});
  insert_project(c, {.id = "b", .name = "B"});
  // One count at the limit, then a day whose sessions add up past it, then a project whose
  // total passes the limit only over two days.
  insert_session(c, {.id = "claude:a1", .project_id = "a", .started_at = T0, .tokens_in = MAX});
  insert_session(c, {.id = "claude:a2", .project_id = "a", .started_at = T0 + DAY,
                     .tokens_in = MAX, .tokens_out = MAX});
  insert_session(c, {.id = "claude:a3", .project_id = "a", .started_at = T0 + DAY,
                     .tokens_in = 1});
  insert_session(c, {.id = "claude:b1", .project_id = "b", .started_at = T0, .tokens_in = MAX / 2 + 1});
  insert_session(c, {.id = "claude:b2", .project_id = "b", .started_at = T0 + DAY,
                     .tokens_in = MAX / 2 + 1});
  auto data = charts(c, "{}");
  ASSERT_TRUE(data.ok()) << data.error().message();
  const std::string max = std::to_string(MAX);
  const std::string half = std::to_string(MAX / 2 + 1);
  // Both projects end at the limit; the tie ranks by id.
  EXPECT_EQ(data->to_json()["tokensPerDayByProject"],
            Json::parse(R"([{"date":"2024-03-05","projectId":"a","projectName":"A","tokens":)" + max + "}," +
                        R"({"date":"2024-03-05","projectId":"b","projectName":"B","tokens":)" + half + "}," +
                        R"({"date":"2024-03-06","projectId":"a","projectName":"A","tokens":)" + max + "}," +
                        R"({"date":"2024-03-06","projectId":"b","projectName":"B","tokens":)" + half + "}]"));
}

// Sums held at the limit depend on the order of their terms: they follow the table's order
// whichever index the pass reads. In start order the negative count would come first.
TEST(GlobalCharts, SaturatedSumsFollowTheTableOrder) {
  constexpr std::int64_t MAX = std::numeric_limits<std::int64_t>::max();
  ZoneGuard zone("UTC0");
  auto c = fresh_cache();
  insert_project(c, {.id = "a", .name = "A"});
  insert_session(c, {.id = "claude:1", .project_id = "a", .started_at = T0 + 3, .tokens_in = MAX});
  insert_session(c, {.id = "claude:2", .project_id = "a", .started_at = T0 + 2, .tokens_in = 5});
  insert_session(c, {.id = "claude:3", .project_id = "a", .started_at = T0 + 1, .tokens_in = -3});
  for (const char* filters : {"{}", R"({"startedAfter":1709596800000})"}) {
    auto data = charts(c, filters);
    ASSERT_TRUE(data.ok()) << data.error().message();
    EXPECT_EQ(data->tokens_per_day_by_project.at(0).tokens, MAX - 3) << filters;
  }
}

// The charts read whichever index range leaves the fewest entries, or the table when the
// cache lacks the indexes: the four charts come out the same either way.
TEST(GlobalCharts, EveryRangeGivesTheTableScansCharts) {
  ZoneGuard zone("EST5EDT,M3.2.0,M11.1.0");
  const std::string after = std::to_string(T0 + 3 * HOUR);
  const std::vector<std::string> FILTERS = {
      "{}",
      R"({"source":"codex"})",
      R"({"startedAfter":)" + after + "}",
      R"({"durationMaxMs":0})",
      R"({"tokensMin":4,"source":"claude"})",
      R"({"unmatchedOnly":true})",
      R"({"unmatchedOnly":true,"source":"codex"})",
      R"({"projectId":"p2","durationMinMs":1})",
  };
  const std::vector<std::string> ALL = {
      "idx_sessions_browse_started", "idx_sessions_browse_duration", "idx_sessions_browse_tokens",
      "idx_sessions_browse_source",  "idx_sessions_browse_unmatched"};
  auto indexed = fresh_cache();
  testing_support::insert_browse_mix(indexed, T0);
  auto plain = fresh_cache();
  testing_support::insert_browse_mix(plain, T0);
  testing_support::drop_indexes(plain, ALL);
  for (const std::string& json : FILTERS) {
    auto got = charts(indexed, json.c_str());
    auto want = charts(plain, json.c_str());
    ASSERT_TRUE(got.ok() && want.ok()) << json;
    EXPECT_EQ(got->to_json(), want->to_json()) << json;
  }
}

TEST(GlobalCharts, LocalDaysHoursAndWeekdaysFollowTheZone) {
  // 03:30 UTC on Tuesday 2024-03-05 is Monday 22:30 five hours west, Tuesday 12:30 nine east.
  struct Case {
    const char* tz;
    const char* date;
    std::size_t hour;
    std::size_t weekday;
  };
  const Case cases[] = {{"EST5", "2024-03-04", 22, 1}, {"JST-9", "2024-03-05", 12, 2}};
  for (const auto& tc : cases) {
    ZoneGuard zone(tc.tz);
    auto c = fresh_cache();
    insert_session(c, {.id = "claude:x", .started_at = T0 + 3 * HOUR + HOUR / 2, .tokens_in = 4});
    auto data = charts(c, "{}");
    ASSERT_TRUE(data.ok());
    ASSERT_EQ(data->sessions_per_day_by_source.size(), 1u);
    EXPECT_EQ(data->sessions_per_day_by_source[0].date, tc.date) << tc.tz;
    EXPECT_EQ(data->tokens_per_day_by_project.at(0).date, tc.date) << tc.tz;
    EXPECT_EQ(data->time_of_day[tc.hour], 1) << tc.tz;
    EXPECT_EQ(data->day_of_week[tc.weekday], 1) << tc.tz;
  }
}

TEST(GlobalCharts, BucketsMatchSqliteLocaltimeAcrossZoneChanges) {
  // Daylight-saving changes on whole and half UTC hours, and starts outside 1970..2037,
  // where SQLite maps the year before asking the C library.
  struct Case {
    const char* tz;
    std::vector<std::int64_t> changes;  // epoch ms
  };
  const Case cases[] = {
      {"CET-1CEST,M3.5.0,M10.5.0/3", {1'711'846'800'000, 1'729'990'800'000}},
      {"NST3:30NDT,M3.2.0,M11.1.0", {1'710'048'600'000, 1'730'608'200'000}},
  };
  const std::int64_t near[] = {-HOUR, -HOUR / 2, -1000, 0, 1000, HOUR / 2, HOUR - 1000, HOUR};
  for (const auto& tc : cases) {
    ZoneGuard zone(tc.tz);
    auto c = fresh_cache();
    std::vector<std::int64_t> starts = {-400 * DAY + 5 * HOUR, 2'210'000'000'000};
    for (std::int64_t change : tc.changes) {
      for (std::int64_t d : near) starts.push_back(change + d);
    }
    std::map<std::string, std::int64_t> days;
    std::array<std::int64_t, 24> hours{};
    std::array<std::int64_t, 7> weekdays{};
    for (std::size_t i = 0; i < starts.size(); ++i) {
      insert_session(c, {.id = "claude:" + std::to_string(i), .started_at = starts[i]});
      auto st = c.prepare(
          "SELECT date(?1 / 1000, 'unixepoch', 'localtime'), "
          "CAST(strftime('%H', ?1 / 1000, 'unixepoch', 'localtime') AS INTEGER), "
          "CAST(strftime('%w', ?1 / 1000, 'unixepoch', 'localtime') AS INTEGER)");
      ASSERT_TRUE(st.ok());
      st->bind(1, starts[i]);
      auto row = st->step();
      ASSERT_TRUE(row.ok() && *row);
      days[st->column_text(0)] += 1;
      hours.at(static_cast<std::size_t>(st->column_int64(1))) += 1;
      weekdays.at(static_cast<std::size_t>(st->column_int64(2))) += 1;
    }
    auto data = charts(c, "{}");
    ASSERT_TRUE(data.ok()) << data.error().message();
    std::map<std::string, std::int64_t> got;
    for (const auto& d : data->sessions_per_day_by_source) got[d.date] += d.claude;
    EXPECT_EQ(got, days) << tc.tz;
    EXPECT_EQ(data->time_of_day, hours) << tc.tz;
    EXPECT_EQ(data->day_of_week, weekdays) << tc.tz;
  }
}

// A chart pass cut into parts, each read on a connection of its own, gives the charts of one
// pass: every match in exactly one part, days and projects met in several parts summed, the
// top five taken over all of them. Sessions spread over seven weeks across a zone change,
// eight projects, every kind of value the split keys meet (equal durations and totals, a
// missing duration, no start).
TEST(GlobalCharts, PassesCutIntoPartsGiveTheOnePassCharts) {
  ZoneGuard zone("EST5EDT,M3.2.0,M11.1.0");
  // In a file, which connections of their own can read beside the one given.
  kelpa::testing::TempHome home;
  auto pool = kelpa::testing::fresh_pool(home);
  auto lent = pool->acquire();
  ASSERT_TRUE(lent.ok());
  store::Connection& c = lent->get();
  testing_support::insert_browse_mix(c, T0);
  for (int p = 1; p <= 8; ++p) insert_project(c, {.id = "q" + std::to_string(p), .name = "Q"});
  for (int i = 0; i < 900; ++i) {
    testing_support::SessionRow s;
    s.source = i % 3 == 0 ? "codex" : "claude";
    s.id = s.source + ":spread-" + std::to_string(i);
    if (i % 9 != 0) s.project_id = "q" + std::to_string(1 + (i * 7) % 8);
    if (i % 50 != 0) s.started_at = T0 + static_cast<std::int64_t>(i) * 67 * 60'000;
    if (i % 4 != 0) s.duration_ms = (i % 5) * 600'000;
    s.tokens_in = (i % 11) * 1000;
    s.tokens_out = i % 2;
    insert_session(c, s);
  }
  const std::string after = std::to_string(T0 + 10 * DAY);
  const std::vector<std::string> FILTERS = {
      "{}",
      R"({"source":"codex"})",
      R"({"startedAfter":)" + after + "}",
      R"({"durationMinMs":600000})",
      R"({"tokensMin":4000,"source":"claude"})",
      R"({"tokensMax":3000})",
      R"({"unmatchedOnly":true,"source":"codex"})",
      R"({"projectId":"q3"})",
  };
  const ChartSplit whole{1, 0};
  const ChartSplit cut{4, 0};
  for (const std::string& json : FILTERS) {
    const GlobalSessionFilters filters = filters_from(json.c_str());
    auto parts = chart_pass_parts(c, filters, cut);
    ASSERT_TRUE(parts.ok()) << json;
    EXPECT_GE(*parts, 2u) << json;
    auto want = load_global_chart_data(c, filters, whole);
    auto got = load_global_chart_data(c, filters, cut);
    ASSERT_TRUE(got.ok() && want.ok()) << json;
    EXPECT_EQ(got->to_json(), want->to_json()) << json;
    EXPECT_TRUE(c.autocommit()) << json;
  }
  // An in-memory cache has no file for other connections: it is read whole.
  auto memory = fresh_cache();
  testing_support::insert_browse_mix(memory, T0);
  auto data = load_global_chart_data(memory, {}, cut);
  ASSERT_TRUE(data.ok());
  EXPECT_EQ(data->to_json(), charts(memory, "{}")->to_json());
}

// Sums held at the limit cannot be added part by part: the cut pass is read again whole, in
// table order, and gives the one pass's sum.
TEST(GlobalCharts, SaturatedSumsOfACutPassFollowTheTableOrder) {
  constexpr std::int64_t MAX = std::numeric_limits<std::int64_t>::max();
  ZoneGuard zone("UTC0");
  // In a file, which connections of their own can read beside the one given.
  kelpa::testing::TempHome home;
  auto pool = kelpa::testing::fresh_pool(home);
  auto lent = pool->acquire();
  ASSERT_TRUE(lent.ok());
  store::Connection& c = lent->get();
  insert_project(c, {.id = "a", .name = "A"});
  insert_session(c, {.id = "claude:1", .project_id = "a", .started_at = T0 + 3, .tokens_in = MAX});
  insert_session(c, {.id = "claude:2", .project_id = "a", .started_at = T0 + 2, .tokens_in = 5});
  insert_session(c, {.id = "claude:3", .project_id = "a", .started_at = T0 + 1, .tokens_in = -3});
  const ChartSplit cut{2, 0};
  auto parts = chart_pass_parts(c, {}, cut);
  ASSERT_TRUE(parts.ok());
  EXPECT_EQ(*parts, 2u);
  auto data = load_global_chart_data(c, {}, cut);
  ASSERT_TRUE(data.ok()) << data.error().message();
  EXPECT_EQ(data->tokens_per_day_by_project.at(0).tokens, MAX - 3);
}

TEST(GlobalCharts, RefusesAnUnknownSource) {
  auto c = fresh_cache();
  auto data = charts(c, R"({"source":"Codex"})");
  ASSERT_FALSE(data.ok());
  EXPECT_EQ(data.error().message(), "invalid session source");
  // No transaction was left open.
  EXPECT_TRUE(c.exec("BEGIN; COMMIT;").ok());
}

}  // namespace
}  // namespace kelpa::queries::global
