/*
 * Checks how projects, their plans and plan items are stored, listed, cleared and linked to
 * sessions, on a migrated database of its own for each test. Small builders make the records, the
 * repository functions write them over the fixture's one connection, and the results are read back
 * through the repository or with direct SQL. Sessions are inserted by SQL, since the tests need
 * them only as rows that point at a project or lack one. The last two tests cover the matching of
 * sessions to project roots and the time of latest activity.
 */
#include "store/project_repo.h"

#include <gtest/gtest.h>

#include "sessions/repo.h"
#include "support/fresh_pool.h"

namespace repo = kelpa::store::project_repo;
using kelpa::store::Connection;
using kelpa::store::Statement;
using repo::StoredPhasePlan;
using repo::StoredPlanItem;
using repo::StoredProjectSnapshot;

namespace {

// Fills the fields the tests rely on; times not set here keep the defaults of the struct until a
// test sets them.
StoredProjectSnapshot project(std::string id, std::string root, std::string name = "app") {
  StoredProjectSnapshot p;
  p.id = std::move(id);
  p.name = std::move(name);
  p.root_path = std::move(root);
  // Reads p.root_path because root has been moved from by now. A root of "/w/app" gives
  // "/w/app/.planning".
  p.planning_path = p.root_path + "/.planning";
  p.next_command = "/kelpa-next";
  p.parsed_blob = "{}";
  return p;
}

StoredPhasePlan plan(const std::string& project_id, std::string path,
                     std::optional<std::int64_t> completed_at = std::nullopt) {
  return StoredPhasePlan{project_id, "01", "", "1", std::move(path), completed_at, "[]"};
}

StoredPlanItem item(const std::string& project_id, const std::string& path, std::int64_t ord,
                    bool checked) {
  // The last value is derived from the order: items 0 and 1 get 3 and 4.
  return StoredPlanItem{project_id, path, ord, "task", checked, ord + 3};
}

// The query has to give a row. A NULL comes back as -1, so that it can be told from a stored 0 or
// a time.
std::int64_t scalar(Connection& c, const std::string& sql) {
  auto st = c.prepare(sql);
  EXPECT_TRUE(st.ok()) << sql;
  auto row = st->step();
  EXPECT_TRUE(row.ok() && *row) << sql;
  return st->is_null(0) ? -1 : st->column_int64(0);
}

class ProjectRepo : public ::testing::Test {
 protected:
  // The order of the members matters: each is built from the one before and destroyed in reverse.
  // The connection goes back first, then the pool is let go, and the home outlives both.
  kelpa::testing::TempHome home_;
  std::shared_ptr<kelpa::store::Pool> pool_ = kelpa::testing::fresh_pool(home_);
  kelpa::store::PooledConnection conn_ = std::move(pool_->acquire()).value();
  Connection& c() { return conn_.get(); }
};

}  // namespace

TEST_F(ProjectRepo, UpsertKeepsCreatedAtAndRewritesTheRest) {
  auto p = project("app-1", "/w/app");
  p.last_scanned_at = 100;
  ASSERT_TRUE(repo::upsert_project_snapshot(c(), p, {plan("app-1", "a")}, 100).ok());
  p.last_scanned_at = 200;
  p.name = "renamed";
  p.last_activity_at = std::nullopt;
  // The same id with a later time and no plans. The list replaces the stored plans and is not
  // merged into them, so plan 'a' has to go.
  ASSERT_TRUE(repo::upsert_project_snapshot(c(), p, {}, 200).ok());
  auto loaded = repo::load_project_by_id(c(), "app-1");
  ASSERT_TRUE(loaded.ok());
  ASSERT_TRUE(loaded->has_value());
  // Only the first call, at time 100, sets the creation time; the second moves updated_at to 200.
  EXPECT_EQ((*loaded)->created_at, 100);
  EXPECT_EQ((*loaded)->updated_at, 200);
  EXPECT_EQ((*loaded)->last_scanned_at, 200);
  EXPECT_EQ((*loaded)->name, "renamed");
  EXPECT_EQ(scalar(c(), "SELECT COUNT(*) FROM phase_plans"), 0);
}

TEST_F(ProjectRepo, UpdateInPlaceKeepsTheProjectsSessions) {
  // A delete-and-insert would null the session's project through the foreign key.
  ASSERT_TRUE(repo::upsert_project_snapshot(c(), project("app-1", "/w/app"), {}, 1).ok());
  // The session points at the project, so it would show if the project row were removed for a
  // moment during the next upsert.
  ASSERT_TRUE(c().exec("INSERT INTO sessions (id, source, source_path, project_id, attribution_method, "
                       "created_at, updated_at) VALUES ('claude:s', 'claude', '/l.jsonl', 'app-1', 'cwd', 1, 1)")
                  .ok());
  ASSERT_TRUE(repo::upsert_project_snapshot(c(), project("app-1", "/w/app"), {}, 2).ok());
  auto st = c().prepare("SELECT project_id FROM sessions");
  ASSERT_TRUE(st->step().value());
  EXPECT_EQ(st->column_optional_text(0), "app-1");
}

TEST_F(ProjectRepo, BlankNextCommandIsStoredAsDefault) {
  struct Row { const char* given; const char* stored; };
  // The third value is an em space (U+2003) in UTF-8, so blank covers more than ASCII spaces. The
  // last row shows that a command with text in it is stored as given, outer spaces included.
  const Row rows[] = {{"", "/kelpa-next"}, {" \t ", "/kelpa-next"}, {"\xE2\x80\x83", "/kelpa-next"},
                      {"  /kelpa-plan 3 ", "  /kelpa-plan 3 "}};
  for (const Row& r : rows) {
    // The id stays the same, so each round overwrites the row of the round before.
    auto p = project("app-1", "/w/app");
    p.next_command = r.given;
    ASSERT_TRUE(repo::upsert_project_snapshot(c(), p, {}, 1).ok());
    EXPECT_EQ((*repo::load_project_by_id(c(), "app-1"))->next_command, r.stored);
  }
}

TEST_F(ProjectRepo, StaleRowHoldingTheRootPathIsReplaced) {
  // The walked root path is the same, but the folder now hashes to another id (a scan root
  // link that points elsewhere): the new store must go through.
  ASSERT_TRUE(repo::upsert_project_snapshot(c(), project("app-old", "/w/app"), {plan("app-old", "p")}, 1).ok());
  // The id is new but the root is still held by app-old, so matching on the id alone would not
  // find the row that is in the way.
  ASSERT_TRUE(repo::upsert_project_snapshot(c(), project("app-new", "/w/app"), {}, 2).ok());
  auto all = repo::list_project_snapshots(c());
  ASSERT_TRUE(all.ok());
  ASSERT_EQ(all->size(), 1u);
  EXPECT_EQ((*all)[0].id, "app-new");
  // The new project brings no plans, so a remaining one could only belong to the replaced row.
  EXPECT_EQ(scalar(c(), "SELECT COUNT(*) FROM phase_plans"), 0);
}

TEST_F(ProjectRepo, FailedUpsertLeavesNothingBehind) {
  ASSERT_TRUE(repo::upsert_project_snapshot(c(), project("app-1", "/w/app"), {plan("app-1", "a")}, 1).ok());
  // Two plans with one path violate the table's uniqueness: the whole call is undone.
  auto p = project("app-1", "/w/app", "changed");
  // The second "dup" fails only because the first is already in, so there is work to undo by then.
  auto r = repo::upsert_project_snapshot(c(), p, {plan("app-1", "dup"), plan("app-1", "dup")}, 2);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind(), kelpa::AppError::Kind::Store);
  EXPECT_EQ((*repo::load_project_by_id(c(), "app-1"))->name, "app");
  // The plan from the first call is back too, not only the project's name.
  EXPECT_EQ(scalar(c(), "SELECT COUNT(*) FROM phase_plans WHERE plan_path = 'a'"), 1);
}

TEST_F(ProjectRepo, PlanCompletionFollowsItsItems) {
  // The plans start with completion times 5, NULL and 5, so that a time that is kept, set or
  // removed can be told apart.
  ASSERT_TRUE(repo::upsert_project_snapshot(
                  c(), project("p", "/w/p"),
                  {plan("p", "none", 5), plan("p", "all", std::nullopt), plan("p", "some", 5)}, 1)
                  .ok());
  ASSERT_TRUE(repo::replace_plan_items(c(), "p", "all", {item("p", "all", 0, true), item("p", "all", 1, true)}).ok());
  ASSERT_TRUE(repo::replace_plan_items(c(), "p", "some", {item("p", "some", 0, true), item("p", "some", 1, false)}).ok());
  for (const char* path : {"none", "all", "some", "missing"}) {
    // The path "missing" has no plan row, and the call still succeeds.
    ASSERT_TRUE(repo::set_plan_completed_at_if_all_checked(c(), "p", path, 9000).ok());
  }
  // A plan without items is left alone: its 5 stays and does not become 9000.
  EXPECT_EQ(scalar(c(), "SELECT completed_at FROM phase_plans WHERE plan_path = 'none'"), 5);
  // Both items are checked and no time was stored, so the given 9000 is written.
  EXPECT_EQ(scalar(c(), "SELECT completed_at FROM phase_plans WHERE plan_path = 'all'"), 9000);
  // One of the two items is unchecked, so the stored 5 is removed; scalar shows the NULL as -1.
  EXPECT_EQ(scalar(c(), "SELECT completed_at FROM phase_plans WHERE plan_path = 'some'"), -1);
  // Replacing items replaces, and a missing phase plan fails the foreign key.
  ASSERT_TRUE(repo::replace_plan_items(c(), "p", "all", {item("p", "all", 0, false)}).ok());
  // Two items were stored before and one was given now, so a count of 1 rules out merging.
  EXPECT_EQ(scalar(c(), "SELECT COUNT(*) FROM plan_items WHERE plan_path = 'all'"), 1);
  EXPECT_FALSE(repo::replace_plan_items(c(), "p", "missing", {item("p", "missing", 0, false)}).ok());
}

// Projects a and b share scan time 10, so their names decide between them. The newest, n, is
// stored last and still has to come first.
TEST_F(ProjectRepo, ListOrderNewestScanFirstThenNameIgnoringCase) {
  auto a = project("a", "/w/a", "beta");
  a.last_scanned_at = 10;
  auto b = project("b", "/w/b", "Alpha");
  b.last_scanned_at = 10;
  auto n = project("n", "/w/n", "zed");
  n.last_scanned_at = 20;
  for (auto* p : {&a, &b, &n}) ASSERT_TRUE(repo::upsert_project_snapshot(c(), *p, {}, 1).ok());
  auto all = repo::list_project_snapshots(c());
  ASSERT_TRUE(all.ok());
  std::vector<std::string> names;
  for (const auto& p : *all) names.push_back(p.name);
  EXPECT_EQ(names, (std::vector<std::string>{"zed", "Alpha", "beta"}));
  // The planning folders alone come in the same order.
  std::vector<std::string> folders;
  for (const auto& p : *all) folders.push_back(p.planning_path);
  EXPECT_EQ(*repo::list_project_planning_paths(c()), folders);
  // An unknown id is a success that holds nothing, not an error.
  EXPECT_FALSE(repo::load_project_by_id(c(), "unknown")->has_value());
  // The list without snapshots: the same rows in the same order, each with an empty blob.
  auto lean = repo::list_projects_without_snapshot(c());
  ASSERT_TRUE(lean.ok());
  ASSERT_EQ(lean->size(), all->size());
  for (std::size_t i = 0; i < all->size(); ++i) {
    EXPECT_EQ((*lean)[i].parsed_blob, "");
    // Only the blob is emptied in the copy, so the comparison below covers the remaining fields.
    // The full list holds "{}" there, which makes the difference visible.
    StoredProjectSnapshot expected = (*all)[i];
    expected.parsed_blob.clear();
    EXPECT_EQ((*lean)[i], expected) << expected.id;
  }
}

TEST_F(ProjectRepo, RowMapperRefusesWrongTypes) {
  ASSERT_TRUE(repo::upsert_project_snapshot(c(), project("a", "/w/a"), {}, 1).ok());
  // SQLite keeps text that is no number as text even in an integer column, so the update passes
  // and the wrong type is met only when the row is read.
  ASSERT_TRUE(c().exec("UPDATE projects SET last_scanned_at = 'soon'").ok());
  auto r = repo::list_project_snapshots(c());
  ASSERT_FALSE(r.ok());
  // The message has to name the column, so that the bad value can be found.
  EXPECT_NE(r.error().message().find("last_scanned_at"), std::string::npos);
  // An integer progress reads as a real.
  ASSERT_TRUE(c().exec("UPDATE projects SET last_scanned_at = 1, milestone_progress_pct = 40").ok());
  // The scan time had to be repaired in the same update, or the load would fail on it before the
  // progress could be checked.
  EXPECT_DOUBLE_EQ((*repo::load_project_by_id(c(), "a"))->milestone_progress_pct, 40.0);
}

TEST_F(ProjectRepo, ClearEmptiesProjectTablesAndDetachesSessions) {
  ASSERT_TRUE(repo::upsert_project_snapshot(c(), project("a", "/w/a"), {plan("a", "x")}, 1).ok());
  ASSERT_TRUE(repo::replace_plan_items(c(), "a", "x", {item("a", "x", 0, true)}).ok());
  ASSERT_TRUE(repo::append_scan_log(c(), {"a", "/w/a", "/w/a/.planning", "f", "parseError", "m", "[]"}, 1).ok());
  ASSERT_TRUE(c().exec("INSERT INTO sessions (id, source, source_path, project_id, attribution_method, "
                       "created_at, updated_at) VALUES ('claude:s', 'claude', '/l.jsonl', 'a', 'cwd', 1, 1)")
                  .ok());
  // Each of the four project tables holds one row at this point, and a session points at the
  // project.
  ASSERT_TRUE(repo::clear_project_cache(c()).ok());
  for (const char* t : {"projects", "phase_plans", "plan_items", "scan_log"}) {
    EXPECT_EQ(scalar(c(), std::string("SELECT COUNT(*) FROM ") + t), 0) << t;
  }
  EXPECT_EQ(scalar(c(), "SELECT COUNT(*) FROM sessions WHERE project_id IS NULL"), 1);
  // Clearing tables that are already empty succeeds as well.
  EXPECT_TRUE(repo::clear_project_cache(c()).ok());
}

// ---- re-attribution of sessions without a project ----

namespace {

// Inserts a session with no project and the method 'unmatched', the state that rematching starts
// from. A missing cwd is stored as NULL.
void insert_session(Connection& c, const std::string& id, const std::string& source,
                    const std::string& source_path, std::optional<std::string> cwd) {
  auto st = c.prepare("INSERT INTO sessions (id, source, source_path, cwd, attribution_method, "
                      "created_at, updated_at) VALUES (?1, ?2, ?3, ?4, 'unmatched', 1, 1)");
  st->bind_all(id, source, source_path, cwd);
  ASSERT_TRUE(st->run().ok());
}

// Gives the project, if there is one, and the method that found it. The id has to exist.
std::pair<std::optional<std::string>, std::string> attribution(Connection& c, const std::string& id) {
  auto st = c.prepare("SELECT project_id, attribution_method FROM sessions WHERE id = ?1");
  st->bind_all(id);
  EXPECT_TRUE(st->step().value());
  return {st->column_optional_text(0), st->column_text(1)};
}

}  // namespace

TEST_F(ProjectRepo, RematchGivesSessionsToTheFirstMatchingRoot) {
  // The projects have to be stored first because a session's project_id is a foreign key. The
  // roots to match are passed separately below.
  for (auto [id, root] : {std::pair{"work", "/work"}, {"app", "/work/app/"}, {"other", "/other"}, {"dotted", "/my.app"}}) {
    ASSERT_TRUE(repo::upsert_project_snapshot(c(), project(id, root), {}, 1).ok());
  }
  insert_session(c(), "codex:nested", "codex", "/logs/a.jsonl", "/work/app/src");
  // Starts with the text "/work" but lies beside that folder, so comparing plain prefixes would
  // match it wrongly.
  insert_session(c(), "codex:sibling", "codex", "/logs/b.jsonl", "/work-2");
  // The log's folder spells the root "/other", but that name counts only for claude logs, and
  // there is no working folder to go by.
  insert_session(c(), "codex:nocwd", "codex", "/x/-other/c.jsonl", std::nullopt);
  insert_session(c(), "claude:folder", "claude", "/h/.claude/projects/-other/d.jsonl", std::nullopt);
  insert_session(c(), "claude:folder2", "claude", "/h/.claude/projects/-other-2/e.jsonl", std::nullopt);
  insert_session(c(), "claude:trailing", "claude", "/h/-work-app/f.jsonl", std::nullopt);
  insert_session(c(), "claude:trailing2", "claude", "/h/-work-app-/f.jsonl", std::nullopt);
  insert_session(c(), "claude:both", "claude", "/h/-other/g.jsonl", "/work/app");
  insert_session(c(), "claude:dotted", "claude", "/h/-my-app/h.jsonl", std::nullopt);
  // Resolves to "/etc", which lies outside each root although the text starts with "/work/app".
  insert_session(c(), "codex:climbs", "codex", "/logs/i.jsonl", "/work/app/../../etc");
  // Resolves to "/other/src", inside a root that the text does not start with.
  insert_session(c(), "codex:comes-back", "codex", "/logs/j.jsonl", "/elsewhere/../other/src");

  // The order decides between several matches. "/work" stands before "/work/app/" and takes what
  // lies in both; "/other" stands before both.
  std::vector<kelpa::sessions::ProjectRoot> roots = {
      {"other", "/other"}, {"work", "/work"}, {"app", "/work/app/"}, {"dotted", "/my.app"}};
  auto n = kelpa::sessions::repo::rematch_unmatched_sessions_against_projects(c(), roots, 77);
  ASSERT_TRUE(n.ok()) << n.error().debug();

  using A = std::pair<std::optional<std::string>, std::string>;
  EXPECT_EQ(attribution(c(), "codex:nested"), (A{"work", "cwd"}));  // first in the list, not the deepest
  EXPECT_EQ(attribution(c(), "codex:sibling"), (A{std::nullopt, "unmatched"}));
  EXPECT_EQ(attribution(c(), "codex:nocwd"), (A{std::nullopt, "unmatched"}));
  EXPECT_EQ(attribution(c(), "claude:folder"), (A{"other", "claude_path"}));
  // The folder name has to equal the encoded root: "-other-2" only starts with "-other".
  EXPECT_EQ(attribution(c(), "claude:folder2"), (A{std::nullopt, "unmatched"}));
  EXPECT_EQ(attribution(c(), "claude:trailing"), (A{std::nullopt, "unmatched"}));  // untrimmed root encodes as -work-app-
  EXPECT_EQ(attribution(c(), "claude:trailing2"), (A{"app", "claude_path"}));
  EXPECT_EQ(attribution(c(), "claude:both"), (A{"other", "claude_path"}));  // earlier root wins
  EXPECT_EQ(attribution(c(), "claude:dotted"), (A{"dotted", "claude_path"}));  // "." is written as "-" too
  // The working folder's "." and ".." are resolved by the text first.
  EXPECT_EQ(attribution(c(), "codex:climbs"), (A{std::nullopt, "unmatched"}));
  EXPECT_EQ(attribution(c(), "codex:comes-back"), (A{"other", "cwd"}));
  // The six are nested, folder, trailing2, both, dotted and comes-back; sessions that stay
  // unmatched are not counted.
  EXPECT_EQ(*n, 6u);
  // A session that was given a project takes the time passed in, 77, as its update time.
  EXPECT_EQ(scalar(c(), "SELECT updated_at FROM sessions WHERE id = 'codex:nested'"), 77);

  // Nothing to do with an empty root list.
  ASSERT_TRUE(c().exec("UPDATE sessions SET project_id = NULL").ok());
  // The projects are still in their table, so the 0 shows that only the roots passed in are tried.
  EXPECT_EQ(*kelpa::sessions::repo::rematch_unmatched_sessions_against_projects(c(), {}, 1), 0u);
}

// The latest activity is the later of what is stored and the newest session's end, nothing
// counted past now: a session without an end counts by its start, one still running (its end
// after now) counts as now, one that starts after now not at all, and a stored time after now
// comes back to now.
TEST_F(ProjectRepo, RaiseLastActivityTakesTheNewestSessionUpToNow) {
  constexpr std::int64_t NOW_MS = 1'709'596'800'000;
  // Sessions keep milliseconds and projects keep seconds, so an end of NOW_MS - 100'000 has to be
  // stored as NOW - 100.
  constexpr std::int64_t NOW = NOW_MS / 1000;
  struct Session {
    std::optional<std::int64_t> started_at, ended_at;  // milliseconds
  };
  struct Case {
    const char* what;
    std::optional<std::int64_t> stored;
    std::vector<Session> sessions;
    std::optional<std::int64_t> expected;
  };
  // In the case with several sessions the last has no end and counts by its start, one second
  // before now. That is later than the other ends, so the result is NOW - 1.
  const Case cases[] = {
      {"nothing at all", std::nullopt, {}, std::nullopt},
      {"stored only", NOW - 500, {}, NOW - 500},
      {"a later session end", NOW - 500, {{NOW_MS - 900'000, NOW_MS - 100'000}}, NOW - 100},
      {"an earlier session end", NOW - 50, {{NOW_MS - 900'000, NOW_MS - 100'000}}, NOW - 50},
      {"the newest of several",
       std::nullopt,
       {{NOW_MS - 90'000'000, NOW_MS - 80'000'000}, {NOW_MS - 9'000'000, NOW_MS - 7'000'000}, {NOW_MS - 1'000, {}}},
       NOW - 1},
      {"without an end", std::nullopt, {{NOW_MS - 300'000, {}}}, NOW - 300},
      {"still running", std::nullopt, {{NOW_MS - 300'000, NOW_MS + 600'000}}, NOW},
      {"starting after now", NOW - 500, {{NOW_MS + 1, NOW_MS + 600'000}}, NOW - 500},
      {"without a start", std::nullopt, {{{}, NOW_MS - 1'000}}, std::nullopt},
      {"stored ahead of now", NOW + 86'400, {}, NOW},
  };
  for (const auto& tc : cases) {
    // Each case starts without rows, so a session of an earlier case cannot raise the time of this
    // one.
    ASSERT_TRUE(c().exec("DELETE FROM sessions; DELETE FROM projects").ok());
    auto p = project("app-1", "/w/app");
    p.last_activity_at = tc.stored;
    ASSERT_TRUE(repo::upsert_project_snapshot(c(), p, {}, 1).ok());
    ASSERT_TRUE(repo::upsert_project_snapshot(c(), project("other-2", "/w/other"), {}, 1).ok());
    int n = 0;
    for (const auto& s : tc.sessions) {
      // The first value serves as both id and source path, and the counter keeps it different for
      // each session of a case.
      ASSERT_TRUE(c().execute("INSERT INTO sessions (id, source, source_path, project_id, started_at, ended_at, "
                              "created_at, updated_at) VALUES (?1, 'claude', ?1, 'app-1', ?2, ?3, 1, 1)",
                              "claude:" + std::to_string(n++), s.started_at, s.ended_at)
                      .ok());
    }
    // Another project's newer session is not this one's activity.
    ASSERT_TRUE(c().execute("INSERT INTO sessions (id, source, source_path, project_id, started_at, ended_at, "
                            "created_at, updated_at) VALUES ('claude:x', 'claude', 'x', 'other-2', ?1, ?1, 1, 1)",
                            NOW_MS - 10)
                    .ok());
    ASSERT_TRUE(repo::raise_last_activity(c(), std::string("app-1"), NOW_MS).ok()) << tc.what;
    EXPECT_EQ((*repo::load_project_by_id(c(), "app-1"))->last_activity_at, tc.expected) << tc.what;
    // The other project has a newer session too, but its time has to stay NULL because the call
    // named only app-1.
    EXPECT_EQ((*repo::load_project_by_id(c(), "other-2"))->last_activity_at, std::nullopt) << tc.what;
  }
  // Without an id, every project.
  ASSERT_TRUE(repo::raise_last_activity(c(), std::nullopt, NOW_MS).ok());
  // That session ended 10 ms before now, at 1709596799990 ms. Whole seconds are rounded down to
  // 1709596799, which is NOW - 1.
  EXPECT_EQ((*repo::load_project_by_id(c(), "other-2"))->last_activity_at, NOW - 1);
}
