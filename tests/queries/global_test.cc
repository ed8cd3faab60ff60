/*
 * Checks the session list, the filter decoding and the chart data of the global queries against
 * small caches built inside each database test. Sessions go in through the fixture helpers,
 * filters travel as JSON text through from_json, and the results come back as pages or chart
 * structs whose ids, totals and JSON are compared with values worked out by hand. One chart test
 * instead takes its expected buckets from SQLite's own date functions. Chart buckets follow local
 * time, so tests that expect particular dates, hours or weekdays must set the zone before they
 * load the charts.
 */
#include "queries/global.h"

#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <map>
#include <vector>

#include "support/queries_fixture.h"

namespace kelpa::queries::global {
namespace {

using testing_support::fresh_cache;
using testing_support::insert_project;
using testing_support::insert_session;
using testing_support::SessionRow;
using testing_support::ZoneGuard;

// This is exactly a UTC midnight, so T0 + HOUR is 01:00 on the same date and T0 + DAY is the next
// date. Some filter cases spell T0 + HOUR out as 1709600400000, so changing this value means
// changing those literals too.
constexpr std::int64_t T0 = 1'709'596'800'000;  // 2024-03-05T00:00:00Z, a Tuesday
constexpr std::int64_t HOUR = 3'600'000;
constexpr std::int64_t DAY = 24 * HOUR;


// A failed decode is recorded with EXPECT_TRUE, because the ASSERT macros cannot be used in a
// function that returns a value. The caller then carries on with default filters, so later
// mismatches in the same test may only be a result of the decode failure.
GlobalSessionFilters filters_from(const char* json) {
  auto decoded = GlobalSessionFilters::from_json(Json::parse(json));
  EXPECT_TRUE(decoded.filters) << decoded.error;
  return decoded.filters.value_or(GlobalSessionFilters{});
}

// Keeps the order of the rows, so comparing the result checks the sorting as well as which
// sessions were found.
std::vector<std::string> ids_of(const GlobalSessionsPageDto& page) {
  std::vector<std::string> ids;
  for (const auto& r : page.rows) ids.push_back(r.id);
  return ids;
}

// A small mixed cache: two projects, unmatched sessions, one session without a start.
void seed(store::Connection& c) {
  insert_project(c, {.id = "alpha-00000001", .name = "Alpha"});
  insert_project(c, {.id = "beta-00000002", .name = "Beta"});
  // The total is 100 + 50 + 7 = 157, while input and output alone give 150. That gap is what lets
  // other tests tell whether cache tokens were counted.
  insert_session(c, {.id = "claude:a", .project_id = "alpha-00000001", .started_at = T0,
                     .duration_ms = 60'000, .message_count = 5, .tokens_in = 100,
                     .tokens_out = 50, .cache_read_tokens = 7, .model = "opus"});
  insert_session(c, {.id = "codex:b", .source = "codex", .project_id = "beta-00000002",
                     .started_at = T0 + HOUR, .duration_ms = 120'000, .message_count = 2,
                     .tokens_in = 10, .tokens_out = 10});
  // This session and codex:d have no project and share one start. They serve both as the unmatched
  // rows and as the tie that only the id can settle.
  insert_session(c, {.id = "claude:c", .started_at = T0 + 2 * HOUR, .duration_ms = 30'000,
                     .message_count = 9, .tokens_in = 1000});
  insert_session(c, {.id = "codex:d", .source = "codex", .started_at = T0 + 2 * HOUR});
  // Has a project but no start, duration or tokens, so it shows where missing values land in sorts
  // and which range filters drop it.
  insert_session(c, {.id = "claude:e", .project_id = "alpha-00000001"});
}

TEST(GlobalSessionList, DefaultsSortNewestFirstWithNullStartsLastAndIdTieBreak) {
  auto c = fresh_cache();
  seed(c);
  // With sort, direction, page and size all left out, the expected result is start time
  // descending, page 1 and 100 rows.
  auto page = list_global_sessions(c, {}, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
  ASSERT_TRUE(page.ok()) << page.error().message();
  EXPECT_EQ(page->total, 5);
  EXPECT_EQ(page->page, 1);
  EXPECT_EQ(page->page_size, 100);
  // claude:c and codex:d start together: ascending id breaks the tie.
  EXPECT_EQ(ids_of(*page), (std::vector<std::string>{"claude:c", "codex:d", "codex:b", "claude:a",
                                                     "claude:e"}));
}

TEST(GlobalSessionList, RowJsonKeepsKeyOrderAndWritesNulls) {
  auto c = fresh_cache();
  seed(c);
  // Ascending order puts the session without a start first, so a page of one row returns claude:e,
  // the row with the most nulls. The total is still 2 because it counts the matches before the
  // page is cut.
  auto page = list_global_sessions(c, filters_from(R"({"projectId":"alpha-00000001"})"),
                                   std::string("startedAt"), std::string("asc"), 1, 1);
  ASSERT_TRUE(page.ok());
  Json j = page->to_json();
  // Comparing the dumped text, not parsed values, makes the order of the keys part of the check.
  EXPECT_EQ(j.dump(),
            R"({"rows":[{"id":"claude:e","source":"claude","projectId":"alpha-00000001",)"
            R"("projectName":"Alpha","sourcePath":"/logs/claude:e.jsonl","startedAt":null,)"
            R"("endedAt":null,"durationMs":null,"messageCount":0,"tokensIn":0,"tokensOut":0,)"
            R"("tokenTotal":0,"model":null}],"total":2,"page":1,"pageSize":1})");
  auto unmatched = list_global_sessions(c, filters_from(R"({"unmatchedOnly":true})"),
                                        std::nullopt, std::nullopt, std::nullopt, std::nullopt);
  ASSERT_TRUE(unmatched.ok());
  for (const auto& r : unmatched->rows) {
    EXPECT_FALSE(r.project_id);
    EXPECT_FALSE(r.project_name);
  }
}

TEST(GlobalSessionList, SortKeysAndDirections) {
  auto c = fresh_cache();
  seed(c);
  struct Case {
    const char* sort;
    const char* direction;
    std::vector<std::string> ids;
  };
  // The direction applies to the sort key only, and ties stay in ascending id order either way.
  // Sorting by source descending gives codex:b, codex:d and then claude:a, claude:c, claude:e.
  // Sessions without a duration come after those with one when durations descend.
  const Case cases[] = {
      // claude:a's total counts its cache tokens: 100 + 50 + 7.
      {"tokenTotal", "desc", {"claude:c", "claude:a", "codex:b", "claude:e", "codex:d"}},
      {"tokensIn", "asc", {"claude:e", "codex:d", "codex:b", "claude:a", "claude:c"}},
      {"tokensOut", "desc", {"claude:a", "codex:b", "claude:c", "claude:e", "codex:d"}},
      {"durationMs", "desc", {"codex:b", "claude:a", "claude:c", "claude:e", "codex:d"}},
      {"messageCount", "asc", {"claude:e", "codex:d", "codex:b", "claude:a", "claude:c"}},
      {"source", "asc", {"claude:a", "claude:c", "claude:e", "codex:b", "codex:d"}},
      {"source", "desc", {"codex:b", "codex:d", "claude:a", "claude:c", "claude:e"}},
      {"startedAt", "asc", {"claude:e", "claude:a", "codex:b", "claude:c", "codex:d"}},
  };
  for (const auto& tc : cases) {
    auto page = list_global_sessions(c, {}, std::string(tc.sort), std::string(tc.direction),
                                     std::nullopt, std::nullopt);
    ASSERT_TRUE(page.ok()) << tc.sort;
    EXPECT_EQ(ids_of(*page), tc.ids) << tc.sort << " " << tc.direction;
  }
  // A sort key without a direction sorts descending: claude:c with 1000 comes first and claude:a
  // with 157 second, which is why the checks below look at rows[1].
  auto top = list_global_sessions(c, {}, std::string("tokenTotal"), std::nullopt, std::nullopt,
                                  std::nullopt);
  ASSERT_TRUE(top.ok());
  EXPECT_EQ(top->rows[1].token_total, 157);
  EXPECT_EQ(top->rows[1].tokens_in + top->rows[1].tokens_out, 150);
}

TEST(GlobalSessionList, ValidationOrderSourceThenSortThenDirection) {
  auto c = fresh_cache();
  struct Case {
    const char* filters;
    std::optional<std::string> sort;
    std::optional<std::string> direction;
    const char* message;
  };
  // Some cases carry several bad values at once, and the message shows which check ran first:
  // "both" with two "nope" values reports the source, and "StartedAt" with "nope" reports the
  // sort. Names are case-sensitive, and an empty string is refused although a missing value
  // selects the default.
  const Case cases[] = {
      {R"({"source":"Claude"})", std::nullopt, std::nullopt, "invalid session source"},
      {R"({"source":"both"})", "nope", "nope", "invalid session source"},
      {"{}", "StartedAt", "nope", "invalid session sort"},
      {"{}", "", std::nullopt, "invalid session sort"},
      {"{}", std::nullopt, "DESC", "invalid session sort direction"},
      {"{}", "source", "", "invalid session sort direction"},
  };
  for (const auto& tc : cases) {
    // Decoding accepts any string as a source, so filters_from succeeds even for "both". The
    // refusal has to come from the list query.
    auto page = list_global_sessions(c, filters_from(tc.filters), tc.sort, tc.direction,
                                     std::nullopt, std::nullopt);
    ASSERT_FALSE(page.ok()) << tc.message;
    EXPECT_EQ(page.error().to_json(), Json({{"kind", "store"}, {"message", tc.message}}));
  }
}

TEST(GlobalSessionList, PagingClamps) {
  auto c = fresh_cache();
  // One session more than 204 gives 205 rows, enough for a full page at the largest size of 200
  // and a short one of 5. Each start differs by a millisecond, so the order never depends on the
  // id.
  for (int i = 0; i < 205; ++i) {
    char id[32];
    std::snprintf(id, sizeof id, "claude:%03d", i);
    insert_session(c, {.id = id, .started_at = T0 + i});
  }
  struct Case {
    std::optional<std::int64_t> page, size;
    std::int64_t want_page, want_size, want_rows;
  };
  // A page below 1 becomes 1, and the size is held between 1 and 200, so 0 and -5 give 1 while 500
  // gives 200. For the largest page number, (page - 1) * 200 does not fit in 64 bits. The query
  // must still succeed with no rows and echo the page, not wrap round to a wrong offset.
  const Case cases[] = {
      {std::nullopt, std::nullopt, 1, 100, 100},
      {0, 0, 1, 1, 1},
      {-1, -5, 1, 1, 1},
      {1, 500, 1, 200, 200},
      {2, 200, 2, 200, 5},
      {3, 200, 3, 200, 0},  // past the end: the page is echoed, no rows
      {std::numeric_limits<std::int64_t>::max(), 200, std::numeric_limits<std::int64_t>::max(),
       200, 0},  // the offset overflows
  };
  for (const auto& tc : cases) {
    auto page = list_global_sessions(c, {}, std::nullopt, std::nullopt, tc.page, tc.size);
    ASSERT_TRUE(page.ok()) << page.error().message();
    EXPECT_EQ(page->page, tc.want_page);
    EXPECT_EQ(page->page_size, tc.want_size);
    EXPECT_EQ(static_cast<std::int64_t>(page->rows.size()), tc.want_rows);
    // The total does not depend on the page, so it stays 205 even where no rows are returned.
    EXPECT_EQ(page->total, 205);
  }
  // The newest session is claude:204 at offset 0, so the second page of 100 starts at offset 100
  // with claude:104.
  auto second = list_global_sessions(c, {}, std::nullopt, std::nullopt, 2, 100);
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(second->rows.front().id, "claude:104");
}

// The starts after the epoch and the rest (missing, zero, earlier) are paged as one order.
TEST(GlobalSessionList, PagesRunAcrossMissingAndEarlyStarts) {
  auto c = fresh_cache();
  // A missing start ranks level with zero, so claude:c and claude:d tie and go by id, and claude:e
  // at -5 lies below both. Descending, the full order is a, b, b2, c, d, e; ascending, it is e, c,
  // d, b, b2, a.
  insert_session(c, {.id = "claude:a", .started_at = 100});
  insert_session(c, {.id = "claude:b2", .started_at = 50});
  insert_session(c, {.id = "claude:b", .started_at = 50});
  insert_session(c, {.id = "claude:d", .started_at = 0});
  insert_session(c, {.id = "claude:c"});
  insert_session(c, {.id = "claude:e", .started_at = -5});
  struct Case {
    const char* direction;
    std::int64_t page;
    std::vector<std::string> ids;
  };
  // With two rows to a page, both tied pairs are split by a page boundary in each direction: b
  // ends one page and b2 begins the next, and likewise c and d. A tie-break that differed between
  // pages would repeat or lose one of them.
  const Case cases[] = {
      {"desc", 1, {"claude:a", "claude:b"}},  {"desc", 2, {"claude:b2", "claude:c"}},
      {"desc", 3, {"claude:d", "claude:e"}},  {"asc", 1, {"claude:e", "claude:c"}},
      {"asc", 2, {"claude:d", "claude:b"}},   {"asc", 3, {"claude:b2", "claude:a"}},
      {"asc", 4, {}},
  };
  for (const auto& tc : cases) {
    auto page = list_global_sessions(c, {}, std::nullopt, std::string(tc.direction), tc.page, 2);
    ASSERT_TRUE(page.ok()) << page.error().message();
    EXPECT_EQ(ids_of(*page), tc.ids) << tc.direction << " " << tc.page;
    EXPECT_EQ(page->total, 6);
  }
}

// A sort key stored as another type is ordered as SQLite orders it: 3.5 before 3.
TEST(GlobalSessionList, KeysOfAnotherTypeSortAsSqliteDoes) {
  auto c = fresh_cache();
  insert_session(c, {.id = "claude:m1", .message_count = 1});
  insert_session(c, {.id = "claude:m3", .message_count = 3});
  insert_session(c, {.id = "claude:mx"});
  // SQLite keeps 3.5 as a real number even in an integer column, because it cannot be converted
  // without loss.
  ASSERT_TRUE(c.exec("UPDATE sessions SET message_count = 3.5 WHERE id = 'claude:mx'").ok());
  // The 3.5 row belongs on page 1, so these pages must hold the 3 and then the 1. If the key were
  // cut down to 3, it would tie with claude:m3, whose id sorts first, and page 2 would return
  // claude:mx instead.
  for (std::int64_t page : {2, 3}) {
    auto got = list_global_sessions(c, {}, std::string("messageCount"), std::nullopt, page, 1);
    ASSERT_TRUE(got.ok()) << got.error().message();
    EXPECT_EQ(ids_of(*got), std::vector<std::string>{page == 2 ? "claude:m3" : "claude:m1"});
    EXPECT_EQ(got->total, 3);
  }
}

TEST(GlobalSessionList, EachFilter) {
  auto c = fresh_cache();
  seed(c);
  struct Case {
    const char* filters;
    std::vector<std::string> ids;  // in the default order
  };
  const std::string t0 = std::to_string(T0);
  const std::string t1 = std::to_string(T0 + HOUR);
  // The start range includes its lower bound and excludes its upper one. At 1709600400000, the
  // start of codex:b, startedAfter keeps that session, startedBefore drops it, and the two
  // together match nothing. Duration and token ranges include both ends. A session without a
  // duration fails a duration filter even when only a maximum is given, so durationMaxMs drops
  // codex:d and claude:e. An unknown project gives an empty page, not an error.
  const Case cases[] = {
      {R"({"source":"codex"})", {"codex:d", "codex:b"}},
      {R"({"projectId":"beta-00000002"})", {"codex:b"}},
      {R"({"projectId":"nobody"})", {}},
      {R"({"startedAfter":1709600400000})", {"claude:c", "codex:d", "codex:b"}},
      {R"({"startedBefore":1709600400000})", {"claude:a"}},
      {R"({"startedAfter":1709600400000,"startedBefore":1709600400000})", {}},
      {R"({"durationMinMs":60000,"durationMaxMs":60000})", {"claude:a"}},
      {R"({"durationMaxMs":1000000})", {"claude:c", "codex:b", "claude:a"}},
      {R"({"tokensMin":157,"tokensMax":157})", {"claude:a"}},  // cache tokens count
      {R"({"tokensMax":0})", {"codex:d", "claude:e"}},
      {R"({"unmatchedOnly":true})", {"claude:c", "codex:d"}},
      {R"({"unmatchedOnly":false,"source":null})", {"claude:c", "codex:d", "codex:b", "claude:a",
                                                     "claude:e"}},
      {R"({"unmatchedOnly":true,"projectId":"alpha-00000001"})", {}},
      {R"({"unmatchedOnly":true,"source":"codex"})", {"codex:d"}},
      {R"({"somethingElse":5})", {"claude:c", "codex:d", "codex:b", "claude:a", "claude:e"}},
      // Filter values are bound, never spliced into the statement.
      {R"({"projectId":"x' OR 1=1 --"})", {}},
  };
  for (const auto& tc : cases) {
    auto page = list_global_sessions(c, filters_from(tc.filters), std::nullopt, std::nullopt,
                                     std::nullopt, std::nullopt);
    ASSERT_TRUE(page.ok()) << tc.filters << ": " << page.error().message();
    EXPECT_EQ(ids_of(*page), tc.ids) << tc.filters;
    // Each expected list fits in the default page of 100, so the total must equal its length. This
    // catches a count that applies different filters from the row query.
    EXPECT_EQ(page->total, static_cast<std::int64_t>(tc.ids.size())) << tc.filters;
  }
}

TEST(GlobalSessionList, ReducedTokenTotalWithoutCacheColumns) {
  auto c = fresh_cache();
  // SQLite refuses to drop a column that an index still uses, so the index has to go first.
  ASSERT_TRUE(c.exec("DROP INDEX idx_sessions_project_started; ALTER TABLE sessions DROP COLUMN "
                     "cache_read_tokens")
                  .ok());
  // The row keeps 100 tokens in cache_creation_tokens, the cache column that is still there.
  ASSERT_TRUE(c.exec("INSERT INTO sessions (id, source, source_path, tokens_in, tokens_out, "
                     "created_at, updated_at, cache_creation_tokens) "
                     "VALUES ('claude:x', 'claude', '/x', 3, 4, 1, 1, 100)")
                  .ok());
  // One missing cache column is enough to switch to the reduced total. The result is then 3 + 4 =
  // 7, and the 100 in the remaining cache column is left out.
  EXPECT_FALSE(*has_cache_token_columns(c));
  auto page = list_global_sessions(c, {}, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
  ASSERT_TRUE(page.ok()) << page.error().message();
  EXPECT_EQ(page->rows.at(0).token_total, 7);
  auto fresh = fresh_cache();
  EXPECT_TRUE(*has_cache_token_columns(fresh));
}

// Counts at the 64-bit limits (from logs, or rows stored before the readers clamped them):
// every total stays an integer held at the limit, whichever way the list is cut.
TEST(GlobalSessionList, TokenTotalsSaturate) {
  constexpr std::int64_t MAX = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t MIN = std::numeric_limits<std::int64_t>::min();
  auto c = fresh_cache();
  insert_project(c, {.id = "alpha-00000001", .name = "Alpha"});
  // MAX + 5 + 7 passes the upper limit, and the next session's MIN - 1 passes the lower one. In
  // SQLite an integer addition that overflows turns into a floating-point value, so the sum has to
  // be bounded to stay an integer.
  insert_session(c, {.id = "claude:max", .project_id = "alpha-00000001", .started_at = T0,
                     .duration_ms = 5, .tokens_in = MAX, .tokens_out = 5, .cache_read_tokens = 7});
  insert_session(c, {.id = "claude:min", .started_at = T0 + 1, .duration_ms = 6, .tokens_in = MIN,
                     .tokens_out = -1});
  insert_session(c, {.id = "claude:n", .started_at = T0 + 2, .duration_ms = 7, .tokens_in = 10});
  struct Case {
    const char* filters;
    const char* sort;
    std::vector<std::string> ids;
  };
  // The token bounds sit exactly on the limits, so they match only if the filter compares the
  // bounded total. The durations 5, 6 and 7 run in insertion order, which gives the duration sort
  // a different result from the token sort.
  const Case cases[] = {
      {"{}", "startedAt", {"claude:n", "claude:min", "claude:max"}},
      {"{}", "tokenTotal", {"claude:max", "claude:n", "claude:min"}},
      {"{}", "durationMs", {"claude:n", "claude:min", "claude:max"}},
      {R"({"tokensMin":9223372036854775807})", "startedAt", {"claude:max"}},
      {R"({"tokensMax":-9223372036854775808})", "tokenTotal", {"claude:min"}},
      {R"({"source":"claude","durationMinMs":0})", "tokenTotal",
       {"claude:max", "claude:n", "claude:min"}},
  };
  for (const auto& tc : cases) {
    auto page = list_global_sessions(c, filters_from(tc.filters), std::string(tc.sort),
                                     std::nullopt, std::nullopt, std::nullopt);
    ASSERT_TRUE(page.ok()) << tc.filters << " " << tc.sort << ": " << page.error().message();
    EXPECT_EQ(ids_of(*page), tc.ids) << tc.filters << " " << tc.sort;
    // The values are checked in every case, because sorting and filtering on different columns
    // must not change how a row's total is computed.
    for (const auto& row : page->rows) {
      if (row.id == "claude:max") EXPECT_EQ(row.token_total, MAX);
      if (row.id == "claude:min") EXPECT_EQ(row.token_total, MIN);
      if (row.id == "claude:n") EXPECT_EQ(row.token_total, 10);
    }
  }
}

TEST(GlobalSessionFiltersReader, AcceptsAndRefuses) {
  struct Case {
    const char* json;
    const char* error;  // empty when accepted
  };
  // A null value counts as an absent one, and unknown keys are ignored whatever they hold, so
  // "Source" with a capital passes even with a number. Known keys are not converted: "5" and 1.5
  // are both refused for an integer. The value 9223372036854775808 is one above the signed limit,
  // so it is reported as an invalid value and not as an invalid type.
  const Case cases[] = {
      {"{}", ""},
      {R"({"source":null,"tokensMin":null,"unmatchedOnly":null})", ""},
      {R"({"Source":5,"extra":[1]})", ""},
      {R"("x")", R"(invalid type: string "x", expected struct GlobalSessionFilters)"},
      {"null", "invalid type: null, expected struct GlobalSessionFilters"},
      {"7", "invalid type: integer `7`, expected struct GlobalSessionFilters"},
      {R"({"source":5})", "invalid type: integer `5`, expected a string"},
      {R"({"tokensMin":"5"})", R"(invalid type: string "5", expected i64)"},
      {R"({"tokensMin":1.5})", "invalid type: floating point `1.5`, expected i64"},
      {R"({"tokensMax":9223372036854775808})",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"unmatchedOnly":"true"})", R"(invalid type: string "true", expected a boolean)"},
  };
  for (const auto& tc : cases) {
    auto decoded = GlobalSessionFilters::from_json(Json::parse(tc.json));
    EXPECT_EQ(decoded.error, tc.error) << tc.json;
    EXPECT_EQ(decoded.filters.has_value(), std::string(tc.error).empty()) << tc.json;
  }
  auto full = GlobalSessionFilters::from_json(Json::parse(
      R"({"source":"codex","projectId":"p","startedAfter":-1,"startedBefore":2,)"
      R"("durationMinMs":3,"durationMaxMs":4,"tokensMin":5,"tokensMax":6,"unmatchedOnly":true})"));
  ASSERT_TRUE(full.filters);
  // All nine filters are set, but only eight values are bound, since unmatchedOnly carries no
  // parameter. The order of the list matters because the values are matched to the statement's
  // parameters by position.
  FilterSql sql = build_filter_sql(*full.filters, full.filters->source, true, TOKEN_TOTAL_FULL);
  EXPECT_EQ(sql.params, (std::vector<SqlValue>{std::string("codex"), std::string("p"),
                                               std::int64_t{-1}, std::int64_t{2}, std::int64_t{3},
                                               std::int64_t{4}, std::int64_t{5},
                                               std::int64_t{6}}));
  // The source text may appear only among the parameters, not in the statement.
  EXPECT_EQ(sql.where_clause.find("codex"), std::string::npos);
  // With both a project and unmatchedOnly set, the unmatched index is the one chosen. SQLite fails
  // to prepare a statement whose INDEXED BY index it cannot use, so this name has to stay in step
  // with the schema and the conditions.
  EXPECT_EQ(sql.from_clause, "sessions s INDEXED BY idx_sessions_unmatched_started");
}

// Hands back the whole result without unwrapping it, so that a test can also examine a refusal.
Result<GlobalChartDataDto> charts(store::Connection& c, const char* filters) {
  return load_global_chart_data(c, filters_from(filters));
}

TEST(GlobalCharts, EmptyCacheGivesZeroFilledBuckets) {
  auto c = fresh_cache();
  insert_session(c, {.id = "claude:nostart", .tokens_in = 5});  // counted in no chart
  auto data = charts(c, "{}");
  ASSERT_TRUE(data.ok()) << data.error().message();
  Json j = data->to_json();
  // Days without sessions are not filled in, so the two daily lists are empty, while the hour and
  // weekday lists have a fixed length and are filled with zeros.
  EXPECT_EQ(j["sessionsPerDayBySource"], Json::array());
  EXPECT_EQ(j["tokensPerDayByProject"], Json::array());
  ASSERT_EQ(j["timeOfDayHistogram"].size(), 24u);
  ASSERT_EQ(j["dayOfWeekDistribution"].size(), 7u);
  for (int h = 0; h < 24; ++h) {
    EXPECT_EQ(j["timeOfDayHistogram"][h], Json({{"hour", h}, {"count", 0}}));
  }
  EXPECT_EQ(j["dayOfWeekDistribution"][6], Json({{"day", 6}, {"count", 0}}));
  // Walks the object in its own order, so the comparison covers the order of the four keys as well
  // as their names.
  std::vector<std::string> keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"sessionsPerDayBySource", "tokensPerDayByProject",
                                            "timeOfDayHistogram", "dayOfWeekDistribution"}));
}

TEST(GlobalCharts, TopFiveProjectsAndOtherBucket) {
  // Charts group by local time. Setting the zone to UTC makes T0 fall in hour 0 of 2024-03-05
  // whatever the machine's own zone is.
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
  // Raises p6 to 102, still below p5 with 200. Projects are ranked over the whole range and not
  // day by day, so p6 stays in "Other" on the second day too, where its 2 tokens join the
  // unattributed 1 to make 3.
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
  // All eight sessions start at midnight UTC. Weekdays count from Sunday as 0, so the six sessions
  // of the first day are at index 2 and the two of the next at index 3.
  EXPECT_EQ(data->time_of_day[0], 8);
  EXPECT_EQ(data->day_of_week[2], 6);  // Tuesday
  EXPECT_EQ(data->day_of_week[3], 2);

  auto unmatched = charts(c, R"({"unmatchedOnly":true})");
  ASSERT_TRUE(unmatched.ok()) << unmatched.error().message();
  ASSERT_EQ(unmatched->tokens_per_day_by_project.size(), 1u);
  EXPECT_EQ(unmatched->tokens_per_day_by_project[0].project_name, "Other");
  EXPECT_FALSE(unmatched->tokens_per_day_by_project[0].project_id);

  // The ranking covers only the sessions that pass the filter. Here p6 is alone, so it takes a top
  // place and keeps its own id on both days instead of falling into "Other".
  auto one = charts(c, R"({"projectId":"p6"})");
  ASSERT_TRUE(one.ok());
  ASSERT_EQ(one->tokens_per_day_by_project.size(), 2u);
  for (const auto& row : one->tokens_per_day_by_project) EXPECT_EQ(row.project_id, "p6");

  // Only the second day has codex sessions, so the first day disappears, and the claude count
  // stays in the row as 0.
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
  // Three projects compete for five places, so this one keeps its name with 0 tokens and is not
  // folded into "Other".
  insert_session(c, {.id = "claude:c", .project_id = "c", .started_at = T0 + DAY});
  // Without a project the session goes to "Other", and that row appears even though it adds 0
  // tokens. In byte order the first day reads "Apple", "Other", "zed".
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
  // The sum can pass the limit in two places: within this session, where MAX is added to MAX, and
  // again when the 1 from claude:a3 joins it on the same day. SQLite's SUM raises an error on
  // integer overflow, so an unbounded sum would fail the whole query.
  insert_session(c, {.id = "claude:a2", .project_id = "a", .started_at = T0 + DAY,
                     .tokens_in = MAX, .tokens_out = MAX});
  insert_session(c, {.id = "claude:a3", .project_id = "a", .started_at = T0 + DAY,
                     .tokens_in = 1});
  // MAX / 2 + 1 is 2^62, so each day is exact, but the two days together make 2^63, one more than
  // the limit. Only the total used for ranking is held at the limit, and the daily rows must keep
  // their true values.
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

TEST(GlobalCharts, LocalDaysHoursAndWeekdaysFollowTheZone) {
  // 03:30 UTC on Tuesday 2024-03-05 is Monday 22:30 five hours west, Tuesday 12:30 nine east.
  struct Case {
    const char* tz;
    const char* date;
    int hour;
    int weekday;
  };
  // POSIX zone strings count hours west of Greenwich as positive, so EST5 is UTC-5 and JST-9 is
  // UTC+9. The same instant must land on different dates, hours and weekdays.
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
  // The changes are the instants in 2024 at which each rule switches. For the first zone both are
  // at 01:00 UTC. For the second they are at 05:30 and 04:30 UTC, so a method that takes one
  // offset for a whole UTC hour would misplace sessions there.
  const Case cases[] = {
      {"CET-1CEST,M3.5.0,M10.5.0/3", {1'711'846'800'000, 1'729'990'800'000}},
      {"NST3:30NDT,M3.2.0,M11.1.0", {1'710'048'600'000, 1'730'608'200'000}},
  };
  // The offsets run from an hour before to an hour after each change, with a second on either side
  // of it, so sessions fall under both the old and the new offset.
  const std::int64_t near[] = {-HOUR, -HOUR / 2, -1000, 0, 1000, HOUR / 2, HOUR - 1000, HOUR};
  for (const auto& tc : cases) {
    ZoneGuard zone(tc.tz);
    auto c = fresh_cache();
    // One start falls in 1968 and the other in 2040, on either side of the 1970 to 2037 range.
    std::vector<std::int64_t> starts = {-400 * DAY + 5 * HOUR, 2'210'000'000'000};
    for (std::int64_t change : tc.changes) {
      for (std::int64_t d : near) starts.push_back(change + d);
    }
    std::map<std::string, std::int64_t> days;
    std::array<std::int64_t, 24> hours{};
    std::array<std::int64_t, 7> weekdays{};
    for (std::size_t i = 0; i < starts.size(); ++i) {
      insert_session(c, {.id = "claude:" + std::to_string(i), .started_at = starts[i]});
      // SQLite works out the expected buckets in the same zone as the charts. The division by 1000
      // is on integers, but nothing is lost, because each start is a whole number of seconds,
      // including the negative one.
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
      // The %w format gives 0 for Sunday to 6 for Saturday, the same numbering as the chart's
      // weekday array, so it can be used as the index.
      weekdays.at(static_cast<std::size_t>(st->column_int64(2))) += 1;
    }
    auto data = charts(c, "{}");
    ASSERT_TRUE(data.ok()) << data.error().message();
    std::map<std::string, std::int64_t> got;
    // Only the claude count is read because these sessions keep the fixture's default source.
    // Collecting into a map compares dates and counts without regard to the order of the rows.
    for (const auto& d : data->sessions_per_day_by_source) got[d.date] += d.claude;
    EXPECT_EQ(got, days) << tc.tz;
    EXPECT_EQ(data->time_of_day, hours) << tc.tz;
    EXPECT_EQ(data->day_of_week, weekdays) << tc.tz;
  }
}

TEST(GlobalCharts, RefusesAnUnknownSource) {
  auto c = fresh_cache();
  // The capital letter passes decoding and is refused by the chart query, as in the list. SQLite
  // rejects BEGIN inside an open transaction, so the statement at the end would fail if this early
  // return had left one behind.
  auto data = charts(c, R"({"source":"Codex"})");
  ASSERT_FALSE(data.ok());
  EXPECT_EQ(data.error().message(), "invalid session source");
  // No transaction was left open.
  EXPECT_TRUE(c.exec("BEGIN; COMMIT;").ok());
}

}  // namespace
}  // namespace kelpa::queries::global
