// ROADMAP.md and MILESTONES.md: milestone lists, phases, plan counts and check-box progress.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "parser/roadmap.h"

using namespace kelpa::parser;
using namespace kelpa::parser::roadmap;

namespace {

// Returns only the names for short comparisons and checks on the way that indexes count up from 1
// without gaps, so every test using it also covers the numbering.
std::vector<std::string> milestone_names(std::string_view markdown) {
  auto list = parse_milestones(markdown);
  EXPECT_TRUE(list);
  std::vector<std::string> names;
  for (std::size_t i = 0; i < list->size(); ++i) {
    EXPECT_EQ((*list)[i].index, i + 1);
    names.push_back((*list)[i].name);
  }
  return names;
}

// A failed parse is recorded as a test failure and gives an empty document, so the comparisons
// that follow still run.
RoadmapDocument read_roadmap(std::string_view markdown) {
  auto doc = parse_roadmap(markdown);
  EXPECT_TRUE(doc) << doc.error().text();
  return doc ? *doc : RoadmapDocument{};
}

// Builds an expected phase with the optional parts last: milestone name, completed plans, total
// plans. Leaving them out means "absent", which is not the same as a count of 0.
RoadmapPhase phase(std::string number, std::string name, bool completed, std::optional<std::string> milestone = {},
                   std::optional<std::uint64_t> done = {}, std::optional<std::uint64_t> total = {}) {
  return RoadmapPhase{std::move(number), std::move(name), completed, std::move(milestone), done, total};
}

}  // namespace

TEST(RoadmapWorkedExample, MilestonesPhasesCountsAndProgress) {
  // The input combines the three places a phase can be mentioned: a milestone bullet, a check box
  // and a heading. The "---" in the milestone bullets ends the name, as a long dash does, which is
  // why the expected names stop before "Phases 1-2" and "Phase 3".
  const std::string markdown =
      "# Roadmap: Acme\n\n"
      "## Milestones\n\n"
      "- \u2705 **v1.0 MVP** --- Phases 1-2 (shipped 2025-01-10)\n"
      "- \U0001F6A7 v1.1 Polish --- Phase 3\n\n"
      "## Phases\n\n"
      "<details>\n"
      "<summary>\u2705 v1.0 MVP (Phases 1-2) \u2014 SHIPPED 2025-01-10</summary>\n\n"
      "- [x] Phase 1: Foundation (2/2 plans)\n"
      "- [x] Phase 2: Auth (3/3 plans)\n\n"
      "</details>\n\n"
      "## \U0001F6A7 v1.1 Polish (In Progress)\n\n"
      "- [ ] Phase 3: Search - full text\n\n"
      "## Phase Details\n\n"
      "### Phase 3: Search\n"
      "**Plans:** 1/4 plans\n";
  const RoadmapDocument doc = read_roadmap(markdown);
  // Check-box bullets are part of this list too, with their box text kept. A single hyphen does
  // not cut a milestone name, so entry 5 keeps "- full text", while the phase of the same line is
  // just "Search".
  const std::vector<MilestoneIdentity> milestones = {
      {1, "v1.0 MVP"},
      {2, "\U0001F6A7 v1.1 Polish"},
      {3, "[x] Phase 1: Foundation (2/2 plans)"},
      {4, "[x] Phase 2: Auth (3/3 plans)"},
      {5, "[ ] Phase 3: Search - full text"},
  };
  EXPECT_EQ(doc.milestones, milestones);
  EXPECT_EQ(doc.checkbox_total, 3u);
  EXPECT_EQ(doc.checkbox_completed, 2u);
  // Two of three boxes are ticked, and 66.67 is cut down, not rounded up.
  EXPECT_EQ(doc.percent, 66);
  // "Phase Details" names no phase, so only the "Phase 3" heading is listed.
  EXPECT_EQ(doc.phases, std::vector<RoadmapPhase>{phase("3", "Search", false, std::nullopt, 1, 4)});
}

TEST(RoadmapPhases, CheckBoxPhasesCarryTheirMilestoneWhenNoIdentityLineExists) {
  // No heading here names a phase, so the check-box lines themselves form the phase list. Each
  // takes the milestone of the latest summary line, and the "Plans:" line at the end belongs to
  // the phase just before it, giving Phase 6 a total without a completed count.
  const std::string markdown =
      "# Roadmap\n\n"
      "<details>\n<summary>\u2705 v1.0 MVP (Phases 1-4) \u2014 SHIPPED 2025-01-10</summary>\n\n"
      "- [x] Phase 1: Setup (3/3 plans) - completed 2025-01-05\n"
      "- [X] Phase 03: Data\n\n"
      "</details>\n\n"
      "- [ ] Phase 4 - Export\n\n"
      "<summary>v2.0</summary>\n\n"
      "- [~] Phase 5: Later\n\n"
      "# Roadmap Overview\n\n"
      "- [ ]Phase 6: Ship\n"
      "Plans: 3 plans\n";
  const RoadmapDocument doc = read_roadmap(markdown);
  const std::vector<RoadmapPhase> expected = {
      phase("1", "Setup (3/3 plans)", true, "v1.0 MVP", 3, 3),
      phase("03", "Data", true, "v1.0 MVP"),
      phase("4", "", false),                     // after </details>: no milestone
      phase("5", "Later", false, "v2.0</summary>"),  // no cut marker, closing tag kept
      phase("6", "Ship", false, "v2.0</summary>", std::nullopt, 3),  // a title names no milestone
  };
  EXPECT_EQ(doc.phases, expected);
  // Both [x] and [X] count as done, while [~] and the box with no space after it count only
  // towards the total: 2 of 5 is 40.
  EXPECT_EQ(doc.percent, 40);
}

TEST(RoadmapPhases, HeadingsTakeCompletionFromCheckBoxesUnderTheirKey) {
  // Check boxes and headings are matched by a key without leading zeros, so the ticked "Phase 03"
  // completes the heading "Phase 3".
  const std::string markdown =
      "- [x] Phase 03: Search\n"
      "- [x] Phase 2.1: Hotfix (INSERTED)\n\n"
      "## Phase 3: Search\n"
      "Plans: 2/5\n"
      "Plans: 3 plans\n\n"
      "## Phase 2.1: Hotfix (INSERTED)\n\n"
      "## Phase 7: Later\n\n"
      "<details>\n\n## Phase 3: Search\n\n</details>\n";
  const RoadmapDocument doc = read_roadmap(markdown);
  // Plan counts are shared through the same key: the repeated heading inside the details block has
  // no "Plans:" line of its own and still shows 3 of 3.
  const std::vector<RoadmapPhase> expected = {
      phase("3", "Search", true, std::nullopt, 3, 3),  // later Plans: line replaces 2/5; ticked, so 3 of 3
      phase("2.1", "Hotfix", true),
      phase("7", "Later", false),
      phase("3", "Search", true, std::nullopt, 3, 3),  // a repeated heading is listed twice
  };
  EXPECT_EQ(doc.phases, expected);
  EXPECT_EQ(doc.checkbox_total, 2u);
  // The percentage counts boxes, not phases. Phase 7 has no box, so two ticked boxes of two give
  // 100 although that phase is not completed.
  EXPECT_EQ(doc.percent, 100);
}

TEST(RoadmapPhases, ProgressAndDegenerateFiles) {
  EXPECT_EQ(read_roadmap("- [x] Phase 1: A\n- [ ] Phase 2: B\n- [ ] Phase 3: C\n").percent, 33);
  const RoadmapDocument empty = read_roadmap("");
  EXPECT_EQ(empty.percent, 0);
  EXPECT_EQ(empty.checkbox_total, 0u);
  EXPECT_TRUE(empty.phases.empty());
  // A file that names no milestone still gives a list of one, with the placeholder name, so
  // callers of this list see at least one entry even for an empty file.
  EXPECT_EQ(empty.milestones, (std::vector<MilestoneIdentity>{{1, "Milestone"}}));
  // A "Plans:" line before any phase line is ignored.
  EXPECT_EQ(read_roadmap("Plans: 2/5\n\n# Phase 1: A\n").phases, std::vector<RoadmapPhase>{phase("1", "A", false)});
}

TEST(RoadmapLineReaders, PhaseIdentity) {
  struct Case {
    const char* text;
    std::optional<PhaseIdentity> id;
  };
  // A name is read only after a colon, so "Phase 5 - Export" has an empty one. It ends at
  // "(INSERTED)", at a spaced hyphen or at bold text, but a plan count in brackets stays. The
  // accepted numbers here all contain a digit, which is what keeps "Phase Details" and "Phase
  // Overview: what we do" from being phases. The word must be capitalised and followed by exactly
  // one space.
  const Case cases[] = {
      {"Phase 3: Search", PhaseIdentity{"3", "Search"}},
      {"Phase 2.1: Hotfix (INSERTED)", PhaseIdentity{"2.1", "Hotfix"}},
      {"Phase 1: Foundation (3/3 plans) - completed 2025-01-05", PhaseIdentity{"1", "Foundation (3/3 plans)"}},
      {"Phase 5 - Export", PhaseIdentity{"5", ""}},
      {"Phase 2A : Split **bold**", PhaseIdentity{"2A", "Split"}},
      {"Phase P-03: Port", PhaseIdentity{"P-03", "Port"}},
      {"Phase 03.1:", PhaseIdentity{"03.1", ""}},
      {"Phase Details", std::nullopt},
      {"Phase Overview: what we do", std::nullopt},
      {"phase 2: x", std::nullopt},
      {"Phase  2: two spaces", std::nullopt},
      {"Phase", std::nullopt},
      {"Phase ", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_phase_identity(c.text), c.id) << c.text;
}

TEST(RoadmapLineReaders, PhaseCheckbox) {
  struct Case {
    const char* line;
    std::optional<RoadmapPhase> phase;
  };
  // This reader is looser than the one for plan items: spaces inside the box and a missing space
  // after it are accepted, and any mark other than x or X leaves the phase open. The bullet must
  // still be a hyphen, the bracket must close, and the text must name a phase.
  const Case cases[] = {
      {"- [x] Phase 1: Setup", phase("1", "Setup", true)},
      {"  - [X] **Phase 2: Auth**", phase("2", "Auth", true)},
      {"- [ ] Phase 5 - Export", phase("5", "", false)},
      {"- [ ]Phase 5: Export", phase("5", "Export", false)},
      {"- [~] Phase 5: Export", phase("5", "Export", false)},
      {"- [ x ] Phase 5: Export", phase("5", "Export", true)},
      {"- [x]", std::nullopt},
      {"- [x] Setup", std::nullopt},
      {"- [x Phase 1: no bracket", std::nullopt},
      {"* [x] Phase 1: star", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_phase_checkbox(c.line), c.phase) << c.line;
}

TEST(RoadmapLineReaders, PhaseKey) {
  // Leading zeros go, but "00" keeps one digit so that the key is not empty. A prefix before a
  // hyphen is dropped when digits follow, as in P-03, whereas "Phase-x" keeps it and is only
  // lower-cased. Differently written numbers can therefore share a key: 3, 03 and P-03 all give
  // "3".
  const std::pair<const char*, const char*> cases[] = {
      {"01", "1"}, {"02.1", "2.1"}, {"0", "0"},     {"00", "0"},         {"P-03", "3"},
      {"-5", "5"}, {"03-foo", "3-foo"}, {"A1", "a1"}, {"Phase-x", "phase-x"}, {"3", "3"},
  };
  for (const auto& [number, key] : cases) EXPECT_EQ(phase_key(number), key) << number;
}

TEST(RoadmapLineReaders, PlanCount) {
  struct Case {
    const char* line;
    std::optional<PlanCount> count;
  };
  // A line is considered only if it contains "plan" in any letter case, so "Planning tools" yields
  // a total of 2 from its phase number. A pair joined by a bare slash is preferred: "Phase 1:
  // Foundation (2/2 plans)" gives 2 of 2 and not 1. With spaces around the slash there is no pair,
  // and the first number becomes the total.
  const Case cases[] = {
      {"Plans: 2/5", PlanCount{2, 5}},
      {"Plans: 3 plans", PlanCount{std::nullopt, 3}},
      {"Plans: 3 / 5", PlanCount{std::nullopt, 3}},
      {"Plans: TBD", std::nullopt},
      {"Phase 2: Planning tools", PlanCount{std::nullopt, 2}},
      {"- [x] Phase 1: Foundation (2/2 plans)", PlanCount{2, 2}},
      {"PLANS 99999999999999999999/2 then 7", PlanCount{std::nullopt, 2}},  // too large a count is skipped
      {"no count here 3/4", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_plan_count(c.line), c.count) << c.line;
  // A run of digits too large for 64 bits is left out without ending the scan, so the 3 after it
  // is still found.
  EXPECT_EQ(number_runs("a1b22c99999999999999999999d3"), (std::vector<std::uint64_t>{1, 22, 3}));
}

TEST(RoadmapLineReaders, MilestoneNameFromLine) {
  struct Case {
    const char* line;
    std::optional<std::string> name;
  };
  // Leading status marks are dropped only directly after "- ", so the row with two spaces keeps
  // its mark, as does the construction sign, which is not one of them. If the line has bold text,
  // that alone is the name. A long dash ends the name, and a line with nothing before the dash
  // gives none. The "Milestone:" label is case-sensitive, and headings are not read here.
  const Case cases[] = {
      {"- \u2705 v1.0 MVP \u2014 Phases 1-4 (shipped 2025-01-10)", "v1.0 MVP"},
      {"- \u274C\u26D4\U0001F6AB Dropped", "Dropped"},
      {"- \U0001F6A7 v1.1 Polish", "\U0001F6A7 v1.1 Polish"},
      {"-  \u2705 spaced mark", "\u2705 spaced mark"},
      {"- \u2705\uFE0F v2", "\uFE0F v2"},
      {"- **v3** later", "v3"},
      {"- [x] Phase 1: Setup", "[x] Phase 1: Setup"},
      {"- \u2014 only dash", std::nullopt},
      {"Milestone: v2.0 \u2014 Beta", "v2.0"},
      {"Milestone: v2.0*", "v2.0"},
      {"Milestone: *v2.0* \u2014 Beta", "v2.0"},
      {"**Milestone:** v4", "v4"},
      {"Milestone:", std::nullopt},
      {"milestone: v2", std::nullopt},
      {"# v1.0 MVP", std::nullopt},
      {"-", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(milestone_name_from_line(c.line), c.name) << c.line;
}

TEST(MilestoneList, FromMilestonesFile) {
  // Version headings alone add nothing to this list, so the placeholder is returned.
  EXPECT_EQ(milestone_names("## v1.0 MVP\n\nShipped in May.\n\n## v2.0\n"), std::vector<std::string>{"Milestone"});
  // Every plain bullet is taken, including "Search works", which is a feature and not a milestone.
  // Code that needs real milestones should use the named list, which is tested further down.
  EXPECT_EQ(milestone_names("## v1.0 MVP\n\n- \u2705 **v1.0 MVP** --- shipped\n- Search works\n\n"
                            "Milestone: v2.0 --- Beta\n"),
            (std::vector<std::string>{"v1.0 MVP", "Search works", "v2.0"}));
}

TEST(RoadmapErrors, InvalidUtf8IsReported) {
  struct Case {
    std::string bytes;
    std::string text;
  };
  // The count covers the bytes that were valid up to the fault: F0 9F 98 is a good start of a
  // four-byte character, so "(" after it makes 3, while E2 followed by "(" makes 1. A sequence cut
  // off by the end of the text is called incomplete, not invalid. Indexes are byte offsets, hence
  // 5 after the five bytes of "# ok" and its newline.
  const Case cases[] = {
      {"# ok\n\xff", "invalid utf-8 sequence of 1 bytes from index 5"},
      {"ab\xe2\x82", "incomplete utf-8 byte sequence from index 2"},
      {"\xe2\x28\xa1", "invalid utf-8 sequence of 1 bytes from index 0"},
      {"x\xf0\x9f\x98(", "invalid utf-8 sequence of 3 bytes from index 1"},
      {"\xed\xa0\x80", "invalid utf-8 sequence of 1 bytes from index 0"},  // a surrogate
  };
  for (const Case& c : cases) {
    auto doc = parse_roadmap(c.bytes);
    ASSERT_FALSE(doc);
    EXPECT_EQ(doc.error().kind(), ParseError::Kind::invalid_utf8);
    EXPECT_EQ(doc.error().text(), c.text);
    // The milestone reader must report the same bytes in the same words, so both entry points are
    // checked with each row.
    auto list = parse_milestones(c.bytes);
    ASSERT_FALSE(list);
    EXPECT_EQ(list.error().text(), c.text);
  }
}

TEST(RoadmapBytes, ByteOrderMarkAndCrlf) {
  const std::string lf = "# Roadmap\n\n- [x] Phase 1: A\n- [ ] Phase 2: B\n";
  std::string crlf;
  for (char c : lf) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  // Whole documents are compared, so a '\r' left in any name, count or milestone would make them
  // differ.
  EXPECT_EQ(read_roadmap(crlf), read_roadmap(lf));
  // One of two boxes is ticked, so the mark in front of the first line must not upset the reading
  // of what follows.
  EXPECT_EQ(read_roadmap("\xEF\xBB\xBF" + lf).percent, 50);
}

// ---- the shapes of real roadmaps ----

TEST(RoadmapRealShapes, PhaseLinesOutsideHeadingsAddNoSecondEntry) {
  struct Case {
    const char* what;
    std::string markdown;
    std::vector<RoadmapPhase> phases;
  };
  // A phase that has a heading is listed from its headings alone, wherever other lines mention it,
  // even if the prose comes first. Plain lines count only for phases without a heading, once per
  // key: "Phase 4" hides the later "Phase 04". Only headings may repeat, since a roadmap can name
  // a phase in an overview and again in its details.
  const Case cases[] = {
      {"dependency diagram in a code block",
       "## Phase 1: Setup\n## Phase 2: Core\n\n```\nPhase 1 \u2500\u2500\u25ba Phase 2\nPhase 2: depends on 1\n```\n",
       {phase("1", "Setup", false), phase("2", "Core", false)}},
      {"bold next-up line, footer and execution-order prose",
       "### Phase 1: Setup\n\n**Phase 2: Core is next up**\n\n### Phase 2: Core\n\n"
       "**Execution Order:**\nPhase 1 runs before Phase 2.\n\n*Phase 1 completed: 2026-01-05*\n",
       {phase("1", "Setup", false), phase("2", "Core", false)}},
      {"prose before the heading of its phase",
       "Phase 3 is where the work starts.\n\n### Phase 3: Search\n",
       {phase("3", "Search", false)}},
      {"headings still repeat",
       "## Phase 1: Setup\n\n## Phase Details\n\n### Phase 1: Setup\n",
       {phase("1", "Setup", false), phase("1", "Setup", false)}},
      {"a phase without a heading is listed once, from its first line",
       "### Phase 1: Setup\n\nPhase 4: Later\n\nPhase 04: Later again\n",
       {phase("1", "Setup", false), phase("4", "Later", false)}},
      {"no headings: plain lines as before, without repeats",
       "Phase 1: A\n\nPhase 2: B\n\nPhase 1: A once more\n",
       {phase("1", "A", false), phase("2", "B", false)}},
  };
  for (const Case& c : cases) EXPECT_EQ(read_roadmap(c.markdown).phases, c.phases) << c.what;
}

TEST(RoadmapRealShapes, PhaseNamesLoseDashedDescriptionsAndStatusMarks) {
  struct Case {
    const char* text;
    std::string name;
  };
  const Case cases[] = {
      {"Phase 3: Search \u2014 full text", "Search"},
      {"Phase 3: Search \u2013 full text", "Search"},
      {"Phase 3: Search - full text", "Search"},
      {"Phase 3: Search\u2014Fast", "Search\u2014Fast"},  // no spaces: part of the name
      {"Phase 1: Setup \u2705", "Setup"},
      {"Phase 1: Setup \u2705 \u274C", "Setup"},
      {"Phase 1: Setup \u26D4\uFE0F", "Setup"},
      {"Phase 1: Setup\U0001F6AB", "Setup"},
      {"Phase 1: Setup \u2705 \u2014 done 2026-01-05", "Setup"},
      {"Phase 1: \u2705 Setup", "\u2705 Setup"},  // only a trailing run is dropped
      {"Phase 1: Setup \U0001F6A7", "Setup \U0001F6A7"},  // not a status mark
      {"Phase 1: Setup \uFE0F", "Setup \uFE0F"},
      {"Phase 1: \u2705", ""},
  };
  for (const Case& c : cases) {
    auto id = parse_phase_identity(c.text);
    // Fatal, because the name is read through id on the next line.
    ASSERT_TRUE(id) << c.text;
    EXPECT_EQ(id->name, c.name) << c.text;
  }
  // Smart punctuation turns "--" into an en dash, which now cuts too.
  EXPECT_EQ(read_roadmap("- [ ] Phase 3: Search -- full text \u2705\n").phases,
            std::vector<RoadmapPhase>{phase("3", "Search", false)});
}

TEST(RoadmapRealShapes, NamedMilestonesLeaveOutCheckBoxesAndTheLegend) {
  struct Case {
    const char* what;
    std::string markdown;
    std::vector<MilestoneIdentity> named;
  };
  // The indexes are those of the full milestone list and are not renumbered, so "v2.0 Beta" stays
  // 3 after two check boxes that were left out. Plain bullets count only under a "Milestones"
  // heading, while "Milestone:" lines count under any heading. When nothing qualifies the list is
  // empty, without the placeholder, so callers can tell that no milestone was named.
  const Case cases[] = {
      {"milestones heading", "## Milestones\n\n- \u2705 v1.0 MVP \u2014 shipped\n- v1.1 Beta\n",
       {{1, "v1.0 MVP"}, {2, "v1.1 Beta"}}},
      {"check boxes under a milestones heading",
       "## Milestones\n\n- [ ] Fix PR #11139\n- [x] Phase 1: Setup - scaffolding\n- v2.0 Beta\n", {{3, "v2.0 Beta"}}},
      {"numbering legend",
       "## Milestones\n\n- Integer phases (1, 2, 3, 4): Planned milestone work\n"
       "- Decimal phases (2.1): Urgent insertions\n- v1 Launch\n",
       {{3, "v1 Launch"}}},
      {"bullets under other headings", "## Phases\n\n- v1 Launch\n- [ ] Phase 1: Setup\n", {}},
      {"bullets above every heading", "- v1 Launch\n\n# Roadmap\n", {}},
      {"label lines anywhere", "## Notes\n\nMilestone: v3.0 \u2014 Gamma\n\n- stray bullet\n", {{1, "v3.0"}}},
      {"nothing named", "# Roadmap\n\nJust prose.\n", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(read_roadmap(c.markdown).named_milestones, c.named) << c.what;

  // The milestone list itself is unchanged, check boxes included.
  EXPECT_EQ(read_roadmap("## Milestones\n\n- [ ] Fix PR #11139\n- v2.0 Beta\n").milestones,
            (std::vector<MilestoneIdentity>{{1, "[ ] Fix PR #11139"}, {2, "v2.0 Beta"}}));
  // In MILESTONES.md, bullets above every heading name milestones too.
  auto named = parse_named_milestones("- v1.0 Alpha\n- v2.0 Beta\n\n## v1.0 Alpha\n\n- Search works\n");
  ASSERT_TRUE(named);
  // "Search works" is under a version heading and is left out, although the plain milestone list
  // would include it.
  EXPECT_EQ(*named, (std::vector<MilestoneIdentity>{{1, "v1.0 Alpha"}, {2, "v2.0 Beta"}}));
}

TEST(RoadmapRealShapes, CheckBoxPhasesKeepTheirMilestonesBesideHeadingPhases) {
  // Once a heading names a phase, the main list is built from headings, so Phase 2, which has only
  // a check box, is not in it and can be found in checkbox_phases alone.
  const RoadmapDocument doc = read_roadmap(
      "## v1.1 Beta\n\n- [x] Phase 1: Setup\n- [ ] Phase 2: Core\n\n## Phase Details\n\n### Phase 1: Setup\n");
  EXPECT_EQ(doc.phases, std::vector<RoadmapPhase>{phase("1", "Setup", true)});
  // Only this list links phases to a milestone here. The heading entry for Phase 1 takes its
  // completion from the box but has no milestone name, so grouping by milestone has to start from
  // the check-box phases.
  EXPECT_EQ(doc.checkbox_phases,
            (std::vector<RoadmapPhase>{phase("1", "Setup", true, "v1.1 Beta"), phase("2", "Core", false, "v1.1 Beta")}));
}
