// UTF-8 text: validation, decoding and encoding, the lossy conversion that paths are shown,
// stored and hashed through, and Unicode white-space trimming. The one place that knows how
// UTF-8 is laid out; everything else asks here.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kelpa::text {

// Whether `bytes` are valid UTF-8 (no overlong forms, surrogates or values above U+10FFFF).
[[nodiscard]] bool is_valid_utf8(std::string_view bytes);

// The text that describes why `bytes` are not UTF-8 ("invalid utf-8 sequence of N bytes from
// index I" or "incomplete utf-8 byte sequence from index I"), or nothing when they are.
[[nodiscard]] std::optional<std::string> utf8_error(std::string_view bytes);

// `bytes` with each invalid sequence replaced by U+FFFD: one replacement for a sequence that is
// cut short (by its end or a byte that does not continue it), and one per byte for a sequence
// of full length whose value is no scalar (overlong, surrogate, above U+10FFFF), which loses
// its first byte and has the rest read again. Stored project paths, and the ids hashed from
// them, hold this conversion: it must not change.
[[nodiscard]] std::string lossy_utf8(std::string_view bytes);

// The scalar at `pos` of `s` and its length in bytes; length 0 when no valid scalar starts
// there (or `pos` is at the end).
struct Scalar {
  char32_t value = 0;
  std::size_t length = 0;
};
[[nodiscard]] Scalar decode_utf8(std::string_view s, std::size_t pos);

// The scalar at `pos` for text that should be valid: a byte that starts no valid scalar
// decodes as itself with length 1, so a scan over the text always moves on.
[[nodiscard]] char32_t decode_at(std::string_view s, std::size_t pos, std::size_t& len);

// Appends the UTF-8 form of scalar `cp`.
void append_utf8(std::string& out, char32_t cp);

// Whether `c` has the Unicode White_Space property.
[[nodiscard]] bool is_unicode_space(char32_t c);

// Removal of characters with the White_Space property from either end; stops at bytes that
// are not valid UTF-8.
[[nodiscard]] std::string_view trim_start(std::string_view s);
[[nodiscard]] std::string_view trim_end(std::string_view s);
[[nodiscard]] std::string_view trim(std::string_view s);

// ASCII lower-casing; every other byte unchanged.
[[nodiscard]] std::string ascii_lower(std::string_view s);

}  // namespace kelpa::text

namespace kelpa {

// A path's bytes as shown, stored and hashed: text::lossy_utf8 of its native form. Every
// layer shows paths, so this sits with core's vocabulary in kelpa::.
[[nodiscard]] std::string path_display(const std::filesystem::path& path);

// A path as the cache keys it (project roots, log files): its text where it is valid UTF-8,
// each byte that is not shown as U+FFFD followed by its two lower-case hex digits. Unlike
// path_display it keeps apart paths whose names differ only in such bytes.
[[nodiscard]] std::string stored_path_text(const std::filesystem::path& path);

}  // namespace kelpa
