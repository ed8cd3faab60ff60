/*
 * Checks which version strings SemVer accepts, how it writes them back and how it orders them. The
 * order is tested on a chain from oldest to newest, neighbour by neighbour.
 */
#include "core/semver.h"

#include <gtest/gtest.h>

namespace {

using kelpa::SemVer;

TEST(semver, parse) {
  // The canonical text drops a leading v but keeps the build part; it is read only for rows that
  // parse.
  struct Case { std::string_view text; bool ok; std::string_view canonical; };
  const Case cases[] = {
      {"0.1.8", true, "0.1.8"},
      {"v1.2.3", true, "1.2.3"},
      {"1.0.0-rc.1+build.7", true, "1.0.0-rc.1+build.7"},
      {"1.2", false, ""},
      {"1.2.3.4", false, ""},
      {"01.2.3", false, ""},
      {"1.2.3-01", false, ""},
      {"1.2.x", false, ""},
      {"", false, ""},
      {"1.2.3-", false, ""},
  };
  for (const auto& c : cases) {
    auto v = SemVer::parse(c.text);
    EXPECT_EQ(v.has_value(), c.ok) << c.text;
    if (v) {
      EXPECT_EQ(v->to_string(), c.canonical);
    }
  }
}

TEST(semver, precedence) {
  // Each row is strictly older than the next (semver.org's own example chain included).
  const char* chain[] = {"0.1.7", "0.1.8-alpha", "0.1.8-alpha.1", "0.1.8-alpha.beta", "0.1.8-beta",
                         "0.1.8-beta.2", "0.1.8-beta.11", "0.1.8-rc.1", "0.1.8", "0.1.9", "0.2.0",
                         "0.10.0", "1.0.0"};
  // Numeric identifiers compare as numbers: beta.2 comes before beta.11, though as text 11 would
  // come first.
  for (std::size_t i = 0; i + 1 < std::size(chain); ++i) {
    auto a = SemVer::parse(chain[i]), b = SemVer::parse(chain[i + 1]);
    ASSERT_TRUE(a && b);
    EXPECT_LT(SemVer::compare(*a, *b), 0) << chain[i] << " < " << chain[i + 1];
    EXPECT_GT(SemVer::compare(*b, *a), 0);
  }
  // Build metadata has no say in precedence, so these two compare equal although their texts
  // differ.
  EXPECT_EQ(SemVer::compare(*SemVer::parse("1.0.0+a"), *SemVer::parse("1.0.0+b")), 0);
}

}  // namespace
