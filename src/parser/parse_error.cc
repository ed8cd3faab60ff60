/*
 * Turns a parse error into the issue record for one file, choosing the record's kind string and
 * message prefix by the error's kind.
 */
#include "parser/parse_error.h"

namespace kelpa::parser {

ParseIssue ParseError::issue(std::string file_path) const {
  switch (kind_) {
    case Kind::invalid_utf8:
      return {std::move(file_path), "invalidUtf8", "input is not valid UTF-8: " + text_};
    case Kind::frontmatter:
      return {std::move(file_path), "frontmatter", "frontmatter could not be parsed: " + text_};
    case Kind::json:
      break;
  }
  return {std::move(file_path), "json", "JSON could not be parsed: " + text_};
}

}  // namespace kelpa::parser
