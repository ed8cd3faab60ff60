/*
 * Turns phase shares or stated counts into basis points, holding the computed ratios between 0 and
 * WHOLE.
 */
#include "scan/standing/progress.h"

#include <algorithm>

namespace kelpa::scan::standing {

namespace {

// The total must be above zero, which both calls check first. Adding 0.5 before the cast rounds to
// nearest: 2 of 3 gives 6667.
std::uint64_t share(std::int64_t done, std::int64_t total) {
  const double bp = static_cast<double>(done) * WHOLE / static_cast<double>(total) + 0.5;
  return static_cast<std::uint64_t>(std::clamp(bp, 0.0, static_cast<double>(WHOLE)));
}

}  // namespace

// Each phase weighs the same however many plans it has: shares of 1, 0.5 and 0 give 5000.
std::uint64_t average_progress(const std::vector<double>& fractions) {
  if (fractions.empty()) return 0;
  double sum = 0;
  for (const double f : fractions) sum += f;
  const double bp = static_cast<double>(WHOLE) * sum / static_cast<double>(fractions.size());
  return static_cast<std::uint64_t>(std::clamp(bp + 0.5, 0.0, static_cast<double>(WHOLE)));
}

std::uint64_t progress_without_phases(const parser::state::StateFacts* state,
                                      std::optional<std::uint8_t> derived_percent, bool plans_have_phases) {
  const bool derived = derived_percent && !plans_have_phases;
  if (!state) return derived ? std::uint64_t{*derived_percent} * 100 : 0;
  const parser::state::StateCounts& c = state->counts;
  // A zero total or a missing completed count falls through to the next source instead of reading
  // as no progress.
  if (c.total_phases && *c.total_phases > 0 && c.completed_phases) return share(*c.completed_phases, *c.total_phases);
  if (c.total_plans && *c.total_plans > 0 && c.completed_plans) return share(*c.completed_plans, *c.total_plans);
  if (derived) return std::uint64_t{*derived_percent} * 100;
  if (state->stated_percent) return std::min<std::uint64_t>(WHOLE, std::uint64_t{*state->stated_percent} * 100);
  return 0;
}

// 9949 gives 99 and 9950 already gives 100, which is why MOST_UNFINISHED stops at 9949.
std::uint8_t whole_percent(std::uint64_t basis_points) { return static_cast<std::uint8_t>((basis_points + 50) / 100); }

}  // namespace kelpa::scan::standing
