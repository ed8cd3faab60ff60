// Rebuild and read of the per-day activity table.
#include "store/daily_activity.h"

#include <gtest/gtest.h>

#include <ctime>
#include <limits>

#include "support/fresh_pool.h"
#include "support/temp_home.h"

using namespace kelpa;
namespace da = kelpa::store::daily_activity;

namespace {

// Checks how sessions are summed into one stored row per local day and how a window of days is
// read back. Sessions go in through the fixture, `rebuild_window` turns them into `daily_activity`
// rows, and `load_window` returns a continuous run of days ending at the given time. Some tests
// write the daily table directly to isolate the reading or replacing half. The current time is a
// fixed argument, but the time zone is process-wide state and has to be set before a connection is
// used.
constexpr std::int64_t DAY_MS = 86'400'000;
// 2024-03-10T12:00:00Z
constexpr std::int64_t NOW_MS = 1710072000000;

class DailyActivity : public ::testing::Test {
 protected:
  // The zone is pinned to UTC before the pool opens, so the expected dates don't depend on the
  // machine running the test.
  void SetUp() override {
    ::setenv("TZ", "UTC0", 1);
    ::tzset();
    pool_ = kelpa::testing::fresh_pool(home_);
    conn_.emplace(std::move(pool_->acquire()).value());
    for (const char* id : {"alpha-1a2b3c4d", "beta-5e6f7a8b"}) {
      // The name is bound to the same value as the id, which is why a loaded row is expected to
      // show the same text in both project fields.
      ASSERT_TRUE(db().execute("INSERT INTO projects (id, name, root_path, planning_path, milestone_progress_pct, "
                               "next_command, parsed_blob, last_scanned_at, created_at, updated_at) "
                               "VALUES (?1, ?1, '/w/' || ?1, '/w/.planning', 0, '', '{}', 1, 1, 1)",
                               id)
                      .ok());
    }
  }
  void TearDown() override {
    ::unsetenv("TZ");
    ::tzset();
  }
  store::Connection& db() { return conn_->get(); }
  void add_session(std::optional<std::int64_t> started, std::optional<std::string> project,
                   std::optional<std::int64_t> tokens_in = std::nullopt, std::int64_t cache_read = 0) {
    // The counter makes each id distinct ("s0", "s1" and so on). An absent start, project or token
    // count is stored as NULL, while cache reads default to 0.
    ASSERT_TRUE(db().execute("INSERT INTO sessions (id, source, source_path, project_id, started_at, tokens_in, "
                             "cache_read_tokens, created_at, updated_at) VALUES (?1, 'claude', ?1, ?2, ?3, ?4, ?5, 1, 1)",
                             "s" + std::to_string(next_++), project, started, tokens_in, cache_read)
                    .ok());
  }
  // Reads the table as it stands, without the gap filling of `load_window`. The last field stays
  // empty because this query selects nothing for it.
  std::vector<da::DailyActivityRow> stored() {
    std::vector<da::DailyActivityRow> rows;
    auto st = db().prepare("SELECT date, session_count, token_total, top_project_id FROM daily_activity ORDER BY date");
    while (*st->step()) rows.push_back({st->column_text(0), st->column_int64(1), st->column_int64(2),
                                        st->column_optional_text(3), std::nullopt});
    return rows;
  }

  kelpa::testing::TempHome home_;
  std::shared_ptr<store::Pool> pool_;
  // Members are destroyed in reverse order, so the leased connection goes before the pool, and the
  // pool before the folder holding its files.
  std::optional<store::PooledConnection> conn_;
  int next_ = 0;
};

// The 10th has 3 + 3 + 2 = 8 sessions and 3 × 10 + 5 + 100 = 135 tokens, cache reads included.
// Both projects have three sessions, and alpha is expected although beta was added first and has
// the tokens. The session without a start time belongs to no day, so its 1000 tokens appear
// nowhere.
TEST_F(DailyActivity, RebuildCountsTokensAndTopProject) {
  for (int i = 0; i < 3; ++i) add_session(NOW_MS, "beta-5e6f7a8b", 10);
  for (int i = 0; i < 3; ++i) add_session(NOW_MS, "alpha-1a2b3c4d");
  add_session(NOW_MS, std::nullopt, 5, 100);
  add_session(NOW_MS, std::nullopt);
  add_session(NOW_MS - DAY_MS, std::nullopt, 1);
  add_session(std::nullopt, "alpha-1a2b3c4d", 1000);
  ASSERT_TRUE(da::rebuild_window(db(), 90, NOW_MS).ok());
  EXPECT_EQ(stored(), (std::vector<da::DailyActivityRow>{
                          {"2024-03-09", 1, 1, std::nullopt, std::nullopt},
                          {"2024-03-10", 8, 135, "alpha-1a2b3c4d", std::nullopt},
                      }));
  auto updated = db().prepare("SELECT MIN(updated_at) FROM daily_activity");
  ASSERT_TRUE(*updated->step());
  // The stamp is kept in seconds, while the time passed in is in milliseconds.
  EXPECT_EQ(updated->column_int64(0), NOW_MS / 1000);
}

TEST_F(DailyActivity, HugeTokenCountsSaturateInsteadOfFailingTheRebuild) {
  constexpr std::int64_t MAX = std::numeric_limits<std::int64_t>::max();
  // This one session already adds up to twice the 64-bit maximum, so the cap has to hold within a
  // row as well as across rows.
  add_session(NOW_MS, "alpha-1a2b3c4d", MAX, MAX);
  add_session(NOW_MS, "alpha-1a2b3c4d", MAX);
  ASSERT_TRUE(da::rebuild_window(db(), 90, NOW_MS).ok());
  auto rows = da::load_window(db(), 2, NOW_MS);
  ASSERT_TRUE(rows.ok()) << rows.error().message();
  EXPECT_EQ((*rows)[1].token_total, MAX);
  EXPECT_EQ((*rows)[1].session_count, 2);
}

TEST_F(DailyActivity, RebuildReplacesOnlyTheWindow) {
  ASSERT_TRUE(db().exec("INSERT INTO daily_activity (date, session_count, token_total, updated_at) VALUES "
                        "('2023-01-01', 4, 4, 1), ('2024-03-10', 9, 9, 1), ('2024-03-08', 2, 2, 1)")
                  .ok());
  // Zero and negative lengths act like a window of one day. The first pass removes today's row,
  // leaving two, and the later passes must leave those alone. No sessions exist, so nothing is
  // written in place of what is removed.
  for (std::int64_t days : {0, -5, 1}) {
    ASSERT_TRUE(da::rebuild_window(db(), days, NOW_MS).ok());
    EXPECT_EQ(stored().size(), 2u) << days;  // only today went
  }
  ASSERT_TRUE(da::rebuild_window(db(), 90, NOW_MS).ok());
  EXPECT_EQ(stored(), (std::vector<da::DailyActivityRow>{{"2023-01-01", 4, 4, std::nullopt, std::nullopt}}));
}

TEST_F(DailyActivity, LocalDayOfTheStartTime) {
  ::setenv("TZ", "XXX1", 1);  // one hour behind UTC
  ::tzset();
  // 00:30 UTC on the 10th is 23:30 local on the 9th.
  add_session(NOW_MS - 11 * 3600 * 1000 - 30 * 60 * 1000, "alpha-1a2b3c4d");
  auto fresh = pool_->acquire();  // a new connection sees the new zone
  ASSERT_TRUE(da::rebuild_window(fresh->get(), 90, NOW_MS).ok());
  // The rebuild ran on another connection, but the stored date is plain text, so the fixture's
  // older connection can read it whatever zone it saw.
  ASSERT_EQ(stored().size(), 1u);
  EXPECT_EQ(stored()[0].date, "2024-03-09");
}

TEST_F(DailyActivity, LoadWindowFillsGapsAndEndsToday) {
  ASSERT_TRUE(db().exec("INSERT INTO daily_activity (date, session_count, token_total, top_project_id, updated_at) "
                        "VALUES ('2024-02-28', 3, 30, 'alpha-1a2b3c4d', 1), ('2024-03-01', 1, 2, NULL, 1)")
                  .ok());
  // Nine days before 10 March is 1 March, so a three-day window crosses the leap day, which has no
  // stored row.
  const std::int64_t march_1 = NOW_MS - 9 * DAY_MS;
  auto rows = da::load_window(db(), 3, march_1);
  ASSERT_TRUE(rows.ok()) << rows.error().message();
  EXPECT_EQ(*rows, (std::vector<da::DailyActivityRow>{
                       {"2024-02-28", 3, 30, "alpha-1a2b3c4d", "alpha-1a2b3c4d"},
                       {"2024-02-29", 0, 0, std::nullopt, std::nullopt},
                       {"2024-03-01", 1, 2, std::nullopt, std::nullopt},
                   }));
  // A longer request is cut to 365 days instead of failing.
  EXPECT_EQ(da::load_window(db(), 400, NOW_MS)->size(), 365u);
  // Nine quiet days later the window still ends today, not at the latest row.
  auto later = da::load_window(db(), 90, NOW_MS);
  EXPECT_EQ(later->back(), (da::DailyActivityRow{"2024-03-10", 0, 0, std::nullopt, std::nullopt}));
  // Index 89 is 10 March, so 1 March, nine days earlier, is at index 80.
  EXPECT_EQ((*later)[80].date, "2024-03-01");
  EXPECT_EQ((*later)[80].session_count, 1);
  // Deleting the top project clears both project fields but keeps the counts.
  ASSERT_TRUE(db().exec("DELETE FROM projects WHERE id = 'alpha-1a2b3c4d'").ok());
  EXPECT_EQ(da::load_window(db(), 3, march_1)->front(),
            (da::DailyActivityRow{"2024-02-28", 3, 30, std::nullopt, std::nullopt}));
}

TEST_F(DailyActivity, EmptyTableReadsSevenZeroDaysEndingToday) {
  auto rows = da::load_window(db(), 7, NOW_MS);
  ASSERT_TRUE(rows.ok());
  ASSERT_EQ(rows->size(), 7u);
  EXPECT_EQ(rows->front().date, "2024-03-04");
  EXPECT_EQ(rows->back().date, "2024-03-10");
  for (const auto& r : *rows) EXPECT_EQ(r.session_count, 0);
}

// The expected texts separate three stages: splitting at dashes, reading each number, then
// checking ranges. A leading dash therefore gives an empty year, not a negative one. Month 13
// reads as a number and fails the range check, while 256 already fails as a number. A plus sign is
// accepted before digits but not alone.
TEST(DateKeys, ParseErrors) {
  struct Case {
    std::string key, error;
  } cases[] = {
      {"2024-02-30", "day was not in range"},
      {"2024-1", "missing day"},
      {"2024", "missing month"},
      {"2024-01-05-x", "invalid date key"},
      {"2024-13-01", "month was not in range"},
      {"2024-00-01", "month was not in range"},
      {"10000-01-01", "year was not in range"},
      {"-2024-01-01", "cannot parse integer from empty string"},
      {"2024-x-01", "invalid digit found in string"},
      {"2024--01", "cannot parse integer from empty string"},
      {"2024-256-01", "number too large to fit in target type"},
      {"99999999999-01-01", "number too large to fit in target type"},
      {"2024-01-+", "invalid digit found in string"},
  };
  for (const auto& c : cases) {
    auto r = da::parse_date_key(c.key);
    ASSERT_FALSE(r.ok()) << c.key;
    EXPECT_EQ(r.error().message(), c.error) << c.key;
  }
  EXPECT_EQ(*da::parse_date_key("2024-02-29"), (da::CalendarDate{2024, 2, 29}));
  EXPECT_EQ(*da::parse_date_key("+2024-+3-05"), (da::CalendarDate{2024, 3, 5}));
  EXPECT_EQ(da::date_key(da::add_days({2024, 3, 1}, -1)), "2024-02-29");
  EXPECT_EQ(da::date_key(da::add_days({2023, 12, 31}, 1)), "2024-01-01");
}

TEST_F(DailyActivity, BadStoredKeyFailsTheRead) {
  ASSERT_TRUE(db().exec("INSERT INTO daily_activity (date, updated_at) VALUES ('2024-02-30', 1)").ok());
  // The bad key falls textually inside the 30-day window, and it fails the whole read instead of
  // being skipped or shown as a quiet day.
  auto r = da::load_window(db(), 30, NOW_MS);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "day was not in range");
}

}  // namespace
