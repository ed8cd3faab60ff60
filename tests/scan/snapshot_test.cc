// Assembling a snapshot from read planning files: the phase a slug names and the standing the
// snapshot carries, on in-memory files in the shapes real folders have. How the standing
// itself is read is in standing_test.cc.

#include "scan/snapshot.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "parser/plan.h"
#include "parser/roadmap.h"
#include "parser/state.h"
#include "parser/outline.h"
#include "parser/state_facts.h"
#include "support/parser_printers.h"

using kelpa::parser::MilestoneIdentity;
using kelpa::parser::PhaseIdentity;
using kelpa::parser::PlanDocument;
using kelpa::parser::roadmap::RoadmapPhase;
using kelpa::scan::assemble_snapshot;
using kelpa::scan::PlanningFiles;
using kelpa::scan::ProjectScan;
using kelpa::scan::resolve_phase;
using kelpa::scan::slug_phase_key;

namespace {

struct PlanFile {
  std::string phase;
  bool summary = false;
};

PlanningFiles files(const std::string& roadmap, const std::optional<std::string>& state,
                    const std::vector<PlanFile>& plans = {}) {
  PlanningFiles f;
  auto doc = kelpa::parser::roadmap::parse_roadmap(roadmap);
  EXPECT_TRUE(doc);
  if (doc) f.roadmap = *doc;
  f.standing.roadmap = kelpa::parser::outline::read_outline(roadmap);
  f.standing.phases_root = "/p/.planning/phases";
  if (state) {
    auto s = kelpa::parser::state::parse_state(*state);
    EXPECT_TRUE(s) << s.error().text();
    if (s) f.state = *s;
    f.standing.state = kelpa::parser::state::read_state_facts(*state);
  }
  int n = 0;
  for (const PlanFile& p : plans) {
    auto plan = kelpa::parser::plan::parse_plan("---\nphase: " + p.phase + "\nplan: 0" + std::to_string(++n) +
                                                "\n---\n- [ ] acceptance criterion\n");
    EXPECT_TRUE(plan);
    PlanDocument d = *plan;
    d.plan_path = "/p/.planning/phases/" + p.phase + "/0" + std::to_string(n) + "-PLAN.md";
    d.completed = p.summary;
    if (p.summary) d.completed_at = 1700000000000 + n;
    f.plans.push_back(std::move(d));
  }
  return f;
}

ProjectScan assemble(PlanningFiles f) {
  return assemble_snapshot({"/p", "/p/.planning"}, {"p-00000000", "p"}, std::move(f));
}

RoadmapPhase rp(std::string number, std::string name) {
  RoadmapPhase phase;
  phase.number = std::move(number);
  phase.name = std::move(name);
  return phase;
}

const std::string SLUG_ROADMAP =
    "# Roadmap\n\n"
    "### Phase 1: Setup\n### Phase 2: Core Domain\n### Phase 2A: Backend\n"
    "### Phase 3.1: Style Guideline (INSERTED)\n### Phase 9.2: Project Overview Modules UI\n";

}  // namespace

TEST(SnapshotPhases, SlugValuesResolveAgainstTheRoadmap) {
  const std::vector<RoadmapPhase> roadmap = {rp("1", "Setup"),       rp("2", "Core Domain"), rp("2A", "Backend"),
                                             rp("3.1", "Style"),     rp("9.2", "Overview"),  rp("2", "Core again"),
                                             rp("P-04", "Ported")};
  struct Case {
    const char* value;
    std::optional<std::string> key;
    std::optional<PhaseIdentity> phase;
  };
  const Case cases[] = {
      {"02-core-domain", "2", PhaseIdentity{"2", "Core Domain"}},  // the first of two entries
      {"2A-backend", "2a", PhaseIdentity{"2A", "Backend"}},
      {"3.1-style-guideline", "3.1", PhaseIdentity{"3.1", "Style"}},
      {"03.1-style-guideline", "3.1", PhaseIdentity{"3.1", "Style"}},
      {"09.2-project-overview-modules-ui", "9.2", PhaseIdentity{"9.2", "Overview"}},
      {"01", "1", PhaseIdentity{"1", "Setup"}},
      {"7-extra", "7", std::nullopt},
      {"P-04", std::nullopt, std::nullopt},  // does not start with a digit
      {"02_core", std::nullopt, std::nullopt},
      {"-2", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(slug_phase_key(c.value), c.key) << c.value;
    EXPECT_EQ(resolve_phase(c.value, roadmap), c.phase) << c.value;
  }
}

TEST(SnapshotPhases, PlansAreStoredUnderThePhaseTheyBelongTo) {
  // Plans name their phase by its folder slug; they are stored under the roadmap's phase, or,
  // where the roadmap lists none, under the number and words of their folder.
  ProjectScan s = assemble(files(SLUG_ROADMAP, "Phase: 9.2\nStatus: Executing\n",
                                 {{"01-setup", true}, {"2A-backend"}, {"03.1-style-guideline"}, {"7-extra"}}));
  std::vector<PhaseIdentity> stored;
  for (const auto& plan : s.snapshot.phase_plans) stored.push_back(plan.phase);
  EXPECT_EQ(stored, (std::vector<PhaseIdentity>{{"1", "Setup"}, {"2A", "Backend"}, {"3.1", "Style Guideline"},
                                                {"7", "Extra"}}));
  // Without a roadmap the folders are the phases.
  PlanningFiles none = files("", std::nullopt, {{"02-core-domain"}});
  none.roadmap.reset();
  none.standing.roadmap.reset();
  EXPECT_EQ(assemble(std::move(none)).snapshot.phase_plans.at(0).phase, (PhaseIdentity{"02", "Core domain"}));
}

TEST(SnapshotStanding, TheSnapshotCarriesOneStandingForEveryView) {
  // The stored figures are the standing's: the current milestone with its version, the phase
  // and its default command, the progress of the current milestone's phases alone.
  ProjectScan s = assemble(files("## Milestones\n\n- \u2705 **v1.0 Alpha** \u2014 Phases 1 (shipped)\n"
                                 "- \U0001F6A7 **v1.1 Beta** \u2014 Phases 2-3 (in progress)\n\n"
                                 "- [x] Phase 1: Setup\n- [ ] Phase 2: Core\n- [ ] Phase 3: Search\n",
                                 "---\nprogress:\n  percent: 90\n---\nStatus: Executing\n", {{"02-core", true}, {"02-core"}}));
  EXPECT_EQ(s.snapshot.current_milestone, (MilestoneIdentity{2, "v1.1 Beta"}));
  EXPECT_EQ(s.snapshot.current_phase, (PhaseIdentity{"2", "Core"}));
  EXPECT_EQ(s.snapshot.milestone_progress_pct, 25);  // (1/2 + 0) / 2, not the front matter's 90
  EXPECT_EQ(s.snapshot.next_command, "/kelpa-execute-phase 2");
  ASSERT_EQ(s.snapshot.milestones.size(), 2u);
  EXPECT_TRUE(s.snapshot.milestones[1].current);
  EXPECT_EQ(s.snapshot.milestones[1].progress_basis_points, 2500u);
  ASSERT_EQ(s.snapshot.milestones[1].phases.size(), 2u);
  EXPECT_EQ(s.snapshot.milestones[1].phases[0].plan_paths.size(), 2u);
}
