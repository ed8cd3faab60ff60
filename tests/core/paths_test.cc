/*
 * Compares paths by component, with one table feeding both same_path and path_starts_with.
 * Absolute and relative paths stay distinct, and two empty paths count as equal.
 */
#include <gtest/gtest.h>

#include "core/paths.h"

namespace kelpa {
namespace {

struct Case {
  const char* a;
  const char* b;
  bool same;
  // Also true when both paths are equal, since a path counts as starting with itself.
  bool a_under_b;
};

// Separators at the end or doubled make no difference; a component is compared whole.
const Case CASES[] = {
    {"/home/u/Documents", "/home/u/Documents", true, true},
    {"/home/u/Documents/", "/home/u/Documents", true, true},
    {"/home/u//Documents", "/home/u/Documents/", true, true},
    {"/home/u/Documents/app", "/home/u/Documents", false, true},
    {"/home/u/Documents", "/home/u/Documents/app", false, false},
    {"/home/u/Documents2", "/home/u/Documents", false, false},
    {"/home/u", "/", false, true},
    {"/", "/", true, true},
    {"home/u", "/home/u", false, false},
    {"", "", true, true},
};

TEST(Paths, ComponentsCompareWhole) {
  for (const Case& c : CASES) {
    SCOPED_TRACE(std::string(c.a) + " | " + c.b);
    EXPECT_EQ(same_path(c.a, c.b), c.same);
    // Equality must hold in both orders; the prefix check has a direction, so it is asked only one
    // way.
    EXPECT_EQ(same_path(c.b, c.a), c.same);
    EXPECT_EQ(path_starts_with(c.a, c.b), c.a_under_b);
  }
}

}  // namespace
}  // namespace kelpa
