// Assembling a snapshot from read planning files: the phase a slug names, the current phase,
// the progress figure and the milestone, on in-memory files in the shapes real folders have.

#include "scan/snapshot.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "parser/plan.h"
#include "parser/roadmap.h"
#include "parser/state.h"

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
  if (state) {
    auto s = kelpa::parser::state::parse_state(*state);
    EXPECT_TRUE(s) << s.error().text();
    if (s) f.state = *s;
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

TEST(SnapshotPhases, PlansAndStatePhaseAreStoredUnderTheRoadmapPhase) {
  struct Case {
    const char* state_phase_line;
    std::optional<PhaseIdentity> current;
  };
  const Case cases[] = {
      {"Phase: 02-core-domain", PhaseIdentity{"2", "Core Domain"}},
      {"**Current Phase**: 9.2 (Overview of modules)", PhaseIdentity{"9.2", "Project Overview Modules UI"}},
      {"Phase: 2 of 6 (Core)", PhaseIdentity{"2", "Core Domain"}},
      {"Phase: 12 (Later work)", PhaseIdentity{"12", "Later work"}},  // not in the roadmap: as written
      {"Phase: P-03 (Port)", PhaseIdentity{"P-03", "Port"}},
  };
  for (const Case& c : cases) {
    ProjectScan s = assemble(files(SLUG_ROADMAP, std::string(c.state_phase_line) + "\nStatus: Executing\n",
                                   {{"01-setup", true}, {"2A-backend"}, {"03.1-style-guideline"}, {"7-extra"}}));
    EXPECT_EQ(s.snapshot.current_phase, c.current) << c.state_phase_line;
    std::vector<PhaseIdentity> stored;
    for (const auto& plan : s.snapshot.phase_plans) stored.push_back(plan.phase);
    EXPECT_EQ(stored, (std::vector<PhaseIdentity>{{"1", "Setup"}, {"2A", "Backend"}, {"3.1", "Style Guideline"},
                                                  {"7-extra", ""}}))
        << c.state_phase_line;
  }
  // Without a roadmap the values stay as written.
  PlanningFiles none = files("", std::nullopt, {{"02-core-domain"}});
  none.roadmap.reset();
  EXPECT_EQ(assemble(std::move(none)).snapshot.phase_plans.at(0).phase, (PhaseIdentity{"02-core-domain", ""}));
}

TEST(SnapshotPhases, StatePhaseWithoutADigitMeansNoCurrentPhase) {
  const std::string roadmap = "- [x] Phase 1: Setup\n- [ ] Phase 2: Core\n";
  struct Case {
    std::optional<std::string> state;
    std::optional<PhaseIdentity> current;
    std::string command;
  };
  const Case cases[] = {
      {"Phase: None (between milestones)\n", std::nullopt, "/kelpa-next"},
      {"Phase: Not started (defining requirements)\n", std::nullopt, "/kelpa-next"},
      {"Phase: complete (9 of 9)\nStatus: Ready for the next milestone\n", std::nullopt, "/kelpa-next"},
      {"Phase: (none)\n", std::nullopt, "/kelpa-next"},
      {"Phase: 2 (Core)\n", PhaseIdentity{"2", "Core"}, "/kelpa-execute-phase 2"},
      {"Phase: 2\nStatus: Phase complete\n", PhaseIdentity{"2", "Core"}, "/kelpa-next"},
      // A phase taken from the roadmap makes no command of its own.
      {"Status: Planning\n", PhaseIdentity{"2", "Core"}, "/kelpa-next"},
      {std::nullopt, PhaseIdentity{"2", "Core"}, "/kelpa-next"},
  };
  for (const Case& c : cases) {
    ProjectScan s = assemble(files(roadmap, c.state));
    EXPECT_EQ(s.snapshot.current_phase, c.current) << c.state.value_or("<no STATE.md>");
    EXPECT_EQ(s.snapshot.next_command, c.command) << c.state.value_or("<no STATE.md>");
  }
}

TEST(SnapshotProgress, FrontMatterThenBodyLineThenDerived) {
  const std::string roadmap = "- [x] Phase 1: Setup\n- [ ] Phase 2: Core\n";
  const std::vector<PlanFile> plans = {{"01", true}, {"01", true}, {"02", true}, {"02"}};  // 75 %
  struct Case {
    std::optional<std::string> state;
    int percent;
  };
  const Case cases[] = {
      {"---\nprogress:\n  percent: 40\n---\nProgress: [\u2588\u2588\u2588\u2588\u2588\u2591\u2591\u2591\u2591\u2591] 52%\n", 40},
      {"Status: Executing\nProgress: [\u2588\u2588\u2588\u2588\u2588\u2591\u2591\u2591\u2591\u2591] 52%\n", 52},
      {"**Progress:** 52%\n", 52},
      {"Status: Executing\n", 75},
      {"Status: Complete\nProgress: 52%\n", 100},
      {std::nullopt, 75},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(assemble(files(roadmap, c.state, plans)).snapshot.milestone_progress_pct, c.percent)
        << c.state.value_or("<no STATE.md>");
  }
}

TEST(SnapshotMilestone, FallbackTakesOnlyNamedMilestones) {
  struct Case {
    const char* what;
    std::string roadmap;
    std::optional<MilestoneIdentity> milestone;
  };
  const Case cases[] = {
      {"check boxes are no milestones", "# Roadmap\n\n- [x] Phase 1: Setup - scaffolding\n- [ ] Phase 2: Core\n",
       std::nullopt},
      {"task list and legend are no milestones",
       "## Phases\n\n- Integer phases (1, 2, 3, 4): Planned milestone work\n\n## Backlog\n\n- [ ] Fix PR #11139\n",
       std::nullopt},
      {"the milestone of the first unticked check-box phase",
       "## Milestones\n\n- v1.0 Alpha \u2014 shipped\n- v1.1 Beta \u2014 in progress\n\n"
       "## v1.0 Alpha\n\n- [x] Phase 1: Setup\n\n## v1.1 Beta\n\n- [x] Phase 2: Core\n- [ ] Phase 3: Search\n",
       MilestoneIdentity{2, "v1.1 Beta"}},
      {"an unmatched first unticked phase falls back to the first named milestone",
       "## Milestones\n\n- v1.0 Alpha\n- v1.1 Beta\n\n## Phases\n\n- [ ] Phase 3: Search\n",
       MilestoneIdentity{1, "v1.0 Alpha"}},
      {"a label line", "# Roadmap\n\nMilestone: v2.0 \u2014 Beta\n\n- [ ] Phase 1: Setup\n",
       MilestoneIdentity{1, "v2.0"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(assemble(files(c.roadmap, "Status: Executing\n")).snapshot.current_milestone, c.milestone) << c.what;
  }
  // STATE.md's milestone still comes first, matched against the whole list.
  EXPECT_EQ(assemble(files("## Milestones\n\n- v1.0 Alpha\n- [ ] Phase 1: Setup\n", "Milestone: v9\n"))
                .snapshot.current_milestone,
            (MilestoneIdentity{1, "v9"}));
  // Without a roadmap, MILESTONES.md's named milestones stand in.
  PlanningFiles only_list = files("", std::nullopt);
  only_list.roadmap.reset();
  only_list.milestones = {{1, "Shipped search"}, {2, "v2.0"}};
  only_list.named_milestones = {{2, "v2.0"}};
  EXPECT_EQ(assemble(std::move(only_list)).snapshot.current_milestone, (MilestoneIdentity{2, "v2.0"}));
}
