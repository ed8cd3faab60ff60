// Phase numbers and phase ranges as planning files write them: the pieces of the outline reader
// that milestone lines, phase lines and table rows all share. Internal to parser/.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "parser/outline.h"

namespace kelpa::parser::outline::detail {

struct NumberPart {
  std::uint64_t value = 0;
  char letter = 0;  // lower-case suffix letter, 0 for none
};

// Reads "12", "2A", "4.1", "1.1.2", "03B" at the start of `s`; returns its length, 0 when none.
[[nodiscard]] std::size_t phase_number_length(std::string_view s);

// "12" and "2a" of "12.2A"; "PHASE-3" is "3".
[[nodiscard]] std::vector<NumberPart> number_parts(std::string_view number);

// The phase ranges a text names after "Phase"/"Phases": "Phases 1-6", "Phase 27", "Phases 1, 2, 5",
// "Phases 1-8 + 4.1, 6.1"; none for a count ("7 phases, 18 plans").
[[nodiscard]] std::vector<PhaseSpan> spans_of(std::string_view s);

}  // namespace kelpa::parser::outline::detail
