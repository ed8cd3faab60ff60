#pragma once

// What STATE.md says of where the project stands, in every wording the planning tool has
// used for it: the milestone ("Milestone:" lines, "Current focus: v1.8 …", the front matter's
// milestone and milestone_name), the phase ("Phase:", "Current Phase:"), the statuses, the
// front matter's counts and percent, a stated progress bar, the next step wherever it is
// written, and the phase tables and check boxes of its body. Unlike parse_state(), this never
// fails: a front matter that is not YAML is read line by line, so one odd line does not hide
// the rest of the file. Pure and thread-safe.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "parser/outline.h"

namespace kelpa::parser::state {

struct StateCounts {
  std::optional<std::int64_t> completed_phases;
  std::optional<std::int64_t> total_phases;
  std::optional<std::int64_t> completed_plans;
  std::optional<std::int64_t> total_plans;
  bool operator==(const StateCounts&) const = default;
};

struct StateFacts {
  std::optional<std::string> milestone_line;  // the rest of the body's first "Milestone:" line
  std::optional<std::string> focus_line;      // the rest of "Current focus:"
  std::optional<std::string> fm_milestone;
  std::optional<std::string> fm_milestone_name;  // without the template's placeholder "milestone"
  std::optional<std::string> phase_line;      // the rest of the first "Phase:" / "Current Phase:" line
  std::vector<std::string> statuses;          // the body's "Status:" line, then the front matter's status
  StateCounts counts;                         // the front matter's progress block, either spelling
  std::optional<std::uint8_t> stated_percent; // the front matter's percent, else a body progress line
  std::optional<std::string> next_command;    // the next step as STATE.md writes it
  outline::Outline outline;                   // its phase tables and check boxes
  bool operator==(const StateFacts&) const = default;
};

// Precondition: `text` is valid UTF-8 (the caller has dropped a committed merge conflict's
// second side with first_side_of_conflicts()).
[[nodiscard]] StateFacts read_state_facts(std::string_view text);

// A committed merge conflict ("<<<<<<< …", "=======", ">>>>>>> …") read on its first side:
// the marker lines and the lines of the other side (and of a "|||||||" base) dropped.
[[nodiscard]] std::string first_side_of_conflicts(std::string_view text);

// A command of the planning tool in a line ("/kelpa:plan-phase 02", "/kelpa-next",
// "$kelpa-new-milestone"): the first one, with the arguments that follow it.
[[nodiscard]] std::optional<std::string> command_in(std::string_view line);

}  // namespace kelpa::parser::state
