#include <gtest/gtest.h>

#include "scan/roots.h"

#include "support/temp_home.h"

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

// Refusals with a reason of their own: a root that names no fixed folder, or that names
// another folder than it shows.
TEST(ScanRoots, RefusalsWithTheirOwnReason) {
  using namespace std::string_literals;
  struct Case {
    std::string root;
    std::string path;
    std::string reason;
  };
  const Case cases[] = {
      {"Documents", "Documents", scan::roots::RELATIVE_REASON},
      {"~ana/x", "~ana/x", scan::roots::RELATIVE_REASON},
      {"", "", scan::roots::RELATIVE_REASON},
      {"./work", "work", scan::roots::RELATIVE_REASON},
      // The system would read this one as ~/Documents, and every folder below it as that again.
      {"~/Documents\0/x"s, "/Users/ana/Documents\0/x"s, scan::roots::CONTROL_CHARACTER_REASON},
      {"~/a\tb", "/Users/ana/a\tb", scan::roots::CONTROL_CHARACTER_REASON},
      {"~/a\nb", "/Users/ana/a\nb", scan::roots::CONTROL_CHARACTER_REASON},
      {"~/a\x7f", "/Users/ana/a\x7f", scan::roots::CONTROL_CHARACTER_REASON},
      {"~/a\xc2\x85", "/Users/ana/a\xc2\x85", scan::roots::CONTROL_CHARACTER_REASON},  // U+0085, next line
      // Outside the home folder and with a control character: the character is named first.
      {"/tmp/\x01", "/tmp/\x01", scan::roots::CONTROL_CHARACTER_REASON},
  };
  for (const auto& c : cases) {
    auto r = scan::roots::validate_scan_root(c.root, HOME);
    ASSERT_FALSE(r) << c.root;
    EXPECT_EQ(r.error().kind(), AppError::Kind::InvalidScanRoot) << c.root;
    EXPECT_EQ(r.error().path(), c.path) << c.root;
    EXPECT_EQ(r.error().reason(), c.reason) << c.root;
  }
  // Text that only looks unusual is a folder name like any other.
  for (const char* root : {"~/caf\xc3\xa9", "~/a\xff" "b", "~/\xc2\xa0x", "~/a b"}) {
    EXPECT_TRUE(scan::roots::validate_scan_root(root, HOME)) << root;
  }
}

// What saving a root checks on disk, on a home folder of the test's own.
TEST(ScanRoots, SavedRootsAreCheckedOnDisk) {
  testing::TempHome home;
  home.mkdir("work");
  home.write("notes.txt", "x");
  fs::create_directory_symlink("/proc/self", home / "to-proc");
  fs::create_directory_symlink("/sys", home / "to-sys");
  fs::create_symlink(home / "notes.txt", home / "to-file");
  struct Case {
    std::string root;
    const char* reason;  // nullptr: accepted
  };
  const std::string missing_outside = (home.path().parent_path() / "kelpa-no-such-folder-x").native();
  const Case cases[] = {
      {"~/work", nullptr},
      {"~/not-made-yet", nullptr},  // a folder the user has yet to make
      {"~/notes.txt", scan::roots::NOT_A_FOLDER_REASON},
      {"~/to-file", scan::roots::NOT_A_FOLDER_REASON},
      {"~/to-proc", scan::roots::SYSTEM_FOLDER_REASON},
      {"~/to-sys", scan::roots::SYSTEM_FOLDER_REASON},
      {missing_outside, scan::roots::NOT_FOUND_REASON},
      {"/tmp", scan::roots::TOO_BROAD_REASON},  // exists, and is outside
      {"~", scan::roots::TOO_BROAD_REASON},
      {"work", scan::roots::RELATIVE_REASON},
  };
  for (const auto& c : cases) {
    auto r = scan::roots::validate_saved_scan_root(c.root, home.path());
    if (!c.reason) {
      EXPECT_TRUE(r) << c.root << ": " << r.error().display();
      continue;
    }
    ASSERT_FALSE(r) << c.root;
    EXPECT_EQ(r.error().reason(), c.reason) << c.root;
    EXPECT_EQ(r.error().path(), scan::roots::normalize_scan_root(c.root, home.path()).native()) << c.root;
  }
  // The walk's own check refuses the links into the system's folders too, and lets a file
  // root through to an empty walk.
  EXPECT_FALSE(scan::roots::validate_resolved_scan_root("~/to-proc", home.path()));
  EXPECT_TRUE(scan::roots::validate_resolved_scan_root("~/notes.txt", home.path()));
}

TEST(ScanRoots, EachRootIsWalkedOnce) {
  const std::vector<std::string> listed = {"~/work", "/Users/ana/work/", "~/Documents", "~/work", "/Users/ana/x/../work"};
  std::vector<std::string> got;
  for (const auto& p : scan::roots::unique_scan_roots(listed, HOME)) got.push_back(p.native());
  EXPECT_EQ(got, (std::vector<std::string>{"/Users/ana/work", "/Users/ana/Documents"}));
}

}  // namespace
}  // namespace kelpa
