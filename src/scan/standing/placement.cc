/*
 * Tries the sources of a phase's milestone from the strongest to the weakest and returns an index
 * into the milestone list.
 */
#include "scan/standing/placement.h"

namespace kelpa::scan::standing {

std::optional<std::size_t> milestone_for(const std::vector<Milestone>& items, const PlacementFacts& f) {
  if (!f.holding.empty()) {
    // With holding {0, 2} and free {2}, milestone 2 wins even when 0 is current. Only when every
    // holder already has the key do all of them compete again.
    const std::vector<std::size_t>& pick = f.free.empty() ? f.holding : f.free;
    for (const std::size_t i : pick) {
      if (f.current && i == *f.current) return i;
    }
    return pick.front();
  }
  if (f.named_by_table) return f.named_by_table;
  if (f.roadmap_milestones == 1) {
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (items[i].in_roadmap && items[i].spans.empty() && !items[i].sectioned) return i;
    }
  }
  if (f.current) {
    const Milestone& current = items[*f.current];
    if (current.spans.empty() && !current.sectioned && (f.state_named || current.status != Status::shipped) &&
        !f.older_than_shipped) {
      return f.current;
    }
  }
  return std::nullopt;
}

}  // namespace kelpa::scan::standing
