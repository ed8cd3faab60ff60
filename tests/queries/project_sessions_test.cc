/*
 * Checks list_project_sessions, which returns one page of a project's sessions with the total
 * number of matches. The tests store sessions in an in-memory cache, call it with optional sort,
 * direction, page and page size, and compare ids, counts or JSON. They pin the defaults, the tie
 * order, totals that stop at the integer limits, the refusal of unknown sort values before the
 * database is touched, and the clamping of page values.
 */
#include <gtest/gtest.h>

#include <limits>

#include "support/queries_fixture.h"
#include "queries/project_detail.h"

namespace kelpa::queries::project_detail {
namespace {

using testing_support::fresh_cache;
using testing_support::insert_project;
using testing_support::insert_session;

// Base for the start times; apart from the literal in the JSON test, only offsets from it matter.
// That test spells out the same number without separators, so both have to change together.
constexpr std::int64_t T0 = 1'709'596'800'000;

std::vector<std::string> ids_of(const ProjectSessionsPageDto& page) {
  std::vector<std::string> ids;
  for (const auto& r : page.rows) ids.push_back(r.id);
  return ids;
}

// The rows are chosen so that mistakes show. "codex:b" goes in before "claude:a" with the same
// start time, which separates id order from insertion order. "claude:d" has no start time. The
// sessions of project "q" and of no project are the latest, so a missing project filter would put
// them on top.
void seed(store::Connection& c) {
  insert_project(c, {.id = "p"});
  insert_project(c, {.id = "q"});
  insert_session(c, {.id = "codex:b", .source = "codex", .project_id = "p", .started_at = T0,
                     .duration_ms = 10, .message_count = 3, .tokens_in = 5, .tokens_out = 1});
  // Cache tokens count towards the total, 1 + 2 + 40 = 43. Without them it would be 3, below the 6
  // of "codex:b", and the tokenTotal order would flip.
  insert_session(c, {.id = "claude:a", .project_id = "p", .started_at = T0, .duration_ms = 30,
                     .message_count = 1, .tokens_in = 1, .tokens_out = 2,
                     .cache_read_tokens = 40});
  insert_session(c, {.id = "claude:c", .project_id = "p", .started_at = T0 + 1});
  insert_session(c, {.id = "claude:d", .project_id = "p"});
  insert_session(c, {.id = "claude:z", .project_id = "q", .started_at = T0 + 5});
  insert_session(c, {.id = "claude:u", .started_at = T0 + 5});
}

TEST(ProjectSessionList, DefaultsAndSortOrders) {
  auto c = fresh_cache();
  seed(c);
  auto page = list_project_sessions(c, "p", std::nullopt, std::nullopt, std::nullopt, std::nullopt);
  ASSERT_TRUE(page.ok());
  EXPECT_EQ(page->page, 1);
  EXPECT_EQ(page->page_size, 50);
  // The total covers project "p" only, four of the six seeded sessions.
  EXPECT_EQ(page->total, 4);
  // The default is newest first: "claude:c" at T0 + 1, then the two at T0 by ascending id, then
  // the one without a start time.
  EXPECT_EQ(ids_of(*page), (std::vector<std::string>{"claude:c", "claude:a", "codex:b", "claude:d"}));

  struct Case {
    const char* sort;
    const char* direction;
    std::vector<std::string> ids;
  };
  // Missing values sort lowest, first in ascending and last in descending order. For tokensOut
  // ascending, "claude:c" and "claude:d" have none, then come 1 and 2.
  const Case cases[] = {
      // Equal values come in ascending id order in both directions.
      {"startedAt", "asc", {"claude:d", "claude:a", "codex:b", "claude:c"}},
      {"source", "asc", {"claude:a", "claude:c", "claude:d", "codex:b"}},
      {"tokenTotal", "desc", {"claude:a", "codex:b", "claude:c", "claude:d"}},
      {"tokensIn", "desc", {"codex:b", "claude:a", "claude:c", "claude:d"}},
      {"tokensOut", "asc", {"claude:c", "claude:d", "codex:b", "claude:a"}},
      {"durationMs", "asc", {"claude:c", "claude:d", "codex:b", "claude:a"}},
      {"messageCount", "desc", {"codex:b", "claude:a", "claude:c", "claude:d"}},
  };
  for (const auto& tc : cases) {
    auto r = list_project_sessions(c, "p", std::string(tc.sort), std::string(tc.direction),
                                   std::nullopt, std::nullopt);
    ASSERT_TRUE(r.ok()) << tc.sort;
    EXPECT_EQ(ids_of(*r), tc.ids) << tc.sort << " " << tc.direction;
  }
}

// A total that would overflow must stop at the nearest limit: the maximum plus the maximum plus 1
// stays at the maximum, and the minimum minus 1 at the minimum. Both sorts run because the total
// has to be right as a returned value and as an ordering key.
TEST(ProjectSessionList, TokenTotalsSaturate) {
  constexpr std::int64_t MAX = std::numeric_limits<std::int64_t>::max();
  auto c = fresh_cache();
  insert_project(c, {.id = "p"});
  insert_session(c, {.id = "claude:max", .project_id = "p", .started_at = T0, .tokens_in = MAX,
                     .tokens_out = MAX, .cache_creation_tokens = 1});
  insert_session(c, {.id = "claude:min", .project_id = "p", .started_at = T0 + 1,
                     .tokens_in = std::numeric_limits<std::int64_t>::min(), .tokens_out = -1});
  // Has no output tokens, and the missing value counts as zero, so the total is 3 and not null.
  insert_session(c, {.id = "claude:n", .project_id = "p", .started_at = T0 + 2, .tokens_in = 3});
  for (const char* sort : {"startedAt", "tokenTotal"}) {
    auto page = list_project_sessions(c, "p", std::string(sort), std::nullopt, std::nullopt,
                                      std::nullopt);
    ASSERT_TRUE(page.ok()) << sort << ": " << page.error().message();
    ASSERT_EQ(page->rows.size(), 3u);
    // Rows are looked up by id because the two sorts return them in different orders.
    for (const auto& row : page->rows) {
      if (row.id == "claude:max") {
        EXPECT_EQ(row.token_total, MAX);
      }
      if (row.id == "claude:min") {
        EXPECT_EQ(row.token_total, std::numeric_limits<std::int64_t>::min());
      }
      if (row.id == "claude:n") {
        EXPECT_EQ(row.token_total, 3);
      }
    }
    if (std::string(sort) == "tokenTotal") {
      EXPECT_EQ(ids_of(*page), (std::vector<std::string>{"claude:max", "claude:n", "claude:min"}));
    }
  }
}

TEST(ProjectSessionList, RowAndPageJson) {
  auto c = fresh_cache();
  seed(c);
  // No direction is given, so tokenTotal also defaults to descending. Two of the four rows fit the
  // page, while the total still reports 4.
  auto page = list_project_sessions(c, "p", std::string("tokenTotal"), std::nullopt, 1, 2);
  ASSERT_TRUE(page.ok());
  EXPECT_EQ(page->to_json().dump(),
            R"({"rows":[{"id":"claude:a","source":"claude","sourcePath":"/logs/claude:a.jsonl",)"
            R"("startedAt":1709596800000,"endedAt":null,"durationMs":30,"messageCount":1,)"
            R"("tokensIn":1,"tokensOut":2,"tokenTotal":43,"model":null},)"
            R"({"id":"codex:b","source":"codex","sourcePath":"/logs/codex:b.jsonl",)"
            R"("startedAt":1709596800000,"endedAt":null,"durationMs":10,"messageCount":3,)"
            R"("tokensIn":5,"tokensOut":1,"tokenTotal":6,"model":null}],)"
            R"("total":4,"page":1,"pageSize":2})");
  // An unknown project gives an empty first page and no error, unlike the panel and milestone
  // queries, which answer "project not found".
  auto unknown = list_project_sessions(c, "nobody", std::nullopt, std::nullopt, std::nullopt,
                                       std::nullopt);
  ASSERT_TRUE(unknown.ok());
  EXPECT_EQ(unknown->to_json().dump(), R"({"rows":[],"total":0,"page":1,"pageSize":50})");
}

TEST(ProjectSessionList, RefusalsComeBeforeAnyRead) {
  auto c = fresh_cache();
  ASSERT_TRUE(c.exec("DROP TABLE sessions").ok());  // a read would fail differently
  struct Case {
    std::optional<std::string> sort, direction;
    const char* message;
  };
  // Names are matched with exact case. In the second row both values are bad and the sort is
  // reported, so it is checked first. An empty direction is refused and not treated as absent.
  const Case cases[] = {
      {"StartedAt", std::nullopt, "invalid session sort"},
      {"bogus", "DESC", "invalid session sort"},
      {std::nullopt, "DESC", "invalid session sort direction"},
      {"source", "", "invalid session sort direction"},
  };
  for (const auto& tc : cases) {
    auto r = list_project_sessions(c, "p", tc.sort, tc.direction, std::nullopt, std::nullopt);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().to_json(), Json({{"kind", "store"}, {"message", tc.message}}));
  }
}

// Page and size are raised to at least 1 and the size is held to at most 200, but a page past the
// end is kept as asked and simply has no rows.
TEST(ProjectSessionList, PagingClamps) {
  auto c = fresh_cache();
  insert_project(c, {.id = "p"});
  for (int i = 0; i < 230; ++i) {
    insert_session(c, {.id = "claude:" + std::to_string(1000 + i), .project_id = "p",
                       .started_at = T0 + i});
  }
  struct Case {
    std::optional<std::int64_t> page, size;
    std::int64_t want_page, want_size, want_rows;
  };
  // With 230 rows, page 2 of 200 leaves 30, and so does page 5 of 50. Page 9 would start at row
  // 400 and is empty. For the largest page number, (page - 1) * 50 does not fit in 64 bits, and
  // the answer must still be an empty page.
  const Case cases[] = {
      {0, 0, 1, 1, 1},
      {-4, -3, 1, 1, 1},
      {std::nullopt, 500, 1, 200, 200},
      {2, 200, 2, 200, 30},
      {5, std::nullopt, 5, 50, 30},
      {9, std::nullopt, 9, 50, 0},
      {std::numeric_limits<std::int64_t>::max(), 50, std::numeric_limits<std::int64_t>::max(), 50,
       0},
  };
  for (const auto& tc : cases) {
    auto r = list_project_sessions(c, "p", std::nullopt, std::nullopt, tc.page, tc.size);
    ASSERT_TRUE(r.ok()) << r.error().message();
    EXPECT_EQ(r->page, tc.want_page);
    EXPECT_EQ(r->page_size, tc.want_size);
    EXPECT_EQ(static_cast<std::int64_t>(r->rows.size()), tc.want_rows);
    // The total does not depend on the page, even when the page itself is empty.
    EXPECT_EQ(r->total, 230);
  }
}

}  // namespace
}  // namespace kelpa::queries::project_detail
