// The milestones a project's page lists, on a catalogue with shipped, current, planned and
// empty milestones and phases that no milestone holds.

#include "scan/standing/milestone_list.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using kelpa::parser::MilestoneStanding;
using namespace kelpa::scan::standing;

namespace {

Milestone milestone(std::optional<std::string> version, std::string name, Status status) {
  Milestone m;
  m.version = std::move(version);
  m.name = std::move(name);
  m.status = status;
  return m;
}

// done and fraction are set independently, so an open phase can carry partial progress. The state
// starts as "done" or "ahead" only; "current" in the expected lines is put there by
// list_milestones.
ShownPhase phase(std::string number, bool done, double fraction) {
  ShownPhase p;
  p.standing.number = std::move(number);
  p.standing.state = done ? "done" : "ahead";
  p.done = done;
  p.fraction = fraction;
  return p;
}

// "v1.0 MVP shipped 10000: 1=done 2=done", one line per listed milestone.
std::vector<std::string> describe(const std::vector<MilestoneStanding>& list) {
  std::vector<std::string> out;
  for (const MilestoneStanding& m : list) {
    // A missing name prints as "-", which marks the entry for phases outside any milestone. With
    // no phases the line ends at the colon.
    std::string line = m.name.value_or("-") + " " + m.status + (m.current ? " current " : " ") +
                       std::to_string(m.progress_basis_points) + ":";
    for (const auto& p : m.phases) line += " " + p.number + "=" + p.state;
    out.push_back(line);
  }
  return out;
}

}  // namespace

// The expected lines follow version order, not the order of items, with the unplaced phases last.
// v1.0 has unknown status but is listed as shipped because both its phases are done. v3.0 has no
// phases, so it is listed only while it is the current one.
TEST(MilestoneList, EachMilestoneWithItsStatusProgressAndPhases) {
  // Listed out of version order, as an archive adds them.
  const std::vector<Milestone> items = {
      milestone("v1.1", "Sync", Status::unknown),  milestone("v1.0", "MVP", Status::unknown),
      milestone("v2.0", "Later", Status::planned), milestone("v1.2", "Polish", Status::in_progress),
      milestone("v3.0", "Empty", Status::planned),
  };
  const std::vector<ShownPhase> phases = {phase("1", true, 1),  phase("2", true, 1),     phase("3", false, 0.5),
                                          phase("4", false, 0), phase("5", false, 0.25), phase("6", false, 0),
                                          phase("7", false, 0)};
  // Parallel to items, holding positions in phases: held[0] = {2, 3} gives v1.1 the phases
  // numbered 3 and 4. The two lists must be changed together.
  const std::vector<std::vector<std::size_t>> held = {{2, 3}, {0, 1}, {4}, {5}, {}};
  const std::vector<std::size_t> unplaced = {6};
  struct Case {
    const char* what;
    std::optional<std::size_t> current;
    // A position in phases, not a phase number: 3 is the phase numbered 4.
    std::optional<std::size_t> current_phase;
    bool closed;
    std::vector<std::string> listed;
  };
  const Case cases[] = {
      {"open current milestone, its phase in hand",
       0,
       3,
       false,
       {"v1.0 MVP shipped 10000: 1=done 2=done", "v1.1 Sync inProgress current 2500: 3=ahead 4=current",
        "v1.2 Polish inProgress 0: 6=ahead", "v2.0 Later planned 2500: 5=ahead", "- planned 0: 7=ahead"}},
      {"a closed current milestone shows every phase done",
       0,
       std::nullopt,
       true,
       {"v1.0 MVP shipped 10000: 1=done 2=done", "v1.1 Sync shipped current 2500: 3=done 4=done",
        "v1.2 Polish inProgress 0: 6=ahead", "v2.0 Later planned 2500: 5=ahead", "- planned 0: 7=ahead"}},
      {"a current milestone without phases is listed still",
       4,
       std::nullopt,
       false,
       {"v1.0 MVP shipped 10000: 1=done 2=done", "v1.1 Sync planned 2500: 3=ahead 4=ahead",
        "v1.2 Polish inProgress 0: 6=ahead", "v2.0 Later planned 2500: 5=ahead",
        "v3.0 Empty inProgress current 2500:", "- planned 0: 7=ahead"}},
  };
  for (const Case& c : cases) {
    const std::vector<std::size_t>& current_list = c.current ? held[*c.current] : unplaced;
    // The final 2500 is the current milestone's progress, shown as given even when it is closed or
    // holds no phases. Other milestones get theirs from the phase fractions: when v1.1 is not
    // current, (0.5 + 0) / 2 also comes to 2500.
    const ListFacts facts{items, held, phases, c.current, current_list, unplaced, c.current_phase, c.closed, 2500};
    EXPECT_EQ(describe(list_milestones(facts)), c.listed) << c.what;
  }
}

// With no milestones at all, the folder's own phases form one unnamed current entry, and the
// backlog phase goes into a planned entry after it, so it does not dilute the 5000 passed in.
TEST(MilestoneList, AFolderThatNamesNoMilestoneHasOneOfItsPhases) {
  const std::vector<Milestone> items;
  const std::vector<std::vector<std::size_t>> held;
  const std::vector<ShownPhase> phases = {phase("1", true, 1), phase("2", false, 0), phase("999.1", false, 0)};
  const std::vector<std::size_t> own = {0, 1};
  const std::vector<std::size_t> backlog = {2};
  // Position 1 is phase 2, which is why it shows as current. The milestone index stays empty, so
  // the own list has to supply the current entry's phases.
  const ListFacts facts{items, held, phases, std::nullopt, own, backlog, 1, false, 5000};
  EXPECT_EQ(describe(list_milestones(facts)),
            (std::vector<std::string>{"- inProgress current 5000: 1=done 2=current", "- planned 0: 999.1=ahead"}));
}
