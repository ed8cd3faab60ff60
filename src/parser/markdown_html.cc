#include "parser/markdown_html.h"

#include <cmark-gfm-extension_api.h>
#include <cmark-gfm.h>

#include <string>
#include <vector>

#include "parser/cmark_parser.h"
#include "parser/text.h"

namespace kelpa::parser::markdown {

namespace {

cmark_node* text_node(std::string_view value) {
  cmark_node* node = cmark_node_new(CMARK_NODE_TEXT);
  const std::string copy(value);
  cmark_node_set_literal(node, copy.c_str());
  return node;
}

// A raw HTML block becomes a paragraph of its lines, as text.
void block_as_text(cmark_node* html) {
  const char* literal = cmark_node_get_literal(html);
  cmark_node* para = cmark_node_new(CMARK_NODE_PARAGRAPH);
  bool first = true;
  for (const std::string_view line : text::lines(text::trim_end(literal == nullptr ? "" : literal))) {
    if (!first) cmark_node_append_child(para, cmark_node_new(CMARK_NODE_LINEBREAK));
    first = false;
    cmark_node_append_child(para, text_node(line));
  }
  cmark_node_replace(html, para);
  cmark_node_free(html);
}

// Raw inline HTML becomes its text.
void inline_as_text(cmark_node* html) {
  const char* literal = cmark_node_get_literal(html);
  cmark_node_replace(html, text_node(literal == nullptr ? "" : literal));
  cmark_node_free(html);
}

// A link or an image gives way to its words (an image's are its description).
void keep_words_only(cmark_node* node) {
  while (cmark_node* child = cmark_node_first_child(node)) cmark_node_insert_before(node, child);
  cmark_node_free(node);
}

void make_safe(cmark_node* root) {
  // Collect first: the changes unlink nodes, which would upset a running iterator.
  std::vector<cmark_node*> blocks, inlines, wrappers;
  cmark_iter* iter = cmark_iter_new(root);
  for (cmark_event_type ev; (ev = cmark_iter_next(iter)) != CMARK_EVENT_DONE;) {
    if (ev != CMARK_EVENT_ENTER) continue;
    cmark_node* node = cmark_iter_get_node(iter);
    switch (cmark_node_get_type(node)) {
      case CMARK_NODE_HTML_BLOCK: blocks.push_back(node); break;
      case CMARK_NODE_HTML_INLINE: inlines.push_back(node); break;
      case CMARK_NODE_LINK:
      case CMARK_NODE_IMAGE: wrappers.push_back(node); break;
      default: break;
    }
  }
  cmark_iter_free(iter);
  for (cmark_node* n : blocks) block_as_text(n);
  for (cmark_node* n : inlines) inline_as_text(n);
  // Outermost first, so an inner one is still in the tree when its turn comes.
  for (cmark_node* n : wrappers) keep_words_only(n);
}

}  // namespace

std::string render_excerpt_html(std::string_view text) {
  if (text.empty()) return {};
  cmark_parser* parser = cmark::new_gfm_parser(CMARK_OPT_DEFAULT, cmark::tables_affordable(text));
  cmark_parser_feed(parser, text.data(), text.size());
  cmark_node* doc = cmark_parser_finish(parser);
  std::string out;
  if (doc != nullptr) {
    make_safe(doc);
    // Safe mode (no CMARK_OPT_UNSAFE) as well, so a raw node missed above would be left out.
    char* html = cmark_render_html(doc, CMARK_OPT_DEFAULT | CMARK_OPT_HARDBREAKS, cmark_parser_get_syntax_extensions(parser));
    if (html != nullptr) {
      out = html;
      cmark_get_default_mem_allocator()->free(html);
    }
    cmark_node_free(doc);
  }
  cmark_parser_free(parser);
  return out;
}

}  // namespace kelpa::parser::markdown
