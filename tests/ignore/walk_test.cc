// The walker's ignore sources, as far as the files they are read from go.
#include "ignore/walk.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/file_read.h"
#include "support/temp_home.h"

namespace {

namespace fs = std::filesystem;
using kelpa::testing::TempHome;

std::vector<std::string> walked(const fs::path& root, const fs::path& home) {
  std::vector<std::string> names;
  kelpa::ignore::walk(root, kelpa::ignore::WalkOptions{home}, [&](const kelpa::ignore::WalkEntry& e) {
    if (e.depth > 0) names.emplace_back(fs::path(e.path).lexically_relative(root).string());
  });
  std::sort(names.begin(), names.end());
  return names;
}

// Writes `rules` and makes the file `size` bytes long; past the rules it is a hole, so a
// file of gigabytes costs nothing on disk.
void ignore_file(const TempHome& home, const std::string& rel, const std::string& rules, std::uintmax_t size) {
  fs::resize_file(home.write(rel, rules), size);
}

// An ignore file past the planning files' cap is skipped, with one warning per file however
// often the folder is walked; one at the cap is read.
TEST(Walk, IgnoreFilesPastTheCapAreSkippedWithAWarning) {
  TempHome home;
  const fs::path root = home.mkdir("root");
  home.mkdir("root/.git");
  home.mkdir("root/kept-despite-ignore");
  home.mkdir("root/kept-despite-gitignore");
  home.mkdir("root/ignored-at-cap");
  home.mkdir("root/sub/kept-deep");
  ignore_file(home, "root/.ignore", "kept-despite-ignore/\n", kelpa::PLANNING_FILE_MAX_BYTES + 1);
  ignore_file(home, "root/.gitignore", "kept-despite-gitignore/\n", kelpa::PLANNING_FILE_MAX_BYTES + 1);
  ignore_file(home, "root/sub/.gitignore", "kept-deep/\n", std::uintmax_t{2} << 30);
  ignore_file(home, "root/.git/info/exclude", "ignored-at-cap/\n", kelpa::PLANNING_FILE_MAX_BYTES);

  ::testing::internal::CaptureStderr();
  const auto first = walked(root, home.path());
  const auto second = walked(root, home.path());
  const std::string said = ::testing::internal::GetCapturedStderr();

  for (const char* kept : {"kept-despite-ignore", "kept-despite-gitignore", "sub/kept-deep"}) {
    EXPECT_NE(std::find(first.begin(), first.end(), kept), first.end()) << kept;
  }
  EXPECT_EQ(std::find(first.begin(), first.end(), "ignored-at-cap"), first.end());
  EXPECT_EQ(second, first);
  const std::string too_large = ": file too large: " + std::to_string(kelpa::PLANNING_FILE_MAX_BYTES + 1) + " bytes\n";
  EXPECT_EQ(said, "ignore file skipped: " + (root / ".ignore").string() + too_large +
                      "ignore file skipped: " + (root / ".gitignore").string() + too_large +
                      "ignore file skipped: " + (root / "sub/.gitignore").string() +
                      ": file too large: " + std::to_string(std::uintmax_t{2} << 30) + " bytes\n");
}

// A root whose path holds a NUL byte reads as the folder before it, and so would every folder
// below it: each level would list that folder again, without end. Such a root yields nothing.
// A visit past a few hundred entries throws, so that the old endless walk fails here.
TEST(Walk, RootWithANulByteYieldsNothing) {
  TempHome home;
  home.mkdir("Documents/a/.planning");
  home.mkdir("Documents/b");
  const std::string root = (home / "Documents").native() + std::string("\0/x", 3);
  std::size_t visits = 0;
  kelpa::ignore::walk(fs::path(root), kelpa::ignore::WalkOptions{home.path()}, [&](const kelpa::ignore::WalkEntry&) {
    if (++visits > 500) throw std::runtime_error("the walk does not end");
  });
  EXPECT_EQ(visits, 0u);
}

// A chain of folders deeper than the bound is walked down to it and no further.
TEST(Walk, DepthIsBounded) {
  TempHome home;
  std::string rel = "root";
  for (std::size_t i = 0; i < kelpa::ignore::MAX_WALK_DEPTH + 20; ++i) rel += "/d";
  home.mkdir(rel);
  std::size_t deepest = 0, entries = 0;
  kelpa::ignore::walk(home / "root", kelpa::ignore::WalkOptions{home.path()}, [&](const kelpa::ignore::WalkEntry& e) {
    deepest = std::max(deepest, e.depth);
    ++entries;
  });
  EXPECT_EQ(deepest, kelpa::ignore::MAX_WALK_DEPTH);
  EXPECT_EQ(entries, kelpa::ignore::MAX_WALK_DEPTH + 1);
}

}  // namespace
