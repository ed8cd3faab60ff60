/*
 * Fills a fresh cache with sessions, asks load_portfolio_session_summary for one fixed week and
 * compares the figures it returns. The ids passed in choose which projects get a row of daily
 * counts, while today's sessions and tokens and the unmatched figures are taken over the whole
 * table. The week is passed in as constants, so the expected slots do not move with the clock.
 * Projects go in before the sessions that name them, because the schema ties a session's project
 * id to a project row unless a test switches that off.
 */
#include "queries/portfolio_summary.h"

#include <gtest/gtest.h>

#include <limits>

#include "support/queries_fixture.h"

namespace kelpa::queries::portfolio {
namespace {

using testing_support::fresh_cache;
using testing_support::insert_project;
using testing_support::insert_session;

constexpr std::int64_t DAY = 86'400'000;
constexpr std::int64_t TODAY = 1'709'596'800'000;  // a UTC midnight
// Start of slot 0. Six days back, not seven, because today itself is slot 6.
constexpr std::int64_t WINDOW = TODAY - 6 * DAY;

// Seven whole UTC days, today's last millisecond included.
constexpr SummaryDays WEEK = {
    {WINDOW, WINDOW + DAY, WINDOW + 2 * DAY, WINDOW + 3 * DAY, WINDOW + 4 * DAY, WINDOW + 5 * DAY, TODAY},
    TODAY + DAY - 1};

using Counts = std::array<std::int64_t, 7>;

TEST(PortfolioSessionSummary, SlotsTodayAndVisibility) {
  auto c = fresh_cache();
  insert_project(c, {.id = "a"});
  // Nothing but the id is set here: what keeps this project out of the daily counts is that the
  // call below does not ask for it.
  insert_project(c, {.id = "hidden"});
  insert_session(c, {.id = "claude:w0", .project_id = "a", .started_at = WINDOW});
  // One millisecond before slot 0 begins, so it must fall outside the week instead of being pulled
  // into the first slot.
  insert_session(c, {.id = "claude:w-1", .project_id = "a", .started_at = WINDOW - 1});
  insert_session(c, {.id = "claude:d3", .project_id = "a", .started_at = WINDOW + 3 * DAY + 5});
  // Exactly midnight belongs to the day it begins, so this goes to slot 6. Its 1000 cache tokens
  // would show at once if they slipped into today's sum of 115.
  insert_session(c, {.id = "claude:t0", .project_id = "a", .started_at = TODAY,
                     .tokens_in = 10, .tokens_out = 5, .cache_read_tokens = 1000});
  insert_session(c, {.id = "claude:t-end", .project_id = "a", .started_at = TODAY + DAY - 1});
  // The first millisecond of tomorrow. If the end of today were taken as inclusive of it, slot 6
  // would be 3, the sessions today 5 and the tokens 116.
  insert_session(c, {.id = "claude:future", .project_id = "a", .started_at = TODAY + DAY,
                     .tokens_in = 1});
  insert_session(c, {.id = "codex:hid", .source = "codex", .project_id = "hidden",
                     .started_at = TODAY + 10, .tokens_out = 100});
  insert_session(c, {.id = "codex:un", .source = "codex", .started_at = TODAY + 20});
  // With no start time it has no slot and is not part of today, and having a project it is not
  // unmatched either, so it changes no figure below.
  insert_session(c, {.id = "claude:nostart", .project_id = "a"});

  // An id given twice yields one entry with its sessions counted once, and an id with no project
  // row still gets an entry of seven zeros.
  auto s = load_portfolio_session_summary(c, {"a", "a", "none"}, WEEK);
  ASSERT_TRUE(s.ok()) << s.error().message();
  EXPECT_EQ(s->daily_counts_by_project.size(), 2u);
  EXPECT_EQ(s->daily_counts_by_project.at("a"), (Counts{1, 0, 0, 1, 0, 0, 2}));
  EXPECT_EQ(s->daily_counts_by_project.at("none"), Counts{});
  // t0, t-end, the hidden project's and the unmatched one; cache tokens left out, and the
  // session after today's end is nobody's today.
  EXPECT_EQ(s->sessions_today, 4);
  EXPECT_EQ(s->tokens_today, 10 + 5 + 100);
  EXPECT_EQ(s->unmatched_total, 1);
  EXPECT_EQ(s->unmatched_claude, 0);
  EXPECT_EQ(s->unmatched_codex, 1);
}

TEST(PortfolioSessionSummary, NoIdsAndEmptyTable) {
  auto c = fresh_cache();
  auto empty = load_portfolio_session_summary(c, {"x"}, WEEK);
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(empty->daily_counts_by_project.at("x"), Counts{});
  EXPECT_EQ(empty->sessions_today, 0);
  EXPECT_EQ(empty->unmatched_total, 0);
  EXPECT_TRUE(empty->recent_unmatched.empty());

  // The same cache now gets a session without a project, to show that an empty id list leaves the
  // daily counts empty but not the totals.
  insert_session(c, {.id = "claude:t", .started_at = TODAY + 1});
  auto none = load_portfolio_session_summary(c, {}, WEEK);
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none->daily_counts_by_project.empty());
  EXPECT_EQ(none->sessions_today, 1);
  EXPECT_EQ(none->tokens_today, 0);
  EXPECT_EQ(none->unmatched_claude, 1);
}

// Rows the schema's constraints normally keep out still count as the plain statements would:
// a session of an id that has no project row, and a source that is neither text. The counts
// agree whether or not the cache has the index of the sessions without a project.
TEST(PortfolioSessionSummary, RowsPastTheSchemaConstraints) {
  // The index can be dropped for good within a pass because each pass builds its own cache.
  for (const bool drop_index : {false, true}) {
    auto c = fresh_cache();
    // This has to come before the inserts below. SQLite ignores a change of foreign_keys inside a
    // transaction, so it is run as a statement of its own on the open connection.
    ASSERT_TRUE(c.exec("PRAGMA foreign_keys = OFF; PRAGMA ignore_check_constraints = ON").ok());
    if (drop_index) {
      ASSERT_TRUE(c.exec("DROP INDEX idx_sessions_browse_unmatched").ok());
    }
    insert_project(c, {.id = "a"});
    insert_session(c, {.id = "claude:a", .project_id = "a", .started_at = TODAY});
    // Its project id is set, so it fills slot 1 of "gone" and is not unmatched, though no such
    // project exists.
    insert_session(c, {.id = "claude:gone", .project_id = "gone", .started_at = WINDOW + DAY});
    insert_session(c, {.id = "x:odd", .source = "other", .started_at = WINDOW});
    // As text "aaa" sorts before both "claude" and "codex", and "other" above sorts after both, so
    // the odd sources lie on either side of the known ones.
    insert_session(c, {.id = "x:early", .source = "aaa"});
    insert_session(c, {.id = "codex:u", .source = "codex"});
    // Ten newer ones keep the two odd sources out of the recent list, which refuses them.
    for (int i = 0; i < 10; ++i) {
      insert_session(c, {.id = "claude:u" + std::to_string(i), .started_at = TODAY + i});
    }

    auto s = load_portfolio_session_summary(c, {"a", "gone"}, WEEK);
    ASSERT_TRUE(s.ok()) << s.error().message();
    EXPECT_EQ(s->daily_counts_by_project.at("a"), (Counts{0, 0, 0, 0, 0, 0, 1}));
    EXPECT_EQ(s->daily_counts_by_project.at("gone"), (Counts{0, 1, 0, 0, 0, 0, 0}));
    // Ten claude, one codex and the two odd sources make 13. The odd ones count in the total
    // alone, so the two figures below add up to 11, not 13.
    EXPECT_EQ(s->unmatched_total, 13) << drop_index;
    EXPECT_EQ(s->unmatched_claude, 10) << drop_index;
    EXPECT_EQ(s->unmatched_codex, 1) << drop_index;
  }
}

// In plain SQLite an overflowing integer SUM is an error and an overflowing + turns into a
// floating-point value; the figure expected here is the 64-bit limit itself.
TEST(PortfolioSessionSummary, TodaysTokensSaturate) {
  constexpr std::int64_t MAX = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t MIN = std::numeric_limits<std::int64_t>::min();
  auto c = fresh_cache();
  insert_session(c, {.id = "claude:a", .started_at = TODAY, .tokens_in = MAX, .tokens_out = MAX});
  // The first session alone is already past the limit, so adding 7 more must leave the sum at MAX
  // and not wrap to a negative number.
  insert_session(c, {.id = "claude:b", .started_at = TODAY + 1, .tokens_in = 7});
  auto s = load_portfolio_session_summary(c, {}, WEEK);
  ASSERT_TRUE(s.ok()) << s.error().message();
  EXPECT_EQ(s->tokens_today, MAX);

  // A second cache keeps the MAX rows out of this sum, which tests the lower limit: MIN plus -3
  // stays at MIN.
  auto low = fresh_cache();
  insert_session(low, {.id = "claude:a", .started_at = TODAY, .tokens_in = MIN, .tokens_out = -3});
  s = load_portfolio_session_summary(low, {}, WEEK);
  ASSERT_TRUE(s.ok()) << s.error().message();
  EXPECT_EQ(s->tokens_today, MIN);
}

TEST(PortfolioSessionSummary, RecentUnmatchedNewestTenWithNullStartsLast) {
  auto c = fresh_cache();
  insert_project(c, {.id = "a"});
  for (int i = 0; i < 10; ++i) {
    insert_session(c, {.id = "claude:" + std::to_string(i), .started_at = TODAY + i * 1000,
                       .cwd = "/w", .updated_at = 5});
  }
  // Two equal start times: the later update comes first.
  insert_session(c, {.id = "codex:tie-old", .source = "codex", .started_at = TODAY + 9000,
                     .updated_at = 1});
  insert_session(c, {.id = "codex:tie-new", .source = "codex", .started_at = TODAY + 9000,
                     .model = "gpt", .index_error = "bad line", .updated_at = 9});
  // The latest update of all the rows, yet it does not reach the list: a missing start ranks
  // behind every real one, and the update time only settles equal starts.
  insert_session(c, {.id = "claude:nostart", .updated_at = 100});
  // The newest start in the table, left out of the list because it has a project.
  insert_session(c, {.id = "claude:matched", .project_id = "a", .started_at = TODAY + 99'000});

  auto s = load_portfolio_session_summary(c, {}, WEEK);
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(s->unmatched_total, 13);
  EXPECT_EQ(s->unmatched_claude, 11);
  EXPECT_EQ(s->unmatched_codex, 2);
  std::vector<std::string> ids;
  for (const auto& u : s->recent_unmatched) ids.push_back(u.id);
  // The three sessions at TODAY + 9000 come in the order of their updates, 9, 5 and 1. Seven more
  // fill the ten places, which leaves out claude:1, claude:0 and the one without a start.
  EXPECT_EQ(ids, (std::vector<std::string>{"codex:tie-new", "claude:9", "codex:tie-old",
                                           "claude:8", "claude:7", "claude:6", "claude:5",
                                           "claude:4", "claude:3", "claude:2"}));
  const auto& first = s->recent_unmatched[0];
  EXPECT_EQ(first.source, sessions::SessionSource::Codex);
  EXPECT_EQ(first.source_path, "/logs/codex:tie-new.jsonl");
  EXPECT_EQ(first.model, "gpt");
  EXPECT_EQ(first.index_error, "bad line");
  EXPECT_EQ(first.started_at, TODAY + 9000);
  EXPECT_EQ(s->recent_unmatched[1].cwd, "/w");
}

}  // namespace
}  // namespace kelpa::queries::portfolio
