/*
 * Runs application start-up against real SQLite files in temporary home folders: a first start, a
 * database marked as newer, damaged and locked files, a folder without write permission and
 * unusable stored settings. Most tests let one bootstrap_from_paths call make the cache, drop that
 * state, change the file or its folder, then start again and look at the error or at the data that
 * survived. The helpers share one layout, data/app/cache.db below the home, so a file written
 * through TempHome and a path in app::Paths name the same thing. The last test needs no database
 * and checks how the paths follow from the environment.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "app/bootstrap.h"
#include "settings/settings.h"
#include "store/db.h"
#include "store/migrations.h"
#include "support/fresh_pool.h"
#include "support/temp_home.h"
#include "support/unprivileged.h"

namespace kelpa {
namespace {

namespace fs = std::filesystem;
using testing::TempHome;

// Nothing is created on disk here: bootstrap has to make data/app itself, which is why a later
// test can stop it with a plain file named data.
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
  // Comparing the dumped text checks the whole object at once, so a key that is added or lost
  // fails the test just as a wrong value does.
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

// A cache.db that says a newer build wrote it (or whose header lost a bit: 9 read as 265) is
// moved aside with its side files, never deleted: the settings in it are the user's, and the
// moved file opens with everything it held. A second such start picks the next free name.
TEST(Bootstrap, NewerDatabaseIsMovedAsideOnceWithItsSideFiles) {
  // Both rounds use this one home. The first leaves its moved file in place, so in the second the
  // plain name is taken and the move has to choose the one ending in -2.
  TempHome home;
  auto paths = paths_in(home);
  const std::string aside = paths.cache_path.string() + ".written-by-newer-version";
  for (const std::string& expected : {aside, aside + "-2"}) {
    {
      // The state lives in an inner scope so that it is gone before the version is changed and the
      // file is moved. In the second round it starts on the empty cache that the first round put
      // in place.
      auto state = app::bootstrap_from_paths(paths);
      ASSERT_TRUE(state);
      settings::SettingsInput in = settings::SettingsInput::from_settings(settings::AppSettings{});
      in.hidden_project_ids = {"kept-aside"};
      ASSERT_TRUE(settings::save(*state->pool, home.path(), in));
    }
    // Adding 256 leaves the low byte of the number as it was, so a comparison that looked at that
    // byte alone would take the file for a current one.
    set_user_version(paths.cache_path, store::migrations::LATEST_VERSION + 256);
    // The name begins like that of the cache's -shm side file without being it. A move that picked
    // its files by prefix would carry it off, and the check below would fail.
    home.write("data/app/cache.db-shm.unrelated", "x");

    ::testing::internal::CaptureStderr();
    auto state = app::bootstrap_from_paths(paths);
    const std::string said = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(state) << state.error().display();
    // The whole of stderr is compared, so this shows both which free name was chosen and that
    // nothing else was printed.
    EXPECT_EQ(said, "cache.db at " + paths.cache_path.string() +
                        " was written by a newer version of KELPA Dashboard, or its header is damaged; it was moved to " +
                        expected + ", and an empty cache with default settings takes its place\n");
    // The full count of migrations shows that the new file was built from nothing and was not
    // carried over from the old one.
    EXPECT_EQ(state->boot_status.migrations_applied, static_cast<std::uint32_t>(store::migrations::LATEST_VERSION));
    EXPECT_TRUE(state->boot_status.cache_ready);
    EXPECT_EQ(*settings::load_or_initialize(*state->pool, home.path()), settings::AppSettings{});
    EXPECT_TRUE(fs::exists(home / "data/app/cache.db-shm.unrelated"));

    // The moved file still holds the settings that were saved in it.
    auto moved = store::Connection::open(expected);
    ASSERT_TRUE(moved);
    auto st = moved->prepare("SELECT hidden_project_ids_json FROM settings");
    ASSERT_TRUE(st);
    // The star unwraps the result of step, so the assertion is about a row being there and not
    // merely about the call having worked.
    ASSERT_TRUE(*st->step());
    EXPECT_EQ(st->column_text(0), R"(["kept-aside"])");
  }
}

TEST(Bootstrap, RemovingCacheFilesStopsAtTheFirstRealFailure) {
  TempHome home;
  home.write("a", "1");
  // The folder gets a file inside, so that even a call able to remove empty folders fails on it.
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
      // A TRUNCATE checkpoint copies the write-ahead log into cache.db and empties the log.
      // Without it, the bytes read below could lack pages that are still in the log.
      ASSERT_TRUE(state->pool->with_connection([](store::Connection& c) { return c.exec("PRAGMA wal_checkpoint(TRUNCATE)"); }));
    }
    std::ifstream in(paths.cache_path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    truncated = bytes.str().substr(0, 8192);
    // substr hands back the whole text when it is no longer than 8192 bytes, so this makes sure
    // that something was really cut off.
    ASSERT_GT(bytes.str().size(), truncated.size());
  }
  // Only a file that SQLite reports as damaged or as no database is worth moving away.
  const Case cases[] = {
      {"not a database", std::string(4096, 'x'), "file is not a database"},
      {"random bytes after a database header", std::string("SQLite format 3\0", 16) + std::string(8176, '\x5a'), ""},
      {"truncated", truncated, ""},
      {"a folder", "", "Error occurred while creating a new object: "},
  };
  for (const auto& c : cases) {
    TempHome home;
    auto paths = paths_in(home);
    // A case without content stands for the folder: writing a file below cache.db turns cache.db
    // itself into a directory.
    if (c.content.empty()) home.write("data/app/cache.db/inside", "x");
    else home.write("data/app/cache.db", c.content);
    auto r = app::bootstrap_from_paths(paths);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().kind(), AppError::Kind::Store) << c.name;
    const std::string& text = r.error().display();
    const std::string at = "cache.db at " + paths.cache_path.string();
    // A folder is reported with its path and the fault but without the advice to move it away,
    // which is kept for files that SQLite finds damaged.
    if (c.content.empty()) {
      EXPECT_TRUE(text.starts_with(at + " cannot be used: ")) << text;
      EXPECT_EQ(text.find("move it away"), std::string::npos) << text;
    } else {
      // The file and the way out are named, once.
      EXPECT_NE(text.find(paths.cache_path.string()), std::string::npos) << text;
      EXPECT_TRUE(text.ends_with(store::DAMAGED_CACHE_REMEDY) ||
                  text.ends_with("; move it away to start with an empty cache")) << text;
      // Searching from the front and from the back finds the same place when the word occurs once,
      // so a remedy added twice on the way up would fail here.
      EXPECT_EQ(text.find("move"), text.rfind("move")) << text;
    }
    EXPECT_NE(text.find(c.words), std::string::npos) << text;
    EXPECT_TRUE(fs::exists(paths.cache_path)) << c.name;
  }
}

// A cache that holds settings, made by a first start.
app::Paths cache_with_settings(const TempHome& home) {
  auto paths = paths_in(home);
  auto state = app::bootstrap_from_paths(paths);
  // EXPECT and not ASSERT, because a fatal assertion returns without a value, which does not
  // compile in a function that returns Paths.
  EXPECT_TRUE(state) << state.error().display();
  settings::SettingsInput in = settings::SettingsInput::from_settings(settings::AppSettings{});
  in.hidden_project_ids = {"kept"};
  EXPECT_TRUE(settings::save(*state->pool, home.path(), in));
  return paths;
}

// Starts anew from the files on disk, so it shows what outlived the earlier state. A failed start
// comes back as a list holding the error text, which makes the caller's comparison fail with the
// reason printed.
std::vector<std::string> hidden_ids(const app::Paths& paths) {
  auto state = app::bootstrap_from_paths(paths);
  if (!state) return {"start-up failed: " + state.error().display()};
  return settings::load_or_initialize(*state->pool, paths.home_dir)->hidden_project_ids;
}

// Another process holding cache.db in exclusive locking mode keeps every other connection out.
store::Connection lock_exclusively(const fs::path& db) {
  auto conn = store::Connection::open(db);
  EXPECT_TRUE(conn);
  // In WAL mode BEGIN EXCLUSIVE alone still lets readers in, so the locking mode is set first. The
  // transaction is left open and ends with the connection; its update sets the column to itself,
  // so no stored value changes.
  EXPECT_TRUE(
      conn->exec("PRAGMA locking_mode = EXCLUSIVE; BEGIN EXCLUSIVE; UPDATE settings SET updated_at = updated_at"));
  return std::move(conn).value();
}

TEST(Bootstrap, LockedCacheIsWaitedForThenReported) {
  TempHome home;
  const app::Paths paths = cache_with_settings(home);
  {
    store::Connection holder = lock_exclusively(paths.cache_path);
    // With a waiting time of zero the refusal can be checked without sitting out the default wait.
    // The text after "waiting" is left out of the comparison below.
    auto r = app::bootstrap_from_paths(paths, std::chrono::milliseconds(0));
    ASSERT_FALSE(r);
    const std::string& text = r.error().display();
    EXPECT_TRUE(text.starts_with("cache.db is locked by another process: " + paths.cache_path.string() +
                                 "; gave up after waiting "))
        << text;
    EXPECT_EQ(text.find("move it away"), std::string::npos) << text;
  }
  // A lock held past one try's busy timeout, then let go: start-up waits it out.
  std::thread release;
  {
    // Shared ownership decides when the lock ends: this variable goes at the end of the block,
    // leaving the copy in the thread as the last owner. Its reset after seven seconds closes the
    // connection, which rolls back the open transaction and frees the file.
    auto holder = std::make_shared<store::Connection>(lock_exclusively(paths.cache_path));
    release = std::thread([holder]() mutable {
      std::this_thread::sleep_for(std::chrono::seconds(7));
      holder.reset();
    });
  }
  ::testing::internal::CaptureStderr();
  auto state = app::bootstrap_from_paths(paths);
  const std::string said = ::testing::internal::GetCapturedStderr();
  // Joined ahead of the assertion, because leaving the test with a thread that is still joinable
  // would end the whole program through std::terminate.
  release.join();
  ASSERT_TRUE(state) << state.error().display();
  // The notice must be all that was printed, so however many tries start-up makes, the wait is
  // announced once.
  EXPECT_EQ(said, "cache.db is locked by another process: " + paths.cache_path.string() + "; waiting for it\n");
  EXPECT_EQ(settings::load_or_initialize(*state->pool, home.path())->hidden_project_ids,
            std::vector<std::string>{"kept"});
}

// A cache in a folder the user cannot write: said as such, and the cache is kept for when the
// folder can be written again.
TEST(Bootstrap, ReadOnlyFolderIsSaidAsSuch) {
  TempHome home;
  const app::Paths paths = cache_with_settings(home);
  // The second folder has no cache yet, so opening an existing file and creating a new one must
  // both end in the same message.
  const app::Paths fresh{home.path(), home / "fresh", home / "fresh" / "cache.db"};
  fs::create_directories(fresh.app_data_dir);
  {
    // Permission bits do not hold back root, so without this guard the refusals below would not
    // show up when the tests run as root.
    testing::AsUnprivilegedUser nobody(home.path());
    for (const app::Paths* p : {&paths, &fresh}) {
      fs::permissions(p->app_data_dir, fs::perms::owner_read | fs::perms::owner_exec);
      auto r = app::bootstrap_from_paths(*p);
      ASSERT_FALSE(r) << p->cache_path;
      EXPECT_EQ(r.error().display(), "cache.db cannot be written: read-only folder " + p->app_data_dir.string());
      // Write permission has to come back, since the start at the end of the test uses the first
      // folder again.
      fs::permissions(p->app_data_dir, fs::perms::owner_all);
    }
  }
  EXPECT_EQ(hidden_ids(paths), std::vector<std::string>{"kept"});
}

TEST(Bootstrap, StoredRootOutsideHomeEndsStartUp) {
  TempHome home;
  auto paths = paths_in(home);
  {
    auto state = app::bootstrap_from_paths(paths);
    ASSERT_TRUE(state);
    ASSERT_TRUE(state->pool->with_connection([](store::Connection& c) {
      // Writing the column directly goes past settings::save, so it is start-up that has to notice
      // the root outside the home.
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
  // With a plain file named data in the way, data/app cannot be made below it, whatever the
  // permissions are.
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
  // A relative value is treated as if none were set, so the data folder falls back to .local/share
  // below HOME.
  testing::ScopedEnv x("XDG_DATA_HOME", "relative/ignored");
  auto p = app::resolve_paths();
  ASSERT_TRUE(p);
  EXPECT_EQ(p->home_dir, home.path());
  EXPECT_EQ(p->app_data_dir, home / ".local/share/com.vorlane.kelpa-dashboard");
}

}  // namespace
}  // namespace kelpa
