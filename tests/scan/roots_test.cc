#include <gtest/gtest.h>

#include "scan/roots.h"

namespace kelpa {
namespace {

namespace fs = std::filesystem;
const fs::path HOME = "/Users/ana";
const std::string TOO_BROAD = scan::roots::TOO_BROAD_REASON;

TEST(ScanRoots, NormalizePath) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"/Users/ana/./Documents/../work/", "/Users/ana/work"},
      {"/..", "/"},
      {"a/../../b", "b"},
      {"//Users///ana", "/Users/ana"},
      {"", ""},
      {"./x", "x"},
  };
  for (const auto& c : cases) EXPECT_EQ(scan::roots::normalize_path(c.in).native(), c.out) << c.in;
}

TEST(ScanRoots, InvalidUtf8ComponentBecomesReplacementCharacter) {
  EXPECT_EQ(scan::roots::normalize_path("/Users/ana/a\xff" "b").native(), "/Users/ana/a\xEF\xBF\xBD" "b");
}

TEST(ScanRoots, AcceptedRootsAndTheirNormalForm) {
  const char* accepted[] = {"~/Documents", "/Users/ana/Documents/", "/Users/ana/x/../Documents"};
  for (const char* root : accepted) {
    EXPECT_TRUE(scan::roots::validate_scan_root(root, HOME)) << root;
    EXPECT_EQ(scan::roots::normalize_scan_root(root, HOME).native(), "/Users/ana/Documents") << root;
  }
  // The home folder itself is normalised before comparing.
  for (const char* home : {"/Users/ana/", "/Users/./ana"}) {
    EXPECT_TRUE(scan::roots::validate_scan_root("~/Documents", home)) << home;
    EXPECT_FALSE(scan::roots::validate_scan_root("/Users/ana", home)) << home;
  }
}

TEST(ScanRoots, RefusedRootsCarryTheNormalisedPath) {
  struct Case {
    const char* root;
    const char* path;
  };
  const Case cases[] = {
      {"~", "/Users/ana"},          {"~/", "/Users/ana"},       {"~/.", "/Users/ana"},
      {"~/Documents/..", "/Users/ana"}, {"/Users/ana", "/Users/ana"},
      {"/", "/"},                   {"/..", "/"},               {"~//", "/"},
      {"/Users/anabel", "/Users/anabel"}, {"~//tmp", "/tmp"},
      {"Documents", "Documents"},   {"~ana/x", "~ana/x"},       {"", ""},
      {"/users/ana/Documents", "/users/ana/Documents"},
  };
  for (const auto& c : cases) {
    auto r = scan::roots::validate_scan_root(c.root, HOME);
    ASSERT_FALSE(r) << c.root;
    EXPECT_EQ(r.error().kind(), AppError::Kind::InvalidScanRoot) << c.root;
    EXPECT_EQ(r.error().path(), c.path) << c.root;
    EXPECT_EQ(r.error().reason(), TOO_BROAD) << c.root;
  }
}

}  // namespace
}  // namespace kelpa
