// Rendering Markdown planning files into the plain lines the roadmap parsers match on.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "parser/frontmatter.h"
#include "parser/markdown.h"

using kelpa::parser::markdown::raw_markdown_lines;
namespace frontmatter = kelpa::parser::frontmatter;
using Lines = std::vector<std::string>;

// The expected lines are a reduced form, not Markdown that can be turned back: heading levels
// collapse to one "# ", numbered items become "- ", and a ticked box is written with a small x.
// Parsers that match these lines depend on that.
TEST(MarkdownLines, RenderingTable) {
  struct Case {
    const char* what;
    std::string markdown;
    Lines lines;
  };
  // Table cells are joined without a separator or a line break, which is why A, B, 1, 2 and the
  // next paragraph give `AB12After`. Removed inline math leaves the spaces from both sides, hence
  // two in `Area  here`; trimming touches just the ends of a line. Front matter that is not valid
  // YAML is kept as content, so its lines still reach the parsers.
  const Case cases[] = {
      // Front matter.
      {"three bytes", "# A", {}},
      {"only front matter", "---\ntitle: x\nphase: 3\n---\n", {}},
      {"front matter removed", "---\ntitle: x\n---\n# Roadmap\n", {"# Roadmap"}},
      {"invalid yaml stays as lines", "---\nphase: [03\nplan: 02\n---\n# Roadmap\n",
       {"phase: [03", "plan: 02", "# Roadmap"}},
      {"unclosed front matter", "---\n# Phase 1: Setup\n- a\n", {"# Phase 1: Setup", "- a"}},
      {"plus metadata block", "+++\ntitle = 'x'\n+++\n# A\n", {"title = 'x'", "# A"}},
      // Headings at any level.
      {"heading levels", "# A\n\n## A\n\nA\n===\n", {"# A", "# A", "# A"}},
      {"heading attributes", "## Phase 3: Search {#search .wide}\n", {"# Phase 3: Search"}},
      {"emphasis removed", "**Milestone:** v2\n", {"Milestone: v2"}},
      {"heading keeps text", "### Phase 3: Search\n", {"# Phase 3: Search"}},
      // Lists and task boxes.
      {"numbered item", "1. Step\n", {"- Step"}},
      {"task ticked upper", "- [X] Done\n", {"- [x] Done"}},
      {"task open", "- [ ] Phase 1: Setup\n", {"- [ ] Phase 1: Setup"}},
      {"not a task box", "- [-] x\n", {"- [-] x"}},
      {"nested list", "- a\n  - b\n", {"- a", "- b"}},
      {"loose list", "- a\n\n- b\n", {"- a", "- b"}},
      // Inline content.
      {"link text only", "See [the docs](http://x.y/z) now\n", {"See the docs now"}},
      {"image alt text", "![alt text](pic.png)\n", {"alt text"}},
      {"inline code", "Run `kelpa next` now\n", {"Run kelpa next now"}},
      {"code block without fences", "```sh\n/kelpa-next\n```\n", {"/kelpa-next"}},
      {"html block", "<details>\n<summary>v1.0</summary>\n</details>\n",
       {"<details>", "<summary>v1.0</summary>", "</details>"}},
      {"strikethrough", "~~old~~ new\n", {"old new"}},
      // Tables run together and the next paragraph continues the line.
      {"table", "| A | B |\n|---|---|\n| 1 | 2 |\n\nAfter\n", {"AB12After"}},
      // Math, footnote references, superscript and wiki links.
      {"inline math", "Area $x^2$ here\n", {"Area  here"}},
      {"display math", "Before\n\n$$\na+b\n$$\n\nAfter\n", {"Before", "After"}},
      {"price is not math", "Costs $5 and $10\n", {"Costs $5 and $10"}},
      {"footnote reference", "Text[^1].\n\n[^1]: The note.\n", {"Text.", "The note."}},
      {"superscript", "2^10^ bytes\n", {"210 bytes"}},
      {"wiki links", "See [[Roadmap]] and [[plan|the plan]]\n", {"See Roadmap and the plan"}},
      {"quote label", "> [!NOTE]\n> Read this\n", {"Read this"}},
      // Smart punctuation.
      {"em dash", "v1.0 --- Launch\n", {"v1.0 \u2014 Launch"}},
      {"en dash", "v1.0 -- Launch\n", {"v1.0 \u2013 Launch"}},
      {"ellipsis and quotes", "Wait... \"yes\" it's\n", {"Wait\u2026 \u201Cyes\u201D it\u2019s"}},
      // White space.
      {"crlf", "# A\r\n\r\n- [x] b\r\n", {"# A", "- [x] b"}},
      {"blank and nbsp lines dropped", "a\n\n \t\n\u00A0\n\nb\n", {"a", "b"}},
      {"trimmed", "  padded  \u3000\n", {"padded"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(raw_markdown_lines(c.markdown), c.lines) << c.what;
  }
}

// `closed` tells whether a complete block was found. Without one, `matter` is empty and the text
// still arrives in `body`, so callers can go on with files that have no front matter.
TEST(FrontmatterSplit, SplitterContract) {
  struct Case {
    const char* what;
    std::string text;
    bool closed;
    std::string matter;
    std::string body;
  };
  // The body loses its leading blank lines and final line feed, and CRLF becomes LF:
  // "\n\na\r\nb\n" gives "a\nb". An unclosed block loses its opening delimiter but keeps the lines
  // after it. Spaces or tabs after a delimiter are allowed, while four dashes are no delimiter.
  const Case cases[] = {
      {"short", "---", false, "", ""},
      {"no front matter", "\n\na\r\nb\n", false, "", "a\nb"},
      {"closed", "---\n a: 1 \n---\n\n\nbody\r\nmore\n", true, "a: 1", "body\nmore"},
      {"trailing space on delimiters", "---  \na: 1\n---\t\nbody", true, "a: 1", "body"},
      {"crlf delimiters", "---\r\na: 1\r\n---\r\nbody\r\n", true, "a: 1", "body"},
      {"unclosed", "---\na: 1\nbody\n", false, "", "a: 1\nbody"},
      {"no line feed", "----", false, "", "----"},
      {"empty block", "---\n---\nbody", true, "", "body"},
  };
  for (const Case& c : cases) {
    const auto split = frontmatter::split(c.text);
    EXPECT_EQ(split.closed, c.closed) << c.what;
    EXPECT_EQ(split.matter, c.matter) << c.what;
    EXPECT_EQ(split.body, c.body) << c.what;
  }
}

namespace {

// Type, tag, text and entry order, recursively: what the front-matter readers look at.
std::string describe(const YAML::Node& n) {
  // This check comes first because yaml-cpp can throw when an invalid node is asked for its type.
  if (!n.IsDefined()) return "undefined";
  if (n.IsNull()) return "null";
  // The tag separates quoted from plain scalars, which yaml-cpp marks "!" and "?". Without it, `a:
  // '1'` and `a: 1` would describe the same, and a shortcut that lost the quoting would pass.
  if (n.IsScalar()) return "scalar(" + n.Tag() + "|" + n.Scalar() + ")";
  std::string out = n.IsMap() ? "map{" : "seq[";
  if (n.IsMap()) {
    // Entries are written in iteration order, so a map with the same keys in another order is a
    // difference. Tags are written for scalars, not for the map or sequence itself.
    for (const auto& e : n) out += describe(e.first) + ":" + describe(e.second) + ",";
  } else {
    for (const auto& e : n) out += describe(e) + ",";
  }
  return out + (n.IsMap() ? "}" : "]");
}

// The expected value is computed from the YAML library at run time, not written down by hand, so
// new texts can be added to the test without working out their result.
void expect_as_reader_loads(const std::string& text) {
  std::string want;
  try {
    // Describing the node inside the try block also turns an exception thrown during the walk into
    // an expected error.
    want = describe(YAML::Load(text));
  } catch (const YAML::Exception& e) {
    // The error in load_yaml's own words: the line and a plain cause.
    want = "error: " + frontmatter::yaml_error_text(e, 1);
  }
  // Both outcomes become strings, and the "error: " prefix keeps a failure from equalling a loaded
  // node. Text that the library refuses must therefore be refused here too, with the same wording.
  const auto got = frontmatter::load_yaml(text);
  EXPECT_EQ(got ? describe(*got) : "error: " + got.error(), want) << text;
}

}  // namespace

// load_yaml skips the YAML reader for plain front matter; whatever the text, the result must be
// the node the reader builds (or its error, worded by yaml_error_text).
TEST(FrontmatterYaml, LoadsWhatTheReaderLoads) {
  // Simple key and value lines stand beside near misses that a line-based shortcut could misread:
  // indents that do not match, a second level of nesting, repeated keys, quotes, anchors,
  // comments, tabs and CRLF. `a:b` has no space after the colon and is a scalar, not a map.
  const char* texts[] = {
      "phase: 01\nplan: 02\ntype: execute",
      "milestone: v1.0\nstatus: executing\nprogress:\n  totalPhases: 3\n  completedPhases: 1",
      "progress:\n  percent: 40\nstatus: in progress",
      "progress:\nstatus: x",
      "progress:\n  a:\n  b: 1",
      "a:",
      "a: 1.5e3\nb: 0x1F\nc: 0o17\nd: true\ne: null\nf: Null\ng: 1 2 3",
      "a: 2024-01-01\nb: a - b\nc: x/y+z_w.v",
      "a:  spaced",
      "a: 1\na: 2",
      "p:\n  a: 1\n  a: 2",
      "p:\n  a: 1\n   b: 2",
      "p:\n  a:\n    b: 1",
      "a: 1\n  b: 2",
      " a: 1",
      "a: 1 # note",
      "a: 'q'\nb: \"r\"",
      "a: [1, 2]\nb: {c: d}",
      "a:\n  - 1\n  - 2",
      "a: x\n\nb: y",
      "a:b",
      "a: b:c",
      "a: -1\nb: .5\nc: ~",
      "null: 1\nNull:\n  null: 2",
      "a: &x 1\nb: *x",
      "? a\n: b",
      "a: 1\t",
      "a: 1\r\nb: 2",
      "phase: [03\nplan: 02",
      "<<<<<<< HEAD\nstatus: a",
      "a: 1\n",
      "",
  };
  for (const char* text : texts) expect_as_reader_loads(text);

  // Every combination of a few keys, values and shapes, nested or not.
  const char* values[] = {"", "01", "v1.0 MVP", "true", "NULL", "1e3", "x-y", "3 ", "a#b"};
  // Nine values in two positions and two shapes give 9 x 9 x 2 = 162 texts. The values include
  // spellings of null and true, a number with an exponent, a trailing space, and a `#` that starts
  // no comment because no space precedes it.
  for (const char* a : values) {
    for (const char* b : values) {
      // The space after `k2:` is left out for an empty value, so the text ends right at the colon;
      // `k1: ` keeps its space. With "01" and an empty value the text is "k1: 01\nk2:".
      expect_as_reader_loads(std::string("k1: ") + a + "\nk2:" + (*b ? " " : "") + b);
      // The unindented `last` key checks that a nested map is closed and reading returns to the
      // top level.
      expect_as_reader_loads(std::string("top:\n  k1: ") + a + "\n  k2: " + b + "\nlast: " + a);
    }
  }
}
