// What STATE.md says of where a project stands, in the wordings the planning tool has used,
// and the next step it writes, wherever it writes it.

#include "parser/state_facts.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using kelpa::parser::state::command_in;
using kelpa::parser::state::first_side_of_conflicts;
using kelpa::parser::state::read_state_facts;
using kelpa::parser::state::StateFacts;

TEST(StateFacts, LabelsInEveryWording) {
  struct Case {
    const char* text;
    std::optional<std::string> milestone, focus, phase, status;
  };
  const Case cases[] = {
      {"Milestone: v1.1 Polish\nPhase: 3 of 8 (Core)\nStatus: Executing\n", "v1.1 Polish", std::nullopt, "3 of 8 (Core)",
       "Executing"},
      {"**Milestone:** v1.0 MVP — in progress\n**Phase:** 4 of 12 (Tests) - COMPLETE\n**Status:** Phase complete\n",
       "v1.0 MVP — in progress", std::nullopt, "4 of 12 (Tests) - COMPLETE", "Phase complete"},
      {"- **Milestone**: v1.0\n- **Current Phase**: 9.2 (Overview)\n- **Phase Status**: ✅ Verified\n", "v1.0",
       std::nullopt, "9.2 (Overview)", std::nullopt},
      {"**Current focus:** v1.8 Social Login -- Phase 42\n\n**Current Phase:** 2 of 6\n**Phase:** 9\n", std::nullopt,
       "v1.8 Social Login \u2013 Phase 42", "2 of 6", std::nullopt},  // "--" read as a dash
      // Labels written as headings.
      {"## Milestone: v1.2 Sharing\n### Current Phase: 4 — Links\n### Status: Executing\n", "v1.2 Sharing", std::nullopt,
       "4 — Links", "Executing"},
      // Labels inside a fenced block are examples, not the state.
      {"```\nMilestone: v9\n```\nPhase: None (between milestones)\n", std::nullopt, std::nullopt,
       "None (between milestones)", std::nullopt},
  };
  for (const Case& c : cases) {
    const StateFacts f = read_state_facts(c.text);
    EXPECT_EQ(f.milestone_line, c.milestone) << c.text;
    EXPECT_EQ(f.focus_line, c.focus) << c.text;
    EXPECT_EQ(f.phase_line, c.phase) << c.text;
    EXPECT_EQ(f.statuses.empty() ? std::nullopt : std::optional<std::string>(f.statuses.front()), c.status) << c.text;
  }
}

TEST(StateFacts, FrontMatterIsReadLineByLineWhateverYamlMakesOfIt) {
  // "2026-07-07 -- fix: renderer" is no YAML a reader accepts; the other keys still count.
  const StateFacts f = read_state_facts(
      "---\nmilestone: v1.0\nmilestone_name: milestone\nstatus: executing\n"
      "last_activity: 2026-07-07 -- fix: renderer\nprogress:\n  total_phases: 12\n  completed_phases: 6\n"
      "  totalPlans: 55\n  completed_plans: \"47\"\n  percent: 85\n---\n\nStatus: Done\nProgress: [███] 100%\n");
  EXPECT_EQ(f.fm_milestone, "v1.0");
  EXPECT_EQ(f.fm_milestone_name, std::nullopt);  // the template's placeholder names nothing
  EXPECT_EQ(f.statuses, (std::vector<std::string>{"Done", "executing"}));
  EXPECT_EQ(f.counts.total_phases, 12);
  EXPECT_EQ(f.counts.completed_phases, 6);
  EXPECT_EQ(f.counts.total_plans, 55);
  EXPECT_EQ(f.counts.completed_plans, 47);
  EXPECT_EQ(f.stated_percent, 85);  // the front matter's, before the bar's
  EXPECT_EQ(read_state_facts("**Overall:** 2/6 phases complete (33%)\n").stated_percent, 33);
  // A byte-order mark before the front matter, a percent written with its sign.
  const StateFacts marked = read_state_facts("\xEF\xBB\xBF---\nmilestone: v2.0\nprogress:\n  total_phases: 4\n"
                                             "  completed_phases: 1\n  percent: 25%\n---\n");
  EXPECT_EQ(marked.fm_milestone, "v2.0");
  EXPECT_EQ(marked.counts.completed_phases, 1);
  EXPECT_EQ(marked.stated_percent, 25);
  // A value YAML cannot read states nothing; its neighbours still count.
  struct Case {
    const char* line;
    std::optional<std::string> milestone;
  };
  const Case cases[] = {
      {"milestone: [v1.0", std::nullopt},
      {"milestone: {v1.0", std::nullopt},
      {"milestone: \"v1.0", std::nullopt},
      {"milestone: '", std::nullopt},
      {"milestone: [v1.0]", "[v1.0]"},
      {"milestone: \"v1.0\"", "v1.0"},
      {"milestone: v1.0 [beta", "v1.0 [beta"},
  };
  for (const Case& c : cases) {
    const StateFacts damaged = read_state_facts(std::string("---\n") + c.line + "\nstatus: executing\n---\n");
    EXPECT_EQ(damaged.fm_milestone, c.milestone) << c.line;
    EXPECT_EQ(damaged.statuses, std::vector<std::string>{"executing"}) << c.line;
  }
}

TEST(StateFacts, TheNextStepWhereverItIsWritten) {
  struct Case {
    const char* text;
    std::optional<std::string> command;
  };
  const Case cases[] = {
      {"## Next Command\n\n```\n/kelpa-execute-phase 4\n```\n", "/kelpa-execute-phase 4"},
      {"## Next Command\n\n/other-tool go\n", "/other-tool go"},  // the section's own line, whatever the tool
      {"## Next Action\n\nPlan Phase 3: `/kelpa:discuss-phase 3` or `/kelpa:plan-phase 3`\n", "/kelpa:discuss-phase 3"},
      {"## Next Steps\n\n1. Run `/kelpa:plan-phase 10` to plan Phase 10\n", "/kelpa:plan-phase 10"},
      {"**Next action:** `/kelpa:plan-phase 02`\n", "/kelpa:plan-phase 02"},
      {"Resume with: /kelpa-resume-work --auto\n", "/kelpa-resume-work --auto"},
      {"Status: Milestone v1.0 complete and archived; ready for `$kelpa-new-milestone`\n", "$kelpa-new-milestone"},
      {"- Ready for next milestone planning with `/kelpa:new-milestone`\n", "/kelpa:new-milestone"},
      // Lists of several commands, code blocks, emphasis and other headings of the section.
      {"## Next Steps\n\n1. `/kelpa:discuss-phase 2`\n2. `/kelpa:plan-phase 2`\n", "/kelpa:discuss-phase 2"},
      {"### What's Next\n\n```bash\n$kelpa-plan-phase 2\n```\n", "$kelpa-plan-phase 2"},
      {"## Next Up\n\n**/kelpa:execute-phase 3** — build it\n", "/kelpa:execute-phase 3"},
      {"**Next Action**: _/kelpa:plan-phase 2_ (after review)\n", "/kelpa:plan-phase 2"},
      {"## Session Continuity\n\nResume with: `/kelpa:resume-work`\n", "/kelpa:resume-work"},
      {"Next step: Execute Phase 42 (Polish)\n", std::nullopt},
      {"## Next Steps\n\n- [x] `/kelpa:plan-phase 3`\n- ~~/kelpa:discuss-phase 3~~\n- [ ] `/kelpa:execute-phase 3`\n",
       "/kelpa:execute-phase 3"},
      // Commands met in a history are no next step, and a "None" next action gives none.
      {"- **Next action:** None — milestone achieved\n- Used /kelpa:plan-phase 3 on Monday\n", std::nullopt},
      {"## Next Command\n\n## Other\n\n/kelpa-next\n", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(read_state_facts(c.text).next_command, c.command) << c.text;

  EXPECT_EQ(command_in("run /kelpa:plan-phase 9.2 to plan it"), "/kelpa:plan-phase 9.2");
  EXPECT_EQ(command_in("see /kelpa-next."), "/kelpa-next");
  EXPECT_EQ(command_in("a path: docs/kelpa-next and $kelpa"), std::nullopt);
  EXPECT_EQ(command_in("**/kelpa-next**"), "/kelpa-next");
  EXPECT_EQ(command_in("[/kelpa:plan-phase 4](#)"), "/kelpa:plan-phase 4");
}

TEST(StateFacts, ACommittedConflictIsReadOnItsFirstSide) {
  const std::string text =
      "# State\n<<<<<<< HEAD\nPhase: 42 of 42\n=======\nPhase: 41 of 42\n>>>>>>> phase-41\nStatus: x\n"
      "<<<<<<< ours\nA\n||||||| base\nB\n=======\nC\n>>>>>>> theirs\n=======\n";
  EXPECT_EQ(first_side_of_conflicts(text), "# State\nPhase: 42 of 42\nStatus: x\nA\n=======\n");
  EXPECT_EQ(first_side_of_conflicts("Title\n=======\nbody\n"), "Title\n=======\nbody\n");  // a heading's underline
  EXPECT_EQ(read_state_facts(first_side_of_conflicts(text)).phase_line, "42 of 42");
}
