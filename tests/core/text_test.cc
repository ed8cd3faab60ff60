#include "core/text.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "parser/records.h"

namespace {

// "\xEF\xBF\xBD", U+FFFD REPLACEMENT CHARACTER.
#define R "\xEF\xBF\xBD"

// What an invalid path turns into where it is shown and stored (a project's root and planning
// paths, and the text its id is hashed from), and inside a record written as JSON (a parse
// issue's file path). Each sequence cut short becomes one replacement character, and a
// sequence of full length whose value is no scalar (overlong, surrogate, above U+10FFFF) one
// per byte. Records used to cut a sequence at its first impossible byte instead, which the
// last rows show; they now read as paths do.
struct LossyCase {
  std::string_view name;
  std::string_view bytes;
  std::string_view displayed;
  std::string_view in_record;
};

const LossyCase LOSSY_CASES[] = {
    {"ascii", "plain", "plain", "plain"},
    {"two- and four-byte scalars", "caf\xC3\xA9 \xF0\x9F\x98\x80", "caf\xC3\xA9 \xF0\x9F\x98\x80",
     "caf\xC3\xA9 \xF0\x9F\x98\x80"},
    {"stray continuation", "a\x80" "b", "a" R "b", "a" R "b"},
    {"bytes never in UTF-8", "\xFF\xFE\xF5\x80", R R R R, R R R R},
    {"overlong NUL", "\xC0\x80", R R, R R},
    {"overlong slash, three bytes", "\xE0\x80\xAF", R R R, R R R},
    {"surrogate", "\xED\xA0\x80", R R R, R R R},
    {"above U+10FFFF", "\xF4\x90\x80\x80", R R R R, R R R R},
    {"truncated, then ASCII", "\xE2\x82x", R "x", R "x"},
    {"truncated at the end", "x\xE2\x82", "x" R, "x" R},
    {"lone lead at the end", "x\xC3", "x" R, "x" R},
    {"truncated four-byte at the end", "\xF0\x9F\x98", R, R},
    // A cut-short sequence whose first two bytes could never start a scalar.
    {"truncated overlong, then ASCII", "\xE0\x80x", R "x", R "x"},
    {"truncated overlong at the end", "\xE0\x80", R, R},
    {"truncated surrogate, then ASCII", "\xED\xA0x", R "x", R "x"},
    {"truncated four-byte overlong at the end", "\xF0\x80\x80", R, R},
    {"truncated beyond U+10FFFF, then ASCII", "\xF4\x90\x80x", R "x", R "x"},
};

TEST(text, lossy_conversion_of_invalid_bytes) {
  for (const LossyCase& c : LOSSY_CASES) {
    EXPECT_EQ(kelpa::path_display(std::filesystem::path(std::string(c.bytes))), c.displayed) << c.name;

    const kelpa::parser::ParseIssue issue{std::string(c.bytes), "io", "unreadable"};
    auto read_back = kelpa::parser::ParseIssue::deserialize(issue.serialize());
    ASSERT_TRUE(read_back.has_value()) << c.name;
    EXPECT_EQ(read_back->file_path, c.in_record) << c.name;
  }
}

#undef R

}  // namespace
