// STATE.md: milestone, phase, status, next command, front-matter progress, and the excerpt.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "parser/state.h"

using namespace kelpa::parser;
using namespace kelpa::parser::state;

namespace {

// Turns a text that must parse into a plain document for the field checks. A failed parse is
// recorded with its error text, which is streamed only when the expectation fails, and an empty
// StateDocument is returned so that the caller's remaining checks still run instead of
// dereferencing a result that holds no value.
StateDocument parsed(std::string_view text) {
  auto doc = parse_state(text);
  EXPECT_TRUE(doc) << doc.error().text();
  return doc ? *doc : StateDocument{};
}

// The counterpart of parsed() for texts that must fail. A text that parses returns "<ok>", which
// equals no expected message, so the caller's own comparison fails. The kind is checked here once,
// which keeps an encoding error from passing as a front matter one.
std::string frontmatter_error(std::string_view text) {
  auto doc = parse_state(text);
  if (doc) return "<ok>";
  EXPECT_EQ(doc.error().kind(), ParseError::Kind::frontmatter);
  return doc.error().text();
}

}  // namespace

// The phase identity is the first word after the label plus the text in parentheses: "3 of 8 (Core
// Features)" gives {"3", "Core Features"}. Text outside parentheses is no name, so "[2/5] Setup"
// gives {"2/5", ""}, and a lone "(none)" fills both parts. An empty Milestone or Status label lets
// a later line supply the value, but a phase line opening with a dash stops the search even though
// a good one follows.
TEST(StateFields, MilestonePhaseAndStatusLines) {
  struct Case {
    const char* what;
    std::string text;
    std::optional<std::string> milestone;
    std::optional<PhaseIdentity> phase;
    std::optional<std::string> status;
  };
  const Case cases[] = {
      {"tiny file", "# S", std::nullopt, std::nullopt, std::nullopt},
      {"bold labels kept as written", "**Milestone:** v1.0 MVP \u2014 in progress\n**Phase:** 03-auth (Authentication) \u2014 planning\n**Status:** Ready to plan\n",
       "v1.0 MVP \u2014 in progress", PhaseIdentity{"03-auth", "Authentication"}, "Ready to plan"},
      {"plain labels", "Milestone: v2\nPhase: 3 of 8 (Core Features)\nStatus: Executing\n", "v2",
       PhaseIdentity{"3", "Core Features"}, "Executing"},
      {"empty label passed over", "Milestone:\nStatus:\nMilestone: later\nStatus:   done  \n", "later", std::nullopt,
       "done"},
      {"bracketed number", "Phase: [2/5] Setup\n", std::nullopt, PhaseIdentity{"2/5", ""}, std::nullopt},
      {"parenthesised number", "Phase: (none)\n", std::nullopt, PhaseIdentity{"none", "none"}, std::nullopt},
      {"unusable first phase line ends the search", "Phase: \u2014 (n/a)\nPhase: 4 (Real)\n", std::nullopt,
       std::nullopt, std::nullopt},
      {"indented and crlf", "  Milestone: v3\r\n\tPhase: 2\r\n", "v3", PhaseIdentity{"2", ""}, std::nullopt},
      {"heading is not a label", "## Milestone: v9\n### Phase: 1\n", std::nullopt, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    const StateDocument doc = parsed(c.text);
    // Only the name is compared here, with an absent milestone mapped to nullopt so that both
    // sides have the same type.
    EXPECT_EQ(doc.milestone ? std::optional(doc.milestone->name) : std::nullopt, c.milestone) << c.what;
    if (doc.milestone) {
      // STATE.md gives a single milestone line, and the document numbers it 1. The check needs the
      // guard above, because cases without a milestone have nothing to dereference.
      EXPECT_EQ(doc.milestone->index, 1u) << c.what;
    }
    EXPECT_EQ(doc.current_phase, c.phase) << c.what;
    EXPECT_EQ(doc.status, c.status) << c.what;
  }
}

// With no labelled lines in the body, the values come from the front matter: milestone_name first,
// then milestone. In the progress block "03" is read as 3, "~" leaves its count unset, the unknown
// key "other" is ignored although it holds a list, and a percent of 150 is kept because it fits in
// eight bits.
TEST(StateFields, FrontmatterFallbacksAndProgress) {
  const StateDocument only_fm = parsed(
      "---\nmilestone: v1.0\nmilestone_name: MVP\nstatus: planning\nprogress:\n  totalPhases: 8\n"
      "  completedPhases: 03\n  totalPlans: ~\n  percent: 150\n  other: [1, 2]\n---\n");
  // Stops the test here if there is no milestone, since the next line dereferences it.
  ASSERT_TRUE(only_fm.milestone);
  EXPECT_EQ(only_fm.milestone->name, "MVP");
  EXPECT_EQ(only_fm.status, "planning");
  EXPECT_EQ(only_fm.next_command, "/kelpa-next");
  // Filled field by field and then compared whole, so the counts not set here must also be unset
  // in the parsed document. That covers totalPlans, which was written as "~".
  StateProgress progress;
  progress.total_phases = 8;
  progress.completed_phases = 3;
  progress.percent = 150;
  EXPECT_EQ(only_fm.progress, progress);

  // Lines win over the front matter; "milestone" is the second fallback.
  const StateDocument lines_win = parsed("---\nmilestone: v1.0\nstatus: old\n---\nStatus: new\n");
  EXPECT_EQ(lines_win.milestone->name, "v1.0");
  EXPECT_EQ(lines_win.status, "new");
  // Front matter without a progress key leaves the progress empty rather than holding a block of
  // unset counts.
  EXPECT_FALSE(lines_win.progress);

  // percent keeps only the low eight bits.
  EXPECT_EQ(parsed("---\nprogress:\n  percent: 300\n---\n").progress->percent, 44);
  // The negative side of the same rule: -1 wraps to 255, just as 300 above leaves 300 - 256 = 44.
  EXPECT_EQ(parsed("---\nprogress:\n  percent: -1\n---\n").progress->percent, 255);
  // A block of comments only, an empty block and an unclosed block give no data.
  EXPECT_FALSE(parsed("---\n# nothing\n---\nStatus: s\n").progress);
  EXPECT_EQ(parsed("---\n---\nStatus: s\n").status, "s");
  // The integer milestone would be a type error if this were read as front matter. The parse
  // succeeds because the block never closes, so its lines count as body text and the Status line
  // is found there.
  EXPECT_EQ(parsed("---\nmilestone: 2\nStatus: s\n").status, "s");
  // YAML 1.2: "yes" is text, quoted numbers are text.
  EXPECT_EQ(parsed("---\nstatus: yes\nmilestone: '2'\n---\n").milestone->name, "2");
}

TEST(StateFields, FrontmatterErrorsFailTheWholeParse) {
  struct Case {
    const char* what;
    std::string text;
    std::string error;  // exact, or a prefix ending in "..."
  };
  const Case cases[] = {
      {"number milestone", "---\nmilestone: 1.0\n---\nStatus: s\n", "Type error, expected: string"},
      {"integer milestone", "---\nmilestone: 2\n---\n", "Type error, expected: string"},
      {"boolean status", "---\nstatus: true\n---\n", "Type error, expected: string"},
      {"list status", "---\nstatus: [a]\n---\n", "Type error, expected: string"},
      {"float percent", "---\nprogress:\n  percent: 62.5\n---\n", "Type error, expected: integer"},
      {"text count", "---\nprogress:\n  totalPlans: many\n---\n", "Type error, expected: integer"},
      {"progress not a map", "---\nprogress: 5\n---\n", "Type error, expected: hash map"},
      {"top level list", "---\n- a\n- b\n---\n", "Type error, expected: hash map"},
      // The file's line and a plain cause, never the reader's own words.
      {"unclosed list", "---\nmilestone: [v1\n---\nMilestone: x\n", "line 2: a '[' is never closed by a ']'"},
      {"colon inside a value", "---\nmilestone: v1.0\nstatus: Phase 2: Sync: done\n---\n",
       "line 3: a value holds ': ' or a key stands where a value should; put the value in quotes"},
      {"blank lines open the block", "---\n\n\nstatus: a: b\n---\n",
       "line 4: a value holds ': ' or a key stands where a value should; put the value in quotes"},
      {"a tab indents", "---\nprogress:\n\tpercent: 5\n---\n", "line 3: ..."},
  };
  for (const Case& c : cases) {
    const std::string got = frontmatter_error(c.text);
    if (c.error.ends_with("...")) {
      EXPECT_EQ(got.rfind(c.error.substr(0, c.error.size() - 3), 0), 0u) << c.what << ": " << got;
      // The expected text, dots included, is longer than the prefix, so a message consisting of
      // the line number alone fails.
      EXPECT_GT(got.size(), c.error.size()) << c.what;
    } else {
      EXPECT_EQ(got, c.error) << c.what;
    }
  }
  // parse_state sees only text, so the path is supplied when the error is turned into an issue.
  // That step also names the kind and puts a general sentence in front of the error's text.
  auto issue = parse_state("---\nstatus: true\n---\n").error().issue("/p/.planning/STATE.md");
  EXPECT_EQ(issue, (ParseIssue{"/p/.planning/STATE.md", "frontmatter",
                               "frontmatter could not be parsed: Type error, expected: string"}));
}

// Only a level two heading opens the section, and only the next level two heading closes it: the
// "###" and "#" headings inside are passed over. If the section gives no command, the default is
// built from the phase number, or is /kelpa-next when there is no phase.
TEST(StateNextCommand, SectionScan) {
  struct Case {
    const char* what;
    std::string text;
    std::string command;
  };
  const Case cases[] = {
      {"fenced command", "## Next Command\n\nRun this:\n```\n/kelpa-execute-phase 4\n```\n", "/kelpa-execute-phase 4"},
      {"plural heading", "## Next Commands\n/kelpa-plan\n", "/kelpa-plan"},
      {"level three heading is not the section", "### Next Command\n/kelpa-plan\n", "/kelpa-next"},
      {"next level two heading ends the section", "## Next Command\nnothing yet\n## Notes\n/kelpa-plan\n",
       "/kelpa-next"},
      {"sub headings inside the section", "## Next Command\n### Soon\n# Big\n  /kelpa-verify  \n", "/kelpa-verify"},
      {"command before the heading is not used", "/kelpa-early\n## Next Command\n", "/kelpa-next"},
      {"default from phase", "Phase: 03-auth (Auth)\n", "/kelpa-execute-phase 03-auth"},
      {"default without phase", "Nothing here\n", "/kelpa-next"},
      {"repeated heading restarts", "## Next Command\ntext\n## Next Command\n/kelpa-two\n", "/kelpa-two"},
  };
  for (const Case& c : cases) EXPECT_EQ(parsed(c.text).next_command, c.command) << c.what;
}

// The excerpt is the Current Position section, opened by a heading of level one or two, or the
// whole body when no such heading exists. Fenced blocks are dropped, and blank lines around the
// result are trimmed.
TEST(StateExcerpt, SectionFencesAndLimits) {
  struct Case {
    const char* what;
    std::string text;
    std::string excerpt;
  };
  // Twenty-five lines against a limit of twenty, so the last five must be missing from the
  // excerpt.
  std::string many_lines = "## Current Position\n";
  for (int i = 1; i <= 25; ++i) many_lines += "line " + std::to_string(i) + "\n";
  std::string first_twenty;
  // Newlines go between the lines, not after the last one, because the excerpt has no trailing
  // newline. The inner parentheses build a std::string first, as two string literals cannot be
  // added.
  for (int i = 1; i <= 20; ++i) first_twenty += (i > 1 ? "\n" : "") + ("line " + std::to_string(i));
  const Case cases[] = {
      {"section only", "# State\nintro\n## Current Position\n\nPhase: 3\n### Detail\nmore\n## Next\nafter\n",
       "Phase: 3\n### Detail\nmore"},
      {"level three heading selects nothing", "---\nstatus: x\n---\n### Current Position\nbody\n",
       "### Current Position\nbody"},
      // The whole file after its front matter, never the block itself.
      {"front matter without the section", "---\nmilestone: v1.0\nstatus: executing\n---\n\n# State\nPhase 2\n",
       "# State\nPhase 2"},
      {"front matter before the section", "---\nstatus: x\n---\n## Current Position\nPhase: 3\n", "Phase: 3"},
      {"an unclosed block is text", "---\nstatus: x\nbody\n", "---\nstatus: x\nbody"},
      {"empty heading does not end the section", "# Current Position\na\n##\nb\n#   \nc\n", "a\n##\nb\n#   \nc"},
      {"fenced block removed", "## Current Position\na\n```\ncode\n```\nb\n", "a\nb"},
      {"unclosed fence drops the rest", "## Current Position\na\n  ```sh\nb\nc\n", "a"},
      {"twenty lines", many_lines, first_twenty},
      {"empty file", "", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(extract_state_excerpt(c.text, 20, 2048), c.excerpt) << c.what;

  // The byte cut never splits a character and ends without white space.
  std::string long_text = std::string(2046, 'a') + " \u00e9\u00e9\u00e9";
  // The letters and the space fill 2047 bytes, and the first two-byte character would end at 2049.
  // It is dropped whole, and then the space left at the end is trimmed, which leaves 2046 letters.
  const std::string cut = extract_state_excerpt(long_text, 20, 2048);
  EXPECT_EQ(cut, std::string(2046, 'a'));
  // Here the two-byte character straddles the limit directly after 2047 letters, so the cut moves
  // back to 2047 with no white space to trim.
  std::string multibyte = std::string(2047, 'a') + "\u00e9z";
  EXPECT_EQ(extract_state_excerpt(multibyte, 20, 2048), std::string(2047, 'a'));
}

TEST(StateBytes, InvalidUtf8AndConflictMarkers) {
  // "Status: ok" and its newline take 11 bytes, so the bad byte is at index 11. 0xC3 opens a
  // two-byte sequence, but 0x28 cannot continue it, hence a bad sequence of one byte. The good
  // line before it does not save the parse.
  auto bad = parse_state("Status: ok\n\xc3\x28");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind(), ParseError::Kind::invalid_utf8);
  EXPECT_EQ(bad.error().text(), "invalid utf-8 sequence of 1 bytes from index 11");
  EXPECT_EQ(bad.error().issue("/s").message, "input is not valid UTF-8: invalid utf-8 sequence of 1 bytes from index 11");

  // A committed merge conflict: the first usable lines win, nothing fails.
  const StateDocument conflict = parsed(
      "<<<<<<< HEAD\nPhase: 3 (Search)\nStatus: Executing\n=======\nPhase: 4 (Export)\n>>>>>>> branch\n");
  EXPECT_EQ(conflict.current_phase, (PhaseIdentity{"3", "Search"}));
  EXPECT_EQ(conflict.status, "Executing");
  // A conflict inside the front matter is simply not YAML.
  EXPECT_EQ(frontmatter_error("---\n<<<<<<< HEAD\nstatus: a\n=======\nstatus: b\n>>>>>>> x\n---\n")
                .rfind("line ", 0),
            0u);
}

// ---- the shapes of real STATE.md files ----

TEST(StateRealShapes, KeyFormsListMarkersAndCurrentPhase) {
  // A key may follow one list marker ("-", "*" or "+") and may be bold with its colon inside or
  // outside the stars. A second marker or a double hyphen makes the line ordinary text.
  struct Case {
    const char* what;
    std::string text;
    std::optional<std::string> milestone;
    std::optional<PhaseIdentity> phase;
    std::optional<std::string> status;
  };
  const Case cases[] = {
      {"bold key, colon outside", "**Current Phase**: 9.2 (Project overview)\n", std::nullopt,
       PhaseIdentity{"9.2", "Project overview"}, std::nullopt},
      {"list marker and bold key", "- **Phase**: 2\n- **Status**: Executing\n- **Milestone**: v2.0 Beta\n",
       "v2.0 Beta", PhaseIdentity{"2", ""}, "Executing"},
      {"current phase, colon inside", "**Current Phase:** 2 of 6 (Core Domain)\n", std::nullopt,
       PhaseIdentity{"2", "Core Domain"}, std::nullopt},
      {"plain current phase and star marker", "Current Phase: 5\n* Status: Planning\n", std::nullopt,
       PhaseIdentity{"5", ""}, "Planning"},
      {"plus marker", "+ Milestone: v3\n", "v3", std::nullopt, std::nullopt},
      {"first phase key wins", "Phase: 3 (Search)\nCurrent Phase: 4 (Export)\n", std::nullopt,
       PhaseIdentity{"3", "Search"}, std::nullopt},
      {"two markers are not one", "- - Phase: 2\n", std::nullopt, std::nullopt, std::nullopt},
      {"a double hyphen is no marker", "-- Status: x\n", std::nullopt, std::nullopt, std::nullopt},
      {"headings are still no keys", "## Current Phase: 3\n### Status: x\n", std::nullopt, std::nullopt,
       std::nullopt},
  };
  for (const Case& c : cases) {
    const StateDocument doc = parsed(c.text);
    EXPECT_EQ(doc.milestone ? std::optional(doc.milestone->name) : std::nullopt, c.milestone) << c.what;
    EXPECT_EQ(doc.current_phase, c.phase) << c.what;
    EXPECT_EQ(doc.status, c.status) << c.what;
  }
}

// The figure is the number directly before the percent sign, so "3/10 plans (30%)" gives 30.
// Values above 100 are refused here, not cut to eight bits as in the front matter, and a Progress
// line without a percentage lets a later one count.
TEST(StateRealShapes, BodyProgressLine) {
  struct Case {
    std::string text;
    std::optional<std::uint8_t> percent;
  };
  const Case cases[] = {
      {"Progress: [\u2588\u2588\u2588\u2588\u2588\u2588\u2588\u2588\u2591\u2591] 52%\n", 52},
      {"**Progress:** 52%\n", 52},
      {"- **Progress**: 75%\n", 75},
      {"Progress: 3/10 plans (30%)\n", 30},
      {"Progress: [\u2591\u2591\u2591\u2591] 0%\n", 0},
      {"Progress: 100%\n", 100},
      {"Progress: 150%\n", std::nullopt},
      {"Progress: 1000%\n", std::nullopt},
      {"Progress: not started\nProgress: 10%\n", 10},
      {"Progress: 52\n", std::nullopt},
      {"## Progress 40%\n", std::nullopt},
      {"Overall 40%\n", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parsed(c.text).body_percent, c.percent) << c.text;
  // The front matter's block stays its own figure.
  const StateDocument both = parsed("---\nprogress:\n  percent: 40\n---\nProgress: 52%\n");
  EXPECT_EQ(both.progress->percent, 40);
  EXPECT_EQ(both.body_percent, 52);
}

// A milestone_name of "milestone" counts as absent whatever the order of the keys, so the version
// is used, and with no version there is no milestone. A real name beats the version, and a
// Milestone line in the body beats both.
TEST(StateRealShapes, MilestoneNamePlaceholder) {
  struct Case {
    std::string text;
    std::optional<std::string> milestone;
  };
  const Case cases[] = {
      {"---\nmilestone_name: milestone\nmilestone: v1.1\n---\n", "v1.1"},
      {"---\nmilestone: v1.1\nmilestone_name: milestone\n---\n", "v1.1"},
      {"---\nmilestone_name: milestone\n---\n", std::nullopt},
      {"---\nmilestone_name: MVP\nmilestone: v1.0\n---\n", "MVP"},
      {"---\nmilestone_name: milestone\nmilestone: v1.1\n---\nMilestone: v2 Beta\n", "v2 Beta"},
  };
  for (const Case& c : cases) {
    const StateDocument doc = parsed(c.text);
    EXPECT_EQ(doc.milestone ? std::optional(doc.milestone->name) : std::nullopt, c.milestone) << c.text;
  }
}

// In these cases only identities that begin with a digit lead to an execute command; words such as
// "None" or "Not" are still reported as the phase but give /kelpa-next. A status with a word
// starting with "complete", in either letter case and from the body or the front matter, does the
// same, while "Incomplete" does not. A command written in its own section overrides all of this.
TEST(StateRealShapes, DefaultCommandNeedsARealPhaseInProgress) {
  struct Case {
    std::string text;
    std::optional<PhaseIdentity> phase;  // as the file writes it; the scan decides what it means
    std::string command;
  };
  const Case cases[] = {
      {"Phase: 3 of 8 (Core)\n", PhaseIdentity{"3", "Core"}, "/kelpa-execute-phase 3"},
      {"Phase: None (between milestones)\n", PhaseIdentity{"None", "between milestones"}, "/kelpa-next"},
      {"Phase: Not started (defining requirements)\n", PhaseIdentity{"Not", "defining requirements"}, "/kelpa-next"},
      {"Phase: complete (9 of 9)\n", PhaseIdentity{"complete", "9 of 9"}, "/kelpa-next"},
      {"Phase: (none)\n", PhaseIdentity{"none", "none"}, "/kelpa-next"},
      {"Phase: 4\nStatus: Phase complete\n", PhaseIdentity{"4", ""}, "/kelpa-next"},
      {"Phase: 4\nStatus: Completed \u2705\n", PhaseIdentity{"4", ""}, "/kelpa-next"},
      {"Phase: 4\nStatus: Milestone COMPLETE\n", PhaseIdentity{"4", ""}, "/kelpa-next"},
      {"Phase: 4\nStatus: Incomplete: tests fail\n", PhaseIdentity{"4", ""}, "/kelpa-execute-phase 4"},
      {"---\nstatus: complete\n---\nPhase: 4\n", PhaseIdentity{"4", ""}, "/kelpa-next"},
      {"Phase: 03-auth (Auth)\n", PhaseIdentity{"03-auth", "Auth"}, "/kelpa-execute-phase 03-auth"},
      {"Phase: 4\nStatus: complete\n## Next Command\n/kelpa-audit\n", PhaseIdentity{"4", ""}, "/kelpa-audit"},
  };
  for (const Case& c : cases) {
    const StateDocument doc = parsed(c.text);
    EXPECT_EQ(doc.current_phase, c.phase) << c.text;
    EXPECT_EQ(doc.next_command, c.command) << c.text;
  }
}
