// Whole planning folders in the shapes the planning tool writes (tests/fixtures/planning):
// each gives one current phase, one milestone and a progress figure that the timeline agrees
// with.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "scan/service.h"
#include "support/parser_printers.h"

namespace fs = std::filesystem;
using kelpa::parser::MilestoneIdentity;
using kelpa::parser::PhaseIdentity;
using kelpa::scan::ProjectScan;

namespace {

// The braces build the candidate from two paths, the project root and then its planning folder.
// Nothing here checks that the fixture exists, so a mistyped name first shows in the expectations.
ProjectScan scan_fixture(const std::string& name) {
  const fs::path root = fs::path(KELPA_SOURCE_DIR) / "tests/fixtures/planning" / name;
  return kelpa::scan::parse_candidate_files({root, root / ".planning"});
}

// Keeps the roadmap's order and leaves out the completed flag, so a comparison checks numbers,
// names and order together.
std::vector<PhaseIdentity> roadmap_phases(const ProjectScan& s) {
  std::vector<PhaseIdentity> out;
  for (const auto& p : s.snapshot.roadmap_phases) out.push_back({p.number, p.name});
  return out;
}

std::vector<PhaseIdentity> plan_phases(const ProjectScan& s) {
  std::vector<PhaseIdentity> out;
  for (const auto& p : s.snapshot.phase_plans) out.push_back(p.phase);
  // Numbers are text and compare as text: "2A" comes before "3.1", but "10" would come before "2".
  // Plans with the same number may end up in either order, which the expectations cannot tell
  // apart while their names agree.
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.number < b.number; });
  return out;
}

// Counts over every phase in the snapshot, not just those of the current milestone.
int completed_plans(const ProjectScan& s) {
  int n = 0;
  for (const auto& p : s.snapshot.phase_plans) n += p.completed ? 1 : 0;
  return n;
}

}  // namespace

TEST(PlanningFixtures, HeadingRoadmapWithSlugPlansDiagramAndTemplateConfig) {
  const ProjectScan s = scan_fixture("orbit-tracker");
  EXPECT_TRUE(s.issues.empty());  // the parallelization object reads
  ASSERT_TRUE(s.snapshot.config);
  EXPECT_EQ(s.snapshot.config->parallelization, true);
  // Five headings; the diagram, the next-up line, the prose and the footer add nothing, and
  // the names lose their dashed descriptions and status marks.
  EXPECT_EQ(roadmap_phases(s), (std::vector<PhaseIdentity>{
                                   {"1", "Setup"}, {"2", "Core Domain"}, {"3", "Data Import"},
                                   {"4", "Live Feed"}, {"5", "Alerts"}}));
  // Gathered in roadmap order, so each flag lines up with the name at the same place in the list
  // above: phases 1 to 3 are done.
  std::vector<bool> ticked;
  for (const auto& p : s.snapshot.roadmap_phases) ticked.push_back(p.completed);
  EXPECT_EQ(ticked, (std::vector<bool>{true, true, true, false, false}));
  EXPECT_EQ(s.snapshot.current_milestone, (MilestoneIdentity{2, "v1.1 Live Data"}));
  EXPECT_EQ(s.snapshot.current_phase, (PhaseIdentity{"4", "Live Feed"}));
  EXPECT_EQ(s.snapshot.next_command, "/kelpa-execute-phase 4");
  EXPECT_EQ(s.snapshot.milestone_progress_pct, 25);  // v1.1's phases, not the body's 70 %
  EXPECT_EQ(plan_phases(s), (std::vector<PhaseIdentity>{
                                {"1", "Setup"}, {"1", "Setup"}, {"2", "Core Domain"}, {"2", "Core Domain"},
                                {"3", "Data Import"}, {"3", "Data Import"}, {"4", "Live Feed"}, {"4", "Live Feed"},
                                {"5", "Alerts"}, {"5", "Alerts"}}));
  // Seven of the ten plans is 70 % of the whole project. The milestone's 25 fits phases 4 and 5
  // alone, weighed equally: half of one and none of the other.
  EXPECT_EQ(completed_plans(s), 7);
}

TEST(PlanningFixtures, BetweenMilestonesWithTheMilestoneNamePlaceholder) {
  const ProjectScan s = scan_fixture("harbor-log");
  EXPECT_TRUE(s.issues.empty());
  EXPECT_EQ(s.snapshot.current_milestone, (MilestoneIdentity{2, "v2.0 Fleet"}));
  EXPECT_FALSE(s.snapshot.current_phase);
  // With no current phase there is no number to put in the command, so it is the general one.
  EXPECT_EQ(s.snapshot.next_command, "/kelpa-next");
  EXPECT_EQ(roadmap_phases(s), (std::vector<PhaseIdentity>{{"1", "Setup"}, {"2", "Logbook"}, {"3", "Sync"}}));
  EXPECT_EQ(plan_phases(s), (std::vector<PhaseIdentity>{{"1", "Setup"}, {"2", "Logbook"}, {"2", "Logbook"},
                                                        {"3", "Sync"}}));
  EXPECT_EQ(s.snapshot.milestone_progress_pct, 0);  // v2.0 has no phase yet
}

TEST(PlanningFixtures, CheckBoxRoadmapWithoutMilestoneInState) {
  const ProjectScan s = scan_fixture("quiet-roadmap");
  // The index is the milestone's place counted from 1 and does not follow the version: v1.0 is
  // second here.
  EXPECT_EQ(s.snapshot.current_milestone, (MilestoneIdentity{2, "v1.0 Release"}));
  EXPECT_EQ(s.snapshot.current_phase, (PhaseIdentity{"2", "Release candidate"}));
  EXPECT_EQ(s.snapshot.next_command, "/kelpa-execute-phase 2");
  EXPECT_EQ(s.snapshot.milestone_progress_pct, 0);  // neither of v1.0's two phases is done
}

TEST(PlanningFixtures, LetteredAndDecimalSlugPhasesWithBoldStateKeys) {
  const ProjectScan s = scan_fixture("slug-phases");
  EXPECT_TRUE(s.issues.empty());
  EXPECT_EQ(s.snapshot.current_milestone, (MilestoneIdentity{1, "v3.0 Redesign"}));
  EXPECT_EQ(s.snapshot.current_phase, (PhaseIdentity{"9.2", "Project Overview Modules UI"}));
  EXPECT_EQ(s.snapshot.next_command, "/kelpa-execute-phase 9.2");
  EXPECT_EQ(plan_phases(s), (std::vector<PhaseIdentity>{{"2A", "Backend"}, {"3.1", "Style Guideline"},
                                                        {"9.2", "Project Overview Modules UI"},
                                                        {"9.2", "Project Overview Modules UI"}}));
  // Each phase weighs the same however many plans it has: (1 + 1 + 0.5) / 3 is 83 %. Counting
  // plans instead would give 3 of 4, or 75 %.
  EXPECT_EQ(s.snapshot.milestone_progress_pct, 83);  // 2A and 3.1 done, half of 9.2
}
