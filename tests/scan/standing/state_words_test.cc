// STATE.md's words, each convention on the lines real folders write.

#include "scan/standing/state_words.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "parser/state_facts.h"

using namespace kelpa::scan::standing;

// Checks how STATE.md's free wording is read. The first tests pass single lines to the small
// matchers, which tell placeholders, counts, statuses and phase numbers from real names. The later
// ones run whole texts through read_state_facts first, so they also depend on how the parser sorts
// lines and front matter into fields. The answers say whether the milestone is closed, which phase
// is in hand, and which phases come next or are held back.
TEST(StateWords, MilestoneLinesThatNameNoMilestone) {
  struct Case {
    const char* line;
    bool none;
  };
  // The whole line must be a placeholder, whatever its case. Matching on the opening letters would
  // lose "Nonesuch", "N Queens" and "NA Launch", and "milestone" is empty only when it stands
  // alone.
  const Case cases[] = {
      {"None active", true},   {"none", true},    {"—", true},         {"-", true},
      {"TBD", true},           {"N/A", true},     {"milestone", true}, {"(none)", true},
      {"v1.2 Sync", false},    {"Nonesuch", false}, {"Milestone 2", false}, {"Next milestone", false},
      {"N Queens", false},     {"NA Launch", false},
  };
  for (const Case& c : cases) EXPECT_EQ(names_no_milestone(c.line), c.none) << c.line;
}

TEST(StateWords, CountsAndStatusesAreNoPhaseNames) {
  struct Case {
    const char* words;
    bool not_a_name;
  };
  // A count needs a number on both sides of "of", so "Storage of 3 kinds" remains a name, as does
  // "In-App Purchases" despite its opening "In".
  const Case cases[] = {
      {"phase 3 of 3 in active milestone", true},
      {"2 of 4", true},
      {"COMPLETE", true},
      {"in progress", true},
      {"Not started", true},
      {"Executing", true},
      {"Research, Captures, Hygiene", false},
      {"In-App Purchases", false},
      {"Storage of 3 kinds", false},
  };
  for (const Case& c : cases) EXPECT_EQ(counts_or_states(c.words), c.not_a_name) << c.words;
}

TEST(StateWords, WhatClosesAMilestone) {
  const std::optional<std::string> v12 = "v1.2";
  struct Case {
    const char* status;
    bool closes;
  };
  // The line is judged as being on v1.2, so "v1.1 shipped" closes nothing here. "Shipped" alone
  // closes the milestone, while "Complete" alone does not.
  const Case cases[] = {
      {"Milestone complete", true},
      {"milestone_complete", true},
      {"Between milestones", true},
      {"v1.2 shipped", true},
      {"Shipped", true},
      {"Ready for /kelpa:new-milestone", true},
      {"All 4 phases complete", true},
      // A phase, a bare "complete", or another milestone.
      {"Complete", false},
      {"completed", false},
      {"Phase complete — ready for verification", false},
      {"Phase 3 complete", false},
      {"v1.1 shipped", false},
      {"New milestone started", false},
  };
  for (const Case& c : cases) EXPECT_EQ(says_milestone_complete(c.status, v12, std::nullopt), c.closes) << c.status;
}

TEST(StateWords, ThePhaseAPhaseLineNames) {
  struct Case {
    const char* line;
    const char* number;  // "" for none
    const char* key;
    const char* name;
  };
  // The number stays as written and the key drops leading zeros, so "03" and "3" meet under one
  // key. A name is taken only from parentheses, and not when they hold a count: "2b — Plugin" and
  // "5 (phase 3 of 3 in active milestone)" both give an empty one.
  const Case cases[] = {
      {"3 of 5 (Core)", "3", "3", "Core"},
      {"09", "09", "9", ""},
      {"03-core-domain", "03", "3", ""},
      {"[03/05] — Core", "03", "3", ""},
      {"2b — Plugin", "2b", "2b", ""},
      {"Phase 4 - D", "4", "4", ""},
      {"5 (phase 3 of 3 in active milestone)", "5", "5", ""},
      {"9 of 13 (Research, Captures, Hygiene) — first v1.2 phase", "9", "9", "Research, Captures, Hygiene"},
      {"None (between milestones)", "", "", ""},
      {"Not started (run /kelpa:create-roadmap)", "", "", ""},
  };
  for (const Case& c : cases) {
    const std::optional<StatedPhase> p = stated_phase(c.line);
    if (*c.number == '\0') {
      EXPECT_FALSE(p) << c.line;
      // Rows that expect no phase stop here, as the checks below read through the optional.
      continue;
    }
    ASSERT_TRUE(p) << c.line;
    EXPECT_EQ(p->number, c.number) << c.line;
    EXPECT_EQ(p->key, c.key) << c.line;
    EXPECT_EQ(p->name, c.name) << c.line;
  }
}

TEST(StateWords, WhatClosesTheMilestoneStateMdIsOn) {
  const std::optional<std::string> v11 = "v1.1";
  struct Case {
    const char* state;
    bool closes;
  };
  // The same word weighs differently by field: "Complete (9 of 9)" on the Phase line closes the
  // milestone, "Complete" on the Status line does not. A next action of completing the milestone
  // means it is still open.
  const Case cases[] = {
      {"Status: Milestone complete\n", true},
      {"---\nstatus: milestone_complete\n---\n", true},
      {"Milestone: v1.1 Polish (SHIPPED 2026-02-04)\n", true},
      {"Phase: Complete (9 of 9)\n", true},
      {"Phase: All v1.1 phases complete\n", true},
      {"**Current focus:** between milestones\n", true},
      {"Phase: 9 of 9 (Navigation)\nStatus: Phase complete\nNext action: /kelpa:complete-milestone\n", false},
      {"Status: Complete\n", false},
      {"Milestone: v1.1 Polish\nStatus: v1.0 shipped\n", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(state_closes_milestone(kelpa::parser::state::read_state_facts(c.state), v11, std::nullopt), c.closes)
        << c.state;
  }
}

TEST(StateWords, ThePhasesStateMdHandsOverToOrHoldsBack) {
  struct Case {
    const char* state;
    std::vector<std::string> next;
    std::vector<std::string> held;
  };
  // A finished phase is listed in next as well: "Phase 3 complete, ready for Phase 4" gives both 3
  // and 4, so a caller must pass over those already done. Phases after "before" or "until" are
  // held instead. The entries are keys without padding, "05" becoming "5".
  const Case cases[] = {
      {"Status: Phase 3 complete, ready for Phase 4\n", {"3", "4"}, {}},
      {"Next action: `/kelpa:plan-phase 05`\n", {"5"}, {}},
      {"**Current focus:** Phase 95 — Spectra (next)\n", {"95"}, {}},
      {"Status: Phase 9 paused; follow-up required before Phase 10 can start\n", {"9"}, {"10"}},
      {"Status: waiting until phase 7 lands\n", {}, {"7"}},
      {"Status: In progress\n", {}, {}},
  };
  for (const Case& c : cases) {
    const NextPhases n = next_phases_named(kelpa::parser::state::read_state_facts(c.state));
    EXPECT_EQ(n.next, c.next) << c.state;
    EXPECT_EQ(n.held, c.held) << c.state;
  }
}

TEST(StateWords, ThePhaseStateMdIsOnAndWhatItsCountsSay) {
  struct Case {
    const char* state;
    const char* key;  // "" for none
    std::optional<bool> counts_complete;
  };
  // The Phase line beats the current focus, which counts only if it gives a phase number. Totals
  // of 0 say nothing, although 0 of 0 would pass a plain test for equality.
  const Case cases[] = {
      {"Phase: 3 of 5 (Core)\n**Current focus:** Phase 4 — Sync\n", "3", std::nullopt},
      {"**Current focus:** Phase 4 — Sync\n", "4", std::nullopt},
      {"**Current focus:** Sync polish\n", "", std::nullopt},
      {"---\nprogress:\n  total_phases: 4\n  completed_phases: 4\n---\n", "", true},
      {"---\nprogress:\n  total_phases: 4\n  completed_phases: 1\n---\n", "", false},
      {"---\nprogress:\n  total_phases: 0\n  completed_phases: 0\n---\n", "", std::nullopt},
  };
  for (const Case& c : cases) {
    const kelpa::parser::state::StateFacts facts = kelpa::parser::state::read_state_facts(c.state);
    const std::optional<StatedPhase> p = state_phase(facts);
    // An absent phase becomes the empty string that the cases use for none.
    EXPECT_EQ(p ? p->key : std::string(), c.key) << c.state;
    EXPECT_EQ(counts_say_complete(facts.counts), c.counts_complete) << c.state;
  }
}
