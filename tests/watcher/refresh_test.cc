/*
 * Exercises the refresh of one project from two sources, the modification times of its planning
 * files and the timestamps in its session logs, against a temporary home and its database. The
 * fixture backdates the planning folder, writes two-line logs and reads the stored activity back
 * through the pool. The single test runs its steps in order on one project, so each expected time
 * depends on what the earlier refreshes stored.
 */
#include "watcher/refresh.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "app/app_state.h"
#include "core/clock.h"
#include "store/project_repo.h"
#include "support/fresh_pool.h"
#include "support/temp_home.h"

namespace kelpa::watcher::refresh {
namespace {

namespace fs = std::filesystem;

class Refresh : public ::testing::Test {
 protected:
  // Must stay declared before state, whose initializer uses it; members are built in declaration
  // order.
  testing::TempHome home;
  AppState state = kelpa::testing::boot_state(home);
  kelpa::testing::RecordingApp app;
  // Read once, so every file time and expectation is offset from the same second.
  const std::int64_t now = unix_timestamp();
  const fs::path planning = home / "Documents/app/.planning";

  // Takes seconds. Call it after writing files, since a write resets their times. A failed ASSERT
  // here leaves only this helper, not the test.
  void age_planning(std::int64_t at) {
    const timespec times[2] = {{static_cast<time_t>(at), 0}, {static_cast<time_t>(at), 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, planning.c_str(), times, 0), 0);
    for (const auto& entry : fs::recursive_directory_iterator(planning)) {
      ASSERT_EQ(::utimensat(AT_FDCWD, entry.path().c_str(), times, 0), 0);
    }
  }
  // Takes milliseconds. The cwd is the planning folder's parent, and values go into the JSON
  // unescaped, so they must hold no quotes or backslashes.
  fs::path log(const std::string& session, std::int64_t start_ms, std::int64_t end_ms) {
    const std::string cwd = (home / "Documents/app").string();
    auto line = [&](const char* type, std::int64_t ms) {
      return R"({"type":")" + std::string(type) + R"(","sessionId":")" + session + R"(","cwd":")" + cwd +
             R"(","timestamp":)" + std::to_string(ms) + "}\n";
    };
    return home.write(".claude/projects/-app/" + session + ".jsonl",
                      line("user", start_ms) + line("assistant", end_ms));
  }
  std::optional<std::int64_t> activity(const std::string& id) {
    auto p = state.pool->with_connection(
        [&](store::Connection& c) { return store::project_repo::load_project_by_id(c, id); });
    // EXPECT does not stop the function, so the return checks again before dereferencing.
    EXPECT_TRUE(p.ok() && p->has_value());
    return p.ok() && p->has_value() ? (*p)->last_activity_at : std::nullopt;
  }
};

// A rescan of the planning folder and the refresh of one log or of several each leave the
// project at its latest activity, stored before the page is told.
TEST_F(Refresh, EachRefreshKeepsTheLatestActivity) {
  home.write("Documents/app/.planning/ROADMAP.md", "# Roadmap\n\n- [ ] **Phase 1: Start**\n");
  home.write("Documents/app/.planning/STATE.md", "Phase: 1\n");
  age_planning(now - 50 * 86'400);
  auto scanned = refresh_project_planning_dir_for_app(app, state.watcher_context(), planning);
  ASSERT_TRUE(scanned) << scanned.error().display();
  const std::string id = scanned->id;
  EXPECT_EQ(activity(id), now - 50 * 86'400);

  const std::int64_t three_days_ago = (now - 3 * 86'400) * 1000;
  ASSERT_TRUE(refresh::refresh_session_file(app, state.watcher_context(),
                                            log("s1", three_days_ago, three_days_ago + 60'000),
                                            sessions::SessionSource::Claude));
  // The log's last line counts, in seconds: 60'000 ms after the start adds 60.
  EXPECT_EQ(activity(id), now - 3 * 86'400 + 60);

  const std::int64_t a_day_ago = (now - 86'400) * 1000;
  const auto failed = refresh_session_files(
      app, state.watcher_context(), {{log("s2", a_day_ago, a_day_ago + 1'000), sessions::SessionSource::Claude}});
  EXPECT_TRUE(failed.empty());
  EXPECT_EQ(activity(id), now - 86'400 + 1);

  // An edit to the planning files is newer still; an older one leaves the sessions' time.
  age_planning(now - 7 * 86'400);
  ASSERT_TRUE(refresh_project_planning_dir_for_app(app, state.watcher_context(), planning));
  EXPECT_EQ(activity(id), now - 86'400 + 1);
  // Ten minutes ago is later than the second session's end, so this time the planning files win.
  age_planning(now - 600);
  ASSERT_TRUE(refresh_project_planning_dir_for_app(app, state.watcher_context(), planning));
  EXPECT_EQ(activity(id), now - 600);
}

}  // namespace
}  // namespace kelpa::watcher::refresh
