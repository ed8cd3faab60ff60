// Which milestone is being worked on, and whether it is closed: the conventions in their order,
// on the catalogue of milestones the files name and on STATE.md's facts. Pure.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "parser/outline.h"
#include "parser/state_facts.h"
#include "scan/standing/milestones.h"

namespace kelpa::scan::standing {

// The texts in STATE.md that may name its milestone, most telling first: the milestone line,
// the version a focus line ends on, the front matter's version with its name, its name, its
// version. Those that name no milestone ("None active", "TBD") are left out.
[[nodiscard]] std::vector<std::string> state_milestone_references(const parser::state::StateFacts& state);

struct StateMilestone {
  std::optional<std::size_t> at;  // the catalogue's milestone STATE.md names
  std::string ground;
  // The first milestone STATE.md names that no other file knows, to stand where none does.
  std::optional<parser::outline::MilestoneMention> own;
};

// The catalogue's milestone the first reference names: by version first, then by name ("v1.1
// Polish" names a roadmap's "Milestone 2: Polish", though not a "v1.0 Polish"); a name alone
// also names one that the roadmap writes with its version ("MCP Distribution" of "v1.1 MCP …").
[[nodiscard]] StateMilestone find_state_milestone(const Catalogue& catalogue,
                                                  const std::vector<std::string>& references);

// STATE.md still on a milestone the roadmap or MILESTONES.md shows shipped, with a later one
// begun or shipped since: the newer files win, and the latest such milestone is current.
// Nothing when STATE.md's milestone stands.
[[nodiscard]] std::optional<std::size_t> later_begun_milestone(const std::vector<Milestone>& items, std::size_t stated);

// Without STATE.md's word: the milestone the files mark in progress, else the first not
// shipped, else the last of milestones all shipped.
struct MilestoneByStatus {
  enum class How { in_progress, first_open, last_shipped };
  std::size_t at = 0;
  How how = How::in_progress;
};
[[nodiscard]] std::optional<MilestoneByStatus> milestone_by_status(const std::vector<Milestone>& items);

// A milestone without a status word whose phases the files show all done (`finished`, by
// milestone) is finished, not the open one: from `chosen`, past each finished milestone to the
// next not shipped, so the first not shipped is the first with work left. Stays on the last
// finished one when no milestone follows it.
[[nodiscard]] std::size_t first_with_work_left(const std::vector<Milestone>& items, std::size_t chosen,
                                               const std::vector<bool>& finished);

// Whether the current milestone is closed: the files mark it shipped, or STATE.md's words close
// it, where it is not a planned milestone with nothing done ("Between milestones" beside the next
// one names that next one) and the front matter's phase counts leave nothing to do. Every phase
// being done alone does not close it.
[[nodiscard]] bool milestone_closed(bool shipped, bool state_says_complete, bool planned_not_begun,
                                    std::optional<bool> counts_say_complete);

}  // namespace kelpa::scan::standing
