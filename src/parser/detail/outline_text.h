// Marks and words as the outline reader meets them in every kind of line: the decorations
// (check marks, emoji) that say how far something got, whole words in lower-case text, and
// prefixes. Internal to parser/.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "parser/outline.h"

namespace kelpa::parser::outline::detail {

[[nodiscard]] bool starts_with(std::string_view s, std::string_view prefix);
[[nodiscard]] bool starts_with_ignoring_case(std::string_view s, std::string_view prefix);
[[nodiscard]] bool is_alnum(char c);
[[nodiscard]] std::string lower_ascii(std::string_view s);

// Symbols that decorate a line rather than say something: check marks, construction signs,
// clipboards, coloured circles, arrows, and the joiners and selectors emoji are written with.
[[nodiscard]] bool is_mark(char32_t c);

// What a mark says of how far something got ("✅" shipped, "🚧" in progress), unknown for most.
[[nodiscard]] Status status_of_mark(char32_t c);

// Skips a leading run of marks and white space; reports what the first meaningful mark says
// (some callers want only the report).
std::string_view skip_marks(std::string_view s, Status* status = nullptr);

// Whether the text ends in a done mark ("Core Domain ✅", "Setup ✓").
[[nodiscard]] bool ends_with_done_mark(std::string_view s);

// Whether the `len` characters at `at` of a lower-case text stand as a word of their own.
[[nodiscard]] bool is_word_at(std::string_view lower_text, std::size_t at, std::size_t len);

// The position of `word` as a whole word in `lower_text`, or npos.
[[nodiscard]] std::size_t find_word(std::string_view lower_text, std::string_view word, std::size_t from = 0);

}  // namespace kelpa::parser::outline::detail
