// The next command a project's card offers. Pure.
#pragma once

#include <optional>
#include <string>

#include "parser/records.h"

namespace kelpa::scan::standing {

// STATE.md's own next command, else executing the current phase, else the planning tool's
// "what next".
[[nodiscard]] std::string next_command(const std::optional<std::string>& stated,
                                       const std::optional<parser::PhaseIdentity>& current_phase);

}  // namespace kelpa::scan::standing
