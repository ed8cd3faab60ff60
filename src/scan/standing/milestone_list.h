// The milestones a project's page lists, each with its status, progress and phases: the
// catalogue's milestones that hold phases or are current, in version order where all have
// one, then the phases no milestone holds. Pure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "parser/records.h"
#include "scan/standing/milestones.h"

namespace kelpa::scan::standing {

// A phase as the page shows it when it is not the one in hand, with what its milestone's
// figures need of it.
struct ShownPhase {
  parser::PhaseStanding standing;  // state "done" or "ahead"
  bool done = false;
  double fraction = 0;  // 0 to 1
};

struct ListFacts {
  const std::vector<Milestone>& items;
  const std::vector<std::vector<std::size_t>>& held;  // each milestone's phases, in order
  const std::vector<ShownPhase>& phases;              // every phase, by index
  std::optional<std::size_t> current_milestone;
  // The current milestone's phases; with no current milestone, the folder's own phases.
  const std::vector<std::size_t>& current_list;
  // Phases that no milestone holds (or the backlog's), not in the current list, in order.
  const std::vector<std::size_t>& unplaced;
  std::optional<std::size_t> current_phase;
  bool closed = false;         // the current milestone is closed
  std::uint64_t progress = 0;  // the current milestone's, in basis points
};

// A milestone other than the current one is shipped when marked so or every phase of it is
// done, in progress when marked so, planned otherwise; the current one is shipped when closed,
// and then every phase of it shows done. Phases of no milestone come last as one planned entry.
[[nodiscard]] std::vector<parser::MilestoneStanding> list_milestones(const ListFacts& facts);

}  // namespace kelpa::scan::standing
