// The project page's three figures over whole planning folders (tests/fixtures/planning) as a
// scan stores them: the progress in the project row, the milestone timeline and the phase panel
// tell the same story, with one current phase and one milestone.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "queries/project_detail.h"
#include "scan/persistence.h"
#include "scan/service.h"
#include "store/project_repo.h"
#include "support/fresh_pool.h"

namespace fs = std::filesystem;
namespace detail = kelpa::queries::project_detail;

namespace {

class StoredFixture {
 public:
  explicit StoredFixture(const std::string& name) {
    const fs::path root = fs::path(KELPA_SOURCE_DIR) / "tests/fixtures/planning" / name;
    const kelpa::scan::PlanningProjectCandidate candidate{root, root / ".planning"};
    const kelpa::scan::ProjectIdentity identity = kelpa::scan::infer_project_identity(candidate);
    id_ = identity.id;
    auto stored = kelpa::scan::persistence::persist_project_scan(
        *pool_, kelpa::scan::parse_candidate_files(candidate, identity), candidate, identity);
    EXPECT_TRUE(stored.ok()) << stored.error().debug();
  }
  template <class F>
  auto with(F f) {
    auto r = pool_->with_connection([&](kelpa::store::Connection& c) { return f(c); });
    EXPECT_TRUE(r.ok()) << r.error().debug();
    return std::move(r).value();
  }
  const std::string& id() const { return id_; }

 private:
  kelpa::testing::TempHome home_;
  std::shared_ptr<kelpa::store::Pool> pool_ = kelpa::testing::fresh_pool(home_);
  std::string id_;
};

}  // namespace

TEST(ProjectPageFigures, HeaderTimelineAndPhasePanelAgree) {
  StoredFixture f("orbit-tracker");
  auto row = f.with([&](kelpa::store::Connection& c) { return kelpa::store::project_repo::load_project_by_id(c, f.id()); });
  ASSERT_TRUE(row.has_value());
  EXPECT_EQ(row->current_milestone_name, "v1.1 Live Data");
  EXPECT_EQ(row->current_phase_number, "4");
  EXPECT_EQ(row->current_phase_name, "Live Feed");
  // v1.1 holds phases 4 and 5: half of 4's plans have a summary, 5 has none. The state's
  // 70 % counts the whole project and stays unused.
  EXPECT_DOUBLE_EQ(row->milestone_progress_pct, 25.0);

  auto milestones = f.with([&](kelpa::store::Connection& c) { return detail::load_project_milestones(c, f.id()); });
  ASSERT_EQ(milestones.size(), 2u);
  EXPECT_EQ(milestones[0].name, "v1.0 Foundations");
  EXPECT_EQ(milestones[0].completed_phase_count, 3);
  EXPECT_FALSE(milestones[0].is_current);
  EXPECT_EQ(milestones[1].name, row->current_milestone_name);
  EXPECT_TRUE(milestones[1].is_current);
  EXPECT_EQ(milestones[1].phase_count, 2);
  EXPECT_DOUBLE_EQ(milestones[1].progress_pct, row->milestone_progress_pct);  // one figure
  int current = 0;
  for (const auto& m : milestones) {
    for (const auto& phase : m.phases) {
      EXPECT_NE(phase.name, "") << phase.number;  // every phase met its roadmap entry
      if (!phase.is_current) continue;
      ++current;
      EXPECT_EQ(phase.state, "current");
      EXPECT_EQ(phase.number, row->current_phase_number);
      EXPECT_EQ(phase.completed_plan_count, 1);
      EXPECT_EQ(phase.total_plan_count, 2);
    }
  }
  EXPECT_EQ(current, 1);

  auto panel = f.with([&](kelpa::store::Connection& c) { return detail::load_project_phase_panel(c, f.id()); });
  EXPECT_EQ(panel.phase_number, "4");
  EXPECT_EQ(panel.phase_name, "Live Feed");
  // The badge counts plans, as the timeline does; the items are as their files have them.
  EXPECT_EQ(panel.completed_plan_count, 1);
  EXPECT_EQ(panel.total_plan_count, 2);
  EXPECT_EQ(panel.completed_item_count, 2);
  EXPECT_EQ(panel.total_item_count, 4);
}

TEST(ProjectPageFigures, BetweenMilestonesTheFinishedOneIsFullAndTheNextEmpty) {
  StoredFixture f("harbor-log");
  auto milestones = f.with([&](kelpa::store::Connection& c) { return detail::load_project_milestones(c, f.id()); });
  ASSERT_EQ(milestones.size(), 2u);
  EXPECT_EQ(milestones[0].name, "v1.0 Launch");
  EXPECT_EQ(milestones[0].completed_phase_count, 3);  // ticked, also the phase with a plan left open
  EXPECT_DOUBLE_EQ(milestones[0].progress_pct, 100.0);
  EXPECT_EQ(milestones[1].name, "v2.0 Fleet");
  EXPECT_TRUE(milestones[1].is_current);
  EXPECT_TRUE(milestones[1].phases.empty());
  auto panel = f.with([&](kelpa::store::Connection& c) { return detail::load_project_phase_panel(c, f.id()); });
  EXPECT_FALSE(panel.phase_number);
  EXPECT_EQ(panel.total_plan_count, 0);
  EXPECT_TRUE(panel.items.empty());
}
