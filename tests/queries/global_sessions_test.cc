/*
 * Checks the paged global session list against an in-test cache: default order, sorting, filters,
 * paging limits, refused input and token totals at the 64-bit limits. Small tests seed a few rows
 * and compare the returned ids with hand-written lists. Two larger ones fill a cache with ties and
 * missing values and compare each page with plain_page, which sorts all matches in one simple SQL
 * statement. Both sides have to agree on ids, their order and the total, whichever indexes exist.
 */
#include "queries/global_sessions.h"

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

// Times here are milliseconds since the epoch, and the tests add HOUR multiples or single
// milliseconds to this base.
constexpr std::int64_t T0 = 1'709'596'800'000;  // 2024-03-05T00:00:00Z, a Tuesday
constexpr std::int64_t HOUR = 3'600'000;
constexpr std::int64_t DAY = 24 * HOUR;

GlobalSessionFilters filters_from(const char* json) {
  auto decoded = GlobalSessionFilters::from_json(Json::parse(json));
  // A decoding error is recorded without stopping the test. The caller then goes on with default
  // filters, so later mismatches may stem from this first failure.
  EXPECT_TRUE(decoded.filters) << decoded.error;
  return decoded.filters.value_or(GlobalSessionFilters{});
}

// Keeps the page's row order, so comparing the result with a list checks order as well as
// membership.
std::vector<std::string> ids_of(const GlobalSessionsPageDto& page) {
  std::vector<std::string> ids;
  for (const auto& r : page.rows) ids.push_back(r.id);
  return ids;
}

// A small mixed cache: two projects, unmatched sessions, one session without a start.
void seed(store::Connection& c) {
  insert_project(c, {.id = "alpha-00000001", .name = "Alpha"});
  insert_project(c, {.id = "beta-00000002", .name = "Beta"});
  // The three token counts are distinct on purpose: 100 + 50 = 150 without the cache, 157 with it.
  // Tests can tell from the total whether cache tokens were counted.
  insert_session(c, {.id = "claude:a", .project_id = "alpha-00000001", .started_at = T0,
                     .duration_ms = 60'000, .message_count = 5, .tokens_in = 100,
                     .tokens_out = 50, .cache_read_tokens = 7, .model = "opus"});
  insert_session(c, {.id = "codex:b", .source = "codex", .project_id = "beta-00000002",
                     .started_at = T0 + HOUR, .duration_ms = 120'000, .message_count = 2,
                     .tokens_in = 10, .tokens_out = 10});
  // Starts at the same moment as codex:d below, which forces the id tie-break in the default
  // order.
  insert_session(c, {.id = "claude:c", .started_at = T0 + 2 * HOUR, .duration_ms = 30'000,
                     .message_count = 9, .tokens_in = 1000});
  // Has a start but no duration and no tokens, so it sorts as zero under those keys while a
  // duration filter leaves it out.
  insert_session(c, {.id = "codex:d", .source = "codex", .started_at = T0 + 2 * HOUR});
  // Lacks a start, so it sorts as zero there: last when descending, first when ascending.
  insert_session(c, {.id = "claude:e", .project_id = "alpha-00000001"});
}

TEST(GlobalSessionList, DefaultsSortNewestFirstWithNullStartsLastAndIdTieBreak) {
  auto c = fresh_cache();
  seed(c);
  // With no sort, direction, page or size given, the list uses start time descending, page 1 and
  // 100 rows.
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
  // Ascending order puts the missing start first, so a page of one row returns claude:e while the
  // total still counts both Alpha sessions.
  auto page = list_global_sessions(c, filters_from(R"({"projectId":"alpha-00000001"})"),
                                   std::string("startedAt"), std::string("asc"), 1, 1);
  ASSERT_TRUE(page.ok());
  Json j = page->to_json();
  // Comparing the dumped text, not the parsed values, also pins the order of the keys and the
  // explicit nulls.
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
  // Ties go by ascending id even when the key descends. Under tokensOut desc, claude:c, claude:e
  // and codex:d all hold 0 and keep that order; under source desc, codex:b still precedes codex:d.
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
  // Leaving out the direction means descending for this key too: 1000 for claude:c comes first,
  // then 157 for claude:a. Ascending order would put codex:d in the second row.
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
  // Rows with several bad values show which check wins: a bad source hides a bad sort, and a bad
  // sort hides a bad direction. Names are case-sensitive, and an empty string is refused, unlike
  // an absent value, which takes the default.
  const Case cases[] = {
      {R"({"source":"Claude"})", std::nullopt, std::nullopt, "invalid session source"},
      {R"({"source":"both"})", "nope", "nope", "invalid session source"},
      {"{}", "StartedAt", "nope", "invalid session sort"},
      {"{}", "", std::nullopt, "invalid session sort"},
      {"{}", std::nullopt, "DESC", "invalid session sort direction"},
      {"{}", "source", "", "invalid session sort direction"},
  };
  for (const auto& tc : cases) {
    auto page = list_global_sessions(c, filters_from(tc.filters), tc.sort, tc.direction,
                                     std::nullopt, std::nullopt);
    ASSERT_FALSE(page.ok()) << tc.message;
    // Refused arguments are reported with the same "store" kind, so the message is what tells them
    // apart.
    EXPECT_EQ(page.error().to_json(), Json({{"kind", "store"}, {"message", tc.message}}));
  }
}

TEST(GlobalSessionList, PagingClamps) {
  auto c = fresh_cache();
  for (int i = 0; i < 205; ++i) {
    char id[32];
    // Zero padding to three digits makes text order agree with numeric order, and starts one
    // millisecond apart leave no ties.
    std::snprintf(id, sizeof id, "claude:%03d", i);
    insert_session(c, {.id = id, .started_at = T0 + i});
  }
  struct Case {
    std::optional<std::int64_t> page, size;
    std::int64_t want_page, want_size, want_rows;
  };
  // The page is raised to at least 1 and the size is held between 1 and 200. A page past the end
  // is not pulled back: page 3 of 200 over 205 rows stays 3 and is empty.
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
    // The total counts all matches, even when the page itself has no rows.
    EXPECT_EQ(page->total, 205);
  }
  auto second = list_global_sessions(c, {}, std::nullopt, std::nullopt, 2, 100);
  ASSERT_TRUE(second.ok());
  // Newest first, page 1 holds 204 down to 105, so page 2 must begin at 104. An offset wrong by
  // one would show here.
  EXPECT_EQ(second->rows.front().id, "claude:104");
}

// The starts after the epoch and the rest (missing, zero, earlier) are paged as one order.
TEST(GlobalSessionList, PagesRunAcrossMissingAndEarlyStarts) {
  // The missing start counts as 0, so claude:c ties with claude:d and precedes it by id. The whole
  // descending order is a, b, b2, c, d, e.
  auto c = fresh_cache();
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
  // With two rows per page, the second descending page holds b2 (start 50) and c (no start), so it
  // crosses from positive starts to the rest. The second ascending page crosses the same border
  // with d and b. In both directions b comes before b2, since ids ascend.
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
  // If 3.5 were cut to 3, claude:mx would tie with claude:m3 and follow it by id, and page 2 would
  // hold claude:mx. Kept as 3.5 it comes first, leaving m3 for page 2 and m1 for page 3.
  ASSERT_TRUE(c.exec("UPDATE sessions SET message_count = 3.5 WHERE id = 'claude:mx'").ok());
  for (std::int64_t page : {2, 3}) {
    auto got = list_global_sessions(c, {}, std::string("messageCount"), std::nullopt, page, 1);
    ASSERT_TRUE(got.ok()) << got.error().message();
    EXPECT_EQ(ids_of(*got), std::vector<std::string>{page == 2 ? "claude:m3" : "claude:m1"});
    EXPECT_EQ(got->total, 3);
  }
}

// The page as the plain statement gives it: SQLite's sort of every match by the key, ties by
// id ascending, cut by LIMIT and OFFSET.
std::vector<std::string> plain_page(store::Connection& c, const GlobalSessionFilters& filters,
                                    const std::string& sort, const char* direction,
                                    std::int64_t offset, std::int64_t size) {
  // Missing numbers are read as 0 for ordering, the rule the list must match. The lookup below
  // uses at(), which throws on a key that is not in this map, so a new sort needs an entry here.
  const std::map<std::string, std::string> ORDER = {
      {"source", "s.source"},
      {"startedAt", "COALESCE(s.started_at, 0)"},
      {"tokensIn", "COALESCE(s.tokens_in, 0)"},
      {"tokensOut", "COALESCE(s.tokens_out, 0)"},
      {"durationMs", "COALESCE(s.duration_ms, 0)"},
      {"tokenTotal", TOKEN_TOTAL_FULL},
      {"messageCount", "COALESCE(s.message_count, 0)"},
  };
  // The filter clauses come from build_filter_sql, so this statement is independent in how it
  // sorts and cuts, not in how it filters.
  FilterSql sql = build_filter_sql(filters, filters.source, filters.unmatched_only.value_or(false),
                                   TOKEN_TOTAL_FULL);
  auto st = c.prepare("SELECT s.id FROM " + sql.from_clause + " " + sql.where_clause +
                      " ORDER BY " + ORDER.at(sort) + " " + direction + ", s.id ASC LIMIT ? OFFSET ?");
  EXPECT_TRUE(st.ok()) << st.error().message();
  // bind_params returns the index of the last parameter it bound. The limit and then the offset
  // take the next two places, in the order in which they stand in the statement.
  const int last = bind_params(*st, sql.params);
  st->bind(last + 1, size).bind(last + 2, offset);
  std::vector<std::string> ids;
  while (*st->step()) ids.push_back(st->column_text(0));
  return ids;
}

// However the page is found (a walk of a sort index from either end, ties turned around, a
// run per source, or one pass over a filter's range), it is the plain statement's page: on a
// cache full of ties and missing values, under every sort, both directions, a spread of
// filters and pages from the first to past the last, with every index, with some of them
// gone, and with none.
TEST(GlobalSessionList, EveryWayOfCuttingGivesThePlainSortsPage) {
  // Three states of the cache: all indexes present, four of them gone, and all eight listed ones
  // gone. The data is the same in each, so a difference can come only from the way the page is
  // read.
  const std::vector<std::vector<std::string>> DROPPED = {
      {},
      {"idx_sessions_sort_tokens_in", "idx_sessions_sort_messages", "idx_sessions_browse_duration",
       "idx_sessions_browse_unmatched"},
      {"idx_sessions_browse_started", "idx_sessions_browse_duration", "idx_sessions_browse_tokens",
       "idx_sessions_browse_source", "idx_sessions_browse_unmatched", "idx_sessions_sort_tokens_in",
       "idx_sessions_sort_tokens_out", "idx_sessions_sort_messages"},
  };
  const std::string after = std::to_string(T0 + 3 * HOUR);
  const std::string before = std::to_string(T0 + 5 * HOUR);
  const std::vector<std::string> FILTERS = {
      "{}",
      R"({"source":"codex"})",
      R"({"startedAfter":)" + after + "}",
      R"({"startedAfter":)" + after + R"(,"startedBefore":)" + before + "}",
      R"({"durationMinMs":2000})",
      R"({"durationMaxMs":0})",  // a missing duration would pass on the sorted form
      R"({"durationMinMs":-5000,"durationMaxMs":1000,"source":"claude"})",
      R"({"tokensMin":6})",
      R"({"tokensMax":2,"startedBefore":)" + before + "}",
      R"({"unmatchedOnly":true})",
      R"({"unmatchedOnly":true,"source":"codex","tokensMin":2})",
      R"({"projectId":"p2","durationMinMs":1})",
      R"({"source":"claude","tokensMin":3,"durationMinMs":1000,"startedAfter":)" + after + "}",
  };
  const char* const SORTS[] = {"startedAt", "source",    "durationMs", "messageCount",
                               "tokensIn",  "tokensOut", "tokenTotal"};
  struct Page {
    std::int64_t page, size;
  };
  // Sizes stay at or below 200 because the list clamps larger ones while plain_page does not, and
  // the two would then differ. Offsets run from 0 to 6,993, the latter for page 1000 of 7.
  const Page PAGES[] = {{1, 7}, {2, 7}, {9, 7}, {17, 7}, {34, 7}, {240, 1}, {2, 200}, {1000, 7}};
  for (const auto& dropped : DROPPED) {
    auto c = fresh_cache();
    testing_support::insert_browse_mix(c, T0);
    // Indexes are dropped after the rows are inserted, and the loops below only read, so one cache
    // serves all 1,456 combinations of filter, sort, direction and page.
    testing_support::drop_indexes(c, dropped);
    for (const std::string& json : FILTERS) {
      const GlobalSessionFilters filters = filters_from(json.c_str());
      // The expected total is the length of one long plain page. The limit of 1000 has to stay
      // above the number of matches, or the count would be cut short. The sort does not matter
      // here.
      const std::int64_t total =
          static_cast<std::int64_t>(plain_page(c, filters, "startedAt", "DESC", 0, 1000).size());
      for (const char* sort : SORTS) {
        for (const char* direction : {"desc", "asc"}) {
          for (const Page& p : PAGES) {
            auto got = list_global_sessions(c, filters, std::string(sort), std::string(direction),
                                            p.page, p.size);
            // Names the failing combination, which the nested loops would otherwise leave unknown.
            const std::string where = json + " " + sort + " " + direction + " page " +
                                      std::to_string(p.page) + " of " + std::to_string(p.size) +
                                      ", " + std::to_string(dropped.size()) + " indexes dropped";
            ASSERT_TRUE(got.ok()) << where << ": " << got.error().message();
            EXPECT_EQ(got->total, total) << where;
            // The list accepts lower-case directions and refuses "DESC", so the direction is
            // translated for the SQL side. The one-based page becomes a row offset: page 9 of 7
            // starts at offset 56.
            EXPECT_EQ(ids_of(*got),
                      plain_page(c, filters, sort, direction[0] == 'd' ? "DESC" : "ASC",
                                 (p.page - 1) * p.size, p.size))
                << where;
          }
        }
      }
    }
  }
}

// Ranges too large for the planner to count (past its first probe) are weighed by guesses;
// whichever range it then reads, the page is the plain statement's, ties included.
TEST(GlobalSessionList, RangesPastTheCountingCapGiveThePlainSortsPage) {
  auto c = fresh_cache();
  // One transaction around the 40,000 inserts spares a commit for each row.
  ASSERT_TRUE(c.exec("BEGIN").ok());
  // A fixed seed gives the same rows on each run, so a failure can be repeated.
  std::uint32_t x = 777;
  // A linear congruential generator whose unsigned arithmetic wraps by definition. It uses the
  // upper 16 bits, as the low bits of such a generator repeat in short cycles, so a result is
  // below n and never above 65,535.
  auto next = [&](std::uint32_t n) {
    x = x * 1103515245u + 12345u;
    return static_cast<std::int64_t>((x >> 16) % n);
  };
  for (int i = 0; i < 40'000; ++i) {
    testing_support::SessionRow s;
    s.source = next(3) == 0 ? "codex" : "claude";
    s.id = s.source + ":" + std::to_string(next(100'000));
    // The drawn part puts ids in an order unrelated to insertion, and the loop counter keeps them
    // unique when a draw repeats. The tie-break needs unique ids to give one definite order.
    s.id += "-" + std::to_string(i);
    s.started_at = T0 + next(50) * HOUR;
    // A draw of 0 leaves the duration missing, while 1 to 4 give 0 to 3000 ms. Missing and zero
    // durations sort alike but differ under a duration filter, so both must occur.
    const std::int64_t duration = next(5);
    if (duration > 0) s.duration_ms = (duration - 1) * 1000;
    // Drawing from a handful of values makes long runs of equal keys, so page borders fall inside
    // ties.
    s.message_count = next(4);
    s.tokens_in = next(6);
    s.tokens_out = next(3);
    s.cache_read_tokens = next(3);
    insert_session(c, s);
  }
  ASSERT_TRUE(c.exec("COMMIT").ok());
  const std::vector<std::string> FILTERS = {
      R"({"source":"claude","startedAfter":)" + std::to_string(T0 + 5 * HOUR) +
          R"(,"durationMinMs":1000,"tokensMin":1})",
      R"({"durationMaxMs":2000,"tokensMax":6})",
      R"({"source":"codex","tokensMin":3})",
  };
  const char* const SORTS[] = {"startedAt", "source",    "durationMs", "messageCount",
                               "tokensIn",  "tokensOut", "tokenTotal"};
  for (const std::string& json : FILTERS) {
    const GlobalSessionFilters filters = filters_from(json.c_str());
    // The limit of 100,000 exceeds the 40,000 rows inserted, so this count cannot be cut short.
    const std::int64_t total =
        static_cast<std::int64_t>(plain_page(c, filters, "startedAt", "DESC", 0, 100'000).size());
    // Guards against a filter that matches nothing, for which comparing empty pages would prove
    // nothing.
    ASSERT_GT(total, 0) << json;
    for (const char* sort : SORTS) {
      for (const char* direction : {"desc", "asc"}) {
        // Page 1 tests the front of the order, and page 90 starts 8,900 rows in, where a wrong
        // skip over ties would show.
        for (const std::int64_t page : {1, 90}) {
          auto got = list_global_sessions(c, filters, std::string(sort), std::string(direction),
                                          page, 100);
          const std::string where =
              json + " " + sort + " " + direction + " page " + std::to_string(page);
          ASSERT_TRUE(got.ok()) << where << ": " << got.error().message();
          EXPECT_EQ(got->total, total) << where;
          EXPECT_EQ(ids_of(*got), plain_page(c, filters, sort, direction[0] == 'd' ? "DESC" : "ASC",
                                             (page - 1) * 100, 100))
              << where;
        }
      }
    }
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
  // 1709600400000 is T0 + HOUR, the start of codex:b. startedAfter includes that moment and
  // startedBefore excludes it, so giving both the same value matches nothing. Duration and token
  // bounds include both ends. A missing start or duration fails its bounds: durationMaxMs 1000000
  // drops codex:d and claude:e, yet tokensMax 0 keeps them, as their totals are 0.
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
    // All five seeded rows fit on the default page, so the total must equal the number of ids
    // returned.
    EXPECT_EQ(page->total, static_cast<std::int64_t>(tc.ids.size())) << tc.filters;
  }
}

TEST(GlobalSessionList, ReducedTokenTotalWithoutCacheColumns) {
  auto c = fresh_cache();
  // The browse indexes hold the full token total, so the column goes only once they are gone.
  ASSERT_TRUE(c.exec("DROP INDEX idx_sessions_project_started; DROP INDEX idx_sessions_browse_started; "
                     "DROP INDEX idx_sessions_browse_duration; DROP INDEX idx_sessions_browse_tokens; "
                     "DROP INDEX idx_sessions_browse_source; DROP INDEX idx_sessions_browse_unmatched; "
                     "ALTER TABLE sessions DROP COLUMN cache_read_tokens")
                  .ok());
  // The insert names only columns that still exist. It fills the remaining cache column with 100,
  // so that counting it by mistake would give 107.
  ASSERT_TRUE(c.exec("INSERT INTO sessions (id, source, source_path, tokens_in, tokens_out, "
                     "created_at, updated_at, cache_creation_tokens) "
                     "VALUES ('claude:x', 'claude', '/x', 3, 4, 1, 1, 100)")
                  .ok());
  EXPECT_FALSE(*has_cache_token_columns(c));
  auto page = list_global_sessions(c, {}, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
  ASSERT_TRUE(page.ok()) << page.error().message();
  // With one of the cache columns gone, the total falls back to input plus output, 3 + 4 = 7, and
  // the other cache column is left out as well.
  EXPECT_EQ(page->rows.at(0).token_total, 7);
  // The full schema must report the columns as present, which shows that the check is not simply
  // false for all caches.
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
  // MAX + 5 + 7 has to stay at MAX. Plain SQLite addition would turn an overflowing integer sum
  // into a floating-point value.
  insert_session(c, {.id = "claude:max", .project_id = "alpha-00000001", .started_at = T0,
                     .duration_ms = 5, .tokens_in = MAX, .tokens_out = 5, .cache_read_tokens = 7});
  // The same rule at the lower end: MIN - 1 stays at MIN.
  insert_session(c, {.id = "claude:min", .started_at = T0 + 1, .duration_ms = 6, .tokens_in = MIN,
                     .tokens_out = -1});
  insert_session(c, {.id = "claude:n", .started_at = T0 + 2, .duration_ms = 7, .tokens_in = 10});
  struct Case {
    const char* filters;
    const char* sort;
    std::vector<std::string> ids;
  };
  // The directions default to descending. The two filters at the limits show that the bounds
  // include the limit itself: tokensMin at MAX finds claude:max, and tokensMax at MIN finds
  // claude:min.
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
    // A filter may leave some sessions out, so each row is checked by its id rather than by its
    // position.
    for (const auto& row : page->rows) {
      if (row.id == "claude:max") {
        EXPECT_EQ(row.token_total, MAX);
      }
      if (row.id == "claude:min") {
        EXPECT_EQ(row.token_total, MIN);
      }
      if (row.id == "claude:n") {
        EXPECT_EQ(row.token_total, 10);
      }
    }
  }
}

}  // namespace
}  // namespace kelpa::queries::global
