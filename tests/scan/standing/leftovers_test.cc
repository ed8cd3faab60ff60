// Leftover phases of earlier work beside a shipped milestone's range, on numberings that run
// on across milestones and ones that start anew.

#include "scan/standing/leftovers.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using kelpa::parser::outline::PhaseSpan;
using namespace kelpa::scan::standing;

namespace {

// With no spans argument the milestone covers no phase range, as the planned and in-progress
// entries below do.
Milestone milestone(Status status, std::vector<PhaseSpan> spans = {}) {
  Milestone m;
  m.status = status;
  m.spans = std::move(spans);
  return m;
}

// "1 2 6" in milestone 1: phases of one milestone; "999b" a backlog phase.
std::vector<Phase> phases(std::size_t of, const std::string& numbers) {
  // Splits on single spaces. An empty string gives no phases, but a leading or doubled space would
  // give an empty number, and back() on that is undefined. All phases get the same milestone
  // index, so one call describes one milestone's section.
  std::vector<Phase> out;
  std::size_t start = 0;
  while (start < numbers.size()) {
    std::size_t end = numbers.find(' ', start);
    if (end == std::string::npos) end = numbers.size();
    Phase p;
    p.number = numbers.substr(start, end - start);
    p.backlog = p.number.back() == 'b';
    // The marker comes off once the flag is set, so "2b" is compared as phase 2 and not as a
    // lettered phase.
    if (p.backlog) p.number.pop_back();
    p.milestone = of;
    out.push_back(p);
    start = end + 1;
  }
  return out;
}

}  // namespace

// A section has leftovers only if one of its phases lies past a shipped range. With 6-9 shipped,
// "1 4 7 10" passes 9, so 1 and 4, which come before 6, are left over. "1 4 5.5" passes only 3-5,
// so just 1 is.
TEST(Leftovers, PhasesBeforeAShippedRangeInASectionThatReachesPastIt) {
  const std::vector<Milestone> one_shipped = {milestone(Status::shipped, {{"5", "9"}}), milestone(Status::planned)};
  const std::vector<Milestone> two_shipped = {milestone(Status::shipped, {{"3", "5"}}),
                                              milestone(Status::shipped, {{"6", "9"}}), milestone(Status::in_progress)};
  struct Case {
    const char* what;
    const std::vector<Milestone>* items;
    std::size_t of;
    const char* numbers;
    // Positions in the phase list, not phase numbers: {0, 1} in "1 2 10 11" means phases 1 and 2.
    std::vector<std::size_t> leftovers;
  };
  const Case cases[] = {
      {"a template's placeholders before the range", &one_shipped, 1, "1 2 10 11", {0, 1}},
      {"numbered anew: every phase before the range's end", &one_shipped, 1, "1 2 3", {}},
      {"the backlog is none of it", &one_shipped, 1, "2b 10", {}},
      {"the shipped milestone's own phases stay", &one_shipped, 0, "1 5 10", {}},
      {"past the later range: before its first", &two_shipped, 2, "1 4 7 10", {0, 1}},
      {"past the earlier range only: before its first", &two_shipped, 2, "1 4 5.5", {0}},
      {"no shipped range", nullptr, 0, "1 2", {}},
  };
  const std::vector<Milestone> open_only = {milestone(Status::in_progress)};
  for (const Case& c : cases) {
    const std::vector<Milestone>& items = c.items ? *c.items : open_only;
    EXPECT_EQ(leftovers_before_shipped(items, phases(c.of, c.numbers)), c.leftovers) << c.what;
  }
}

// The bound is the shipped range's last number, exclusive: 4.1 is older than 5, while 5 itself is
// not. Phase 7 lies before 9, but that range is only planned, so it does not count.
TEST(Leftovers, OlderThanWhatAShippedRangeHolds) {
  const std::vector<Milestone> items = {milestone(Status::shipped, {{"1", "5"}}),
                                        milestone(Status::planned, {{"6", "9"}})};
  struct Case {
    const char* number;
    bool older;
  };
  const Case cases[] = {{"3", true}, {"4.1", true}, {"5", false}, {"7", false}};
  for (const Case& c : cases) EXPECT_EQ(older_than_shipped(items, c.number), c.older) << c.number;
}
