/*
 * Takes the stated command unchanged, even if empty, then one built from the current phase's
 * number, then a fixed one.
 */
#include "scan/standing/next_command.h"

namespace kelpa::scan::standing {

std::string next_command(const std::optional<std::string>& stated,
                         const std::optional<parser::PhaseIdentity>& current_phase) {
  if (stated) return *stated;
  if (current_phase) return "/kelpa-execute-phase " + current_phase->number;
  return "/kelpa-next";
}

}  // namespace kelpa::scan::standing
