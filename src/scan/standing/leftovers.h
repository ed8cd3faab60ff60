// Phases that the numbering shows to be leftovers of earlier work rather than a milestone's
// own: numbers that come before what a shipped milestone's range already holds. Pure.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "scan/standing/milestones.h"
#include "scan/standing/phases.h"

namespace kelpa::scan::standing {

// Whether a phase number comes before the last phase a shipped milestone's range holds: a
// leftover folder of earlier work, not a phase of a milestone opened since.
[[nodiscard]] bool older_than_shipped(const std::vector<Milestone>& items, std::string_view number);

// Numbering that runs on across milestones: an open milestone's section that lists phases
// after a shipped milestone's range and others before it holds the earlier ones only as
// leftovers (a template's placeholder phases, old work), which are none of its own. A section
// whose numbers all come before the range numbers its phases anew and keeps them. The indexes
// of the phases that are leftovers, in order.
[[nodiscard]] std::vector<std::size_t> leftovers_before_shipped(const std::vector<Milestone>& items,
                                                                const std::vector<Phase>& phases);

}  // namespace kelpa::scan::standing
