// The milestone of a phase that no roadmap section places, from what the files say of its
// number. Pure.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "scan/standing/milestones.h"

namespace kelpa::scan::standing {

struct PlacementFacts {
  std::vector<std::size_t> holding;           // milestones whose phase ranges hold the number, in order
  std::vector<std::size_t> free;              // those of them that hold no phase of its key yet
  std::optional<std::size_t> named_by_table;  // the milestone a progress table's column names
  std::optional<std::size_t> current;
  bool state_named = false;            // STATE.md names the current milestone
  bool older_than_shipped = false;     // the number comes before a shipped milestone's range ends
  std::size_t roadmap_milestones = 0;  // how many milestones the roadmap names
};

// The milestone whose phase range holds the number (where ranges overlap because numbering
// restarts, one that has no phase of that number yet, the current one first); else the one a
// progress table's milestone column names; else the roadmap's only milestone, when it gives no
// ranges or sections; else the current one, when nothing says which phases it holds, it is
// not a milestone only MILESTONES.md lists as shipped, and the number is not a leftover of
// earlier work. Nothing otherwise: open work of a milestone the folder does not name yet.
[[nodiscard]] std::optional<std::size_t> milestone_for(const std::vector<Milestone>& items,
                                                       const PlacementFacts& facts);

}  // namespace kelpa::scan::standing
