// The current milestone and whether it is closed, on catalogues in the shapes roadmaps,
// MILESTONES.md and STATE.md give.

#include "scan/standing/milestone_choice.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "parser/outline.h"
#include "parser/state_facts.h"

using kelpa::parser::outline::MilestoneMention;
using namespace kelpa::scan::standing;

namespace {

// The name stays unset, since the tests that use this helper decide by version, status and
// position.
Milestone milestone(std::optional<std::string> version, Status status) {
  Milestone m;
  m.version = std::move(version);
  m.status = status;
  return m;
}

// Version and name are separate fields, so a mention can carry a label such as "Milestone 2:
// Polish" with no version at all.
MilestoneMention mention(std::optional<std::string> version, std::string name) {
  MilestoneMention m;
  m.version = std::move(version);
  m.name = std::move(name);
  return m;
}

}  // namespace

// Runs the real STATE.md reader first, so the texts check both the parsing and the references
// drawn from it.
TEST(MilestoneChoice, WhatStateMdWritesInTheMilestonesPlace) {
  struct Case {
    const char* state;
    // Order matters, because find_state_milestone takes the first reference that matches. Front
    // matter with version and name gives the joined form first, then the name, then the version.
    // Placeholders such as "TBD" and "None active" add nothing.
    std::vector<std::string> refs;
  };
  const Case cases[] = {
      {"Milestone: v1.2 Sync\n", {"v1.2 Sync"}},
      {"**Current focus:** Phase 16 — Layout Components (v1.2 Responsive UI)\n", {"v1.2 Responsive UI)"}},
      {"---\nmilestone: v2.0\nmilestone_name: Search\n---\n", {"v2.0 Search", "Search", "v2.0"}},
      {"---\nmilestone: v2.0\n---\nMilestone: None active\n", {"v2.0"}},
      {"Milestone: TBD\n", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(state_milestone_references(kelpa::parser::state::read_state_facts(c.state)), c.refs) << c.state;
  }
}

TEST(MilestoneChoice, TheCataloguesMilestoneStateMdNames) {
  // merge returns the entry's position, and the cases compare against those positions. They hold
  // because nothing sorts the catalogue after the merges.
  Catalogue catalogue;
  const std::size_t mvp = catalogue.merge(mention("v1.0", "MVP"), LISTED);
  const std::size_t polish = catalogue.merge(mention(std::nullopt, "Milestone 2: Polish"), SECTION);
  const std::size_t mcp = catalogue.merge(mention("v2.0", "MCP Distribution"), LISTED);
  struct Case {
    const char* what;
    std::vector<std::string> refs;
    std::optional<std::size_t> at;
    std::optional<std::string> own_version;  // of the milestone only STATE.md knows
  };
  // A reference's version is tried along with its name, but a name match counts only if the entry
  // has no version of its own. So "v1.5 Polish" finds the unversioned "Milestone 2: Polish", while
  // "v1.5 MVP" does not find MVP, which belongs to v1.0, and becomes a milestone of its own. A
  // reference that matches nothing, such as "v9 Future", does not stop the search: the later
  // "v1.0" still decides.
  const Case cases[] = {
      {"by version", {"v1.0 Anything"}, mvp, std::nullopt},
      {"a version no file knows, by a name written without one", {"v1.5 Polish"}, polish, std::nullopt},
      {"a version no file knows and the name of another version's", {"v1.5 MVP"}, std::nullopt, "v1.5"},
      {"a name alone", {"MCP Distribution"}, mcp, std::nullopt},
      {"\"Milestone 2\" alone", {"Milestone 2"}, polish, std::nullopt},
      {"the first reference that names one", {"v9 Future", "v1.0"}, mvp, std::nullopt},
      {"nothing named", {}, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    const StateMilestone found = find_state_milestone(catalogue, c.refs);
    EXPECT_EQ(found.at, c.at) << c.what;
    // The milestone known only to STATE.md is compared just where no catalogue entry is expected.
    // A missing one counts as having no version, which is what the empty reference list expects.
    if (!c.at) {
      EXPECT_EQ(found.own ? found.own->version : std::nullopt, c.own_version) << c.what;
    }
  }
}

// Only a shipped milestone gives way, and only to one of higher version that is shipped or in
// progress. From v1.0 both v1.1 and v1.2 qualify and the higher wins, giving position 2. v2.0 is
// merely planned, so it is passed over, as is the entry without a version.
TEST(MilestoneChoice, AShippedStateMdMilestoneGivesWayToALaterOneBegun) {
  const std::vector<Milestone> items = {milestone("v1.0", Status::shipped), milestone("v1.1", Status::shipped),
                                        milestone("v1.2", Status::in_progress), milestone("v2.0", Status::planned),
                                        milestone(std::nullopt, Status::shipped)};
  struct Case {
    std::size_t stated;
    std::optional<std::size_t> later;
  };
  const Case cases[] = {
      {0, 2},  // shipped, later ones shipped and begun: the latest such
      {1, 2},
      {2, std::nullopt},  // STATE.md's is the one in progress
      {3, std::nullopt},  // not shipped
      {4, std::nullopt},  // no version to be later than
  };
  for (const Case& c : cases) EXPECT_EQ(later_begun_milestone(items, c.stated), c.later) << c.stated;
}

// Status outranks position for work in progress: v1.2 is chosen although the planned v1.1 stands
// before it. Without one in progress, unknown counts as not shipped, so v1.1 is taken ahead of the
// planned v1.2.
TEST(MilestoneChoice, WithoutStateMdsWordTheStatusesDecide) {
  using How = MilestoneByStatus::How;
  struct Case {
    const char* what;
    std::vector<Milestone> items;
    std::optional<std::size_t> at;
    How how;
  };
  const Case cases[] = {
      {"the one in progress, past an earlier planned one",
       {milestone("v1.0", Status::shipped), milestone("v1.1", Status::planned), milestone("v1.2", Status::in_progress)},
       2,
       How::in_progress},
      {"else the first not shipped",
       {milestone("v1.0", Status::shipped), milestone("v1.1", Status::unknown), milestone("v1.2", Status::planned)},
       1,
       How::first_open},
      {"else the last of all shipped",
       {milestone("v1.0", Status::shipped), milestone("v1.1", Status::shipped)},
       1,
       How::last_shipped},
      {"no milestones", {}, std::nullopt, How::in_progress},
  };
  for (const Case& c : cases) {
    const std::optional<MilestoneByStatus> got = milestone_by_status(c.items);
    EXPECT_EQ(got ? std::optional<std::size_t>(got->at) : std::nullopt, c.at) << c.what;
    // For an empty list there is no result to read a reason from, so the how given in that case is
    // a filler.
    if (got && c.at) {
      EXPECT_EQ(got->how, c.how) << c.what;
    }
  }
}

// The search goes forward from the chosen milestone and passes those that are shipped or finished.
TEST(MilestoneChoice, FinishedMilestonesArePassedToTheFirstWithWorkLeft) {
  const std::vector<Milestone> items = {milestone("v1.0", Status::unknown), milestone("v1.1", Status::shipped),
                                        milestone("v1.2", Status::unknown), milestone("v1.3", Status::planned)};
  struct Case {
    const char* what;
    std::size_t chosen;
    // Parallel to items, one flag for each milestone. The shipped v1.1 is passed even where its
    // flag is false: with only v1.0 finished, the walk goes from 0 past 1 and stops at 2.
    std::vector<bool> finished;
    std::size_t at;
  };
  const Case cases[] = {
      {"work left where chosen", 0, {false, false, false, false}, 0},
      {"past a shipped one to the next not shipped", 0, {true, false, false, false}, 2},
      {"past every finished one", 0, {true, false, true, false}, 3},
      {"the last finished one when nothing follows", 2, {false, false, true, true}, 3},
  };
  for (const Case& c : cases) EXPECT_EQ(first_with_work_left(items, c.chosen, c.finished), c.at) << c.what;
}

// The shipped mark closes a milestone without further evidence. STATE.md's words close it too,
// unless the counts show phases left or the milestone is planned and not begun. Finished counts
// alone leave it open, so completing the last phase does not by itself close a milestone.
TEST(MilestoneChoice, WhatClosesTheCurrentMilestone) {
  struct Case {
    const char* what;
    bool shipped;
    bool state_says;
    bool planned_not_begun;
    // Empty means there are no counts to go by, which differs from false, where counts exist and
    // show phases left. Only the latter overrides STATE.md's words.
    std::optional<bool> counts;
    bool closed;
  };
  const Case cases[] = {
      {"marked shipped", true, false, false, std::nullopt, true},
      {"STATE.md's words", false, true, false, std::nullopt, true},
      {"STATE.md's words and counts all done", false, true, false, true, true},
      {"STATE.md's words but counts with phases left", false, true, false, false, false},
      {"\"between milestones\" beside a planned milestone nothing of which is done", false, true, true, std::nullopt,
       false},
      {"counts all done, no words", false, false, false, true, false},
      {"nothing says so", false, false, false, std::nullopt, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(milestone_closed(c.shipped, c.state_says, c.planned_not_begun, c.counts), c.closed) << c.what;
  }
}
