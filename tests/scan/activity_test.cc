#include "scan/activity.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/temp_home.h"

namespace kelpa::scan {
namespace {

constexpr std::int64_t NOW = 1'709'596'800;

void set_mtime(const std::filesystem::path& p, std::int64_t secs) {
  const timespec times[2] = {{static_cast<time_t>(secs), 0}, {static_cast<time_t>(secs), 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << p;
}

// The newest change anywhere in the folder, nested plans and the folder itself included; a
// link counts by its own time, never by what it points at; a time ahead of now counts as now.
TEST(NewestPlanningChange, NewestEntryOfTheFolder) {
  testing::TempHome home;
  const auto planning = home / "app/.planning";
  const auto roadmap = home.write("app/.planning/ROADMAP.md", "# Roadmap\n");
  const auto plan = home.write("app/.planning/phases/01-start/01-01-PLAN.md", "plan\n");
  const auto elsewhere = home.write("elsewhere/notes.md", "notes\n");
  const auto link = planning / "notes.md";
  std::filesystem::create_symlink(elsewhere, link);
  struct Case {
    const char* what;
    std::int64_t roadmap, plan, elsewhere;
    std::int64_t expected;
  };
  const Case cases[] = {
      {"the roadmap newest", NOW - 100, NOW - 5'000, NOW - 10, NOW - 100},
      {"a nested plan newest", NOW - 5'000, NOW - 200, NOW - 10, NOW - 200},
      {"a file stamped ahead of now", NOW + 86'400, NOW - 200, NOW - 10, NOW},
  };
  for (const auto& tc : cases) {
    set_mtime(roadmap, tc.roadmap);
    set_mtime(plan, tc.plan);
    set_mtime(elsewhere, tc.elsewhere);
    set_mtime(link, NOW - 9'000);
    for (const auto& dir : {planning, planning / "phases", planning / "phases/01-start"}) set_mtime(dir, NOW - 9'000);
    EXPECT_EQ(newest_planning_change(planning, NOW), tc.expected) << tc.what;
  }
  // A removed file shows as the folder's own change.
  std::filesystem::remove(plan);
  set_mtime(roadmap, NOW - 5'000);
  set_mtime(planning / "phases/01-start", NOW - 42);
  EXPECT_EQ(newest_planning_change(planning, NOW), NOW - 42);
  EXPECT_EQ(newest_planning_change(home / "missing/.planning", NOW), std::nullopt);
}

}  // namespace
}  // namespace kelpa::scan
