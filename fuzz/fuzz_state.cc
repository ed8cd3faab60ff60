// STATE.md bytes: a document or a parse error, an excerpt within its limits, and the excerpt's
// HTML made only of the elements markdown itself gives (raw HTML in the file is text).

#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "parser/markdown_html.h"
#include "parser/state.h"
#include "parser/text.h"

namespace {

// Every tag of `html` is one cmark-gfm writes for markdown, none that raw HTML or a link would.
bool only_markdown_tags(std::string_view html) {
  static constexpr std::array<std::string_view, 24> allowed = {
      "p", "br", "strong", "em", "code", "pre", "h1", "h2", "h3", "h4", "h5", "h6",
      "ul", "ol", "li", "table", "thead", "tbody", "tr", "th", "td", "del", "blockquote", "hr"};
  for (std::size_t at = html.find('<'); at != std::string_view::npos; at = html.find('<', at + 1)) {
    std::size_t start = at + 1;
    if (start < html.size() && html[start] == '/') ++start;
    std::size_t end = start;
    while (end < html.size() && ((html[end] >= 'a' && html[end] <= 'z') || (html[end] >= '0' && html[end] <= '9'))) ++end;
    const std::string_view name = html.substr(start, end - start);
    if (name == "input") {
      // A task list box: disabled, with nothing but its type and state.
      const std::size_t close = html.find('>', end);
      const std::string_view attrs = html.substr(end, close - end);
      if (attrs != R"( type="checkbox" disabled="" /)" && attrs != R"( type="checkbox" checked="" disabled="" /)") return false;
      continue;
    }
    bool known = false;
    for (std::string_view tag : allowed) known = known || name == tag;
    if (!known) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kelpa::parser;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto doc = state::parse_state(bytes);
  if (doc && doc->next_command.empty()) std::abort();
  if (text::utf8_error(bytes)) return 0;
  const std::string excerpt = state::extract_state_excerpt(bytes, 20, 2048);
  if (excerpt.size() > 2048 || text::utf8_error(excerpt)) std::abort();
  if (!only_markdown_tags(markdown::render_excerpt_html(excerpt))) std::abort();
  return 0;
}
