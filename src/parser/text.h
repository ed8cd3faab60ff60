#pragma once

// Text helpers shared by the planning-file parsers: UTF-8 validation with the validator's
// wording, Unicode white-space trimming and line splitting. All of them work on views into
// the caller's text and never allocate, except the lossy conversion.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelpa::parser::text {

// The text that describes why `bytes` are not UTF-8 ("invalid utf-8 sequence of N bytes from
// index I" or "incomplete utf-8 byte sequence from index I"), or nothing when they are.
[[nodiscard]] std::optional<std::string> utf8_error(std::string_view bytes);

// `bytes` with every invalid sequence replaced by U+FFFD.
[[nodiscard]] std::string lossy_utf8(std::string_view bytes);

// Decodes the code point that starts at `pos` of valid UTF-8 `s`; sets `len` to its length.
[[nodiscard]] char32_t decode_at(std::string_view s, std::size_t pos, std::size_t& len);

// Whether `c` has the Unicode White_Space property.
[[nodiscard]] bool is_unicode_space(char32_t c);

// Removal of Unicode white space; the input must be valid UTF-8.
[[nodiscard]] std::string_view trim_start(std::string_view s);
[[nodiscard]] std::string_view trim_end(std::string_view s);
[[nodiscard]] std::string_view trim(std::string_view s);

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
