// Plan files: front-matter values, task blocks, check-box items; and progress derivation.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "parser/plan.h"
#include "parser/progress.h"

using namespace kelpa::parser;
using kelpa::parser::plan::PlanItem;

namespace {

// A failed parse is recorded as a non-fatal failure and yields an empty PlanDocument, so callers
// can go on reading fields and every later expectation still runs. The streamed doc.error() is
// evaluated only when the expectation fails, so it is not called on a good result.
PlanDocument parsed(std::string_view text) {
  auto doc = plan::parse_plan(text);
  EXPECT_TRUE(doc) << doc.error().text();
  return doc ? *doc : PlanDocument{};
}

using Opt = std::optional<std::string>;

}  // namespace

namespace kelpa::parser::plan {
// gtest finds PrintTo by argument-dependent lookup, so it has to sit in PlanItem's own namespace;
// moved into the anonymous namespace above, it would not be picked up and failures would print the
// item less readably.
void PrintTo(const PlanItem& item, std::ostream* os) {
  *os << "{" << item.ord << ", \"" << item.text << "\", " << item.checked << ", " << item.line_no << "}";
}
}  // namespace kelpa::parser::plan

TEST(PlanFrontmatter, ValuesKeepHowTheAuthorWroteThem) {
  struct Case {
    const char* what;
    std::string frontmatter;  // the lines between the "---" delimiters
    Opt phase, plan, type;
  };
  // The raw spelling survives only where it differs from the typed value by leading zeros: 03
  // stays "03", but 2.10 is a float and comes out as "2.1". When the YAML does not parse, the
  // first non-empty raw line for a key wins: the conflict-marker row gives "03" and not "04", and
  // the row with an empty "phase:" moves on to the later "phase: 03".
  const Case cases[] = {
      {"zero padded", "phase: 03\nplan: 01\ntype: execute", "03", "01", "execute"},
      {"plain number", "phase: 3", "3", {}, {}},
      {"zero", "phase: 0", "0", {}, {}},
      {"quoted", "phase: \"03\"", "03", {}, {}},
      {"float keeps its typed form", "phase: 03.1", "3.1", {}, {}},
      {"float whole value", "phase: 2.0\nplan: 2.10", "2", "2.1", {}},
      {"boolean", "type: true", {}, {}, "true"},
      {"yes is text", "type: yes", {}, {}, "yes"},
      {"octal-looking decimal", "phase: 010", "010", {}, {}},
      {"negative", "phase: -2", "-2", {}, {}},
      // A YAML null has no typed value, so the raw text is used; an empty value gives nothing.
      {"null", "phase: ~\nplan:", "~", {}, {}},
      {"list rendered", "phase: [1, a]", "[1, a]", {}, {}},
      {"invalid yaml uses raw lines", "phase: [03\nplan: 02", "[03", "02", {}},
      {"single quotes kept on the raw path", "phase: '03'\nplan: [", "'03'", "[", {}},
      {"not a mapping uses raw lines", "- phase: 4", {}, {}, {}},
      {"empty raw line passed over", "phase:\nplan: x: y\nphase: 03", "03", "x: y", {}},
      {"indented key is not a raw line", "nested:\n  phase: 7", {}, {}, {}},
      {"conflict markers", "<<<<<<< HEAD\nphase: 03\n=======\nphase: 04\n>>>>>>> b", "03", {}, {}},
  };
  for (const Case& c : cases) {
    const PlanDocument doc = parsed("---\n" + c.frontmatter + "\n---\nbody\n");
    EXPECT_EQ(doc.phase, c.phase) << c.what;
    EXPECT_EQ(doc.plan, c.plan) << c.what;
    EXPECT_EQ(doc.plan_type, c.type) << c.what;
  }
  // Front matter needs both delimiters. Without an opening or a closing "---" the parse still
  // succeeds, but a line such as "phase: 5" gives no value.
  EXPECT_EQ(parsed("no front matter\n- [ ] a\n").phase, std::nullopt);
  EXPECT_EQ(parsed("---\nphase: 5\nunclosed\n").phase, std::nullopt);
}

TEST(PlanFrontmatter, FrontmatterValueRules) {
  struct Case {
    Opt typed;
    const char* raw;
    Opt result;
  };
  // Raw text replaces the typed value only if it is equal after its leading zeros are removed: 003
  // matches 3, while 04 does not and leaves "3". An indented line or a longer key such as "phases"
  // does not match. The last row holds the largest 64-bit unsigned value, so the comparison has to
  // work up to that limit.
  const Case cases[] = {
      {"3", "phase: 03", "03"},      {"3", "phase: 003", "003"},   {"3", "phase: 04", "3"},
      {{}, "phase: \"x\"", "x"},     {"y", "", "y"},               {"3.1", "phase: 03.1", "3.1"},
      {"3", " phase: 03", "3"},      {{}, "phases: 1", {}},        {"0", "phase: 0", "0"},
      {"18446744073709551615", "phase: 018446744073709551615", "018446744073709551615"},
  };
  for (const Case& c : cases) EXPECT_EQ(plan::frontmatter_value(c.typed, c.raw, "phase"), c.result) << c.raw;
}

TEST(PlanTasks, TaskBlocks) {
  // Two of these blocks count. A block with a missing or empty name is dropped, as is one that is
  // never closed, and "<taskname>" must not be taken for "<task". Names and done texts are
  // trimmed, so a blank done element reads as absent.
  const std::string body =
      "---\nphase: 1\n---\n"
      "<tasks>\n"
      "<task type=\"auto\">\n  <name>Write parser</name>\n  <done> yes </done>\n</task>\n"
      "<task><name>  Test it </name><done>   </done></task>\n"
      "<task>\n<done>no name</done>\n</task>\n"
      "<task><name></name></task>\n"
      "<taskname>x</taskname>\n"
      "</tasks>\n"
      "<task><name>Unclosed</name>\n";
  const PlanDocument doc = parsed(body);
  const std::vector<PlanTask> expected = {
      {"Write parser", "yes", true},
      {"Test it", std::nullopt, false},
  };
  EXPECT_EQ(doc.tasks, expected);
  // An opening tag with attributes is not matched here, although the task tag itself may carry
  // them, as type="auto" does above.
  EXPECT_EQ(plan::tag_value("<name a=1>x</name>", "name"), std::nullopt);
  // The closing tag is looked for after the opening one; a stray earlier "</name>" must not end
  // the search.
  EXPECT_EQ(plan::tag_value("</name><name>x</name>", "name"), "x");
}

TEST(PlanItems, CheckBoxLinesWithLineNumbers) {
  const std::string text =
      "---\n"
      "phase: 1\n"
      "plan: 2\n"
      "- [ ] front matter box\n"
      "---\n"
      "# Plan\n"
      "\n"
      "- [ ] Write tests\n"
      "  - [X] Ship\n"
      "- [x]Ship\n"
      "- [ x] Ship\n"
      "* [ ] Ship\n"
      "- [ ]\n"
      "- [ ]   \n"
      "```\n- [x] in a fence\n```\n"
      "<task><name>t</name>\n- [ ] in a task\n</task>\n";
  const std::vector<PlanItem> expected = {
      {0, "front matter box", false, 4}, {1, "Write tests", false, 8}, {2, "Ship", true, 9},
      {3, "in a fence", true, 16},       {4, "in a task", false, 19},
  };
  const PlanDocument doc = parsed(text);
  EXPECT_EQ(doc.items, expected);
  // This must be fatal, because the next line indexes the checklist.
  ASSERT_EQ(doc.checklist.size(), expected.size());
  EXPECT_EQ(doc.checklist[2], (PlanChecklistItem{"Ship", true}));

  std::string crlf;
  for (char c : text) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  EXPECT_EQ(parsed(crlf).items, expected);
  // A list entry after mapping keys is not valid YAML, so this value comes from the raw lines,
  // where a leftover '\r' would show up as "1\r".
  EXPECT_EQ(parsed(crlf).phase, "1");
}

TEST(PlanBytes, InvalidUtf8) {
  auto doc = plan::parse_plan("---\nphase: 1\n---\n\x80");
  ASSERT_FALSE(doc);
  // The index counts from the start of the file, not of the body: 4 + 9 + 4 bytes of front matter
  // precede the bad byte, which gives 17.
  EXPECT_EQ(doc.error().text(), "invalid utf-8 sequence of 1 bytes from index 17");
  // These four bytes would encode U+110000, one past the last Unicode code point.
  EXPECT_FALSE(plan::parse_plan_items_with_lines("\xf4\x90\x80\x80"));
}

TEST(Progress, RoadmapCheckBoxesElsePlanWork) {
  auto plan_with = [](int tasks, int tasks_done, int items, int items_done) {
    PlanDocument p;
    for (int i = 0; i < tasks; ++i) {
      PlanTask t{"t", std::nullopt, false};
      if (i < tasks_done) t = {"t", "done", true};
      p.tasks.push_back(t);
    }
    for (int i = 0; i < items; ++i) p.checklist.push_back({"i", i < items_done});
    return p;
  };
  roadmap::RoadmapDocument no_boxes;
  roadmap::RoadmapDocument boxes;
  // The percentage stays 0 while the total is 4, which shows that the presence of boxes, not a
  // non-zero percentage, makes the roadmap the source.
  boxes.checkbox_total = 4;
  boxes.percent = 0;
  struct Case {
    const char* what;
    const roadmap::RoadmapDocument& roadmap;
    std::vector<PlanDocument> plans;
    int percent;
  };
  // Tasks and items of all plans are pooled before dividing: 1 + 4 done of 3 + 5 is 62.5, cut to
  // 62. Averaging the two plans would give about 56 instead. With no work at all the result is 0,
  // so the division by a zero total has to be avoided.
  const Case cases[] = {
      {"3 tasks (1 done) and 5 items (4 done)", no_boxes, {plan_with(3, 1, 0, 0), plan_with(0, 0, 5, 4)}, 62},
      {"roadmap wins even at 0", boxes, {plan_with(2, 2, 2, 2)}, 0},
      {"no work anywhere", no_boxes, {plan_with(0, 0, 0, 0)}, 0},
      {"no plans", no_boxes, {}, 0},
      {"all done", no_boxes, {plan_with(3, 3, 2, 2)}, 100},
      {"empty done element counts in the total only", no_boxes, {plan_with(2, 0, 0, 0)}, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(derive_progress(c.roadmap, c.plans), c.percent) << c.what;

  // Parsed from a file: a whitespace-only <done> does not count as done.
  const PlanDocument from_file =
      parsed("<task><name>a</name><done>  </done></task>\n<task><name>b</name><done>ok</done></task>\n");
  EXPECT_EQ(derive_progress(no_boxes, {from_file}), 50);
}
