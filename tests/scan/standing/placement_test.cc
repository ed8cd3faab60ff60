// Where a phase that no roadmap section places belongs, by what the files say of its number.

#include "scan/standing/placement.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using kelpa::parser::outline::PhaseSpan;
using namespace kelpa::scan::standing;

namespace {

// Checks how milestone_for picks a milestone for a phase, given a list of milestones and the facts
// gathered about the phase. The answer is an index into that list, or nothing. Ranges that hold
// the number are tried first, then the table's milestone, then the current milestone, and a
// roadmap with a single milestone may take the phase as a last resort. This helper builds a list
// entry, by default one the roadmap lists without a section of its own.
Milestone milestone(Status status, std::vector<PhaseSpan> spans = {}, bool in_roadmap = true, bool sectioned = false) {
  Milestone m;
  m.status = status;
  m.spans = std::move(spans);
  m.in_roadmap = in_roadmap;
  m.sectioned = sectioned;
  return m;
}

}  // namespace

TEST(Placement, TheMilestoneOfAPhaseNoSectionPlaces) {
  // 0 and 1 give ranges; 2 is a milestone only MILESTONES.md lists as shipped; 3 is open with
  // nothing that says which phases it holds.
  const std::vector<Milestone> items = {milestone(Status::shipped, {{"1", "5"}}),
                                        milestone(Status::in_progress, {{"1", "4"}}),
                                        milestone(Status::shipped, {}, false), milestone(Status::planned)};
  // The index arguments point into items. The roadmap count defaults to 3, for items 0, 1 and 3,
  // which keeps the rule for a lone milestone out of the cases below.
  const auto facts = [](std::vector<std::size_t> holding, std::vector<std::size_t> free,
                        std::optional<std::size_t> table, std::optional<std::size_t> current, bool state_named = false,
                        bool older = false, std::size_t roadmap = 3) {
    PlacementFacts f;
    f.holding = std::move(holding);
    f.free = std::move(free);
    f.named_by_table = table;
    f.current = current;
    f.state_named = state_named;
    f.older_than_shipped = older;
    f.roadmap_milestones = roadmap;
    return f;
  };
  struct Case {
    const char* what;
    PlacementFacts facts;
    std::optional<std::size_t> at;
  };
  // Each case adds or removes one fact to show which rule wins. With {0, 1} holding the number,
  // current milestone 1 wins while it is free; once only 0 is free, 0 wins; with none free it
  // falls back to 1.
  const Case cases[] = {
      {"the range that holds it", facts({0}, {0}, 3, 3), 0},
      {"overlapping ranges: the current one first", facts({0, 1}, {0, 1}, std::nullopt, 1), 1},
      {"overlapping ranges: one with no phase of its number yet", facts({0, 1}, {0}, std::nullopt, 1), 0},
      {"overlapping ranges all holding it: the current one", facts({0, 1}, {}, std::nullopt, 1), 1},
      {"the table's milestone column", facts({}, {}, 0, 3), 0},
      {"the current one when nothing says which phases it holds", facts({}, {}, std::nullopt, 3), 3},
      {"not a leftover of earlier work", facts({}, {}, std::nullopt, 3, false, true), std::nullopt},
      {"not the current one with ranges of its own", facts({}, {}, std::nullopt, 1), std::nullopt},
      {"not a milestone only MILESTONES.md ships", facts({}, {}, std::nullopt, 2), std::nullopt},
      {"which STATE.md names, though", facts({}, {}, std::nullopt, 2, true), 2},
      {"nothing current", facts({}, {}, std::nullopt, std::nullopt), std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(milestone_for(items, c.facts), c.at) << c.what;
  // The roadmap's only milestone, when it gives no range or section, takes every phase.
  const std::vector<Milestone> one = {milestone(Status::shipped, {}, false), milestone(Status::unknown)};
  // The count of 1 covers roadmap milestones only, while the answer indexes the whole list: entry
  // 0 is not in the roadmap, so the phase goes to 1.
  EXPECT_EQ(milestone_for(one, facts({}, {}, std::nullopt, std::nullopt, false, false, 1)), 1u);
  const std::vector<Milestone> sectioned = {milestone(Status::unknown, {}, true, true)};
  EXPECT_EQ(milestone_for(sectioned, facts({}, {}, std::nullopt, std::nullopt, false, false, 1)), std::nullopt);
}
