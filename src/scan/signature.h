// What a planning folder looks like from outside: the names, kinds, sizes and times of every
// entry that reading it would open, list or stat. A scan compares the stored signature of a
// project with the one it takes now and reads the folder again only when they differ.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "scan/discovery.h"

namespace kelpa::scan {

// The signature of the candidate's planning folder as bytes to compare whole. Nothing when an
// entry was changed so recently (or carries a time so far ahead) that a second change within
// the file system's time resolution could go unseen: such a folder is read again next time.
// `now_ns` is the wall clock in nanoseconds. Blocking.
[[nodiscard]] std::optional<std::string> planning_signature(const PlanningProjectCandidate& candidate,
                                                            std::int64_t now_ns);

// The wall clock in nanoseconds, as planning_signature takes it.
[[nodiscard]] std::int64_t signature_clock_ns();

}  // namespace kelpa::scan
