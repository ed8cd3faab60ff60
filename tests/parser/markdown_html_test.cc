// STATE.md's excerpt rendered from markdown for the project page, with nothing of the file
// reaching the page as markup.

#include <gtest/gtest.h>

#include <string>

#include "parser/markdown_html.h"

using kelpa::parser::markdown::render_excerpt_html;

// The whole output is compared, line feeds between blocks included, so a change in the renderer's
// layout fails here even if a browser would show the same page.
TEST(MarkdownExcerptHtml, RendersTheMarkdownOfAStateFile) {
  const std::string excerpt =
      "**Phase:** 7 of 8 (Font atlas)\n"
      "**Plan:** 1 of 2 in current phase\n"
      "**Status:** Executing `07-01-PLAN.md`\n"
      "\n"
      "| Metric | Value |\n"
      "|---|---|\n"
      "| Plans done | 13 |\n"
      "\n"
      "### Blockers\n"
      "\n"
      "- [x] ~~Font loading~~\n"
      "- Waiting on *freetype*\n";
  // Line feeds inside a paragraph become `<br />`, which keeps the Phase, Plan and Status lines
  // apart; plain Markdown would let them flow together. Table cells get no alignment attribute,
  // and the task box is a disabled input.
  EXPECT_EQ(render_excerpt_html(excerpt),
            "<p><strong>Phase:</strong> 7 of 8 (Font atlas)<br />\n"
            "<strong>Plan:</strong> 1 of 2 in current phase<br />\n"
            "<strong>Status:</strong> Executing <code>07-01-PLAN.md</code></p>\n"
            "<table>\n<thead>\n<tr>\n<th>Metric</th>\n<th>Value</th>\n</tr>\n</thead>\n"
            "<tbody>\n<tr>\n<td>Plans done</td>\n<td>13</td>\n</tr>\n</tbody>\n</table>\n"
            "<h3>Blockers</h3>\n"
            "<ul>\n"
            "<li><input type=\"checkbox\" checked=\"\" disabled=\"\" /> <del>Font loading</del></li>\n"
            "<li>Waiting on <em>freetype</em></li>\n"
            "</ul>\n");
}

TEST(MarkdownExcerptHtml, RawHtmlArrivesAsText) {
  EXPECT_EQ(render_excerpt_html("<script>alert(1)</script>\n"), "<p>&lt;script&gt;alert(1)&lt;/script&gt;</p>\n");
  // Inline tags are escaped in place, so the words around them stay in the same paragraph.
  EXPECT_EQ(render_excerpt_html("Status <img src=x onerror=alert(1)> done\n"),
            "<p>Status &lt;img src=x onerror=alert(1)&gt; done</p>\n");
  // A block of HTML becomes an ordinary paragraph. Its lines are joined by `<br />` like other
  // text, and the bold tag inside is escaped as well.
  EXPECT_EQ(render_excerpt_html("<div>\n<b>bold</b>\n</div>\n"),
            "<p>&lt;div&gt;<br />\n&lt;b&gt;bold&lt;/b&gt;<br />\n&lt;/div&gt;</p>\n");
  // List items and table cells are checked separately from paragraphs, and here the double quotes
  // of the attribute are escaped too.
  EXPECT_EQ(render_excerpt_html("- <iframe src=\"x\"></iframe>\n"),
            "<ul>\n<li>&lt;iframe src=&quot;x&quot;&gt;&lt;/iframe&gt;</li>\n</ul>\n");
  EXPECT_EQ(render_excerpt_html("| a |\n|---|\n| <svg onload=x> |\n"),
            "<table>\n<thead>\n<tr>\n<th>a</th>\n</tr>\n</thead>\n<tbody>\n<tr>\n"
            "<td>&lt;svg onload=x&gt;</td>\n</tr>\n</tbody>\n</table>\n");
}

TEST(MarkdownExcerptHtml, LinksAndImagesKeepOnlyTheirWords) {
  // The link's target is dropped whatever its scheme, and no anchor is written. An autolink keeps
  // its address because that address is its text.
  EXPECT_EQ(render_excerpt_html("See [the plan](javascript:alert(1)) and <https://example.com>\n"),
            "<p>See the plan and https://example.com</p>\n");
  EXPECT_EQ(render_excerpt_html("![a chart](https://example.com/x.png)\n"), "<p>a chart</p>\n");
  // An image inside a link loses both targets, and its alt text is what remains.
  EXPECT_EQ(render_excerpt_html("[![logo](l.png)](https://example.com)\n"), "<p>logo</p>\n");
}

TEST(MarkdownExcerptHtml, CodeStaysEscapedAndEmptyTextGivesNothing) {
  // The content of a fence goes through the same escaping as other text and keeps its final line
  // feed before the closing tag.
  EXPECT_EQ(render_excerpt_html("```\n<script>x</script>\n```\n"), "<pre><code>&lt;script&gt;x&lt;/script&gt;\n</code></pre>\n");
  EXPECT_EQ(render_excerpt_html(""), "");
}
