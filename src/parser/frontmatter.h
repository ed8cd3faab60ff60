#pragma once

// Splitting a planning file into its "---" front matter and its body, and reading YAML
// scalars with the YAML 1.2 core schema ("03" is the integer 3, "yes" a string), which
// yaml-cpp leaves untyped.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <yaml-cpp/yaml.h>

#include "parser/expected.h"

namespace kelpa::parser::frontmatter {

struct Split {
  bool closed = false;  // an opening and a closing "---" line were found
  std::string matter;   // the lines between them joined with line feeds and trimmed; "" unless closed
  std::string body;     // the lines after the block (or all lines) joined with line feeds
  std::size_t matter_line = 0;  // the file's line (from 1) that `matter` starts on; 0 unless closed
};

// A text of at most 3 bytes has an empty body. A text opens with front matter when it holds a
// line feed and its first line, trailing white space removed, is "---"; the block ends at the
// next such line. Without a closing line the body is everything after the opening line.
// Leading line feeds of the body are removed, and carriage returns before line feeds dropped.
[[nodiscard]] Split split(std::string_view text);

// Parses YAML text whose first line is line `first_line` of its file. The error names that
// file's line and the cause in plain words ("line 3: a value holds ': '; put it in quotes"),
// never the reader's own message. Never throws.
[[nodiscard]] Expected<YAML::Node, std::string> load_yaml(const std::string& text, std::size_t first_line = 1);

// A YAML reader's failure as load_yaml words it.
[[nodiscard]] std::string yaml_error_text(const YAML::Exception& error, std::size_t first_line);

// A scalar's type under the core schema. Quoted and !!str-tagged scalars are strings.
struct Scalar {
  enum class Type { null, boolean, integer, floating, string } type = Type::null;
  bool boolean = false;
  std::int64_t integer = 0;  // also set for integers that only fit as unsigned: see `unsigned_integer`
  bool unsigned_integer = false;  // an integer above the signed 64-bit range, held in `uinteger`
  std::uint64_t uinteger = 0;
  double floating = 0;
  std::string string;  // the scalar's text as written (for every type)
};

// Types a null or scalar node. Precondition: the node is null or a scalar.
[[nodiscard]] Scalar resolve_scalar(const YAML::Node& node);

}  // namespace kelpa::parser::frontmatter
