// The progress figure: a milestone's phases averaged, or, for a milestone with no phases, the
// figures STATE.md and the plans give in its stead. In basis points, 0 to 10000. Pure.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "parser/state_facts.h"

namespace kelpa::scan::standing {

constexpr std::uint64_t WHOLE = 10000;  // basis points
// The most an unfinished milestone shows: 99 % once rounded, so 100 % always means done.
constexpr std::uint64_t MOST_UNFINISHED = 9949;

// The phases' shares done (each 0 to 1), averaged; 0 for none.
[[nodiscard]] std::uint64_t average_progress(const std::vector<double>& fractions);

// A milestone without phases: STATE.md's phase counts, else its plan counts, else the plans' own
// check-lists (only where no plan belongs to a phase: plans of other milestones' phases say
// nothing of one that has none yet), else STATE.md's percent; 0 when none speaks.
[[nodiscard]] std::uint64_t progress_without_phases(const parser::state::StateFacts* state,
                                                    std::optional<std::uint8_t> derived_percent,
                                                    bool plans_have_phases);

// Basis points in whole per cent, rounded half up.
[[nodiscard]] std::uint8_t whole_percent(std::uint64_t basis_points);

}  // namespace kelpa::scan::standing
