// Bytes no planning file should hold still end in a record or a parse error: deep nesting,
// huge lines, wide tables, unclosed blocks, byte-order marks and conflict markers.

#include <gtest/gtest.h>

#include <string>

#include "parser/config.h"
#include "parser/markdown.h"
#include "parser/plan.h"
#include "parser/records.h"
#include "parser/roadmap.h"
#include "parser/state.h"

using namespace kelpa::parser;

namespace {
std::string repeat(std::string_view s, std::size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (std::size_t i = 0; i < n; ++i) out.append(s);
  return out;
}
}  // namespace

TEST(HostileMarkdown, DeepNestingAndLongLines) {
  const std::string cases[] = {
      repeat(">", 50000) + " - [x] Phase 1: Deep\n",
      repeat("- ", 50000) + "[x] Phase 1: Deep\n",
      repeat("[", 50000) + repeat("](x)", 50000),
      repeat("*_", 50000),
      repeat("$a ", 50000) + repeat("[[a ", 50000),
      std::string(2'000'000, 'x') + "\n- [x] Phase 1: After\n",
  };
  for (const std::string& markdown : cases) {
    auto doc = roadmap::parse_roadmap(markdown);
    ASSERT_TRUE(doc);
    EXPECT_FALSE(doc->milestones.empty());
  }
}

TEST(HostileMarkdown, WideTableStillRenders) {
  // A delimiter row thousands of columns wide followed by many short lines: the table is
  // given up on, and its lines come out as text instead of padding millions of cells.
  const std::string markdown =
      "|" + repeat("a|", 5000) + "\n|" + repeat("-|", 5000) + "\n" + repeat("|x\n", 5000) + "- [x] Phase 1: A\n";
  const auto lines = markdown::raw_markdown_lines(markdown);
  ASSERT_FALSE(lines.empty());
  // A small table is still a table.
  EXPECT_EQ(markdown::raw_markdown_lines("| A | B |\n|---|---|\n| 1 | 2 |\n"), std::vector<std::string>{"AB12"});
}

TEST(HostileFrontmatter, DeepYamlAndHalfClosedBlocks) {
  const std::string cases[] = {
      "---\nphase: " + repeat("[", 100000) + "\n---\n- [ ] a\n",
      "---\nphase: " + repeat("{a: ", 100000) + "\n---\n",
      "---\n" + repeat("a: &a [*a]\n", 10) + "phase: x\n---\n",
      "---\nphase: 1\n--\n- [ ] never closed\n",
      "\xEF\xBB\xBF---\nphase: 1\n---\n- [ ] after a byte-order mark\n",
      "---\r\nphase: 03\r\n---\r\n- [x] crlf\r\n",
  };
  for (const std::string& text : cases) {
    auto plan = plan::parse_plan(text);
    ASSERT_TRUE(plan);
    (void)state::parse_state(text);  // a record or a Frontmatter error, either is fine
    (void)markdown::raw_markdown_lines(text);
  }
  EXPECT_EQ(plan::parse_plan(cases[5])->phase, "03");
  EXPECT_EQ(plan::parse_plan(cases[4])->phase, std::nullopt);  // the mark hides the opening line
}

TEST(HostilePlan, ManyUnclosedTaskTags) {
  auto doc = plan::parse_plan(repeat("<task>", 200000) + repeat("<task><name>x", 1000));
  ASSERT_TRUE(doc);
  EXPECT_TRUE(doc->tasks.empty());
}

TEST(HostileJson, NestingAndSize) {
  EXPECT_EQ(config::read_config_json("{\"x\":" + repeat("[", 100000)).error().message.rfind("recursion limit exceeded", 0), 0u);
  EXPECT_EQ(ProjectSnapshot::deserialize("{\"x\":" + repeat("{\"a\":", 100000)).error().message.rfind(
                "recursion limit exceeded", 0),
            0u);
  EXPECT_TRUE(config::read_config_json("{\"git\":{\"branching_strategy\":\"" + std::string(1'000'000, 'a') + "\"}}"));
}
