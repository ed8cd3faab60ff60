// What STATE.md's words say where its numbers and labels alone do not: whether a status closes
// the milestone, whether a milestone line names one at all, whether words in a phase's place are
// a name or a count, and the phase a "Phase:" line names. Pure and thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "parser/state_facts.h"

namespace kelpa::scan::standing {

// The phase STATE.md names: the number as written and its phase key, and the name in
// parentheses; nothing when the line names no numbered phase ("None (between milestones)").
struct StatedPhase {
  std::string number;
  std::string key;
  std::string name;
};

// "None active", "none", "—", "TBD", "N/A", the template's "milestone": a milestone line that
// names no milestone, so the roadmap's and the archive's milestones decide.
[[nodiscard]] bool names_no_milestone(std::string_view ref);

// "complete", "shipped", "done" and the other words that say something is finished.
[[nodiscard]] bool is_done_word(std::string_view w);

// The words of a lower-case text, split at everything that is not a letter, digit or dot.
[[nodiscard]] std::vector<std::string> words_of(std::string_view low);

// "v1", "v2.1": a word that is a version.
[[nodiscard]] bool is_version_word(std::string_view w);

// Whether a STATE.md text says that the milestone (not a phase) is complete: a status that is
// just "shipped", or one that names the milestone or the gap between milestones ("Milestone complete", "milestone_complete", "v1.2 shipped", "between milestones",
// "all phases complete", "ready for next milestone"). A version or number it names must be the
// current milestone's. "Phase 3 complete" speaks of a phase.
[[nodiscard]] bool says_milestone_complete(std::string_view text, const std::optional<std::string>& current_version,
                             const std::optional<std::string>& current_number);

// Whether words in a phase's place say how far it got rather than what it is called: a count
// ("phase 3 of 3 in active milestone", "2 of 4") or a status ("COMPLETE", "in progress").
[[nodiscard]] bool counts_or_states(std::string_view text);

// The phase of a "Phase:" line's rest: "3 of 5 (Core)", "03-core", "[03/05] — Core", "2b — Plugin".
[[nodiscard]] std::optional<StatedPhase> stated_phase(std::string_view line);

// Whether STATE.md closes the milestone it is on (`version`, or "Milestone N" `number`): a status
// that says so, a "Milestone:" line marked shipped, a "Phase:" line that says all is done
// ("Phase: Complete (9 of 9)", "Phase: All v1.1 phases complete"), or the current focus.
[[nodiscard]] bool state_closes_milestone(const parser::state::StateFacts& state, const std::optional<std::string>& version,
                                          const std::optional<std::string>& number);

// The phases STATE.md hands over to ("ready for Phase 4", "Next: plan phase 3", a next command
// with a phase number in its statuses, its focus or its next step), and those it holds back
// ("… required before Phase 10 can start"), by phase key.
struct NextPhases {
  std::vector<std::string> next;
  std::vector<std::string> held;
};
[[nodiscard]] NextPhases next_phases_named(const parser::state::StateFacts& state);

// The phase STATE.md names: its "Phase:" line, else a current focus that begins "Phase ".
[[nodiscard]] std::optional<StatedPhase> state_phase(const parser::state::StateFacts& state);

// The front matter's phase counts: all done, some left, or nothing said.
[[nodiscard]] std::optional<bool> counts_say_complete(const parser::state::StateCounts& counts);

}  // namespace kelpa::scan::standing
