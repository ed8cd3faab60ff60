#include "parser/markdown.h"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>

#include <cstring>
#include <memory>

#include "parser/cmark_parser.h"
#include "parser/frontmatter.h"
#include "parser/text.h"

namespace kelpa::parser::markdown {

namespace {

// ---- Blocks cmark-gfm does not know: metadata blocks at the top of the document ----

// A "---" or "+++" block at the very start whose first line is not blank and that has a
// closing line ("---" or "..." for the first kind, "+++" for the second). Its lines are
// appended as plain lines; returns the rest of the document.
std::string_view take_metadata_block(std::string_view body, std::string& buffer) {
  const std::size_t first_nl = body.find('\n');
  if (first_nl == std::string_view::npos) return body;
  const std::string_view opening = text::trim_end(body.substr(0, first_nl));
  if (opening != "---" && opening != "+++") return body;
  const bool yaml_style = opening == "---";
  std::size_t pos = first_nl + 1;
  std::size_t content_start = pos;
  bool first_line = true;
  while (pos <= body.size()) {
    std::size_t nl = body.find('\n', pos);
    const std::size_t end = nl == std::string_view::npos ? body.size() : nl;
    const std::string_view line = text::trim_end(body.substr(pos, end - pos));
    if (first_line && line.empty()) return body;
    first_line = false;
    if ((yaml_style && (line == "---" || line == "...")) || (!yaml_style && line == "+++")) {
      buffer.append(body.substr(content_start, pos - content_start));
      if (!buffer.empty() && buffer.back() != '\n') buffer.push_back('\n');
      return nl == std::string_view::npos ? std::string_view{} : body.substr(nl + 1);
    }
    if (nl == std::string_view::npos) break;
    pos = nl + 1;
  }
  return body;
}

// ---- Inline syntax cmark-gfm leaves as text: math, superscript, wiki links ----

bool is_ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Removes $$display$$ and $inline$ math. An inline opener may not be followed, nor a closer
// preceded, by white space, so prices such as "$5 and $10" stay text. The search for closers
// only moves forward, so a line full of unmatched openers stays linear.
std::string without_math(std::string_view s) {
  std::string out;
  std::size_t next_closer = 0;  // the first inline closer at or after some position, or npos
  const auto closer_after = [&](std::size_t i) {
    if (next_closer != std::string_view::npos && next_closer <= i) {
      next_closer = i + 1;
      while ((next_closer = s.find('$', next_closer)) != std::string_view::npos && is_ascii_space(s[next_closer - 1])) {
        ++next_closer;
      }
    }
    return next_closer;
  };
  std::size_t i = 0;
  while (i < s.size()) {
    if (s[i] != '$') {
      out.push_back(s[i++]);
      continue;
    }
    if (i + 1 < s.size() && s[i + 1] == '$') {
      const std::size_t close = s.find("$$", i + 2);
      if (close != std::string_view::npos && close > i + 2) {
        i = close + 2;
        continue;
      }
      out.append("$$");
      i += 2;
      continue;
    }
    if (i + 1 < s.size() && !is_ascii_space(s[i + 1])) {
      const std::size_t close = closer_after(i + 1);
      if (close != std::string_view::npos) {
        i = close + 1;
        continue;
      }
    }
    out.push_back(s[i++]);
  }
  return out;
}

// ^superscript^ loses its carets under the same flanking rule as inline math.
std::string without_superscript(std::string_view s) {
  std::string out;
  std::size_t i = 0;
  while (i < s.size()) {
    if (s[i] == '^' && i + 1 < s.size() && !is_ascii_space(s[i + 1]) && s[i + 1] != '^') {
      const std::size_t close = s.find('^', i + 1);
      if (close != std::string_view::npos && !is_ascii_space(s[close - 1])) {
        out.append(s.substr(i + 1, close - i - 1));
        i = close + 1;
        continue;
      }
    }
    out.push_back(s[i++]);
  }
  return out;
}

// [[target]] shows its target, [[target|label]] its label.
std::string without_wiki_links(std::string_view s) {
  std::string out;
  std::size_t next_close = 0;  // the first "]]" at or after the current opener, or npos
  std::size_t i = 0;
  while (i < s.size()) {
    if (s.compare(i, 2, "[[") == 0 && next_close != std::string_view::npos) {
      if (next_close < i + 2) next_close = s.find("]]", i + 2);
      if (next_close != std::string_view::npos && next_close > i + 2) {
        const std::string_view inner = s.substr(i + 2, next_close - i - 2);
        // Stops at the first bracket, so nested openers are refused without rescanning.
        std::size_t k = 0;
        while (k < inner.size() && inner[k] != '[' && inner[k] != '\n') ++k;
        if (k == inner.size()) {
          const std::size_t bar = inner.find('|');
          out.append(bar == std::string_view::npos ? inner : inner.substr(bar + 1));
          i = next_close + 2;
          continue;
        }
      }
    }
    out.push_back(s[i++]);
  }
  return out;
}

bool has_any(const char* s, const char* chars) { return std::strpbrk(s, chars) != nullptr; }

// ---- Tree adjustments before rendering ----


void set_literal(cmark_node* node, const std::string& value) { cmark_node_set_literal(node, value.c_str()); }

// Heading attributes such as "{#id .class}" at the end of a heading are not heading text.
void strip_heading_attributes(cmark_node* heading) {
  cmark_node* last = cmark_node_last_child(heading);
  if (last == nullptr || cmark_node_get_type(last) != CMARK_NODE_TEXT) return;
  const char* literal = cmark_node_get_literal(last);
  if (literal == nullptr) return;
  std::string value = literal;
  std::size_t end = value.find_last_not_of(" \t");
  if (end == std::string::npos || value[end] != '}') return;
  const std::size_t open = value.rfind('{', end);
  if (open == std::string::npos) return;
  value.erase(open);
  value.erase(value.find_last_not_of(" \t") + 1);
  set_literal(last, value);
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

// A block quote that opens with a label line such as "[!NOTE]" shows its content only.
void strip_quote_label(cmark_node* quote) {
  cmark_node* para = cmark_node_first_child(quote);
  if (para == nullptr || cmark_node_get_type(para) != CMARK_NODE_PARAGRAPH) return;
  cmark_node* label = cmark_node_first_child(para);
  if (label == nullptr || cmark_node_get_type(label) != CMARK_NODE_TEXT) return;
  const char* literal = cmark_node_get_literal(label);
  if (literal == nullptr) return;
  bool known = false;
  for (const char* kind : {"[!NOTE]", "[!TIP]", "[!IMPORTANT]", "[!WARNING]", "[!CAUTION]"}) {
    known = known || equals_ignoring_case(literal, kind);
  }
  if (!known) return;
  cmark_node* after = cmark_node_next(label);
  if (after != nullptr && cmark_node_get_type(after) != CMARK_NODE_SOFTBREAK &&
      cmark_node_get_type(after) != CMARK_NODE_LINEBREAK) {
    return;
  }
  cmark_node_free(label);  // unlinks as well
  if (after != nullptr) cmark_node_free(after);
  if (cmark_node_first_child(para) == nullptr) cmark_node_free(para);
}

// Display math written over several lines of a paragraph: "$$", lines, "$$".
void strip_display_math_lines(cmark_node* block) {
  cmark_node* child = cmark_node_first_child(block);
  while (child != nullptr) {
    const bool opens = cmark_node_get_type(child) == CMARK_NODE_TEXT && cmark_node_get_literal(child) != nullptr &&
                       std::string_view(cmark_node_get_literal(child)) == "$$";
    if (!opens) {
      child = cmark_node_next(child);
      continue;
    }
    cmark_node* close = cmark_node_next(child);
    while (close != nullptr && !(cmark_node_get_type(close) == CMARK_NODE_TEXT && cmark_node_get_literal(close) &&
                                 std::string_view(cmark_node_get_literal(close)) == "$$")) {
      close = cmark_node_next(close);
    }
    if (close == nullptr) return;
    cmark_node* after = cmark_node_next(close);
    for (cmark_node* n = child; n != after;) {
      cmark_node* next = cmark_node_next(n);
      cmark_node_free(n);
      n = next;
    }
    child = after;
  }
}

void rewrite_text(cmark_node* node) {
  const char* literal = cmark_node_get_literal(node);
  if (literal == nullptr || !has_any(literal, "$^[")) return;
  std::string value = literal;
  if (value.find('$') != std::string::npos) value = without_math(value);
  if (value.find('^') != std::string::npos) value = without_superscript(value);
  if (value.find("[[") != std::string::npos) value = without_wiki_links(value);
  set_literal(node, value);
}

void adjust_tree(cmark_node* root) {
  // Collect first: the adjustments unlink nodes, which would upset a running iterator.
  std::vector<cmark_node*> headings, quotes, blocks, texts;
  cmark_iter* iter = cmark_iter_new(root);
  for (cmark_event_type ev; (ev = cmark_iter_next(iter)) != CMARK_EVENT_DONE;) {
    if (ev != CMARK_EVENT_ENTER) continue;
    cmark_node* node = cmark_iter_get_node(iter);
    switch (cmark_node_get_type(node)) {
      case CMARK_NODE_HEADING: headings.push_back(node); blocks.push_back(node); break;
      case CMARK_NODE_PARAGRAPH: blocks.push_back(node); break;
      case CMARK_NODE_BLOCK_QUOTE: quotes.push_back(node); break;
      default: break;
    }
  }
  cmark_iter_free(iter);
  for (cmark_node* q : quotes) strip_quote_label(q);
  for (cmark_node* h : headings) strip_heading_attributes(h);
  for (cmark_node* b : blocks) strip_display_math_lines(b);

  iter = cmark_iter_new(root);
  for (cmark_event_type ev; (ev = cmark_iter_next(iter)) != CMARK_EVENT_DONE;) {
    cmark_node* node = cmark_iter_get_node(iter);
    if (ev == CMARK_EVENT_ENTER && cmark_node_get_type(node) == CMARK_NODE_TEXT) texts.push_back(node);
  }
  cmark_iter_free(iter);
  for (cmark_node* t : texts) rewrite_text(t);
}

// ---- Rendering ----

void break_if_needed(std::string& buffer) {
  if (!buffer.empty() && buffer.back() != '\n') buffer.push_back('\n');
}

void append_literal(std::string& buffer, cmark_node* node) {
  if (const char* literal = cmark_node_get_literal(node)) buffer.append(literal);
}

void render(cmark_node* root, std::string& buffer) {
  cmark_iter* iter = cmark_iter_new(root);
  for (cmark_event_type ev; (ev = cmark_iter_next(iter)) != CMARK_EVENT_DONE;) {
    cmark_node* node = cmark_iter_get_node(iter);
    const bool enter = ev == CMARK_EVENT_ENTER;
    switch (cmark_node_get_type(node)) {
      case CMARK_NODE_HEADING:
        if (enter) {
          break_if_needed(buffer);
          buffer.append("# ");
        } else {
          buffer.push_back('\n');
        }
        break;
      case CMARK_NODE_ITEM:
        if (enter) {
          break_if_needed(buffer);
          buffer.append("- ");
          const char* type = cmark_node_get_type_string(node);
          if (type != nullptr && std::strcmp(type, "tasklist") == 0) {
            buffer.append(cmark_gfm_extensions_get_tasklist_item_checked(node) ? "[x] " : "[ ] ");
          }
        } else {
          buffer.push_back('\n');
        }
        break;
      case CMARK_NODE_PARAGRAPH:
        if (!enter) buffer.push_back('\n');
        break;
      case CMARK_NODE_TEXT:
      case CMARK_NODE_CODE:
      case CMARK_NODE_HTML_INLINE:
      case CMARK_NODE_CODE_BLOCK:
        append_literal(buffer, node);
        break;
      case CMARK_NODE_HTML_BLOCK:
        append_literal(buffer, node);
        buffer.push_back('\n');
        break;
      case CMARK_NODE_SOFTBREAK:
      case CMARK_NODE_LINEBREAK:
        buffer.push_back('\n');
        break;
      default:
        break;  // containers, emphasis, links, tables, footnote references, thematic breaks
    }
  }
  cmark_iter_free(iter);
}

std::vector<std::string> split_trimmed_lines(std::string_view buffer) {
  std::vector<std::string> out;
  for (const std::string_view line : text::lines(buffer)) {
    const std::string_view trimmed = text::trim(line);
    if (!trimmed.empty()) out.emplace_back(trimmed);
  }
  return out;
}

}  // namespace

std::vector<std::string> raw_markdown_lines(std::string_view text) {
  const frontmatter::Split split = frontmatter::split(text);
  std::string source;
  if (split.closed && !split.matter.empty() && !frontmatter::load_yaml(split.matter)) {
    // Front matter that is not YAML stays in the document.
    source = std::string(text);
  } else {
    source = split.body;
  }
  std::string buffer;
  buffer.reserve(source.size() + source.size() / 8);
  const std::string_view rest = take_metadata_block(source, buffer);

  cmark_parser* parser = cmark::new_gfm_parser(CMARK_OPT_SMART | CMARK_OPT_FOOTNOTES, cmark::tables_affordable(rest));
  cmark_parser_feed(parser, rest.data(), rest.size());
  cmark_node* doc = cmark_parser_finish(parser);
  cmark_parser_free(parser);
  if (doc == nullptr) return split_trimmed_lines(buffer);
  cmark_consolidate_text_nodes(doc);
  adjust_tree(doc);
  render(doc, buffer);
  cmark_node_free(doc);
  return split_trimmed_lines(buffer);
}

}  // namespace kelpa::parser::markdown
