// Small row builders for the dashboard query tests: a fresh cache database and inserts of
// projects, phase plans, plan items and sessions with defaults that each test overrides.
#pragma once

#include <gtest/gtest.h>

// Tests fill rows with designated initializers and leave the rest at their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "store/db.h"

namespace kelpa::testing_support {

// The cache schema's tables as the migrations leave them.
inline constexpr const char* CACHE_SCHEMA = R"sql(
CREATE TABLE projects (
  id TEXT PRIMARY KEY, name TEXT NOT NULL, root_path TEXT NOT NULL UNIQUE,
  planning_path TEXT NOT NULL, current_milestone_name TEXT, current_milestone_index INTEGER,
  current_phase_number TEXT, current_phase_name TEXT,
  milestone_progress_pct REAL NOT NULL DEFAULT 0,
  next_command TEXT NOT NULL DEFAULT '/kelpa-next', parsed_blob TEXT NOT NULL,
  parse_error TEXT, last_activity_at INTEGER, last_scanned_at INTEGER NOT NULL,
  created_at INTEGER NOT NULL, updated_at INTEGER NOT NULL);
CREATE TABLE phase_plans (
  project_id TEXT NOT NULL, phase_number TEXT NOT NULL, phase_name TEXT, plan_number TEXT,
  plan_path TEXT NOT NULL, checklist_json TEXT NOT NULL, updated_at INTEGER NOT NULL,
  completed_at INTEGER,
  FOREIGN KEY (project_id) REFERENCES projects(id) ON DELETE CASCADE,
  UNIQUE (project_id, plan_path));
CREATE INDEX idx_phase_plans_project_id ON phase_plans(project_id);
CREATE TABLE plan_items (
  project_id TEXT NOT NULL, plan_path TEXT NOT NULL, ord INTEGER NOT NULL, text TEXT NOT NULL,
  checked INTEGER NOT NULL CHECK (checked IN (0, 1)), line_no INTEGER NOT NULL,
  PRIMARY KEY (project_id, plan_path, ord),
  FOREIGN KEY (project_id, plan_path) REFERENCES phase_plans(project_id, plan_path)
    ON DELETE CASCADE);
CREATE TABLE sessions (
  id TEXT PRIMARY KEY, source TEXT NOT NULL CHECK (source IN ('claude', 'codex')),
  source_path TEXT NOT NULL, source_session_id TEXT,
  project_id TEXT REFERENCES projects(id) ON DELETE SET NULL, cwd TEXT,
  started_at INTEGER, ended_at INTEGER, duration_ms INTEGER,
  message_count INTEGER NOT NULL DEFAULT 0, tokens_in INTEGER, tokens_out INTEGER,
  model TEXT, attribution_method TEXT NOT NULL DEFAULT 'unmatched', index_error TEXT,
  created_at INTEGER NOT NULL, updated_at INTEGER NOT NULL,
  cache_read_tokens INTEGER NOT NULL DEFAULT 0, cache_creation_tokens INTEGER NOT NULL DEFAULT 0);
CREATE INDEX idx_sessions_project_started ON sessions(project_id, started_at);
CREATE INDEX idx_sessions_source_started ON sessions(source, started_at);
CREATE INDEX idx_sessions_unmatched_started ON sessions(started_at) WHERE project_id IS NULL;
CREATE INDEX idx_sessions_started ON sessions(started_at);
CREATE TABLE daily_activity (
  date TEXT PRIMARY KEY, session_count INTEGER NOT NULL DEFAULT 0,
  token_total INTEGER NOT NULL DEFAULT 0, top_project_id TEXT, updated_at INTEGER NOT NULL,
  FOREIGN KEY (top_project_id) REFERENCES projects(id) ON DELETE SET NULL);
)sql";

// Each call gives a separate database that lives only as long as its connection. Failures are
// reported with EXPECT because the fatal ASSERT macros return without a value and cannot be used
// in a function that returns one.
inline store::Connection fresh_cache() {
  auto conn = store::Connection::open(":memory:");
  EXPECT_TRUE(conn.ok());
  store::Connection c = std::move(conn).value();
  // SQLite leaves foreign keys off by default and the setting belongs to the connection. With it
  // on, a plan needs its project and an item needs its plan, so tests have to insert in that
  // order.
  EXPECT_TRUE(c.exec("PRAGMA foreign_keys = ON").ok());
  auto r = c.exec(CACHE_SCHEMA);
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().message());
  return c;
}

// Designated initializers must follow the declaration order, so moving a field can break the tests
// that name it. An optional left unset is stored as null, except root_path, which gets a default.
struct ProjectRow {
  std::string id;
  std::string name = "Project";
  std::optional<std::string> root_path;  // default: /home/u/<id>
  std::optional<std::string> current_milestone_name;
  std::optional<std::string> current_phase_number;
  std::optional<std::string> current_phase_name;
  double milestone_progress_pct = 0;
  std::string next_command = "/kelpa-next";
  // Enough for tests that never load the snapshot; those that do supply a serialized one.
  std::string parsed_blob = "{}";
  std::optional<std::string> parse_error;
  std::int64_t last_scanned_at = 1'700'000'000;
};

// Returns void because ASSERT_TRUE requires it. A failed insert ends this helper only, and the
// calling test goes on with the row missing, though it is marked as failed. The same holds for the
// other insert helpers.
inline void insert_project(store::Connection& c, const ProjectRow& p) {
  // root_path is unique in the schema, so deriving it from the id keeps several projects from
  // colliding when a test does not set it.
  std::string root = p.root_path.value_or("/home/u/" + p.id);
  auto r = c.execute(
      "INSERT INTO projects (id, name, root_path, planning_path, current_milestone_name, "
      "current_phase_number, current_phase_name, milestone_progress_pct, next_command, "
      "parsed_blob, parse_error, last_scanned_at, created_at, updated_at) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, 1, 1)",
      p.id, p.name, root, root + "/.planning", p.current_milestone_name, p.current_phase_number,
      p.current_phase_name, p.milestone_progress_pct, p.next_command, p.parsed_blob,
      p.parse_error, p.last_scanned_at);
  ASSERT_TRUE(r.ok()) << r.error().message();
}

// The schema accepts only "claude" and "codex" as source. The prefix in an id such as "codex:b"
// has no effect on that column, so a codex row must set both. project_id must name a stored
// project or stay unset for an unmatched session.
struct SessionRow {
  std::string id;
  std::string source = "claude";
  std::optional<std::string> project_id;
  std::optional<std::int64_t> started_at;
  std::optional<std::int64_t> ended_at;
  std::optional<std::int64_t> duration_ms;
  std::int64_t message_count = 0;
  // Input and output tokens can be null, while the two cache counts cannot and therefore default
  // to 0.
  std::optional<std::int64_t> tokens_in;
  std::optional<std::int64_t> tokens_out;
  std::int64_t cache_read_tokens = 0;
  std::int64_t cache_creation_tokens = 0;
  std::optional<std::string> model;
  std::optional<std::string> cwd;
  std::optional<std::string> index_error;
  std::int64_t updated_at = 1;
};

inline void insert_session(store::Connection& c, const SessionRow& s) {
  // The arguments must follow the placeholder order. created_at is the literal 1 between ?13 and
  // ?14, so updated_at is the fourteenth argument although it fills the fifteenth column.
  // attribution_method is not set and keeps its schema default, even for a row with a project.
  auto r = c.execute(
      "INSERT INTO sessions (id, source, source_path, project_id, cwd, started_at, ended_at, "
      "duration_ms, message_count, tokens_in, tokens_out, model, index_error, created_at, "
      "updated_at, cache_read_tokens, cache_creation_tokens) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, 1, ?14, ?15, ?16)",
      s.id, s.source, "/logs/" + s.id + ".jsonl", s.project_id, s.cwd, s.started_at, s.ended_at,
      s.duration_ms, s.message_count, s.tokens_in, s.tokens_out, s.model, s.index_error,
      s.updated_at, s.cache_read_tokens, s.cache_creation_tokens);
  ASSERT_TRUE(r.ok()) << r.error().message();
}

// The path identifies a plan within its project and must be unique there; phase and plan numbers
// may repeat, which several tests rely on.
struct PlanRow {
  std::string project_id;
  std::string phase_number;
  std::optional<std::string> plan_number;
  std::string plan_path;
  // Setting this is what makes a plan count as completed; unset means it has no summary yet.
  std::optional<std::int64_t> completed_at;
  // Stored as empty text and not as null, so phases built from stored plans show an empty name
  // unless a test gives one.
  std::string phase_name = "";
};

// The project must already be stored. checklist_json is always an empty list, so tests that need
// checklist entries add them to plan_items through insert_item.
inline void insert_plan(store::Connection& c, const PlanRow& p) {
  auto r = c.execute(
      "INSERT INTO phase_plans (project_id, phase_number, phase_name, plan_number, plan_path, "
      "checklist_json, updated_at, completed_at) VALUES (?1, ?2, ?3, ?4, ?5, '[]', 1, ?6)",
      p.project_id, p.phase_number, p.phase_name, p.plan_number, p.plan_path, p.completed_at);
  ASSERT_TRUE(r.ok()) << r.error().message();
}

// The plan must already be stored under the same project and path. The position has to be unique
// within the plan, since it is part of the primary key.
inline void insert_item(store::Connection& c, const std::string& project_id,
                        const std::string& plan_path, std::int64_t ord, const std::string& text,
                        bool checked, std::int64_t line_no) {
  // The flag is bound as 1 or 0 to satisfy the column's CHECK constraint.
  auto r = c.execute(
      "INSERT INTO plan_items (project_id, plan_path, ord, text, checked, line_no) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
      project_id, plan_path, ord, text, checked ? 1 : 0, line_no);
  ASSERT_TRUE(r.ok()) << r.error().message();
}

// Sets TZ for the process (SQLite's 'localtime' follows it) and restores it afterwards.
// POSIX zone texts such as "EST5" or "JST-9" need no zone database.
class ZoneGuard {
 public:
  // The old value is copied before setenv runs, because the pointer from getenv may no longer hold
  // it afterwards. tzset then makes the C library pick up the new zone. The change affects the
  // whole process, so other threads must not depend on local time while a guard is alive.
  explicit ZoneGuard(const char* tz) {
    const char* old = std::getenv("TZ");
    had_ = old != nullptr;
    if (old) old_ = old;
    setenv("TZ", tz, 1);
    tzset();
  }
  // A variable that was not set before is removed again instead of being left empty, since the C
  // library may treat an empty TZ differently from a missing one. Nested guards restore correctly
  // when they end in reverse order, as scoped objects do.
  ~ZoneGuard() {
    if (had_) setenv("TZ", old_.c_str(), 1); else unsetenv("TZ");
    tzset();
  }
  // A copy would restore the zone a second time when destroyed, possibly while the first guard is
  // still in use.
  ZoneGuard(const ZoneGuard&) = delete;
  ZoneGuard& operator=(const ZoneGuard&) = delete;

 private:
  std::string old_;
  // Tells an unset variable from one set to the empty text, which old_ alone cannot do.
  bool had_ = false;
};

}  // namespace kelpa::testing_support
