#include <gtest/gtest.h>

#include <set>

#include "app/bootstrap.h"
#include "store/migrations.h"
#include "store/pool.h"
#include "support/fresh_pool.h"
#include "support/temp_home.h"

namespace kelpa {
namespace {

using testing::TempHome;

// The SQL must prepare and give at least one row; count(*) does so even on an empty table. EXPECT
// is used because the ASSERT macros need a function that returns void.
std::int64_t query_int(store::Connection& conn, const std::string& sql) {
  auto st = conn.prepare(sql);
  EXPECT_TRUE(st) << (st ? "" : st.error().display());
  auto row = st->step();
  EXPECT_TRUE(row && *row);
  return st->column_int64(0);
}

// Returns a set, so the order of the catalogue does not matter when it is compared. The type is
// pasted into the SQL text and has to be a plain literal such as "table" or "index". Names
// starting with sqlite_ are left out, among them the indexes SQLite makes by itself for UNIQUE and
// primary keys.
std::set<std::string> schema_names(store::Connection& conn, const char* type) {
  auto st = conn.prepare(std::string("SELECT name FROM sqlite_master WHERE type = '") + type +
                         "' AND name NOT LIKE 'sqlite_%'");
  std::set<std::string> names;
  while (*st->step()) names.insert(st->column_text(0));
  return names;
}

// Opens a plain connection (no pool) on a file in the home.
store::Connection raw_connection(const TempHome& home, const char* name = "cache.db") {
  auto conn = store::Connection::open(home / name);
  // Throws because a function with a return value cannot use ASSERT; GoogleTest reports the
  // exception as a failure of the running test.
  if (!conn) throw std::runtime_error(conn.error().display());
  return std::move(conn).value();
}

// Applies the first `n` scripts by hand, as an older build would have left the file.
void apply_first(store::Connection& conn, std::size_t n) {
  // Script i takes the schema from version i to i + 1, so n = 3 runs scripts 0, 1 and 2. An n
  // above the number of scripts would read past their end.
  for (std::size_t i = 0; i < n; ++i) ASSERT_TRUE(conn.exec(store::migrations::scripts()[i]));
  ASSERT_TRUE(conn.exec("PRAGMA user_version = " + std::to_string(n)));
}

// The test never calls run_migrations itself: the pool that fresh_pool hands out already has the
// full schema.
TEST(Migrations, EmptyDatabaseGetsFullSchemaInWalMode) {
  TempHome home;
  auto pool = testing::fresh_pool(home);
  EXPECT_EQ(*store::schema_version(*pool), static_cast<std::uint32_t>(store::migrations::LATEST_VERSION));
  EXPECT_TRUE(*store::wal_enabled(*pool));
  auto conn = pool->acquire();
  ASSERT_TRUE(conn);
  // Compares the whole set, so a migration that adds or drops a table has to change this list too.
  EXPECT_EQ(schema_names(**conn, "table"),
            (std::set<std::string>{"settings", "projects", "phase_plans", "plan_items", "scan_log",
                                   "sessions", "session_index_state", "daily_activity",
                                   "planning_signatures"}));
  EXPECT_EQ(schema_names(**conn, "index").count("idx_sessions_unmatched_started"), 1u);
  EXPECT_EQ(schema_names(**conn, "index").count("idx_sessions_browse_unmatched"), 1u);
  EXPECT_EQ(schema_names(**conn, "index").count("idx_sessions_source_path"), 1u);
  EXPECT_EQ(schema_names(**conn, "index").count("idx_session_index_state_inode"), 1u);
  // The total catches an index that was added or lost but is not named above.
  EXPECT_EQ(schema_names(**conn, "index").size(), 17u);
  // Connection settings.
  EXPECT_EQ(query_int(**conn, "PRAGMA foreign_keys"), 1);
  // Like foreign_keys, these two belong to the connection and not to the file, so they are read on
  // one that the pool lent out.
  EXPECT_EQ(query_int(**conn, "PRAGMA synchronous"), 1);  // NORMAL
  EXPECT_EQ(query_int(**conn, "PRAGMA busy_timeout"), 5000);
}

// A cache of the build before: logs keyed with U+FFFD for each byte that is not UTF-8, and
// twins of one log under two ids. Every log is read again; rows keyed the old way go, while the
// sessions of other logs (those whose file is gone included) stay.
TEST(Migrations, VersionNineDatabaseHasEveryLogReadAgain) {
  TempHome home;
  {
    auto conn = raw_connection(home);
    apply_first(conn, 9);
    // The bytes EF BF BD are U+FFFD in UTF-8. The plain row has to survive and the other has to
    // go. The offset of 40 marks both logs as partly read, so the loss of these rows is what makes
    // reading start over.
    ASSERT_TRUE(conn.exec(
        "INSERT INTO sessions (id, source, source_path, created_at, updated_at) VALUES "
        "('claude:a', 'claude', '/l/a.jsonl', 1, 1), "
        "('claude:/l/coll\xEF\xBF\xBD.jsonl', 'claude', '/l/coll\xEF\xBF\xBD.jsonl', 1, 1);"
        "INSERT INTO session_index_state (source_path, source, last_parsed_byte_offset, updated_at) "
        "VALUES ('/l/a.jsonl', 'claude', 40, 1), ('/l/coll\xEF\xBF\xBD.jsonl', 'claude', 40, 1);"));
  }
  auto pool = store::Pool::open(home / "cache.db");
  // The first star opens the result, the second follows the pointer to the pool.
  ASSERT_TRUE(store::run_migrations(**pool));
  auto conn = (*pool)->acquire();
  // The state row of '/l/a.jsonl' goes as well, although its session is kept.
  EXPECT_EQ(query_int(**conn, "SELECT count(*) FROM session_index_state"), 0);
  EXPECT_EQ(query_int(**conn, "SELECT count(*) FROM sessions WHERE id = 'claude:a'"), 1);
  // With 'claude:a' found above, a total of one means that the row keyed with U+FFFD is the one
  // that went.
  EXPECT_EQ(query_int(**conn, "SELECT count(*) FROM sessions"), 1);
  EXPECT_EQ(query_int(**conn, "SELECT count(*) FROM pragma_table_info('session_index_state') "
                              "WHERE name IN ('file_device', 'head_hash')"),
            2);
}

TEST(Migrations, RunningTwiceChangesNothing) {
  TempHome home;
  auto pool = testing::fresh_pool(home);
  // This is the second run, since fresh_pool did the first. With no script left to apply it has to
  // succeed and leave the version alone.
  EXPECT_TRUE(store::run_migrations(*pool));
  EXPECT_EQ(*store::schema_version(*pool), static_cast<std::uint32_t>(store::migrations::LATEST_VERSION));
}

TEST(Migrations, VersionThreeDatabaseGetsTheMissingMigrations) {
  TempHome home;
  {
    auto conn = raw_connection(home);
    apply_first(conn, 3);
    // These rows name only columns that exist at version 3. What later scripts add has to be
    // filled in for them, which the checks below read as "7d", "[]" and 0.
    ASSERT_TRUE(conn.exec(
        "INSERT INTO settings (id, scan_roots_json, hidden_project_ids_json, created_at, updated_at) "
        "VALUES (1, '[\"~/work\"]', '[]', 10, 10);"
        "INSERT INTO sessions (id, source, source_path, created_at, updated_at) "
        "VALUES ('claude:a', 'claude', '/x.jsonl', 1, 1);"
        "INSERT INTO session_index_state (source_path, source, last_parsed_byte_offset, updated_at) "
        "VALUES ('/x.jsonl', 'claude', 40, 1);"));
  }
  auto pool = store::Pool::open(home / "cache.db");
  ASSERT_TRUE(store::run_migrations(**pool));
  auto conn = (*pool)->acquire();
  EXPECT_EQ(query_int(**conn, "PRAGMA user_version"), store::migrations::LATEST_VERSION);
  auto st = (*conn)->prepare(
      "SELECT global_sessions_default_range, tray_hidden_project_ids_json FROM settings");
  ASSERT_TRUE(*st->step());
  EXPECT_EQ(st->column_text(0), "7d");
  EXPECT_EQ(st->column_text(1), "[]");
  // Naming both columns in one query also proves that both exist, as it would not prepare
  // otherwise.
  EXPECT_EQ(query_int(**conn, "SELECT cache_read_tokens + cache_creation_tokens FROM sessions"), 0);
  EXPECT_EQ(query_int(**conn, "SELECT count(*) FROM pragma_table_info('phase_plans') WHERE name = 'completed_at'"), 1);
  EXPECT_EQ(schema_names(**conn, "table").count("plan_items"), 1u);
  EXPECT_EQ(schema_names(**conn, "table").count("daily_activity"), 1u);
  // Figures counted by older builds are not trusted: every log is read again from its start.
  EXPECT_EQ(query_int(**conn, "SELECT count(*) FROM session_index_state"), 0);
  // Only the reading state is dropped; the session itself stays.
  EXPECT_EQ(query_int(**conn, "SELECT count(*) FROM sessions"), 1);
  EXPECT_EQ(query_int(**conn, "SELECT count(*) FROM pragma_table_info('session_index_state') WHERE name LIKE 'carry_%'"), 5);
}

TEST(Migrations, NewerDatabaseIsRefusedUnchanged) {
  TempHome home;
  {
    auto conn = raw_connection(home);
    // One above the latest version is the smallest number this build has no script for. The extra
    // table makes it visible at the end whether anything was added or removed.
    ASSERT_TRUE(conn.exec("CREATE TABLE future (x); PRAGMA user_version = " +
                          std::to_string(store::migrations::LATEST_VERSION + 1) + ";"));
  }
  auto pool = store::Pool::open(home / "cache.db");
  auto r = store::run_migrations(**pool);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), AppError::Kind::Store);
  EXPECT_NE(r.error().display().find("migration number that is too high"), std::string::npos);
  // The kind alone does not tell a refusal from other store errors: the failure halfway in the
  // next test is of kind Store too, but is not a newer schema.
  EXPECT_TRUE(app::is_newer_cache_schema_error(r.error()));
  auto conn = (*pool)->acquire();
  EXPECT_EQ(query_int(**conn, "PRAGMA user_version"), store::migrations::LATEST_VERSION + 1);
  EXPECT_EQ(schema_names(**conn, "table"), std::set<std::string>{"future"});
}

TEST(Migrations, FailureHalfwayKeepsNothingOfTheRun) {
  TempHome home;
  {
    auto conn = raw_connection(home);
    // At version 3 the run begins with migration 4, so several scripts succeed before one fails.
    apply_first(conn, 3);
    // The last migration will find its column already there.
    ASSERT_TRUE(conn.exec("ALTER TABLE settings ADD COLUMN tray_hidden_project_ids_json TEXT"));
  }
  auto pool = store::Pool::open(home / "cache.db");
  auto r = store::run_migrations(**pool);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), AppError::Kind::Store);
  EXPECT_FALSE(app::is_newer_cache_schema_error(r.error()));
  EXPECT_NE(r.error().display().find("duplicate column name"), std::string::npos);
  auto conn = (*pool)->acquire();
  // SQLite keeps user_version in the file header and rolls it back with the tables, so the next
  // run would begin with migration 4 again.
  EXPECT_EQ(query_int(**conn, "PRAGMA user_version"), 3);
  // Migrations 4 to 6 ran before the failure in the same run; none of them stayed.
  EXPECT_EQ(query_int(**conn, "SELECT count(*) FROM pragma_table_info('phase_plans') WHERE name = 'completed_at'"), 0);
  EXPECT_EQ(schema_names(**conn, "table").count("daily_activity"), 0u);
  EXPECT_EQ(query_int(**conn, "SELECT count(*) FROM pragma_table_info('settings') WHERE name = 'global_sessions_default_range'"), 0);
}

TEST(Migrations, ForeignKeysAndChecksHold) {
  TempHome home;
  auto pool = testing::fresh_pool(home);
  auto conn = pool->acquire();
  auto& c = **conn;
  // Parents come before children: the project first, then its plan, then the item that refers to
  // the plan. Each table that points at the project gets one row, which the counts after the
  // delete rely on.
  ASSERT_TRUE(c.exec(
      "INSERT INTO projects (id, name, root_path, planning_path, parsed_blob, last_scanned_at, created_at, updated_at) "
      "VALUES ('p', 'P', '/r', '/r/.planning', '{}', 1, 1, 1);"
      "INSERT INTO phase_plans (project_id, phase_number, plan_path, checklist_json, updated_at) "
      "VALUES ('p', '1', 'a/PLAN.md', '[]', 1);"
      "INSERT INTO plan_items VALUES ('p', 'a/PLAN.md', 0, 't', 1, 3);"
      "INSERT INTO scan_log (project_id, status, created_at) VALUES ('p', 'ok', 1);"
      "INSERT INTO sessions (id, source, source_path, project_id, created_at, updated_at) "
      "VALUES ('claude:s', 'claude', '/s.jsonl', 'p', 1, 1);"
      "INSERT INTO daily_activity (date, top_project_id, updated_at) VALUES ('2026-01-01', 'p', 1);"));

  struct Refused {
    const char* sql;
    const char* words;
  };
  // The last case names the existing plan 'a/PLAN.md', so its foreign key holds and the refusal
  // has to come from a CHECK.
  const Refused refused[] = {
      {"INSERT INTO plan_items VALUES ('p', 'missing/PLAN.md', 0, 't', 0, 1)", "FOREIGN KEY"},
      {"INSERT INTO sessions (id, source, source_path, project_id, created_at, updated_at) "
       "VALUES ('claude:t', 'claude', '/t', 'nope', 1, 1)", "FOREIGN KEY"},
      {"INSERT INTO settings (id, scan_roots_json, hidden_project_ids_json, created_at, updated_at) "
       "VALUES (2, '[]', '[]', 1, 1)", "CHECK"},
      {"INSERT INTO sessions (id, source, source_path, created_at, updated_at) VALUES ('x', 'other', '/x', 1, 1)", "CHECK"},
      {"INSERT INTO plan_items VALUES ('p', 'a/PLAN.md', 1, 't', 2, 1)", "CHECK"},
  };
  for (const auto& row : refused) {
    auto r = c.exec(row.sql);
    ASSERT_FALSE(r) << row.sql;
    EXPECT_NE(r.error().display().find(row.words), std::string::npos) << r.error().display();
  }

  // One delete shows both foreign key actions. Plans and their items go with the project, while
  // the log, session and activity rows stay with a NULL in its place.
  ASSERT_TRUE(c.exec("DELETE FROM projects WHERE id = 'p'"));
  EXPECT_EQ(query_int(c, "SELECT count(*) FROM phase_plans"), 0);
  EXPECT_EQ(query_int(c, "SELECT count(*) FROM plan_items"), 0);
  EXPECT_EQ(query_int(c, "SELECT count(*) FROM scan_log WHERE project_id IS NULL"), 1);
  EXPECT_EQ(query_int(c, "SELECT count(*) FROM sessions WHERE project_id IS NULL"), 1);
  EXPECT_EQ(query_int(c, "SELECT count(*) FROM daily_activity WHERE top_project_id IS NULL"), 1);
}

}  // namespace
}  // namespace kelpa
