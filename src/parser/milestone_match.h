#pragma once

// Tolerant comparison of milestone names: case, punctuation, white space and non-ASCII
// characters are ignored, so "Release 2.0 — Foundation" matches "RELEASE 2 0 foundation".
// Pure functions, callable from any thread.

#include <string>
#include <string_view>

namespace kelpa::parser::milestone_match {

// Lower-case ASCII letters, digits and single inner spaces; every other character separates
// words. Empty when the name holds no ASCII letter or digit.
[[nodiscard]] std::string normalize_milestone_name(std::string_view name);

// Whether both names normalize to the same text (two names without letters or digits match).
[[nodiscard]] bool milestone_names_match(std::string_view a, std::string_view b);

}  // namespace kelpa::parser::milestone_match
