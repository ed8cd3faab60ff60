// Readable failure output for the snapshot records that tests compare whole.
#pragma once

#include <ostream>

#include "parser/records.h"

namespace kelpa::parser {

inline void PrintTo(const PhaseIdentity& p, std::ostream* os) { *os << "{\"" << p.number << "\", \"" << p.name << "\"}"; }

inline void PrintTo(const MilestoneIdentity& m, std::ostream* os) { *os << "{" << m.index << ", \"" << m.name << "\"}"; }

}  // namespace kelpa::parser
