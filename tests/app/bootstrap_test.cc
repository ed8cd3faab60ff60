#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "app/bootstrap.h"
#include "settings/settings.h"
#include "store/migrations.h"
#include "support/fresh_pool.h"
#include "support/temp_home.h"

namespace kelpa {
namespace {

namespace fs = std::filesystem;
using testing::TempHome;

app::Paths paths_in(const TempHome& home) {
  return {home.path(), home / "data" / "app", home / "data" / "app" / "cache.db"};
}

void set_user_version(const fs::path& db, int version) {
  auto conn = store::Connection::open(db);
  ASSERT_TRUE(conn);
  ASSERT_TRUE(conn->exec("PRAGMA user_version = " + std::to_string(version)));
}

TEST(Bootstrap, FirstStartBuildsEverything) {
  TempHome home;
  auto paths = paths_in(home);
  auto state = app::bootstrap_from_paths(paths);
  ASSERT_TRUE(state) << state.error().display();
  EXPECT_EQ(state->boot_status.to_json().dump(),
            Json({{"appDataDir", paths.app_data_dir.string()},
                  {"cachePath", paths.cache_path.string()},
                  {"cacheReady", true},
                  {"walEnabled", true},
                  {"migrationsApplied", store::migrations::LATEST_VERSION},
                  {"settingsInitialized", true}})
                .dump());
  EXPECT_EQ(*settings::load_or_initialize(*state->pool, home.path()), settings::AppSettings{});
}

TEST(Bootstrap, NewerDatabaseIsResetOnceWithItsSideFiles) {
  TempHome home;
  auto paths = paths_in(home);
  {
    auto state = app::bootstrap_from_paths(paths);
    ASSERT_TRUE(state);
    settings::SettingsInput in = settings::SettingsInput::from_settings(settings::AppSettings{});
    in.hidden_project_ids = {"kept-until-reset"};
    ASSERT_TRUE(settings::save(*state->pool, home.path(), in));
  }
  set_user_version(paths.cache_path, store::migrations::LATEST_VERSION + 1);
  home.write("data/app/cache.db-shm.unrelated", "x");

  ::testing::internal::CaptureStderr();
  auto state = app::bootstrap_from_paths(paths);
  const std::string said = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(state) << state.error().display();
  EXPECT_EQ(said, "cache.db at " + paths.cache_path.string() +
                      " was written by a newer version of KELPA Dashboard; starting with an empty cache and "
                      "default settings\n");
  EXPECT_EQ(state->boot_status.migrations_applied, static_cast<std::uint32_t>(store::migrations::LATEST_VERSION));
  EXPECT_TRUE(state->boot_status.cache_ready);
  EXPECT_EQ(*settings::load_or_initialize(*state->pool, home.path()), settings::AppSettings{});
  EXPECT_TRUE(fs::exists(home / "data/app/cache.db-shm.unrelated"));
}

TEST(Bootstrap, RemovingCacheFilesStopsAtTheFirstRealFailure) {
  TempHome home;
  home.write("a", "1");
  home.write("dir/inside", "2");
  home.write("b", "3");
  // A missing file is fine; a folder cannot be unlinked and stops the run.
  const fs::path files[] = {home / "a", home / "missing", home / "dir", home / "b"};
  auto removed = app::remove_cache_files(files);
  ASSERT_FALSE(removed);
  EXPECT_EQ(removed.error().kind(), AppError::Kind::Io);
  EXPECT_FALSE(fs::exists(home / "a"));
  EXPECT_TRUE(fs::exists(home / "dir/inside"));
  EXPECT_TRUE(fs::exists(home / "b")) << "files after the failing one stay";
}

TEST(Bootstrap, OtherDatabaseFaultsEndStartUpWithoutDeletingAnything) {
  struct Case {
    const char* name;
    std::string content;
    const char* words;
  };
  std::string truncated;
  {
    // A cache with a stored project, cut after its first two pages.
    TempHome made;
    auto paths = paths_in(made);
    {
      auto state = app::bootstrap_from_paths(paths);
      ASSERT_TRUE(state);
      ASSERT_TRUE(state->pool->with_connection([](store::Connection& c) { return c.exec("PRAGMA wal_checkpoint(TRUNCATE)"); }));
    }
    std::ifstream in(paths.cache_path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    truncated = bytes.str().substr(0, 8192);
    ASSERT_GT(bytes.str().size(), truncated.size());
  }
  const Case cases[] = {
      {"not a database", std::string(4096, 'x'), "file is not a database"},
      {"random bytes after a database header", std::string("SQLite format 3\0", 16) + std::string(8176, '\x5a'), ""},
      {"truncated", truncated, ""},
      {"a folder", "", "Error occurred while creating a new object: "},
  };
  for (const auto& c : cases) {
    TempHome home;
    auto paths = paths_in(home);
    if (c.content.empty()) home.write("data/app/cache.db/inside", "x");
    else home.write("data/app/cache.db", c.content);
    auto r = app::bootstrap_from_paths(paths);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().kind(), AppError::Kind::Store) << c.name;
    const std::string& text = r.error().display();
    EXPECT_TRUE(text.starts_with("cache.db at " + paths.cache_path.string() + " is not a usable database: ")) << text;
    EXPECT_TRUE(text.ends_with("; move it away to start with an empty cache")) << text;
    EXPECT_NE(text.find(c.words), std::string::npos) << text;
    EXPECT_TRUE(fs::exists(paths.cache_path)) << c.name;
  }
}

TEST(Bootstrap, StoredRootOutsideHomeEndsStartUp) {
  TempHome home;
  auto paths = paths_in(home);
  {
    auto state = app::bootstrap_from_paths(paths);
    ASSERT_TRUE(state);
    ASSERT_TRUE(state->pool->with_connection([](store::Connection& c) {
      return c.exec("UPDATE settings SET scan_roots_json = '[\"/opt\"]'");
    }));
  }
  auto r = app::bootstrap_from_paths(paths);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), AppError::Kind::InvalidScanRoot);
  EXPECT_EQ(r.error().path(), "/opt");
}

TEST(Bootstrap, DataFolderThatCannotBeCreated) {
  TempHome home;
  home.write("data", "a file where a folder should be");
  auto r = app::bootstrap_from_paths(paths_in(home));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), AppError::Kind::Io);
}

TEST(Bootstrap, PathsFollowXdgAndHome) {
  TempHome home;
  testing::ScopedEnv h("HOME", home.path().string());
  {
    testing::ScopedEnv x("XDG_DATA_HOME", (home / "xdg").string());
    auto p = app::resolve_paths();
    ASSERT_TRUE(p);
    EXPECT_EQ(p->app_data_dir, home / "xdg" / "com.vorlane.kelpa-dashboard");
    EXPECT_EQ(p->cache_path, home / "xdg" / "com.vorlane.kelpa-dashboard" / "cache.db");
  }
  testing::ScopedEnv x("XDG_DATA_HOME", "relative/ignored");
  auto p = app::resolve_paths();
  ASSERT_TRUE(p);
  EXPECT_EQ(p->home_dir, home.path());
  EXPECT_EQ(p->app_data_dir, home / ".local/share/com.vorlane.kelpa-dashboard");
}

}  // namespace
}  // namespace kelpa
