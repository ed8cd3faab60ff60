// Small row builders for the dashboard query tests: a fresh migrated cache database and inserts of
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
#include <vector>

#include "store/db.h"
#include "store/migrations.h"

namespace kelpa::testing_support {



inline store::Connection fresh_cache() {
  auto conn = store::Connection::open(":memory:");
  EXPECT_TRUE(conn.ok());
  store::Connection c = std::move(conn).value();
  EXPECT_TRUE(c.exec("PRAGMA foreign_keys = ON").ok());
  auto r = store::migrations::run(c);
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().message());
  return c;
}

struct ProjectRow {
  std::string id;
  std::string name = "Project";
  std::optional<std::string> root_path;  // default: /home/u/<id>
  std::optional<std::string> current_milestone_name;
  std::optional<std::string> current_phase_number;
  std::optional<std::string> current_phase_name;
  double milestone_progress_pct = 0;
  std::string next_command = "/kelpa-next";
  std::string parsed_blob = "{}";
  std::optional<std::string> parse_error;
  std::int64_t last_scanned_at = 1'700'000'000;
};

inline void insert_project(store::Connection& c, const ProjectRow& p) {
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

struct SessionRow {
  std::string id;
  std::string source = "claude";
  std::optional<std::string> project_id;
  std::optional<std::int64_t> started_at;
  std::optional<std::int64_t> ended_at;
  std::optional<std::int64_t> duration_ms;
  std::int64_t message_count = 0;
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

// A few hundred sessions on which every sort key of the session browser ties often: missing
// counts, durations and starts, starts at and before the epoch, both sources, three projects
// and sessions without one, inserted out of id order. The same seed always gives the same rows.
inline void insert_browse_mix(store::Connection& c, std::int64_t t0) {
  constexpr std::int64_t HOUR = 3'600'000;
  for (const char* p : {"p1", "p2", "p3"}) insert_project(c, {.id = p, .name = std::string("Name ") + p});
  std::uint32_t x = 12345;
  auto next = [&](std::uint32_t n) {
    x = x * 1103515245u + 12345u;
    return static_cast<std::int64_t>((x >> 16) % n);
  };
  for (int i = 0; i < 240; ++i) {
    SessionRow s;
    s.source = next(3) == 0 ? "codex" : "claude";
    s.id = s.source + ":" + std::to_string(next(1000)) + "-" + std::to_string(i);
    const std::int64_t project = next(5);
    if (project > 0) s.project_id = "p" + std::to_string(project == 4 ? 1 : project);
    const std::int64_t start = next(12);
    if (start == 1) s.started_at = 0;
    if (start == 2) s.started_at = -HOUR;
    if (start > 2) s.started_at = t0 + next(8) * HOUR;
    const std::int64_t duration = next(6);
    if (duration == 1) s.duration_ms = 0;
    if (duration == 2) s.duration_ms = -1000;
    if (duration > 2) s.duration_ms = next(4) * 1000;
    s.message_count = next(4);
    if (next(4) != 0) s.tokens_in = next(6);
    if (next(4) != 0) s.tokens_out = next(3);
    s.cache_read_tokens = next(3);
    insert_session(c, s);
  }
}

// Drops the named indexes, as a cache that lacks them would be.
inline void drop_indexes(store::Connection& c, const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    auto r = c.exec("DROP INDEX " + name);
    ASSERT_TRUE(r.ok()) << r.error().message();
  }
}

struct PlanRow {
  std::string project_id;
  std::string phase_number;
  std::optional<std::string> plan_number;
  std::string plan_path;
  std::optional<std::int64_t> completed_at;
  std::string phase_name = "";
};

inline void insert_plan(store::Connection& c, const PlanRow& p) {
  auto r = c.execute(
      "INSERT INTO phase_plans (project_id, phase_number, phase_name, plan_number, plan_path, "
      "checklist_json, updated_at, completed_at) VALUES (?1, ?2, ?3, ?4, ?5, '[]', 1, ?6)",
      p.project_id, p.phase_number, p.phase_name, p.plan_number, p.plan_path, p.completed_at);
  ASSERT_TRUE(r.ok()) << r.error().message();
}

inline void insert_item(store::Connection& c, const std::string& project_id,
                        const std::string& plan_path, std::int64_t ord, const std::string& text,
                        bool checked, std::int64_t line_no) {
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
  explicit ZoneGuard(const char* tz) {
    const char* old = std::getenv("TZ");
    had_ = old != nullptr;
    if (old) old_ = old;
    setenv("TZ", tz, 1);
    tzset();
  }
  ~ZoneGuard() {
    if (had_) setenv("TZ", old_.c_str(), 1); else unsetenv("TZ");
    tzset();
  }
  ZoneGuard(const ZoneGuard&) = delete;
  ZoneGuard& operator=(const ZoneGuard&) = delete;

 private:
  std::string old_;
  bool had_ = false;
};

}  // namespace kelpa::testing_support
