// Tolerant milestone-name comparison.

#include <gtest/gtest.h>

#include "parser/milestone_match.h"

using namespace kelpa::parser::milestone_match;

// Letters are lowercased, and a run of other characters becomes one space, trimmed at the ends.
// Only ASCII letters and digits survive, so the first letter of the third name is lost.
TEST(MilestoneMatch, Normalize) {
  const std::pair<const char*, const char*> cases[] = {
      {"Release 2.0 \u2014 Foundation", "release 2 0 foundation"},
      {"  MVP (shipped) ", "mvp shipped"},
      {"\u00dcber", "ber"},
      {"\U0001F6A7 v1.1 Polish", "v1 1 polish"},
      {"\u2014", ""},
      {"", ""},
  };
  for (const auto& [name, normalized] : cases) EXPECT_EQ(normalize_milestone_name(name), normalized) << name;
}

TEST(MilestoneMatch, Match) {
  EXPECT_TRUE(milestone_names_match("Release 2.0 \u2014 Foundation", "RELEASE 2 0 foundation"));
  EXPECT_TRUE(milestone_names_match("MVP (shipped)", "mvp shipped"));
  EXPECT_TRUE(milestone_names_match("\u2014", ""));
  EXPECT_FALSE(milestone_names_match("v1.0", "v1.1"));
  // Spaces still count after normalizing: "v1.0" becomes "v1 0", which differs from "v10".
  EXPECT_FALSE(milestone_names_match("v10", "v1 0"));
}
