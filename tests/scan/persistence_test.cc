/*
 * Stores hand-made or freshly parsed project scans in a temporary database and reads the tables
 * back to check what a store leaves behind. Most expectations concern the project row, the plans,
 * their items and the scan log, and how a second store treats rows from an earlier one. The
 * fixture tests build a scan in memory and persist it under one fixed identity, while the rescan
 * tests write real folders and let the refresh code parse, identify and store them. Stores within
 * a test share one database, so their order matters.
 */
#include "scan/persistence.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "core/clock.h"
#include "scan/refresh.h"
#include "support/fresh_pool.h"

namespace repo = kelpa::store::project_repo;
namespace persistence = kelpa::scan::persistence;
using kelpa::parser::ParseIssue;
using kelpa::parser::PhasePlan;
using kelpa::parser::ProjectSnapshot;
using kelpa::scan::ProjectIdentity;
using kelpa::scan::ProjectScan;
using kelpa::scan::PlanningProjectCandidate;

namespace {

// Each tick yields one item and one checklist entry with the same text. For example {true, false}
// gives a ticked "item 0" and an unticked "item 1", with positions counting from 0. Without ticks
// both lists stay empty, which is a case of its own for completion.
PhasePlan phase_plan(std::string phase, std::string plan, std::string path, bool completed,
                     std::vector<bool> ticks = {}) {
  PhasePlan p;
  p.phase = {std::move(phase), ""};
  p.plan = std::move(plan);
  p.plan_path = std::move(path);
  p.completed = completed;
  for (std::size_t i = 0; i < ticks.size(); ++i) {
    p.items.push_back({i, "item " + std::to_string(i), ticks[i], i + 2});
    p.checklist.push_back({"item " + std::to_string(i), ticks[i]});
  }
  return p;
}

// The issues go into both the snapshot and the scan itself, so they are copied first and moved
// only afterwards. The id and paths agree with CANDIDATE and IDENTITY below.
ProjectScan scan_of(std::vector<PhasePlan> plans, std::vector<ParseIssue> issues = {}) {
  ProjectScan s;
  s.snapshot.project_id = "proj-1";
  s.snapshot.project_name = "proj";
  s.snapshot.root_path = "/w/proj";
  s.snapshot.planning_path = "/w/proj/.planning";
  s.snapshot.next_command = "/kelpa-next";
  s.snapshot.phase_plans = std::move(plans);
  s.snapshot.parse_issues = issues;
  s.issues = std::move(issues);
  return s;
}

// The id is fixed by hand and not derived from the path, so tests can look the project up as
// "proj-1".
const PlanningProjectCandidate CANDIDATE{"/w/proj", "/w/proj/.planning"};
const ProjectIdentity IDENTITY{"proj-1", "proj"};

class Persist : public ::testing::Test {
 protected:
  // Members are built in this order and destroyed in reverse, so the pool is gone before the
  // folder that it was created in.
  kelpa::testing::TempHome home_;
  std::shared_ptr<kelpa::store::Pool> pool_ = kelpa::testing::fresh_pool(home_);

  // The scan is taken by value because the store consumes it, and a test can go on using its own
  // copy. A failed ASSERT here leaves only this helper, and the test body carries on.
  void persist(ProjectScan scan) {
    auto r = persistence::persist_project_scan(*pool_, std::move(scan), CANDIDATE, IDENTITY);
    ASSERT_TRUE(r.ok()) << r.error().debug();
  }
  template <class F>
  auto query(F f) {
    return pool_->with_connection([&](kelpa::store::Connection& c) { return f(c); });
  }
  // Values arrive as text, with a database null shown as "NULL", so all comparisons are made on
  // strings. A failing query is recorded as a test failure and gives no rows.
  std::vector<std::vector<std::string>> rows(const std::string& sql) {
    auto r = kelpa::testing::query_rows(*pool_, sql);
    EXPECT_TRUE(r.ok());
    return r.ok() ? *r : std::vector<std::vector<std::string>>{};
  }
};

}  // namespace

// The number at the end of a made-up path is the plan's position in the whole list, counted from 1
// and including plans that have a path. The second plan therefore gets "-2", and two plans without
// a number cannot collide.
TEST(StoredPlans, SyntheticPathsForPlansWithoutOne) {
  ProjectSnapshot s;
  s.phase_plans = {phase_plan("01", "1", "/a/PLAN.md", false), phase_plan("01", "", "", false),
                   phase_plan("02", "", "", false), phase_plan("02", "1", "", false)};
  auto plans = persistence::stored_phase_plans("p", s.serialize(), 5);
  ASSERT_TRUE(plans.ok());
  std::vector<std::string> paths;
  for (const auto& p : *plans) paths.push_back(p.plan_path);
  EXPECT_EQ(paths, (std::vector<std::string>{"/a/PLAN.md", "phase-01/plan-unknown-2", "phase-02/plan-unknown-3",
                                             "phase-02/plan-1-4"}));
  // Only plans with a path of their own get item pairs.
  auto items = persistence::stored_plan_items("p", s.serialize());
  ASSERT_TRUE(items.ok());
  ASSERT_EQ(items->size(), 1u);
  EXPECT_EQ((*items)[0].first, "/a/PLAN.md");
  // A text that is not a snapshot is a store error.
  auto bad = persistence::stored_phase_plans("p", "{}", 5);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().kind(), kelpa::AppError::Kind::Store);
}

// With no summary time, the items decide when there are any: all ticked means completed now, and
// one open box means not completed. A plan without items follows its own completed flag.
TEST_F(Persist, PlanCompletionFromSummariesAndItems) {
  std::vector<PhasePlan> plans = {
      phase_plan("01", "1", "/p/complete-no-items", true),
      phase_plan("01", "2", "/p/complete-half-ticked", true, {true, false}),
      phase_plan("01", "3", "/p/open-all-ticked", false, {true, true}),
      phase_plan("01", "4", "/p/open-no-items", false),
  };
  plans[0].completed_at = std::nullopt;
  PhasePlan dated = phase_plan("01", "5", "/p/summary-time", true);
  dated.completed_at = 1234;
  plans.push_back(dated);
  // Taken before the store, so a completion time set by the store can be checked as "not earlier
  // than this" without knowing its exact value.
  auto before = kelpa::unix_timestamp_ms();
  persist(scan_of(plans));
  auto r = rows("SELECT plan_path, completed_at FROM phase_plans ORDER BY plan_path");
  std::map<std::string, std::string> at;
  for (auto& row : r) at[row[0]] = row[1];
  EXPECT_GE(std::stoll(at["/p/complete-no-items"]), before);
  EXPECT_EQ(at["/p/complete-half-ticked"], "NULL");
  EXPECT_GE(std::stoll(at["/p/open-all-ticked"]), before);
  EXPECT_EQ(at["/p/open-no-items"], "NULL");
  EXPECT_EQ(at["/p/summary-time"], "1234");
  // Two plans with two items each; the other three have none.
  EXPECT_EQ(rows("SELECT COUNT(*) FROM plan_items")[0][0], "4");
  // A later store without plans takes the plans and their items away.
  persist(scan_of({}));
  EXPECT_EQ(rows("SELECT COUNT(*) FROM phase_plans")[0][0], "0");
  EXPECT_EQ(rows("SELECT COUNT(*) FROM plan_items")[0][0], "0");
}

// A time given by a summary is stored unchanged whatever the boxes say, and the boxes only count
// when there is no such time.
TEST_F(Persist, ASummaryTimeStandsOverUntickedAcceptanceBoxes) {
  struct Case {
    const char* path;
    bool completed;
    std::optional<std::int64_t> summary_time;
    std::vector<bool> ticks;
    const char* stored;  // "NULL", a time, or "now" for the store time
  };
  const Case cases[] = {
      {"/p/summary-none-ticked", true, 1700000000123, {false, false, false}, "1700000000123"},
      {"/p/summary-half-ticked", true, 1700000000456, {true, false}, "1700000000456"},
      {"/p/summary-all-ticked", true, 1700000000789, {true, true}, "1700000000789"},
      // No time from a summary: the check-list decides, as before.
      {"/p/summary-without-time-half-ticked", true, std::nullopt, {true, false}, "NULL"},
      {"/p/open-all-ticked", false, std::nullopt, {true}, "now"},
      {"/p/open-none-ticked", false, std::nullopt, {false}, "NULL"},
  };
  std::vector<PhasePlan> plans;
  for (const Case& c : cases) {
    // All the plans share one phase and plan number, so the path alone tells their rows apart.
    PhasePlan p = phase_plan("2", "1", c.path, c.completed, c.ticks);
    p.completed_at = c.summary_time;
    plans.push_back(std::move(p));
  }
  const auto before = kelpa::unix_timestamp_ms();
  persist(scan_of(plans));
  std::map<std::string, std::string> at;
  for (auto& row : rows("SELECT plan_path, completed_at FROM phase_plans")) at[row[0]] = row[1];
  for (const Case& c : cases) {
    if (std::string(c.stored) == "now") EXPECT_GE(std::stoll(at[c.path]), before) << c.path;
    else EXPECT_EQ(at[c.path], c.stored) << c.path;
  }
  // The unticked items are still stored as they are.
  EXPECT_EQ(rows("SELECT COUNT(*) FROM plan_items WHERE plan_path = '/p/summary-none-ticked' AND checked = 0")[0][0],
            "3");
}

// Every log row has the file and message of one issue but carries the full list in errors_json. A
// later store without issues clears the project's error.
TEST_F(Persist, IssuesBecomeLogRowsAndTheFirstIsTheProjectsError) {
  std::vector<ParseIssue> issues = {{"/w/proj/.planning/ROADMAP.md", "io", "No such file or directory (os error 2)"},
                                    {"/w/proj/.planning/config.json", "json", "JSON could not be parsed: x"}};
  persist(scan_of({}, issues));
  auto log = rows("SELECT project_id, root_path, planning_path, file_path, status, message, errors_json FROM scan_log ORDER BY id");
  ASSERT_EQ(log.size(), 2u);
  const std::string all = ParseIssue::serialize(issues);
  EXPECT_EQ(log[0], (std::vector<std::string>{"proj-1", "/w/proj", "/w/proj/.planning", issues[0].file_path,
                                              "parseError", issues[0].message, all}));
  EXPECT_EQ(log[1][3], issues[1].file_path);
  EXPECT_EQ(log[1][6], all);
  EXPECT_EQ(rows("SELECT parse_error FROM projects")[0][0], issues[0].message);

  persist(scan_of({}));
  EXPECT_EQ(rows("SELECT parse_error FROM projects")[0][0], "NULL");
  EXPECT_EQ(rows("SELECT COUNT(*) FROM scan_log")[0][0], "2");  // the log only grows
}

TEST_F(Persist, SnapshotColumnsAndBlob) {
  ProjectScan s = scan_of({phase_plan("02", "1", "/p/a", false, {true})});
  s.snapshot.current_milestone = kelpa::parser::MilestoneIdentity{2, "v2"};
  s.snapshot.current_phase = kelpa::parser::PhaseIdentity{"02", ""};
  s.snapshot.milestone_progress_pct = 150;  // front matter may give more than 100
  // A blank command is replaced by the default in the column only. The blob is serialized before
  // the store and must come back identical, so it still holds the blanks.
  s.snapshot.next_command = "  ";
  std::string blob = s.snapshot.serialize();
  persist(s);
  auto p = query([](kelpa::store::Connection& c) { return repo::load_project_by_id(c, "proj-1"); });
  ASSERT_TRUE(p.ok() && p->has_value());
  const repo::StoredProjectSnapshot& row = **p;
  EXPECT_EQ(row.current_milestone_name, "v2");
  EXPECT_EQ(row.current_milestone_index, 2);
  EXPECT_EQ(row.current_phase_number, "02");
  EXPECT_EQ(row.current_phase_name, "");
  // The percentage is stored as given and not cut to 100.
  EXPECT_DOUBLE_EQ(row.milestone_progress_pct, 150.0);
  EXPECT_EQ(row.next_command, "/kelpa-next");
  EXPECT_EQ(row.parsed_blob, blob);
  // No activity was set, so the column stays null. The scan time and the update time come out
  // equal.
  EXPECT_EQ(row.last_activity_at, std::nullopt);
  EXPECT_EQ(row.last_scanned_at, row.updated_at);
  EXPECT_EQ(rows("SELECT checklist_json, phase_name, plan_number FROM phase_plans")[0],
            (std::vector<std::string>{"[{\"label\":\"item 0\",\"completed\":true}]", "", "1"}));
}

// Problems in a project's files are not a failed call: the result is ok, had_issues is set and the
// row is stored with its error. That holds even for "gone", whose folder is never created.
TEST(SingleProjectRescan, StoresTheProjectAndReportsIssues) {
  kelpa::testing::TempHome home;
  auto pool = kelpa::testing::fresh_pool(home);
  home.write("clean/.planning/ROADMAP.md", "# Roadmap\n- [ ] Phase 1: A\n");
  home.write("broken/.planning/ROADMAP.md", "# Roadmap\n- [ ] Phase 1: A\n");
  home.write("broken/.planning/config.json", "{oops");
  struct Row { const char* folder; bool issues; };
  for (Row r : {Row{"clean", false}, Row{"broken", true}, Row{"gone", true}}) {
    PlanningProjectCandidate c{home / r.folder, home / r.folder / ".planning"};
    auto result = kelpa::scan::refresh::scan_single_project_candidate(*pool, c);
    ASSERT_TRUE(result.ok()) << r.folder;
    EXPECT_EQ(result->had_issues, r.issues) << r.folder;
    EXPECT_EQ(result->identity, kelpa::scan::infer_project_identity(c));
    auto stored = pool->with_connection([&](kelpa::store::Connection& conn) {
      return repo::load_project_by_id(conn, result->identity.id);
    });
    ASSERT_TRUE(stored.ok() && stored->has_value()) << r.folder;
    EXPECT_EQ((*stored)->parse_error.has_value(), r.issues);
  }
}

TEST(SingleProjectRescan, FoldersDifferingOnlyInInvalidBytesAreTwoProjects) {
  kelpa::testing::TempHome home;
  auto pool = kelpa::testing::fresh_pool(home);
  std::vector<std::string> ids;
  // The second pass rescans folders that are already stored. Were ids not stable, the table would
  // then hold more than the two rows compared at the end.
  for (int pass = 0; pass < 2; ++pass) {
    ids.clear();
    for (const char* folder : {"dup\xff", "dup\xfe"}) {
      home.write(std::string(folder) + "/.planning/ROADMAP.md", "# Roadmap\n- [ ] Phase 1: A\n");
      PlanningProjectCandidate c{home / folder, home / folder / ".planning"};
      auto r = kelpa::scan::refresh::scan_single_project_candidate(*pool, c);
      ASSERT_TRUE(r.ok()) << r.error().display();
      ids.push_back(r->identity.id);
    }
  }
  EXPECT_NE(ids[0], ids[1]);
  auto all = pool->with_connection([](kelpa::store::Connection& c) { return repo::list_project_snapshots(c); });
  ASSERT_TRUE(all.ok());
  std::vector<std::string> stored;
  for (const auto& p : *all) stored.push_back(p.id);
  std::sort(stored.begin(), stored.end());
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(stored, ids);
}

// A project reached through a linked folder hashes its real path. Once that folder is moved
// or deleted, a rescan cannot resolve it: the stored project must keep its id and its rows
// rather than be replaced by a row under the hash of the walked path.
TEST(SingleProjectRescan, AVanishedProjectKeepsItsIdAndRows) {
  // Three ways for the walked path to stop resolving: the project folder is deleted, it is
  // renamed, or the link above it is removed while the real folder stays in place.
  enum class Gone { Deleted, Moved, LinkRemoved };
  for (Gone gone : {Gone::Deleted, Gone::Moved, Gone::LinkRemoved}) {
    kelpa::testing::TempHome home;
    auto pool = kelpa::testing::fresh_pool(home);
    home.write("real/app/.planning/ROADMAP.md", "# Roadmap\n- [ ] Phase 1: A\n");
    // Documents is a link to "real", so the walked path Documents/app and the real path real/app
    // differ, and so do their hashes.
    std::filesystem::create_directory_symlink(home / "real", home / "Documents");
    PlanningProjectCandidate walked{home / "Documents/app", home / "Documents/app/.planning"};
    auto first = kelpa::scan::refresh::scan_single_project_candidate(*pool, walked);
    ASSERT_TRUE(first.ok()) << first.error().display();
    // Flattens projects, plans and items into one list of strings, so a single comparison covers
    // all three tables. Times are left out, as a rescan may change them.
    auto snapshot_rows = [&] {
      return pool->with_connection([](kelpa::store::Connection& c) -> kelpa::Result<std::vector<std::string>> {
        KELPA_ASSIGN_OR_RETURN(auto projects, repo::list_project_snapshots(c));
        KELPA_ASSIGN_OR_RETURN(auto st, c.prepare("SELECT project_id || ' ' || plan_path FROM phase_plans "
                                                  "UNION ALL SELECT project_id || ' item ' || ord FROM plan_items"));
        std::vector<std::string> out;
        for (const auto& p : projects) out.push_back(p.id + " " + p.root_path + " " + p.parsed_blob);
        while (*st.step()) out.push_back(st.column_text(0));
        return out;
      });
    };
    auto before = snapshot_rows();
    ASSERT_TRUE(before.ok());
    // Guards the comparisons below, which would also hold between two empty lists.
    ASSERT_FALSE(before->empty());

    if (gone == Gone::Deleted) std::filesystem::remove_all(home / "real/app");
    if (gone == Gone::Moved) std::filesystem::rename(home / "real/app", home / "real/app-moved");
    if (gone == Gone::LinkRemoved) std::filesystem::remove(home / "Documents");
    // The second pass shows that the first one left the stored project in a state from which its
    // id can be found again.
    for (int pass = 0; pass < 2; ++pass) {
      auto again = kelpa::scan::refresh::scan_single_project_candidate(*pool, walked);
      ASSERT_TRUE(again.ok()) << again.error().display();
      EXPECT_EQ(again->identity, first->identity) << static_cast<int>(gone);
      // Inferring from the vanished path alone gives a different id, so the matching identity
      // above must come from what is stored.
      EXPECT_NE(again->identity, kelpa::scan::infer_project_identity(walked)) << "the walked path hashes elsewhere";
      auto after = snapshot_rows();
      ASSERT_TRUE(after.ok());
      EXPECT_EQ(*after, *before) << static_cast<int>(gone);
    }
    // The scan loop's store of such a candidate (its folder gone between walk and store)
    // leaves the row alone too.
    auto stored = persistence::persist_project_scan(*pool, kelpa::scan::parse_candidate_files(walked), walked,
                                                    kelpa::scan::infer_project_identity(walked));
    // This call is handed the identity hashed from the walked path, not the stored one. It must
    // succeed and still add no second project.
    ASSERT_TRUE(stored.ok()) << stored.error().display();
    EXPECT_EQ(*snapshot_rows(), *before);
  }
}

TEST_F(Persist, FailingPlanItemsBecomeALogRowAndTheRestIsStored) {
  // One of the two boxes is open, so with its items stored this plan would end up with no
  // completion time, like the half-ticked plan in the completion test.
  PhasePlan broken = phase_plan("01", "1", "/p/broken", true, {true, false});
  broken.items[1].ord = 0;  // two items at one position: the plan's items cannot be written
  PhasePlan fine = phase_plan("01", "2", "/p/fine", false, {true});
  persist(scan_of({broken, fine}, {{"/w/proj/.planning/ROADMAP.md", "io", "missing"}}));
  auto log = rows("SELECT file_path, message FROM scan_log ORDER BY id");
  // One row is for the plan whose items failed and one for the parse issue, in that order. The
  // store as a whole still succeeds.
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0][0], "/p/broken");
  EXPECT_NE(log[0][1].find("UNIQUE"), std::string::npos);
  EXPECT_EQ(log[1][0], "/w/proj/.planning/ROADMAP.md");
  // The first item of the broken plan was valid on its own, yet none of that plan's items remain:
  // they are stored together or not at all.
  EXPECT_EQ(rows("SELECT plan_path, COUNT(*) FROM plan_items GROUP BY plan_path"),
            (std::vector<std::vector<std::string>>{{"/p/fine", "1"}}));
  // The broken plan keeps the completion time its row was written with.
  EXPECT_NE(rows("SELECT completed_at FROM phase_plans WHERE plan_path = '/p/broken'")[0][0], "NULL");
  // Nothing is left open on the connection.
  auto closed = query([](kelpa::store::Connection& c) -> kelpa::Result<bool> { return sqlite3_get_autocommit(c.raw()) != 0; });
  // SQLite reports autocommit as on only when no transaction is open, so the failed items must not
  // leave one behind for the next user of the connection.
  EXPECT_TRUE(closed.ok() && *closed);
}

// A store over a project's earlier rows leaves exactly what a store into empty tables leaves,
// whether the plans changed or not; unchanged plans keep their rows and take the new times.
TEST_F(Persist, StoringOverEarlierRowsGivesWhatAFreshStoreGives) {
  // Returns a new list on each call, so a change made for one variant does not leak into the next.
  // The last plan has no path and is stored under a made-up one.
  auto base = [] {
    return std::vector<PhasePlan>{phase_plan("01", "1", "/p/a", true, {true, true}),
                                  phase_plan("01", "2", "/p/b", false, {true, false, false}),
                                  phase_plan("02", "1", "/p/c", true), phase_plan("02", "", "", false)};
  };
  // The order is part of the test. Each variant is stored over the one before it in the same
  // database, so "unchanged" has to follow an equal list. Since the later ones start from base()
  // again, storing them also has to undo the previous change.
  std::vector<std::pair<const char*, std::vector<PhasePlan>>> variants;
  variants.push_back({"first store", base()});
  variants.push_back({"unchanged", base()});
  auto v = base();
  v[1].items[2].text = "renamed";
  variants.push_back({"item text", v});
  v = base();
  v[1].items[0].checked = false;
  variants.push_back({"item tick", v});
  v = base();
  // Only the order differs here, which shows up because the plan rows are read back by rowid.
  std::swap(v[0], v[1]);
  variants.push_back({"plan order", v});
  v = base();
  v[0].items.push_back({2, "extra", true, 9});
  variants.push_back({"item added", v});
  v = base();
  v[2].plan = "7";
  variants.push_back({"plan number", v});
  v = base();
  v[1].checklist[0].label = "other";
  variants.push_back({"checklist", v});
  v = base();
  v.pop_back();
  variants.push_back({"plan removed", v});
  // Equal to the variant just before it, so this checks an unchanged store after a plan was
  // removed.
  variants.push_back({"again unchanged", v});

  // The two databases are written at different moments, so times cannot be compared directly. The
  // query reduces them to whether a completion time is missing and whether an update time was set.
  const std::string plans_sql =
      "SELECT project_id, phase_number, phase_name, plan_number, plan_path, checklist_json, "
      "completed_at IS NULL, updated_at > 0 FROM phase_plans ORDER BY rowid";
  const std::string items_sql = "SELECT * FROM plan_items ORDER BY plan_path, ord";
  std::vector<std::vector<std::string>> rowids_before;
  for (const auto& [what, plans] : variants) {
    auto before = kelpa::unix_timestamp_ms();
    // Read before the store, to be compared afterwards for the unchanged variants only. For the
    // very first variant the table is still empty.
    rowids_before = rows("SELECT rowid FROM phase_plans ORDER BY rowid");
    persist(scan_of(plans));

    // A new home and an empty database for every variant give the reference result, with nothing
    // left from earlier stores.
    kelpa::testing::TempHome fresh_home;
    auto fresh = kelpa::testing::fresh_pool(fresh_home);
    ASSERT_TRUE(persistence::persist_project_scan(*fresh, scan_of(plans), CANDIDATE, IDENTITY).ok());
    auto fresh_rows = [&](const std::string& sql) {
      // rows() reads from the fixture's pool, so the fresh one is put in its place for the query
      // and swapped back right after. Without the second swap the next variant would be stored in
      // the wrong database.
      std::swap(pool_, fresh);
      auto r = rows(sql);
      std::swap(pool_, fresh);
      return r;
    };
    EXPECT_EQ(rows(plans_sql), fresh_rows(plans_sql)) << what;
    EXPECT_EQ(rows(items_sql), fresh_rows(items_sql)) << what;
    // Matches both "unchanged" and "again unchanged".
    if (std::string(what).find("unchanged") != std::string::npos) {
      EXPECT_EQ(rows("SELECT rowid FROM phase_plans ORDER BY rowid"), rowids_before) << what;
      // The plan whose items are all ticked is completed at this store's time.
      EXPECT_GE(std::stoll(rows("SELECT completed_at FROM phase_plans WHERE plan_path = '/p/a'")[0][0]), before);
    }
  }
}
