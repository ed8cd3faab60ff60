#pragma once

// Text helpers shared by the planning-file parsers: line splitting, cuts and ASCII classes,
// beside the UTF-8 validation and white-space trimming of core/text.h. All of them work on
// views into the caller's text and never allocate.

#include <string_view>
#include <vector>

#include "core/text.h"

namespace kelpa::parser::text {

// The UTF-8 half of the parsers' text vocabulary lives in core/text.h.
using kelpa::text::decode_at;
using kelpa::text::is_unicode_space;
using kelpa::text::lossy_utf8;
using kelpa::text::trim;
using kelpa::text::trim_end;
using kelpa::text::trim_start;
using kelpa::text::utf8_error;

// Splits at line feeds; a carriage return right before a line feed is dropped, and a final
// line feed does not open an empty last line (so "" gives no lines and "a\n" one).
[[nodiscard]] std::vector<std::string_view> lines(std::string_view s);

// The text before the first occurrence of `marker`, or all of `s` when it does not occur.
[[nodiscard]] std::string_view cut_before(std::string_view s, std::string_view marker);

[[nodiscard]] inline bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
[[nodiscard]] inline bool is_ascii_alpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

}  // namespace kelpa::parser::text
