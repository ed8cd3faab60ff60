// Where a project stands, read from a whole planning folder: small folders in the shapes real
// ones have, each showing one rule of how the files are weighed against each other.

#include "scan/standing.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "parser/outline.h"
#include "parser/state_facts.h"

using kelpa::parser::PlanDocument;
using kelpa::scan::assess_standing;
using kelpa::scan::name_from_slug;
using kelpa::scan::Standing;
using kelpa::scan::StandingFiles;

namespace {

// Every member has an initializer, so a case names only the files it needs.
struct Plan {
  std::string folder = {};  // under phases/
  bool summary = false;
  std::optional<std::string> phase = {};  // the front matter's value; the folder's name when absent
};

struct Folder {
  std::optional<std::string> roadmap = {};
  std::optional<std::string> milestones = {};
  std::optional<std::string> state = {};
  std::vector<Plan> plans = {};
  std::map<std::string, std::string> archived = {};
};

Standing assess(const Folder& f) {
  StandingFiles files;
  if (f.roadmap) files.roadmap = kelpa::parser::outline::read_outline(*f.roadmap);
  if (f.milestones) files.milestones = kelpa::parser::outline::read_outline(*f.milestones);
  if (f.state) {
    files.state = kelpa::parser::state::read_state_facts(kelpa::parser::state::first_side_of_conflicts(*f.state));
  }
  files.archived_folders = f.archived;
  files.phases_root = "/p/.planning/phases";
  std::vector<PlanDocument> plans;
  for (std::size_t i = 0; i < f.plans.size(); ++i) {
    PlanDocument d;
    d.phase = f.plans[i].phase.value_or(f.plans[i].folder);
    d.plan_path = "/p/.planning/phases/" + f.plans[i].folder + "/" + std::to_string(i) + "-PLAN.md";
    d.completed = f.plans[i].summary;
    if (d.completed) d.completed_at = 1700000000000 + static_cast<std::int64_t>(i);
    plans.push_back(std::move(d));
  }
  return assess_standing(files, plans);
}

// "milestone | phase | percent | command" as the header shows them.
std::string headline(const Standing& s) {
  std::string out = s.current_milestone ? s.current_milestone->name : "-";
  out += " | ";
  out += s.current_phase ? s.current_phase->number + " " + s.current_phase->name : "-";
  out += " | " + std::to_string(s.progress_pct) + " | " + s.next_command;
  return out;
}

// Each milestone with its phases: "+" done, "*" current, "-" ahead; "(current)" on the one
// being worked on.
std::vector<std::string> timeline(const Standing& s) {
  std::vector<std::string> out;
  for (const auto& m : s.milestones) {
    std::string line = m.name.value_or("?") + (m.current ? " (current)" : "") + ":";
    for (const auto& p : m.phases) line += " " + p.number + (p.state == "done" ? "+" : p.state == "current" ? "*" : "-");
    out.push_back(line);
  }
  return out;
}

const std::string LIST_ROADMAP =
    "# Roadmap\n\n## Milestones\n\n- ✅ **v1.0 MVP** — Phases 1-2 (shipped 2026-01-10)\n"
    "- 🚧 **v1.1 Polish** — Phases 3-5 (in progress)\n- 📋 **v2.0 Scale** — Phases 6-7 (planned)\n\n## Phases\n\n"
    "- [x] Phase 1: Setup\n- [x] Phase 2: Core\n- [x] Phase 3: Search\n- [ ] Phase 4: Export\n- [ ] Phase 5: Share\n"
    "- [ ] Phase 6: Shards\n- [ ] Phase 7: Regions\n";

}  // namespace

TEST(StandingMilestone, StateNamesItElseTheRoadmapsOpenOneNeverTheFirstForBeingFirst) {
  struct Case {
    const char* what;
    std::optional<std::string> state;
    std::string milestone;
  };
  const Case cases[] = {
      {"the roadmap's milestone in progress", std::nullopt, "v1.1 Polish"},
      {"STATE.md's line, by version", "Milestone: v2.0 (started)\n", "v2.0 Scale"},
      {"by version written another way", "Milestone: V2.0.0\n", "v2.0 Scale"},
      {"by name", "Milestone: scale\n", "v2.0 Scale"},
      {"the current focus", "**Current focus:** v2.0 Scale — wrapping up\n", "v2.0 Scale"},
      // STATE.md still on a milestone the roadmap shows shipped, a later one begun since.
      {"a stale STATE.md", "**Current focus:** v1.0 MVP — wrapping up\n", "v1.1 Polish"},
      {"a front matter YAML cannot read", "---\nmilestone: [v1.0\nstatus: executing\n---\nPhase: 4 of 5\n", "v1.1 Polish"},
      {"a current-milestone line", "**Current Milestone:** Milestone v2.0\n", "v2.0 Scale"},
      {"the front matter", "---\nmilestone: v2.0\nmilestone_name: milestone\n---\n", "v2.0 Scale"},
      {"the body over a stale front matter", "---\nmilestone: v1.0\n---\nMilestone: v1.1 Polish\n", "v1.1 Polish"},
      {"one the roadmap does not list yet", "Milestone: v3.0 Guided UX\n", "v3.0 Guided UX"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(assess({LIST_ROADMAP, std::nullopt, c.state}).current_milestone->name, c.milestone) << c.what;
  }

  // A STATE.md left on v2.1 while the roadmap ships v2.1, v2.2 and v2.3 reads as v2.3, shipped.
  const std::string three = "## Milestones\n\n- ✅ v2.1 A — shipped\n- ✅ v2.2 B — shipped\n- ✅ v2.3 C — shipped\n";
  EXPECT_EQ(headline(assess({three, std::nullopt, "Milestone: v2.1\nPhase: 68\nProgress: 0%\n"})),
            "v2.3 C | - | 100 | /kelpa-next");
  // Without a milestone in progress: the first not shipped; all shipped: the last.
  const std::string planned = "## Milestones\n\n- ✅ v1.0 MVP — shipped\n- 📋 v2.0 Fleet — Phases 1-5 (planned)\n";
  EXPECT_EQ(assess({planned}).current_milestone->name, "v2.0 Fleet");
  const std::string shipped = "## Milestones\n\n- ✅ v1.0 MVP — shipped\n- ✅ v1.1 Search — shipped\n";
  EXPECT_EQ(assess({shipped}).current_milestone->name, "v1.1 Search");
  // Names shown with their version where the folder has both.
  EXPECT_EQ(assess({"## Milestones\n\n- ✅ **v1.1** — Phases 3, 4 (shipped)\n\n<details>\n"
                    "<summary>✅ v1.1 — Activity Skills (Phases 3, 4) — SHIPPED</summary>\n</details>\n"})
                .current_milestone->name,
            "v1.1 Activity Skills");
  // Without STATE.md, in the other shapes roadmaps give their milestones: what is done tells
  // a milestone without a status word from the open one.
  struct Shape {
    const char* what;
    std::string roadmap;
    std::string milestone;
  };
  const Shape shapes[] = {
      {"headings without a status", "## v1.0 MVP\n\n- [x] Phase 1: A\n\n## v1.1 Polish\n\n- [x] Phase 2: B\n- [ ] Phase 3: C\n",
       "v1.1 Polish"},
      {"marks after the names", "## Milestones\n\n- **v1.0 MVP** ✅\n- **v1.1 Polish** 🚧\n- **v2.0 Scale**\n", "v1.1 Polish"},
      {"a link list of completed ones", "## Completed Milestones\n\n- [v1.0 MVP](milestones/v1.0-ROADMAP.md) (Phases 1-2)\n\n"
       "### v1.1 Polish\n\n- [ ] Phase 3: C\n", "v1.1 Polish"},
      {"labelled headings", "## Milestone v1.0: MVP ✅\n\n- [x] Phase 1: A\n\n## Milestone v1.1: Polish\n\n- [ ] Phase 2: B\n",
       "v1.1 Polish"},
      {"ranges and ticks alone", "## Milestones\n\n- v1.0 MVP — Phases 1-2\n- v1.1 Polish — Phases 3-4\n\n"
       "- [x] Phase 1: A\n- [x] Phase 2: B\n- [x] Phase 3: C\n- [ ] Phase 4: D\n", "v1.1 Polish"},
  };
  for (const Shape& c : shapes) {
    const Standing s = assess({c.roadmap});
    ASSERT_TRUE(s.current_milestone) << c.what;
    EXPECT_EQ(s.current_milestone->name, c.milestone) << c.what;
    EXPECT_FALSE(s.complete) << c.what;
  }
  // Milestones without versions, named "Milestone N: Name": STATE.md may name one by its name
  // alone, or give it a version the roadmap does not write.
  const std::string numbered = "## Milestone 1: PR Fixes\n\n- [x] Phase 1: A\n\n## Milestone 2: Polish\n\n- [ ] Phase 2: B\n";
  for (const char* state : {"Milestone: Polish\n", "Milestone: v1.1 Polish\n", "**Milestone:** Milestone 2\n"}) {
    const Standing s = assess({numbered, std::nullopt, state});
    ASSERT_TRUE(s.current_milestone) << state;
    EXPECT_EQ(s.current_milestone->name, "Milestone 2: Polish") << state;
    EXPECT_EQ(s.milestones.size(), 2u) << state;
  }
  EXPECT_TRUE(assess({numbered, std::nullopt, "Milestone: Polish\nStatus: Milestone 2 complete\n"}).complete);
  EXPECT_FALSE(assess({numbered, std::nullopt, "Milestone: Polish\nStatus: Milestone 1 complete\n"}).complete);
  // MILESTONES.md's entries are shipped ones.
  EXPECT_EQ(assess({std::nullopt, "# Milestones\n\n## v1.0 Alpha (Shipped: 2026-01-02)\n\n## v2.0 Beta (Shipped: 2026-03-04)\n"})
                .current_milestone->name,
            "v2.0 Beta");
}

TEST(StandingMilestone, WordsThatNameNoMilestoneLeaveItToTheOtherFiles) {
  // No roadmap: MILESTONES.md's shipped entries alone; the last shipped one is current.
  const std::string shipped = "## v0.4 Auth (Shipped: 2026-02-10)\n\nPhases: 17-21\n\n## v0.3 Defaults (Shipped: 2026-01-30)\n";
  const std::string roadmap = "## Milestones\n\n- ✅ v1.0 MVP — Phases 1-2 (shipped)\n- 🚧 v1.1 Polish — Phases 3-4\n";
  struct Case {
    std::optional<std::string> roadmap;
    std::optional<std::string> milestones;
    std::string state;
    const char* milestone;
  };
  const Case cases[] = {
      {std::nullopt, shipped, "**Milestone:** None active\n**Status:** Ready for next milestone\n", "v0.4 Auth"},
      {std::nullopt, shipped, "Milestone: none\n", "v0.4 Auth"},
      {std::nullopt, shipped, "Milestone: —\n", "v0.4 Auth"},
      {std::nullopt, shipped, "Milestone: N/A\n", "v0.4 Auth"},
      {roadmap, std::nullopt, "Milestone: TBD\n", "v1.1 Polish"},
      {roadmap, std::nullopt, "---\nmilestone: none\nmilestone_name: milestone\n---\n", "v1.1 Polish"},
      // A name of its own still counts.
      {roadmap, std::nullopt, "Milestone: Nonesuch\n", "Nonesuch"},
  };
  for (const Case& c : cases) {
    const Standing s = assess({c.roadmap, c.milestones, c.state});
    EXPECT_EQ(s.current_milestone ? s.current_milestone->name : "-", c.milestone) << c.state;
  }
}

TEST(StandingMilestone, ANewMilestoneWithoutARoadmapIsCurrentAtNoneWithNoPhase) {
  // No ROADMAP.md: MILESTONES.md ships v1.0 (phases 1-2) and v1.1 (phases 5-6); a phase 03
  // folder left half done from before them.
  const std::string shipped =
      "## v1.1 Polish (Shipped: 2026-02-01)\n\n**Phases completed:** 5-6\n\n"
      "## v1.0 MVP (Shipped: 2026-01-01)\n\n**Phases completed:** 1-2\n";
  const std::string state =
      "**Current focus:** v2.0 Analytics\n\nPhase: Not started (run /kelpa:create-roadmap)\nStatus: Defining requirements\n";
  const std::vector<Plan> plans = {{"01-a", true}, {"02-b", true}, {"03-left", true}, {"03-left", false},
                                   {"05-c", true}, {"06-d", true}};
  const Standing s = assess({std::nullopt, shipped, state, plans});
  EXPECT_EQ(headline(s), "v2.0 Analytics | - | 0 | /kelpa:create-roadmap");
  // A folder numbered after every shipped milestone's phases is the new milestone's work.
  const Standing ahead = assess({std::nullopt, shipped, state, {{"01-a", true}, {"07-next", false}}});
  EXPECT_EQ(headline(ahead), "v2.0 Analytics | 07 Next | 0 | /kelpa:create-roadmap");
}

TEST(StandingPhases, ProgressIsTheCurrentMilestonesAlone) {
  // v1.1 holds phases 3-5: 3 ticked, 4 with one of three plans summarised, 5 not begun.
  Folder f{LIST_ROADMAP, std::nullopt, "Milestone: v1.1\n", {{"04-export", true}, {"04-export"}, {"04-export"}}};
  Standing s = assess(f);
  EXPECT_EQ(headline(s), "v1.1 Polish | 4 Export | 44 | /kelpa-execute-phase 4");  // 100 × (1 + 1/3) / 3
  EXPECT_EQ(s.progress_basis_points, 4444u);
  EXPECT_EQ(timeline(s), (std::vector<std::string>{"v1.0 MVP: 1+ 2+", "v1.1 Polish (current): 3+ 4* 5-",
                                                   "v2.0 Scale: 6- 7-"}));

  // The worked example: four phases, two done, the current one a third through.
  Folder four{"## Milestones\n\n- 🚧 v1.0 — Phases 1-4\n\n- [x] Phase 1: A\n- [x] Phase 2: B\n- [ ] Phase 3: C\n- [ ] Phase 4: D\n",
              std::nullopt, "Phase: 3\n", {{"03-c", true}, {"03-c"}, {"03-c"}}};
  EXPECT_EQ(assess(four).progress_basis_points, 5833u);
}

TEST(StandingPhases, APhaseIsDoneByItsSummariesItsTickOrItsTableRow) {
  const std::string roadmap =
      "## Phase 1: Summarised\n## Phase 2: Ticked ✅\n## Phase 3: In the table\n## Phase 4: Half\n## Phase 5: Unplanned\n\n"
      "| Phase | Plans | Status |\n|---|---|---|\n| 3. In the table | 0/0 | Complete |\n| 4. Half | 2/2 | In Progress |\n";
  Standing s = assess({roadmap, std::nullopt, std::nullopt, {{"01-a", true}, {"01-a", true}, {"04-h", true}, {"04-h"}}});
  EXPECT_EQ(timeline(s), (std::vector<std::string>{"? (current): 1+ 2+ 3+ 4* 5-"}));
  EXPECT_EQ(s.progress_pct, 70);  // 100 × (3 + 1/2) / 5
  // STATE.md's phase table counts too; a "Phase X complete" status line does not.
  Standing with_state = assess({roadmap, std::nullopt,
                                "Status: Phase 5 complete\n\n| Phase | Status |\n|---|---|\n| 4 | ✅ Verified |\n",
                                {{"04-h", true}, {"04-h"}}});
  EXPECT_EQ(timeline(with_state), (std::vector<std::string>{"? (current): 1* 2+ 3+ 4+ 5-"}));

  // Without plan files, the plans a phase lists: all ticked is done, some ticked its share;
  // a box of the phase's own that is not ticked says otherwise.
  const std::string bullets =
      "## Phase 1: A\n\nPlans:\n- [x] 01-01-PLAN.md — one\n- [x] 01-02: two\n\n"
      "## Phase 2: B\n\n- [x] 02-01-PLAN.md\n- [ ] 02-02-PLAN.md\n- [ ] TBD (run the planner)\n\n"
      "- [ ] Phase 3: C\n\n## Phase 3: C\n\n- [x] 03-01-PLAN.md\n";
  Standing listed = assess({bullets});
  EXPECT_EQ(timeline(listed), (std::vector<std::string>{"? (current): 1+ 2* 3-"}));
  EXPECT_EQ(listed.progress_pct, 83);  // 100 × (1 + 1/2 + 1) / 3: phase 3's one plan is ticked
}

TEST(StandingPhases, SectionsRangesAndTablesPlaceEachPhaseInItsMilestone) {
  // Numbering starts anew in v2.0; the details of its Phase 1 meet it by name, and a leftover
  // folder that v1.1's archive also holds stays with v1.1.
  const std::string roadmap =
      "## Milestones\n\n- ✅ **v1.0 Loop** — Phases 1-2 (shipped)\n- 📋 **v2.0 Finance** — Phases 1-2 (planned)\n\n"
      "<details>\n<summary>✅ v1.0 Loop (Phases 1-2) — SHIPPED</summary>\n\n- [x] Phase 1: UX Revisions\n"
      "- [x] Phase 2: Timeline\n</details>\n\n### v2.0 Finance\n\n- [ ] **Phase 1: Dev Workflow & TypeScript** - setup\n"
      "- [ ] **Phase 2: PIN Auth**\n\n## Phase Details\n\n### Phase 1: Dev Workflow & TypeScript\n";
  Folder f{roadmap, std::nullopt, "Phase: 1 of 2 (Dev Workflow)\nStatus: Ready to plan\n",
           {{"01-dev-workflow-and-typescript"}, {"01-dev-workflow-and-typescript"}, {"01-ux-revisions", true}},
           {{"01-ux-revisions", "v1.1"}}};
  Standing s = assess(f);
  EXPECT_EQ(headline(s), "v2.0 Finance | 1 Dev Workflow & TypeScript | 0 | /kelpa-execute-phase 1");
  EXPECT_EQ(timeline(s), (std::vector<std::string>{"v1.0 Loop: 1+ 2+", "v1.1: 01+", "v2.0 Finance (current): 1* 2-"}));
  ASSERT_EQ(s.plan_phases.size(), 3u);
  EXPECT_EQ(s.plan_phases[2]->name, "Ux revisions");

  // The same restart without the folded block: a shipped "Phase 1" of another name is the
  // earlier milestone's, whose range holds it, not the open milestone's phase 1.
  const std::string unfolded =
      "## Milestones\n\n- ✅ **v1.0 Loop** — Phases 1-2 (shipped)\n- 📋 **v2.0 Finance** — Phases 1-2 (planned)\n\n"
      "## Phases\n\n- [x] Phase 1: UX Revisions\n- [x] Phase 2: Timeline\n\n### v2.0 Finance\n\n- [ ] Phase 1: Dev Workflow\n"
      "- [ ] Phase 2: PIN Auth\n\n## Phase Details\n\n### Phase 1: Dev Workflow\n";
  Standing restarted = assess({unfolded, std::nullopt, "Phase: 1 of 2 (Dev Workflow)\n"});
  EXPECT_EQ(headline(restarted), "v2.0 Finance | 1 Dev Workflow | 0 | /kelpa-execute-phase 1");
  EXPECT_EQ(timeline(restarted), (std::vector<std::string>{"v1.0 Loop: 1+ 2+", "v2.0 Finance (current): 1* 2-"}));

  // No sections: the list's ranges, then the progress table's milestone column.
  const std::string ranged =
      "## Milestones\n\n- ✅ v1.0 — Phases 1-2 (shipped)\n- 🚧 v1.1 — Phases 3-4 (in progress)\n\n"
      "## Phase 1: A\n## Phase 2: B\n## Phase 3: C\n## Phase 4: D\n## Phase 9: E\n\n"
      "| Phase | Milestone | Status |\n|---|---|---|\n| 9. E | v1.1 | Not started |\n";
  EXPECT_EQ(timeline(assess({ranged})), (std::vector<std::string>{"v1.0: 1+ 2+", "v1.1 (current): 3* 4- 9-"}));

  // A milestone section that gives its phases as a table, lettered ones among them; a table
  // in the open milestone's section whose rows another milestone's range holds stays theirs.
  const std::string tables =
      "# Roadmap\n\n### ✅ v1.0 Alpha (Shipped)\n\n| Phase | Name | Plans | Status |\n|---|---|---|---|\n"
      "| 1 | Setup | 2/2 | Complete |\n\n### 🚧 v2.0 Beta (In Progress)\n\n| Phase | Name | Plans | Status | Completed |\n"
      "|-------|------|-------|--------|-----------|\n| 2 | Core | 2/2 | Complete | 2025-02-01 |\n"
      "| 2a | Parser | 1/4 | In progress | - |\n| 2b | Writer | 0/2 | Not started | - |\n";
  Standing tabled = assess({tables, std::nullopt, "**Current Phase:** 2a — Parser\n"});
  EXPECT_EQ(headline(tabled), "v2.0 Beta | 2a Parser | 42 | /kelpa-execute-phase 2a");
  EXPECT_EQ(timeline(tabled), (std::vector<std::string>{"v1.0 Alpha: 1+", "v2.0 Beta (current): 2+ 2a* 2b-"}));
  const std::string progress_in_section =
      "## Milestones\n\n- ✅ v1.0 — Phases 1-2 (shipped)\n- 🚧 v1.1 — Phases 3-4 (in progress)\n\n"
      "## v1.1 Polish\n\n### Progress\n\n| Phase | Plans | Status |\n|---|---|---|\n| 1. A | 1/1 | Complete |\n"
      "| 2. B | 1/1 | Complete |\n| 3. C | 1/1 | Complete |\n| 4. D | 0/1 | Not started |\n";
  EXPECT_EQ(timeline(assess({progress_in_section})), (std::vector<std::string>{"v1.0: 1+ 2+", "v1.1 Polish (current): 3+ 4*"}));

  // Backlog phases belong to no milestone.
  const std::string backlog = "**Milestone:** v1.0 Release\n\n## Phase 1: A\n\n## Backlog\n\n### Phase 999.1: Ideas\n";
  EXPECT_EQ(timeline(assess({backlog, std::nullopt, std::nullopt, {{"999.1-ideas"}}})),
            (std::vector<std::string>{"v1.0 Release (current): 1*", "?: 999.1-"}));
}

TEST(StandingPhases, AnOpenSectionsPhasesBeforeAShippedRangeAreLeftovers) {
  // v2.0 shipped phases 3-4; the v2.1 section still carries the template's phases 1-2 ahead of
  // its own 5-6. A section that numbers anew (v3.0's 1-2 after v2.0's 3-4) keeps its phases.
  const std::string carried =
      "- ✅ **v2.0 Game** — Phases 3-4 (shipped)\n\n## Current Milestone: v2.1 Onboarding\n\n"
      "### Phase 1: Foundation\n**Goal:** [To be planned]\n\n### Phase 2: Loop\n**Goal:** [To be planned]\n\n"
      "### Phase 5: Help\n\n### Phase 6: Polish\n";
  const std::string anew =
      "- ✅ **v2.0 Game** — Phases 3-4 (shipped)\n\n## Current Milestone: v3.0 Again\n\n### Phase 1: Start\n\n"
      "### Phase 2: Finish\n";
  const std::vector<Plan> help_done = {{"05-help", true}, {"06-polish", true}};
  EXPECT_EQ(headline(assess({carried, std::nullopt, "Phase: 6 of 6 (Polish)\nStatus: Complete\n", help_done})),
            "v2.1 Onboarding | 6 Polish | 100 | /kelpa-execute-phase 6");
  EXPECT_EQ(headline(assess({anew, std::nullopt, std::nullopt, {{"01-start", true}}})),
            "v3.0 Again | 2 Finish | 50 | /kelpa-execute-phase 2");
}

TEST(StandingPhases, PhasesKnownOnlyFromAFolderAreNamedFromItsSlug) {
  // A folder with no roadmap: the plan folders are its phases, in number order, with names.
  Standing s = assess({std::nullopt, std::nullopt, std::nullopt,
                       {{"02-workflow-observability", true}, {"01-service-health-contracts", true}, {"03-auth-hardening"}}});
  EXPECT_EQ(timeline(s), (std::vector<std::string>{"? (current): 01+ 02+ 03*"}));
  EXPECT_EQ(headline(s), "- | 03 Auth hardening | 67 | /kelpa-execute-phase 03");
  // Plan folders kept one level down, under a milestone's folder: the phase is the folder that
  // carries the number.
  Standing nested = assess({std::nullopt, std::nullopt, std::nullopt,
                            {{"v2.0/01-setup", true}, {"v2.0/02-search-index"}, {"v2.0/02-search-index/plans", false, "02-search-index"}}});
  EXPECT_EQ(timeline(nested), (std::vector<std::string>{"? (current): 01+ 02*"}));
  EXPECT_EQ(headline(nested), "- | 02 Search index | 50 | /kelpa-execute-phase 02");
  EXPECT_EQ(name_from_slug("01-service-health-contracts"), "Service health contracts");
  EXPECT_EQ(name_from_slug("09.2-project_overview"), "Project overview");
  EXPECT_EQ(name_from_slug("999.1"), "");
}

TEST(StandingComplete, StateWordsForAFinishedMilestoneAndCountsThatOutweighThem) {
  const std::string roadmap = "## Milestones\n\n- 🚧 v1.2 Sync — Phases 1-2\n\n- [x] Phase 1: A\n- [ ] Phase 2: B\n";
  struct Case {
    std::string state;
    bool complete;
  };
  const Case cases[] = {
      {"Status: Shipped\n", true},
      {"Status: MILESTONE COMPLETE\n", true},
      {"---\nstatus: milestone_complete\n---\n", true},
      {"Status: Milestone v1.2 complete and archived\n", true},
      {"Status: v1.2 shipped\n", true},
      {"Status: Shipped v1.2\n", true},
      {"Phase: None (between milestones)\n", true},
      {"Phase: All v1.2 phases complete\n", true},
      {"Phase: complete (2 of 2)\n", true},
      {"Status: Awaiting next milestone\n", true},
      {"Milestone: v1.2 Sync (SHIPPED 2026-02-04)\n", true},
      {"Milestone: v1.2 Sync — COMPLETE\n", true},
      {"Status: All 2 phases complete\n", true},
      {"Status: Ready for a new milestone\n", true},
      {"Status: New milestone started, ready to plan\n", false},
      {"Phase: Done (2 of 2)\n", true},
      // A phase, another milestone, or counts that say otherwise.
      {"Status: Phase 94 shipped\n", false},
      {"Status: Phase 1 complete, ready for Phase 2\n", false},
      {"Status: Phase complete\n", false},
      {"Status: v1.1 shipped\n", false},
      {"Status: not shipped yet\n", false},
      {"Status: Completed \u2705\n", false},
      // A bare "complete" speaks of the phase in hand, not of the milestone.
      {"Status: Complete\n", false},
      {"Status:   completed  \n", false},
      {"---\nprogress:\n  total_phases: 4\n  completed_phases: 2\n---\nStatus: Milestone complete\n", false},
  };
  for (const Case& c : cases) {
    Standing s = assess({roadmap, std::nullopt, c.state});
    EXPECT_EQ(s.complete, c.complete) << c.state;
    if (c.complete) EXPECT_EQ(headline(s), "v1.2 Sync | - | 100 | /kelpa-next") << c.state;
    else EXPECT_EQ(s.progress_pct, 50) << c.state;
  }
  EXPECT_EQ(headline(assess({roadmap, std::nullopt, "Status: Ready for `/kelpa:new-milestone`\n"})),
            "v1.2 Sync | - | 100 | /kelpa:new-milestone");
  // Every phase done, by the files or by the counts, makes it 100 % whatever STATE.md says, yet
  // the milestone stays open with its phase in hand until the folder closes it; "between
  // milestones" beside a milestone that is only planned names the next one.
  const Standing done = assess({"- [x] Phase 1: A\n", std::nullopt, "Status: Executing\n"});
  EXPECT_TRUE(done.complete);
  EXPECT_EQ(headline(done), "- | 1 A | 100 | /kelpa-execute-phase 1");
  const Standing counted = assess({roadmap, std::nullopt, "---\nprogress:\n  total_phases: 2\n  completed_phases: 2\n---\n"});
  EXPECT_TRUE(counted.complete);
  EXPECT_EQ(headline(counted), "v1.2 Sync | 2 B | 100 | /kelpa-execute-phase 2");
  Standing next = assess({"## Milestones\n\n- ✅ v1.0 — shipped\n- 📋 v2.0 Fleet — planned\n", std::nullopt,
                          "Milestone: v2.0 Fleet\nPhase: None (between milestones)\n"});
  EXPECT_EQ(headline(next), "v2.0 Fleet | - | 0 | /kelpa-next");
}

TEST(StandingPhase, StatesPhaseElseTheNextOneNotDone) {
  const std::string roadmap =
      "**Milestone:** v1.0\n\n- [x] Phase 1: A\n- [x] Phase 2A: Backend\n- [x] Phase 2B: Plugin\n- [ ] Phase 3: C\n"
      "- [ ] Phase 4: D\n";
  struct Case {
    const char* state;
    const char* phase;
  };
  const Case cases[] = {
      {"Phase: 3 of 4 (C)\n", "3 C"},
      // Done, with later phases done too: the latest of them, which nothing has moved on from.
      {"Phase: 1 of 4 (A) — COMPLETE\n", "2B Plugin"},
      {"Phase: 2 of 4 (2A, 2B complete)\n", "2B Plugin"},  // the lettered parts of 2, all done
      {"**Current Phase:** 03-c\n", "3 C"},           // a folder slug
      {"Current Phase: Phase 4 - D\n", "4 D"},
      {"Status: Planning\n", "3 C"},                  // none named: the first not done
      {"Phase: 7 (Later work)\n", "7 Later work"},     // one no file lists yet stands as written
      {"Phase: None (between milestones)\n", "-"},
      // Numbers written as a share, in brackets, padded or with a lettered part.
      {"Phase: 3/4 (C)\n", "3 C"},
      {"**Phase**: [03/04] — C\n", "3 C"},
      {"Phase: 04 of 04\n", "4 D"},
      {"Phase: 2b — Plugin\n", "2B Plugin"},
      // Done, and the folder says where to: STATE.md names the next, or it has plans on disk.
      {"Phase: 2b — Plugin\nStatus: Phase complete, ready for Phase 3\n", "3 C"},
      {"Phase: 2b — Plugin\nNext action: `/kelpa:plan-phase 4`\n", "4 D"},
  };
  for (const Case& c : cases) {
    const Standing s = assess({roadmap, std::nullopt, c.state});
    EXPECT_EQ(s.current_phase ? s.current_phase->number + " " + s.current_phase->name : "-", c.phase) << c.state;
  }
  // A finished phase before phases that wait on others stays the one being worked on.
  const std::string blocked = "## Phase 1: A ✅\n## Phase 2: B ✅\n## Phase 3: C\n\n| Phase | Status |\n|---|---|\n| 3 | Blocked |\n";
  EXPECT_EQ(headline(assess({blocked, std::nullopt, "- **Current Phase**: 2 (B)\n"})), "- | 2 B | 67 | /kelpa-execute-phase 2");
}

TEST(StandingPhase, AFinishedPhaseMovesOnOnlyWhereTheFolderSaysWhereTo) {
  // v1.1 holds phases 7-9; the roadmap's boxes lag behind the summaries on disk.
  const std::string roadmap =
      "## Milestones\n\n- ✅ **v1.0 MVP** — Phases 1-6 (shipped)\n- 🚧 **v1.1 Polish** — Phases 7-9 (in progress)\n\n"
      "- [ ] **Phase 7: Themes**\n- [ ] **Phase 8: Sounds**\n- [ ] **Phase 9: Navigation**\n";
  const std::string v11 = "---\nmilestone: v1.1\nstatus: executing\n---\n";
  const std::vector<Plan> all_done = {{"07-themes", true}, {"08-sounds", true}, {"09-navigation", true}};
  const std::vector<Plan> seven_done = {{"07-themes", true}};
  const std::vector<Plan> eight_planned = {{"07-themes", true}, {"08-sounds", false}};
  struct Case {
    const char* what;
    std::string state;
    std::vector<Plan> plans;
    const char* headline;
  };
  const Case cases[] = {
      {"the last phase summarised, STATE.md still executing it", v11 + "Phase: 09\nStatus: Executing Phase 09\n", all_done,
       "v1.1 Polish | 9 Navigation | 100 | /kelpa-execute-phase 9"},
      {"the last phase complete, the milestone not closed: the folder's own command",
       v11 + "Phase: 9 of 9 (Navigation)\nStatus: Phase complete\nNext action: /kelpa:complete-milestone\n", all_done,
       "v1.1 Polish | 9 Navigation | 100 | /kelpa:complete-milestone"},
      {"a bare \"Complete\" speaks of the phase", v11 + "Phase: 9 of 9 (Navigation)\nStatus: Complete\n", all_done,
       "v1.1 Polish | 9 Navigation | 100 | /kelpa-execute-phase 9"},
      {"done, later phases without work", v11 + "Phase: 7 of 9 (Themes)\nStatus: In progress\n", seven_done,
       "v1.1 Polish | 7 Themes | 33 | /kelpa-execute-phase 7"},
      {"done, the next phase planned on disk", v11 + "Phase: 7 of 9 (Themes)\nStatus: Phase complete\n", eight_planned,
       "v1.1 Polish | 8 Sounds | 33 | /kelpa-execute-phase 8"},
      {"done, STATE.md names the next", v11 + "Phase: 7 of 9 (Themes)\nStatus: Phase complete, ready for Phase 8\n",
       seven_done, "v1.1 Polish | 8 Sounds | 33 | /kelpa-execute-phase 8"},
      {"done, STATE.md holds the next back",
       v11 + "Phase: 7 of 9 (Themes) — PARTIAL\nStatus: follow-up required before Phase 8 can start\n", eight_planned,
       "v1.1 Polish | 7 Themes | 33 | /kelpa-execute-phase 7"},
      {"closed by the folder's words", v11 + "Phase: 9 of 9 (Navigation)\nStatus: Milestone complete\n", all_done,
       "v1.1 Polish | - | 100 | /kelpa-next"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(headline(assess({roadmap, std::nullopt, c.state, c.plans})), c.headline) << c.what;
  }
  // The timeline agrees: an open milestone at 100 % is in progress, its last phase current.
  const Standing open = assess({roadmap, std::nullopt, cases[0].state, all_done});
  EXPECT_EQ(timeline(open), (std::vector<std::string>{"v1.1 Polish (current): 7+ 8+ 9*"}));
  ASSERT_EQ(open.milestones.size(), 1u);
  EXPECT_EQ(open.milestones[0].status, "inProgress");
}

TEST(StandingPhase, APhaseStillNamedAfterItsMilestoneShippedIsNoPhase) {
  // STATE.md from before the close: its milestone unknown to the roadmap, its phase the shipped one's.
  const std::string roadmap = "- ✅ **v0.1 MVP** — Phases 1-2 (shipped 2026-04-10)\n\n- [x] Phase 1: A\n- [x] Phase 2: B\n";
  const Standing s = assess({roadmap, std::nullopt, "---\nmilestone: v1.0\nstatus: executing\n---\nPhase: 02\n"});
  EXPECT_EQ(s.current_phase, std::nullopt);
}

TEST(StandingPhase, ANameIsTheRoadmapsNeverACountOrAStatus) {
  struct Case {
    const char* what;
    std::string roadmap;
    std::string state;
    const char* phase;
  };
  // The milestone's section lists no phase; its phases stand under a "## Phases" of their own.
  const std::string apart =
      "## Milestones\n\n- [x] **v1.0: Launch**\n- [ ] **v1.1: Hardening (Active)**\n\n## Active Milestone: v1.1 Hardening\n\n"
      "## Phases\n\n- [x] **Phase 4: Audit**\n- [ ] **Phase 5: Storage Contract Refactor**\n";
  const std::string v11 = "---\nmilestone: v1.1\nmilestone_name: Hardening\n---\n";
  const Case cases[] = {
      {"a count in the parentheses", apart, v11 + "Phase: 5 (phase 3 of 3 in active milestone)\n", "5 Storage Contract Refactor"},
      {"a shorter name in STATE.md", apart, v11 + "Phase: 5 — Storage\n", "5 Storage Contract Refactor"},
      {"a status in the parentheses, no roadmap name", "- [ ] Phase 1: A\n", "Phase: 7 (COMPLETE)\n", "7 "},
      {"a count, no roadmap name", "- [ ] Phase 1: A\n", "Phase: 7 (2 of 4)\n", "7 "},
      {"a name, no roadmap name", "- [ ] Phase 1: A\n", "Phase: 7 (Later work)\n", "7 Later work"},
  };
  for (const Case& c : cases) {
    const Standing s = assess({c.roadmap, std::nullopt, c.state});
    EXPECT_EQ(s.current_phase ? s.current_phase->number + " " + s.current_phase->name : "-", c.phase) << c.what;
  }
}

TEST(StandingCommand, StatesOwnNextStepElseTheDefaultOfTheCurrentPhase) {
  const std::string roadmap = "- [x] Phase 1: A\n- [ ] Phase 2: B\n";
  EXPECT_EQ(assess({roadmap, std::nullopt, "**Next action:** `/kelpa:plan-phase 02`\n"}).next_command, "/kelpa:plan-phase 02");
  EXPECT_EQ(assess({roadmap, std::nullopt, "Status: Executing\n"}).next_command, "/kelpa-execute-phase 2");
  EXPECT_EQ(assess({roadmap}).next_command, "/kelpa-execute-phase 2");
  // Every phase done but the milestone open: its last phase is still the current one.
  EXPECT_EQ(assess({"- [x] Phase 1: A\n"}).next_command, "/kelpa-execute-phase 1");
  EXPECT_EQ(assess({"- [x] Phase 1: A\n", std::nullopt, "Status: Milestone complete\n"}).next_command, "/kelpa-next");
  // A next step in words names no command: the default of the current phase.
  EXPECT_EQ(assess({roadmap, std::nullopt, "Next step: Execute Phase 2 (B)\n"}).next_command, "/kelpa-execute-phase 2");
}

TEST(StandingProgress, StatesFiguresOnlyWhereTheFolderHasNoPhases) {
  const std::string roadmap = "## Milestones\n\n- ✅ v1.0 — Phases 1-2 (shipped)\n\n- [x] Phase 1: A\n- [x] Phase 2: B\n";
  struct Case {
    const char* state;
    int pct;
  };
  const Case cases[] = {
      {"Milestone: v1.1 New\n---\n", 0},
      {"---\nprogress:\n  total_phases: 4\n  completed_phases: 1\n  total_plans: 10\n  completed_plans: 9\n---\n"
       "Milestone: v1.1 New\nProgress: [████] 90%\n", 25},
      {"---\nprogress:\n  total_plans: 10\n  completed_plans: 9\n---\nMilestone: v1.1 New\nProgress: 40%\n", 90},
      {"Milestone: v1.1 New\nProgress: [░░░░] 40%\n", 40},
      {"---\nprogress: {total_phases: 4, completed_phases: 1, percent: 90}\n---\nMilestone: v1.1 New\n", 25},
  };
  for (const Case& c : cases) EXPECT_EQ(assess({roadmap, std::nullopt, c.state}).progress_pct, c.pct) << c.state;
  // An unfinished milestone never shows 100: 199 of 200 plans is 99.
  Folder nearly{"- [ ] Phase 1: A\n"};
  for (int i = 0; i < 200; ++i) nearly.plans.push_back({"01-a", i > 0});
  const Standing almost = assess(nearly);
  EXPECT_FALSE(almost.complete);
  EXPECT_EQ(almost.progress_pct, 99);
  // A stated figure never overrides the phases: 1 of 2 done is 50, whatever the bar says.
  EXPECT_EQ(assess({"- [x] Phase 1: A\n- [ ] Phase 2: B\n", std::nullopt, "---\nprogress:\n  percent: 98\n---\n"}).progress_pct, 50);
}

TEST(StandingConflict, ACommittedMergeConflictIsReadOnItsFirstSide) {
  const std::string state =
      "**Current focus:** v1.8 Login\n<<<<<<< HEAD\nPhase: 2 of 3 (B)\n=======\nPhase: 3 of 3 (C)\n>>>>>>> other\n";
  EXPECT_EQ(headline(assess({"## Milestones\n\n- 🚧 v1.8 Login — Phases 1-3\n\n- [x] Phase 1: A\n- [ ] Phase 2: B\n"
                             "- [ ] Phase 3: C\n",
                             std::nullopt, state})),
            "v1.8 Login | 2 B | 33 | /kelpa-execute-phase 2");
}

TEST(StandingTemplates, FoldersInTheToolsOwnShapes) {
  // Today's template: a milestone list, folded shipped milestones, the open milestone's section
  // with a decimal phase inserted, details with plan bullets, and the progress table.
  const std::string roadmap =
      "# Roadmap: Atlas\n\n## Milestones\n\n- ✅ **v1.0 MVP** - Phases 1-3 (shipped 2026-01-20)\n"
      "- 🚧 **v1.1 Sharing** - Phases 4-6 (in progress)\n- 📋 **v2.0 Teams** - Phases 7-9 (planned)\n\n## Phases\n\n"
      "<details>\n<summary>✅ v1.0 MVP (Phases 1-3) - SHIPPED 2026-01-20</summary>\n\n"
      "### Phase 1: Foundation\n**Goal**: Set up\n**Plans**: 2 plans\n\nPlans:\n- [x] 01-01: Scaffold\n- [x] 01-02: CI\n\n"
      "### Phase 2: Maps\n### Phase 3: Export\n\n</details>\n\n### 🚧 v1.1 Sharing (In Progress)\n\n"
      "**Milestone Goal:** share maps\n\n#### Phase 4: Links\n**Goal**: share by link\n**Plans**: 2 plans\n\nPlans:\n"
      "- [x] 04-01: Tokens\n- [x] 04-02: Pages\n\n#### Phase 4.1: Link Expiry (INSERTED)\n**Plans**: 2 plans\n\nPlans:\n"
      "- [x] 04.1-01: Expiry\n- [ ] 04.1-02: Cleanup\n\n#### Phase 5: Embeds\n**Plans**: 3 plans\n\n#### Phase 6: Invites\n"
      "**Plans**: TBD\n\n### 📋 v2.0 Teams (Planned)\n\n#### Phase 7: Orgs\n\n## Progress\n\n"
      "| Phase | Milestone | Plans Complete | Status | Completed |\n|-------|-----------|----------------|--------|-----------|\n"
      "| 1. Foundation | v1.0 | 2/2 | Complete | 2026-01-10 |\n| 4. Links | v1.1 | 2/2 | Complete | 2026-02-01 |\n"
      "| 4.1. Link Expiry | v1.1 | 1/2 | In Progress | - |\n| 5. Embeds | v1.1 | 0/3 | Not started | - |\n";
  const std::string state =
      "---\nkelpa_state_version: 1.0\nmilestone: v1.1\nmilestone_name: Sharing\nstatus: executing\nprogress:\n"
      "  total_phases: 4\n  completed_phases: 1\n  total_plans: 7\n  completed_plans: 3\n  percent: 43\n---\n\n"
      "# Project State\n\n## Project Reference\n\n**Current focus:** Phase 4.1 — Link Expiry\n\n## Current Position\n\n"
      "Phase: 4.1 of 6 (Link Expiry)\nPlan: 2 of 2 in current phase\nStatus: In progress\n"
      "Last activity: 2026-02-03 — Completed 04.1-01-PLAN.md\n\nProgress: [████░░░░░░] 43%\n\n"
      "## Session Continuity\n\nLast session: 2026-02-03\nStopped at: Completed 04.1-01-PLAN.md\nResume file: None\n";
  Folder f{roadmap, std::nullopt, state,
           {{"04-links", true}, {"04-links", true}, {"04.1-link-expiry", true}, {"04.1-link-expiry"}, {"05-embeds"}}};
  Standing s = assess(f);
  // v1.1 holds 4, 4.1, 5 and 6: one done, 4.1 half through.
  EXPECT_EQ(headline(s), "v1.1 Sharing | 4.1 Link Expiry | 38 | /kelpa-execute-phase 4.1");
  EXPECT_EQ(timeline(s), (std::vector<std::string>{"v1.0 MVP: 1+ 2+ 3+", "v1.1 Sharing (current): 4+ 4.1* 5- 6-",
                                                   "v2.0 Teams: 7-"}));

  // The older template: a phase check-list, details outside any milestone, "Phase: N of M",
  // a "Next Steps" section; the milestone only in STATE.md.
  const std::string old_roadmap =
      "# Roadmap: Quill\n\n## Overview\n\nA writing app.\n\n## Phases\n\n- [x] **Phase 1: Editor** - rich text\n"
      "- [x] **Phase 2: Sync** - offline sync\n- [ ] **Phase 3: Publish** - export and share\n\n## Phase Details\n\n"
      "### Phase 1: Editor\n**Plans**: 2 plans\n\nPlans:\n- [x] 01-01: Core\n- [x] 01-02: Toolbar\n\n"
      "### Phase 3: Publish\n**Plans**: 2 plans\n\nPlans:\n- [ ] 03-01: Export\n- [ ] 03-02: Share\n\n## Progress\n\n"
      "| Phase | Plans Complete | Status | Completed |\n|-------|----------------|--------|-----------|\n"
      "| 1. Editor | 2/2 | Complete | 2026-01-05 |\n| 2. Sync | 1/1 | Complete | 2026-01-07 |\n"
      "| 3. Publish | 0/2 | Not started | - |\n";
  const std::string old_state =
      "# Project State\n\n## Current Position\n\nMilestone: v1.0 Launch\nPhase: 2 of 3 (Sync)\nPlan: 1 of 1 in current phase\n"
      "Status: Phase complete\n\nProgress: ███████░░░ 67%\n\n## Next Steps\n\n- `/kelpa:plan-phase 3` to plan Publish\n";
  Standing o = assess({old_roadmap, std::nullopt, old_state, {{"01-editor", true}, {"01-editor", true}, {"02-sync", true}}});
  EXPECT_EQ(headline(o), "v1.0 Launch | 3 Publish | 67 | /kelpa:plan-phase 3");
  EXPECT_EQ(timeline(o), (std::vector<std::string>{"v1.0 Launch (current): 1+ 2+ 3*"}));
}

TEST(StandingPhases, OnlyTheNineNineNineNumbersAreTheBacklog) {
  const std::string roadmap =
      "## Milestones\n\n- 🚧 **v9.0 Wide** — Phases 998-9991 (in progress)\n\n- [x] Phase 998: A\n- [ ] Phase 999: B\n"
      "- [ ] Phase 9990: C\n- [ ] Phase 9991: D\n\n## Backlog\n\n- [ ] Phase 999.1: Someday\n";
  const Standing s = assess({roadmap, std::nullopt, std::nullopt, {{"999.2-later", false}}});
  EXPECT_EQ(timeline(s), (std::vector<std::string>{"v9.0 Wide (current): 998+ 999* 9990- 9991-", "?: 999.1- 999.2-"}));
}

TEST(StandingLarge, ARoadmapOfTenThousandMilestonesIsReadWhole) {
  // Every milestone shipped but the last, two phases each; STATE.md on the last one.
  constexpr std::size_t N = 10000;
  const auto version = [](std::size_t i) { return "v" + std::to_string(i / 100) + "." + std::to_string(i % 100); };
  std::string roadmap = "# Roadmap\n\n## Milestones\n\n";
  for (std::size_t i = 0; i < N; ++i) {
    const bool shipped = i + 1 < N;
    roadmap += std::string("- ") + (shipped ? "✅" : "🚧") + " **" + version(i) + " Step " + std::to_string(i) +
               "** — Phases " + std::to_string(2 * i + 1) + "-" + std::to_string(2 * i + 2) +
               (shipped ? " (shipped)\n" : " (in progress)\n");
  }
  roadmap += "\n## Phases\n\n";
  for (std::size_t i = 0; i < 2 * N; ++i) {
    roadmap += std::string("- [") + (i + 1 < 2 * N ? "x" : " ") + "] **Phase " + std::to_string(i + 1) + ": P" +
               std::to_string(i) + "**\n";
  }
  const Standing s = assess({roadmap, std::nullopt, "Milestone: " + version(N - 1) + "\nPhase: " + std::to_string(2 * N) + "\n"});
  EXPECT_EQ(headline(s), version(N - 1) + " Step 9999 | 20000 P19999 | 50 | /kelpa-execute-phase 20000");
  ASSERT_EQ(s.milestones.size(), N);
  EXPECT_EQ(s.milestones[4999].name, version(4999) + " Step 4999");
  EXPECT_EQ(s.milestones[4999].status, "shipped");
  ASSERT_EQ(s.milestones[4999].phases.size(), 2u);
  EXPECT_EQ(s.milestones[4999].phases[1].number, "10000");
  EXPECT_TRUE(s.milestones.back().current);

  // MILESTONES.md's history of as many, each found by its version and none twice.
  std::string history = "# Milestones\n\n";
  for (std::size_t i = 0; i < N; ++i) {
    history += "## " + version(i) + " Step " + std::to_string(i) + " (Shipped: 2026-01-01)\n\n";
  }
  const Standing h = assess({std::nullopt, history, "Milestone: " + version(1234) + "\n"});
  EXPECT_EQ(h.current_milestone ? h.current_milestone->name : "-", version(N - 1) + " Step 9999");  // STATE.md is stale
  EXPECT_EQ(h.current_milestone ? h.current_milestone->index : 0u, N);
}
