// The progress figure, from phases' shares and from the figures that stand in for phases.

#include "scan/standing/progress.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "parser/state_facts.h"

using kelpa::parser::state::StateFacts;
using namespace kelpa::scan::standing;

// Checks the progress figure, kept in basis points where 10000 is the whole, and its rounding to a
// percentage. average_progress takes the mean of the phases' shares. Where a milestone has no
// phases, progress_without_phases falls back on STATE.md's counts, the plans' own figure or the
// stated percentage.
TEST(Progress, PhasesAveraged) {
  struct Case {
    std::vector<double> fractions;
    std::uint64_t basis_points;
  };
  // The mean is rounded to the nearest basis point, not cut off: 2/3 gives 6667. No phases at all
  // gives 0 rather than a division by zero.
  const Case cases[] = {
      {{}, 0},
      {{1.0, 0.0}, 5000},
      {{1.0 / 3.0}, 3333},
      {{2.0 / 3.0}, 6667},
      {{1.0, 1.0, 1.0}, 10000},
      {{0.5, 0.25}, 3750},
  };
  for (const Case& c : cases) EXPECT_EQ(average_progress(c.fractions), c.basis_points) << c.fractions.size();
}

TEST(Progress, WhatStandsInForAMilestoneWithoutPhases) {
  const auto state = [](std::optional<std::int64_t> phases_done, std::optional<std::int64_t> phases,
                        std::optional<std::int64_t> plans_done, std::optional<std::int64_t> plans,
                        std::optional<std::uint8_t> percent) {
    StateFacts s;
    // Filled by position: phases done, phases, plans done, plans. Each done count precedes its
    // total.
    s.counts = {phases_done, phases, plans_done, plans};
    s.stated_percent = percent;
    return s;
  };
  struct Case {
    const char* what;
    std::optional<StateFacts> state;
    std::optional<std::uint8_t> derived;
    bool plans_have_phases;
    std::uint64_t basis_points;
  };
  // The first source that can speak wins: phase counts, plan counts, the derived figure, then the
  // stated percentage. A total without its done count is passed over, so a bare 4 phases leaves
  // the answer to the derived 50, which is 5000.
  const Case cases[] = {
      {"phase counts first", state(1, 3, 9, 10, 90), 50, false, 3333},
      {"plan counts without phase counts", state(std::nullopt, std::nullopt, 9, 10, 20), 50, false, 9000},
      {"a phase total of 0 says nothing", state(0, 0, 1, 4, std::nullopt), std::nullopt, false, 2500},
      {"the plans' own figures before STATE.md's percent", state(std::nullopt, 4, std::nullopt, std::nullopt, 20), 50,
       false, 5000},
      {"plans that belong to phases say nothing of this one",
       state(std::nullopt, std::nullopt, std::nullopt, std::nullopt, 20), 50, true, 2000},
      {"counts past the total are whole", state(5, 4, std::nullopt, std::nullopt, std::nullopt), std::nullopt, false,
       10000},
      {"no STATE.md: the plans' figures", std::nullopt, 40, false, 4000},
      {"no STATE.md, plans of phases", std::nullopt, 40, true, 0},
      {"nothing speaks", state(std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt), std::nullopt,
       false, 0},
  };
  for (const Case& c : cases) {
    // A null pointer stands for a folder without STATE.md.
    EXPECT_EQ(progress_without_phases(c.state ? &*c.state : nullptr, c.derived, c.plans_have_phases), c.basis_points)
        << c.what;
  }
}

TEST(Progress, WholePerCentRoundsHalfUp) {
  EXPECT_EQ(whole_percent(0), 0);
  EXPECT_EQ(whole_percent(49), 0);
  EXPECT_EQ(whole_percent(50), 1);
  // MOST_UNFINISHED is the last figure that still rounds down to 99; a single basis point more
  // shows 100.
  EXPECT_EQ(whole_percent(MOST_UNFINISHED), 99);  // an unfinished milestone never shows 100 %
  EXPECT_EQ(whole_percent(MOST_UNFINISHED + 1), 100);
  EXPECT_EQ(whole_percent(WHOLE), 100);
}
