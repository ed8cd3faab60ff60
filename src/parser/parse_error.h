#pragma once

// The planning-file parsers' error. It carries the underlying reader's own text; issue()
// turns it into the ParseIssue that the scan stores with the project.

#include <string>

#include "parser/expected.h"
#include "parser/json_error.h"
#include "parser/records.h"

namespace kelpa::parser {

class ParseError {
 public:
  enum class Kind {
    invalid_utf8,  // a planning file's bytes are not UTF-8; text from the UTF-8 validator
    frontmatter,   // a YAML front-matter block failed to parse; text from the YAML reader
    json,          // config.json failed to read; text from the JSON reader, with its position
  };

  [[nodiscard]] static ParseError invalid_utf8(std::string text) { return {Kind::invalid_utf8, std::move(text)}; }
  [[nodiscard]] static ParseError frontmatter(std::string text) { return {Kind::frontmatter, std::move(text)}; }
  [[nodiscard]] static ParseError json(std::string text) { return {Kind::json, std::move(text)}; }
  // The JSON reader's display text becomes the variant's text.
  [[nodiscard]] static ParseError from_json(const JsonError& error) { return json(error.message); }

  [[nodiscard]] Kind kind() const { return kind_; }
  [[nodiscard]] const std::string& text() const { return text_; }

  // The issue for the file at `file_path`: kind "invalidUtf8", "frontmatter" or "json", and
  // the message with its fixed prefix followed by the reader's text.
  [[nodiscard]] ParseIssue issue(std::string file_path) const;

  bool operator==(const ParseError&) const = default;

 private:
  ParseError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}

  Kind kind_;
  std::string text_;
};

template <class T>
using Parsed = Expected<T, ParseError>;

}  // namespace kelpa::parser
