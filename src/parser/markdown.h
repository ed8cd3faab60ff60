#pragma once

// Markdown planning files as the roadmap parsers see them: front matter removed, rendered to
// plain lines. Every heading starts with "# " whatever its level, every list item with "- ",
// task boxes read "[x] " or "[ ] ", emphasis markers are gone, smart punctuation has turned
// "--" and "---" into en and em dashes, and each line is trimmed. Empty lines are dropped.

#include <string>
#include <string_view>
#include <vector>

namespace kelpa::parser::markdown {

// Precondition: `text` is valid UTF-8. Pure and thread-safe; never fails.
[[nodiscard]] std::vector<std::string> raw_markdown_lines(std::string_view text);

}  // namespace kelpa::parser::markdown
