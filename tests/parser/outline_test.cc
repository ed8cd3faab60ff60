// The outline of a planning overview file: which milestones it names and how far each got,
// which phases it lists under which milestone, and what marks them done, in the wordings
// real roadmaps, milestone logs and state files use.

#include "parser/outline.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using kelpa::parser::outline::compare_phase_numbers;
using kelpa::parser::outline::find_version;
using kelpa::parser::outline::MilestoneMention;
using kelpa::parser::outline::Outline;
using kelpa::parser::outline::PhaseMention;
using kelpa::parser::outline::PhaseSpan;
using kelpa::parser::outline::plain_inline;
using kelpa::parser::outline::read_outline;
using kelpa::parser::outline::span_contains;
using kelpa::parser::outline::Status;
using kelpa::parser::outline::version_key;

namespace {

std::string describe(const MilestoneMention& m) {
  std::string out = m.version.value_or("-") + "|" + m.name + "|";
  switch (m.status) {
    case Status::unknown: out += "?"; break;
    case Status::shipped: out += "shipped"; break;
    case Status::in_progress: out += "in progress"; break;
    case Status::planned: out += "planned"; break;
  }
  for (const PhaseSpan& s : m.spans) out += "|" + s.first + (s.first == s.last ? "" : "-" + s.last);
  return out;
}

// "number:name" with the milestone it stands under, "+" when done, "!" when blocked, "~" in a backlog.
std::string describe(const Outline& o, const PhaseMention& p) {
  std::string out = p.number + ":" + p.name;
  if (p.milestone) out += "@" + o.milestones[*p.milestone].version.value_or(o.milestones[*p.milestone].name);
  if (p.version) out += "@" + *p.version;
  if (p.done) out += "+";
  if (p.blocked) out += "!";
  if (p.backlog) out += "~";
  return out;
}

std::vector<std::string> phases(const std::string& text) {
  const Outline o = read_outline(text);
  std::vector<std::string> out;
  for (const PhaseMention& p : o.phases) out.push_back(describe(o, p));
  return out;
}

}  // namespace

TEST(OutlineMilestones, ListBulletsLabelsHeadingsAndSummaries) {
  struct Case {
    const char* line;
    const char* want;  // version|name|status|spans, or "" when the line names no milestone
  };
  const Case cases[] = {
      {"- ✅ **v1.0 MVP** — Phases 1-6 (shipped 2026-03-25)", "v1.0|MVP|shipped|1-6"},
      {"- 🚧 **v1.1 Polish & Ship** — Phases 8–11 (in progress)", "v1.1|Polish & Ship|in progress|8-11"},
      {"- 📋 **v2.0 Finance & Platform** — Phases 1-5 (planned)", "v2.0|Finance & Platform|planned|1-5"},
      {"- [v1.0 MVP](milestones/v1.0-ROADMAP.md) (Phases 1-10) — SHIPPED 2026-01-12", "v1.0|MVP|shipped|1-10"},
      {"- v1.0 MVP - Phases 1-4 (shipped 2026-02-03)", "v1.0|MVP|shipped|1-4"},
      {"- v1 **PWA Offline** — Phases 1-5 (shipped 2026-01-24)", "v1|PWA Offline|shipped|1-5"},
      {"- [x] **v1.0 milestone** - 6 phases / 14 plans shipped 2026-02-25", "v1.0||shipped"},
      {"- [ ] **v1.1 scale-ai-operations** - active milestone (phases 7-9)", "v1.1|scale-ai-operations|in progress|7-9"},
      {"- ✅ **v1.0** — Phases 1, 2, 5 (shipped 2026-02-25)", "v1.0||shipped|1|2|5"},
      {"- ✅ **v1.0 MVP** — Phases 1-8 + 4.1, 6.1 (shipped)", "v1.0|MVP|shipped|1-8|4.1|6.1"},
      {"- ✅ **v1.10 Audit Pro** — Phases 44-52.1 (shipped)", "v1.10|Audit Pro|shipped|44-52.1"},
      {"- v1.2 **Phase 2 Completion** — Phases 12-17 (shipped)", "v1.2|Phase 2 Completion|shipped|12-17"},
      {"- ⬜ **v2.0 Plugin System** — **Three layers:** a CLI, a plugin, a market", "v2.0|Plugin System|planned"},
      {"**Milestone:** v3.4.0 - Bug Fix & Technical Debt Cleanup", "v3.4.0|Bug Fix & Technical Debt Cleanup|?"},
      {"> **Milestone**: v1.0 — Production-Ready Platform", "v1.0|Production-Ready Platform|?"},
      {"**Milestone:** RAG Pipeline + Chat API (v1)", "v1|RAG Pipeline + Chat API|?"},
      {"### 🚧 v1.1 Polish (In Progress)", "v1.1|Polish|in progress"},
      {"## Milestone 1: PR Fixes", "-|Milestone 1: PR Fixes|?"},
      {"## Current Milestone: v1.3 Search", "v1.3|Search|?"},
      {"### 🚧 Milestone v2.0: Beta (In Progress)", "v2.0|Beta|in progress"},
      {"<summary>✅ v1.0 — Insights MVP (Phases 1, 2, 5) — SHIPPED 2026-02-25</summary>", "v1.0|Insights MVP|shipped|1|2|5"},
      // Marks and emphasis after or around the name.
      {"- **v1.0 MVP** ✅ (Phases 1-3)", "v1.0|MVP|shipped|1-3"},
      {"- v1.1 Polish 🚧 In progress", "v1.1|Polish|in progress"},
      {"- **v1.1** ✅ — Phases 3, 4", "v1.1||shipped|3|4"},
      {"### v1.2 Sync ✅", "v1.2|Sync|shipped"},
      {"- ✅ _v1.0 MVP_ -- Phases 1-2 (shipped)", "v1.0|MVP|shipped|1-2"},
      {"## Milestone v1.3 -- Search (planned)", "v1.3|Search|planned"},
      // A roadmap whose title names the milestone it plans.
      {"# Roadmap: v2.0 Polish", "v2.0|Polish|?"},
      {"# Roadmap \u2014 v0.3 Preview", "v0.3|Preview|?"},
      // Not milestones: the list's heading, a backlog heading that mentions a version, prose.
      {"## Milestones", ""},
      {"## Milestone History", ""},
      {"### Post-v1.13 Backlog (Completed 2026-03-20)", ""},
      {"- Integer phases (1, 2, 3): Planned milestone work", ""},
      {"**Milestone Goal:** ship it", ""},
      {"# Roadmap: MapMaker", ""},
  };
  for (const Case& c : cases) {
    const Outline o = read_outline(c.line);
    if (*c.want == '\0') {
      EXPECT_TRUE(o.milestones.empty()) << c.line << " gave " << describe(o.milestones.front());
      continue;
    }
    ASSERT_EQ(o.milestones.size(), 1u) << c.line;
    EXPECT_EQ(describe(o.milestones.front()), c.want) << c.line;
  }
}

TEST(OutlineMilestones, AByteOrderMarkHidesNoHeading) {
  const Outline o = read_outline("\xEF\xBB\xBF## v1.0 MVP\n\n- [x] Phase 1: A\n");
  ASSERT_EQ(o.milestones.size(), 1u);
  EXPECT_EQ(describe(o.milestones[0]), "v1.0|MVP|?");
  EXPECT_EQ(phases("\xEF\xBB\xBF## v1.0 MVP\n\n- [x] Phase 1: A\n"), (std::vector<std::string>{"1:A@v1.0+"}));
}

TEST(OutlineMilestones, AListWithoutVersionsNeedsPhasesOrAStatus) {
  const Outline o = read_outline(
      "## Milestones\n\n- **MVP** — Phases 1-4 (shipped)\n- Full details: see the archive\n- **Beta** (in progress)\n");
  ASSERT_EQ(o.milestones.size(), 2u);
  EXPECT_EQ(describe(o.milestones[0]), "-|MVP|shipped|1-4");
  EXPECT_EQ(describe(o.milestones[1]), "-|Beta|in progress");
}

TEST(OutlineMilestones, AListHeadingSaysHowFarItsEntriesGot) {
  // The entries listed under "Completed Milestones" are shipped ones, links included; an
  // entry's own status still wins, and a milestone's heading below the list is its own.
  const Outline o = read_outline(
      "## Completed Milestones\n\n- [v1.0 MVP](milestones/v1.0-ROADMAP.md) (Phases 1-4)\n"
      "- [v1.1 Sync](milestones/v1.1-ROADMAP.md) — in progress\n\n### v1.2 Audit\n\n"
      "## Upcoming Milestones\n\n- v2.0 Scale — Phases 9-12\n\n## Current Milestone\n\n- **v1.3 Search** — Phases 5-8\n");
  std::vector<std::string> got;
  for (const MilestoneMention& m : o.milestones) got.push_back(describe(m));
  EXPECT_EQ(got, (std::vector<std::string>{"v1.0|MVP|shipped|1-4", "v1.1|Sync|in progress", "v1.2|Audit|?",
                                           "v2.0|Scale|planned|9-12", "v1.3|Search|in progress|5-8"}));
}

TEST(OutlinePhases, EachPhaseStandsUnderTheMilestoneSectionItIsListedIn) {
  // Folded shipped milestones, an open one with a same-version sub-heading, details outside
  // any milestone, a backlog, and phase headings that do not end their milestone's section.
  const std::string roadmap =
      "# Roadmap: Acme\n\n## Milestones\n\n- ✅ **v1.0 MVP** — Phases 1-2 (shipped)\n\n## Phases\n\n"
      "<details>\n<summary>✅ v1.0 MVP (Phases 1-2) — SHIPPED 2025-01-10</summary>\n\n"
      "- [x] Phase 1: Foundation (2/2 plans) — completed 2025-01-05\n- [x] Phase 2: Auth (3/3 plans)\n\n</details>\n\n"
      "### 🚧 v1.1 Polish (In Progress)\n\n#### v1.1 Phase Summary\n\n- [x] **Phase 3: Search** — full text\n"
      "- [ ] **Phase 4: Export**\n\n### Phase 04.1: Hotfix (INSERTED)\n\n**Status**: Complete\n\n"
      "#### Phase 5: Sharing\n\n**Plans:** 1/4 plans\n\n## Phase Details\n\n### Phase 3: Search ✅\n\n"
      "### Phase 4: Export\n**Status**: Blocked on the API\n\n## Backlog\n\n### Phase 999.1: Ideas\n\n"
      "## Shipped\n\n- ✅ Phase 0: Spike\n- Phase 0.5 — Cleanup ✓\n";
  EXPECT_EQ(phases(roadmap), (std::vector<std::string>{
                                 "1:Foundation@v1.0+", "2:Auth@v1.0+", "3:Search@v1.1+", "4:Export@v1.1",
                                 "04.1:Hotfix@v1.1+", "5:Sharing@v1.1", "3:Search+", "4:Export!", "999.1:Ideas~",
                                 "0:Spike+", "0.5:Cleanup+"}));
  const Outline o = read_outline(roadmap);
  ASSERT_EQ(o.phases.size(), 11u);
  ASSERT_TRUE(o.phases[5].plans);
  EXPECT_EQ(o.phases[5].plans->completed, 1u);
  EXPECT_EQ(o.phases[5].plans->total, 4u);
  // "(2/2 plans)" and "(INSERTED)" are remarks, not part of the names.
  EXPECT_EQ(o.phases[0].name, "Foundation");

  // Remarks in brackets or after a mark say how far the phase got; they are no part of its name.
  EXPECT_EQ(phases("### Phase 1 — Setup [COMPLETE]\n### Phase 2: Auth [IN PROGRESS]\n### Phase 3: Search ✅ COMPLETE\n"
                   "- Phase 4: Export ✓ done\n### Phase 5: Sync 🚧\n### Phase 6: Plans [v2]\n### Phase 7: Import → Export\n"),
            (std::vector<std::string>{"1:Setup+", "2:Auth", "3:Search+", "4:Export+", "5:Sync", "6:Plans [v2]",
                                      "7:Import → Export"}));

  // A dash in place of the colon: the name is no remark, whatever its words.
  EXPECT_EQ(phases("### Phase 2 - Complete Data Import\n### Phase 3 - Search - complete\n- Phase 4 — Done Right (shipped)\n"),
            (std::vector<std::string>{"2:Complete Data Import", "3:Search+", "4:Done Right+"}));

  // A milestone heading inside a folded block ends with the block; a "Phases:" bullet in a
  // section says which phases the milestone holds.
  EXPECT_EQ(phases("<details>\n<summary>✅ v1.0 MVP — SHIPPED</summary>\n\n### v1.0 MVP\n\n- [x] Phase 1: A\n"
                   "</details>\n\n- [ ] Phase 2: B\n"),
            (std::vector<std::string>{"1:A@v1.0+", "2:B"}));
  const Outline history = read_outline("## v1.0 MVP (Shipped: 2026-01-02)\n\n- **Phases:** 1-4 (12 plans)\n");
  ASSERT_EQ(history.milestones.size(), 1u);
  EXPECT_EQ(describe(history.milestones[0]), "v1.0|MVP|shipped|1-4");
}

TEST(OutlinePhases, TableRowsSayWhatIsDoneWhereverTheirColumnsStand) {
  const std::string progress =
      "| Phase | Milestone | Plans Complete | Status | Completed |\n|---|---|---|---|---|\n"
      "| 1. Foundation | v1.0 | 3/3 | Complete | 2026-02-24 |\n"
      "| 15. Content Architecture | 2/2 | Complete    | 2026-03-02 | - |\n"  // a column short
      "| 3.1 Puzzle Downloader | v1.0 | 2/2 | ✓ Complete | - |\n"
      "| 1.1.1. Frontend refactor (INSERTED) | 13/13 | Complete ✓ (02 skipped) | - |\n"
      "| 17. SplitLayout Rewrite | v1.2 | 0/? | Not started | - |\n"
      "| 09.5. Main View UX | 5/7 | In Progress (gap closure) | - |\n"
      "| 1-8 | v1.0 | 26/26 | Complete | 2026-03-02 |\n";  // a range of phases, not one
  EXPECT_EQ(phases(progress), (std::vector<std::string>{"1:Foundation@v1.0+", "15:Content Architecture+",
                                                        "3.1:Puzzle Downloader@v1.0+", "1.1.1:Frontend refactor+",
                                                        "17:SplitLayout Rewrite@v1.2", "09.5:Main View UX"}));
  // A status table in STATE.md: marks, "Verified", "Blocked"; the name column is no status.
  const std::string state_table =
      "| Phase | Name | Status | Plans |\n|-------|------|--------|-------|\n"
      "| 9.2 | Overview Modules | ✅ Verified | [SUMMARY.md](x) |\n| 10 | Complete Data Import | ⚪ Blocked | — |\n\n"
      "| Phase | Status | Plans | Progress |\n|---|---|---|---|\n| 2 | ✓ | 2/2 | 100% |\n| 3 | ○ | 0/0 | 0% |\n";
  EXPECT_EQ(phases(state_table),
            (std::vector<std::string>{"9.2:Overview Modules+", "10:Complete Data Import!", "2:+", "3:"}));
  // A dash between number and name, and counts written with spaces.
  const Outline spaced = read_outline("| Phase | Plans | Status |\n|---|---|---|\n| 01 - Foundation | 2 / 3 | Active |\n"
                                      "| 02 — Search | 1/1 | Done |\n");
  ASSERT_EQ(spaced.phases.size(), 2u);
  EXPECT_EQ(describe(spaced, spaced.phases[0]), "01:Foundation");
  EXPECT_EQ(describe(spaced, spaced.phases[1]), "02:Search+");
  ASSERT_TRUE(spaced.phases[0].plans);
  EXPECT_EQ(spaced.phases[0].plans->completed, 2u);
  EXPECT_EQ(spaced.phases[0].plans->total, 3u);
  // A numbered table with the phase's name in its own column.
  EXPECT_EQ(phases("| # | Phase | Status |\n|---|---|---|\n| 1 | Foundation | Done |\n| 2 | Search | Planned |\n"),
            (std::vector<std::string>{"1:Foundation+", "2:Search"}));
  // Tables whose first column is no phase say nothing of phases.
  EXPECT_TRUE(phases("| Milestone | Phases | Status |\n|---|---|---|\n| v1.8 | 3 | In progress |\n").empty());
}

TEST(OutlineText, VersionsNumbersAndInlineMarkdown) {
  EXPECT_EQ(find_version("Current focus: v1.8 Social Login -- Phase 42"), "v1.8");
  EXPECT_EQ(find_version("RAG Pipeline (V1) — COMPLETE"), "v1");
  EXPECT_EQ(find_version("dev2.0 and env1"), std::nullopt);
  EXPECT_EQ(find_version("Post-v1.13 Backlog"), "v1.13");
  EXPECT_EQ(version_key("v1.0.0"), "1");
  EXPECT_EQ(version_key("v1.10"), "1.10");
  EXPECT_EQ(version_key("v01.2.0"), "1.2");

  // Numbers in the order the planning tool works them.
  const std::vector<std::string> ordered = {"1", "01.1", "1.1.1", "1.2", "2", "2A", "2b", "3", "9.2", "10", "999.1"};
  for (std::size_t i = 0; i + 1 < ordered.size(); ++i) {
    EXPECT_LT(compare_phase_numbers(ordered[i], ordered[i + 1]), 0) << ordered[i] << " < " << ordered[i + 1];
  }
  EXPECT_EQ(compare_phase_numbers("08.1", "8.1"), 0);
  EXPECT_TRUE(span_contains({"1", "8"}, "4.1"));
  EXPECT_TRUE(span_contains({"15", "20.1"}, "20.1"));
  EXPECT_TRUE(span_contains({"1", "2"}, "2A"));
  EXPECT_FALSE(span_contains({"1", "8"}, "8.1"));
  EXPECT_FALSE(span_contains({"9", "14"}, "15"));

  EXPECT_EQ(plain_inline("**Phase 1:** [Setup](a.md) `x` <b>y</b> ~~z~~ ![alt](i.png)"), "Phase 1: Setup x y z alt");
  EXPECT_EQ(plain_inline("snake_case stays; a < b"), "snake_case stays; a < b");
}
