// A short piece of a planning file, such as STATE.md's excerpt, rendered from markdown to HTML
// for the project page: cmark-gfm in its safe mode with tables, strikethrough and task lists.
// Nothing written in the file reaches the page as markup: raw HTML, block or inline, is
// rendered as its text; links and images are rendered as their words (a link would take the
// window away from the page, an image would load from outside); line breaks are kept.
#pragma once

#include <string>
#include <string_view>

namespace kelpa::parser::markdown {

// Precondition: `text` is valid UTF-8. Pure and thread-safe; never fails ("" for an empty text).
[[nodiscard]] std::string render_excerpt_html(std::string_view text);

}  // namespace kelpa::parser::markdown
