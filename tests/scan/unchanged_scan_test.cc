// A scan over planning folders that did not change since the last one reads none of them again,
// and still sees at once every change that reading them would see. The stored cache is marked
// between scans (a next command no read gives), so a folder that was read again shows by its
// mark being gone.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "scan/service.h"
#include "scan/signature.h"
#include "store/pool.h"
#include "support/fresh_pool.h"
#include "support/temp_home.h"

namespace fs = std::filesystem;
namespace scan = kelpa::scan;

namespace {

constexpr const char* ROADMAP =
    "# Roadmap\n\n## Phases\n\n- [x] Phase 1: Setup\n- [ ] Phase 2: Build\n\n"
    "### Phase 1: Setup\n\n### Phase 2: Build\n";
constexpr const char* STATE = "# Project State\n\n**Phase:** 2 (Build)\n\nNext: `/kelpa-execute-phase 2`\n";
constexpr const char* PLAN_ONE = "---\nphase: 01\nplan: 01\ntype: execute\n---\n\n- [x] one\n- [ ] two\n";
// Same length as PLAN_ONE, so that only its times tell the rewrite.
constexpr const char* PLAN_ONE_EDITED = "---\nphase: 01\nplan: 01\ntype: execute\n---\n\n- [x] one\n- [x] two\n";
// Every item ticked and no summary: its completion is the store's own time.
constexpr const char* PLAN_TWO = "---\nphase: 01\nplan: 02\ntype: execute\n---\n\n- [x] a\n- [x] b\n";

constexpr const char* STALE = "/stale-mark";

class UnchangedScan : public ::testing::Test {
 protected:
  void SetUp() override {
    write_project("alpha");
    write_project("beta");
    pool_ = kelpa::testing::fresh_pool(home_);
  }

  void write_project(const std::string& name) {
    const std::string p = "Documents/" + name + "/.planning/";
    home_.write(p + "ROADMAP.md", ROADMAP);
    home_.write(p + "STATE.md", STATE);
    home_.write(p + "phases/01-setup/01-01-PLAN.md", PLAN_ONE);
    home_.write(p + "phases/01-setup/01-01-SUMMARY.md", "# Summary\n");
    home_.write(p + "phases/01-setup/01-02-PLAN.md", PLAN_TWO);
  }

  fs::path planning(const std::string& name) const { return home_ / ("Documents/" + name + "/.planning"); }

  // A clock standing long after the fixtures were written: every folder is settled.
  static std::int64_t later() { return scan::signature_clock_ns() + std::int64_t{3600} * 1'000'000'000; }

  kelpa::Result<scan::ScanSummary> scan_with(kelpa::store::Pool& pool, const scan::SignatureClock& clock) {
    scan::ScanProgress progress = [](const kelpa::ScanEvent&) -> kelpa::Result<void> { return {}; };
    return scan::run_scan(pool, home_.path(), {home_ / "Documents"}, progress, clock);
  }
  void scan_ok(const scan::SignatureClock& clock = later) {
    auto r = scan_with(*pool_, clock);
    ASSERT_TRUE(r.ok()) << r.error().display();
  }

  std::vector<std::vector<std::string>> rows(kelpa::store::Pool& pool, const std::string& sql) {
    auto r = kelpa::testing::query_rows(pool, sql);
    if (!r) throw std::runtime_error(r.error().display());
    return *r;
  }
  void exec(const std::string& sql) {
    auto r = pool_->with_connection([&](kelpa::store::Connection& c) { return c.exec(sql); });
    ASSERT_TRUE(r.ok()) << r.error().display();
  }

  // Marks every stored project and sets the times a store writes back to zero.
  void mark() {
    exec(std::string("UPDATE projects SET next_command = '") + STALE + "', last_scanned_at = 0, updated_at = 0");
    exec("UPDATE phase_plans SET completed_at = 1 WHERE completed_at IS NOT NULL");
  }
  std::string next_command(const std::string& name) {
    auto r = rows(*pool_, "SELECT next_command FROM projects WHERE name = '" + name + "'");
    return r.size() == 1 ? r[0][0] : "(" + std::to_string(r.size()) + " rows)";
  }

  // What the cache holds for one project, every time left out.
  std::vector<std::vector<std::string>> stored(kelpa::store::Pool& pool, const std::string& name) {
    const std::string id = "(SELECT id FROM projects WHERE name = '" + name + "')";
    auto out = rows(pool,
                    "SELECT id, name, root_path, planning_path, current_milestone_name, current_milestone_index, "
                    "current_phase_number, current_phase_name, milestone_progress_pct, next_command, parsed_blob, "
                    "parse_error FROM projects WHERE id = " + id);
    for (auto& r : rows(pool, "SELECT phase_number, phase_name, plan_number, plan_path, completed_at IS NULL, "
                              "checklist_json FROM phase_plans WHERE project_id = " + id + " ORDER BY plan_path")) {
      out.push_back(r);
    }
    for (auto& r : rows(pool, "SELECT plan_path, ord, text, checked, line_no FROM plan_items WHERE project_id = " +
                                  id + " ORDER BY plan_path, ord")) {
      out.push_back(r);
    }
    return out;
  }
  // The same project as a scan into an empty cache stores it.
  std::vector<std::vector<std::string>> fresh_read(const std::string& name) {
    kelpa::testing::TempHome other;
    auto pool = kelpa::testing::fresh_pool(other);
    auto r = scan_with(*pool, later);
    if (!r) throw std::runtime_error(r.error().display());
    return stored(*pool, name);
  }

  kelpa::testing::TempHome home_;
  std::shared_ptr<kelpa::store::Pool> pool_;
};

TEST_F(UnchangedScan, UnchangedFoldersAreNotReadAndKeepWhatAReadStores) {
  scan_ok();
  const std::int64_t before_ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  scan_ok();
  EXPECT_EQ(stored(*pool_, "alpha"), fresh_read("alpha"));

  mark();
  scan_ok();
  EXPECT_EQ(next_command("alpha"), STALE);
  EXPECT_EQ(next_command("beta"), STALE);
  // The times a store would have written are written all the same.
  EXPECT_EQ(rows(*pool_, "SELECT COUNT(*) FROM projects WHERE last_scanned_at = 0 OR updated_at = 0")[0][0], "0");
  // The plan completed by its items takes the store's time again; the one with a summary keeps
  // what its summary gave (marked 1 above, so left as marked).
  auto completed = rows(*pool_, "SELECT plan_path, completed_at FROM phase_plans WHERE project_id = "
                                "(SELECT id FROM projects WHERE name = 'alpha') ORDER BY plan_path");
  ASSERT_EQ(completed.size(), 2u);
  EXPECT_EQ(completed[0][1], "1");
  EXPECT_GE(std::stoll(completed[1][1]), before_ms) << completed[1][0];
}

TEST_F(UnchangedScan, EveryChangeIsSeenAtOnce) {
  struct Case {
    const char* name;
    std::function<void()> change;
    const char* project = "alpha";  // the project to look at afterwards
  };
  const fs::path alpha = planning("alpha");
  const std::vector<Case> cases = {
      {"plan rewritten with the same size and time",
       [&] {
         struct stat st {};
         ASSERT_EQ(::stat((alpha / "phases/01-setup/01-01-PLAN.md").c_str(), &st), 0);
         home_.write("Documents/alpha/.planning/phases/01-setup/01-01-PLAN.md", PLAN_ONE_EDITED);
         const struct timespec times[2] = {st.st_atim, st.st_mtim};
         ASSERT_EQ(::utimensat(AT_FDCWD, (alpha / "phases/01-setup/01-01-PLAN.md").c_str(), times, 0), 0);
       }},
      {"plan added", [&] { home_.write("Documents/alpha/.planning/phases/02-build/02-01-PLAN.md", PLAN_ONE); }},
      {"plan removed", [&] { fs::remove(alpha / "phases/01-setup/01-02-PLAN.md"); }},
      {"summary added", [&] { home_.write("Documents/alpha/.planning/phases/01-setup/01-02-SUMMARY.md", "# S\n"); }},
      {"summary removed", [&] { fs::remove(alpha / "phases/01-setup/01-01-SUMMARY.md"); }},
      {"phase folder renamed", [&] { fs::rename(alpha / "phases/01-setup", alpha / "phases/02-setup"); }},
      {"state edited", [&] { home_.write("Documents/alpha/.planning/STATE.md", "# Project State\n\n**Phase:** 1\n"); }},
      {"milestones file added",
       [&] { home_.write("Documents/alpha/.planning/MILESTONES.md", "# Milestones\n\n## v0.9 Start (Shipped)\n"); }},
      {"milestone archive added", [&] { home_.mkdir("Documents/alpha/.planning/milestones/v1.0-phases/01-setup"); }},
      {"config added", [&] { home_.write("Documents/alpha/.planning/config.json", "{\"commit_docs\": true}\n"); }},
      {"roadmap removed", [&] { fs::remove(alpha / "ROADMAP.md"); }},
      {"project folder renamed", [&] { fs::rename(home_ / "Documents/alpha", home_ / "Documents/gamma"); }, "gamma"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(home_ / "Documents");
    write_project("alpha");
    write_project("beta");
    exec("DELETE FROM phase_plans; DELETE FROM scan_log; DELETE FROM projects");
    scan_ok();
    mark();
    c.change();
    scan_ok();
    EXPECT_NE(next_command(c.project), STALE);
    EXPECT_EQ(stored(*pool_, c.project), fresh_read(c.project));
    EXPECT_EQ(next_command("beta"), STALE) << "an unchanged neighbour is not read";
  }
}

TEST_F(UnchangedScan, FoldersChangedJustBeforeAScanAreReadAgainNextTime) {
  // The clock stands right after the fixtures were written, within the time resolution of
  // some file systems: a change within it could leave the same sizes and times.
  const std::int64_t written = scan::signature_clock_ns();
  scan_ok([written] { return written; });
  mark();
  scan_ok();
  EXPECT_NE(next_command("alpha"), STALE);
  // Once read settled, the folder is trusted.
  mark();
  scan_ok();
  EXPECT_EQ(next_command("alpha"), STALE);
}

TEST_F(UnchangedScan, FoldersWithIssuesAreReadAndLoggedEachTime) {
  home_.write("Documents/beta/.planning/config.json", "{ not json");
  scan_ok();
  mark();
  scan_ok();
  EXPECT_NE(next_command("beta"), STALE);
  EXPECT_EQ(next_command("alpha"), STALE);
  EXPECT_EQ(rows(*pool_, "SELECT COUNT(*) FROM scan_log WHERE project_id = (SELECT id FROM projects WHERE name = 'beta')")[0][0],
            "2");
}

TEST_F(UnchangedScan, AnotherReaderReadsEveryFolderAndDropsTheSignatures) {
  scan_ok();
  mark();
  scan::ScanProgress progress = [](const kelpa::ScanEvent&) -> kelpa::Result<void> { return {}; };
  auto r = scan::run_scan(*pool_, home_.path(), {home_ / "Documents"}, progress,
                          [](const scan::PlanningProjectCandidate& c, const scan::ProjectIdentity& id) {
                            return scan::parse_candidate_files(c, id);
                          });
  ASSERT_TRUE(r.ok());
  EXPECT_NE(next_command("alpha"), STALE);
  EXPECT_EQ(rows(*pool_, "SELECT COUNT(*) FROM planning_signatures")[0][0], "0");
  mark();
  scan_ok();
  EXPECT_NE(next_command("alpha"), STALE);
}

}  // namespace
