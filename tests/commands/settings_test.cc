/*
 * Checks how settings are saved and how launch at login is switched on and off. The first group
 * saves through a fake autostart backend and shows the order of a save: the roots are checked, the
 * row is written, the backend is called if the flag changed, the change event is sent, and the
 * tray is refreshed. A backend failure restores the old row, while a failed event leaves the new
 * one in place. The second group uses the real backend on temporary folders and covers the desktop
 * entry, its quoting, and the choice of program to start.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <fstream>
#include <thread>

#include "settings/autostart.h"
#include "commands/settings.h"
#include "support/fresh_pool.h"
#include "support/temp_home.h"
#include "watcher/native.h"

namespace kelpa {
namespace {

namespace fs = std::filesystem;
using commands::settings::save_settings_with_autostart_backend;
using testing::TempHome;

// Stands in for the system's launch at login. It can fail in the two ways a save has to handle: by
// returning an error or by throwing.
class FakeBackend : public settings::autostart::AutostartBackend {
 public:
  enum class Mode { Succeed, Refuse, Throw };
  Mode mode = Mode::Succeed;
  std::vector<bool> calls;
  Result<void> set_enabled(bool enabled) override {
    // Recorded before the mode is looked at, so a call that fails is still counted.
    calls.push_back(enabled);
    if (mode == Mode::Refuse) return AppError::settings("launch agent refused");
    if (mode == Mode::Throw) throw std::runtime_error("backend crashed");
    return {};
  }
};

class SaveSettings : public ::testing::Test {
 protected:
  TempHome home;
  AppState state = testing::boot_state(home);
  testing::RecordingApp app;
  FakeBackend backend;

  // The hidden project makes the input differ from the defaults even when the flag doesn't, so a
  // test can tell a saved row from one that was never written or was rolled back.
  settings::SettingsInput input(bool autostart = false) {
    settings::SettingsInput in = settings::SettingsInput::from_settings(settings::AppSettings{});
    in.autostart_enabled = autostart;
    in.hidden_project_ids = {"p-1"};
    return in;
  }
  // Loads the row from the database on each call, so it shows what was really stored and not what
  // the save returned.
  settings::AppSettings stored() { return *settings::load_or_initialize(*state.pool, home.path()); }
};

TEST_F(SaveSettings, UnchangedFlagNeverReachesTheBackend) {
  // The stored flag is false by default, so saving false is no change, while the hidden project
  // still is.
  auto r = save_settings_with_autostart_backend(app, state, input(false), backend);
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_TRUE(backend.calls.empty());
  EXPECT_EQ(app.event_names(), std::vector<std::string>{"settings-changed"});
  EXPECT_EQ(app.events()[0].payload.dump(), R"({"event":"settingsChanged"})");
  EXPECT_EQ(app.tray_refreshes(), 1);
  EXPECT_EQ(stored().hidden_project_ids, std::vector<std::string>{"p-1"});
}

TEST_F(SaveSettings, BackendFailuresRollTheRowBack) {
  struct Case {
    FakeBackend::Mode mode;
    const char* message;
  };
  // An error returned by the backend keeps its text. An exception is caught and turned into the
  // same kind of error, with a prefix before its text.
  const Case cases[] = {
      {FakeBackend::Mode::Refuse, "launch agent refused"},
      {FakeBackend::Mode::Throw, "autostart task failed: backend crashed"},
  };
  for (const auto& c : cases) {
    // The second case relies on the rollback of the first. If the flag had stayed true, saving
    // true again would be no change and the backend wouldn't be called.
    backend.mode = c.mode;
    backend.calls.clear();
    app.clear();
    auto r = save_settings_with_autostart_backend(app, state, input(true), backend);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().to_json().dump(), Json({{"kind", "settings"}, {"message", c.message}}).dump());
    // One call per save: the rollback restores the row without calling the backend again to undo
    // the switch.
    EXPECT_EQ(backend.calls, std::vector<bool>{true});
    EXPECT_EQ(stored(), settings::AppSettings{}) << "the other changed fields are rolled back too";
    EXPECT_TRUE(app.events().empty());
    EXPECT_EQ(app.tray_refreshes(), 0);
  }
}

// Going from false to true calls the backend, true to true doesn't, and true to false calls it
// again. Three saves therefore give two calls.
TEST_F(SaveSettings, FlagChangeSwitchesTheBackendOnceEachWay) {
  ASSERT_TRUE(save_settings_with_autostart_backend(app, state, input(true), backend));
  ASSERT_TRUE(save_settings_with_autostart_backend(app, state, input(true), backend));
  ASSERT_TRUE(save_settings_with_autostart_backend(app, state, input(false), backend));
  EXPECT_EQ(backend.calls, (std::vector<bool>{true, false}));
}

TEST_F(SaveSettings, InvalidRootChangesNothingAndEmitsNothing) {
  settings::SettingsInput in = input(true);
  // The home folder itself is not accepted as a root. The flag changes in the same input, so the
  // empty call list shows that the roots are checked before the backend is touched.
  in.scan_roots = {"~"};
  auto r = save_settings_with_autostart_backend(app, state, in, backend);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), AppError::Kind::InvalidScanRoot);
  EXPECT_TRUE(backend.calls.empty());
  EXPECT_TRUE(app.events().empty());
  EXPECT_EQ(stored(), settings::AppSettings{});
}

// By the time the event is sent the row is final, so this failure is reported but not rolled back.
// The tray refresh comes after the event and is skipped.
TEST_F(SaveSettings, FailedEmitIsAnErrorButTheRowStays) {
  app.set_fail_emit(true);
  auto r = save_settings_with_autostart_backend(app, state, input(false), backend);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), AppError::Kind::Io);
  EXPECT_EQ(app.tray_refreshes(), 0);
  EXPECT_EQ(stored().hidden_project_ids, std::vector<std::string>{"p-1"});
}

TEST_F(SaveSettings, WatcherRebuildReportsChangedStatuses) {
  // Turns on the watcher part of a save. The other tests leave it off, which is why they see the
  // settings event alone.
  app.set_runs_watcher(true);
  // A native watcher that watches everything, so the statuses stay native across saves.
  class Accepting : public watcher::NativeWatcher {
    Result<void> watch_recursive(const fs::path&) override { return {}; }
  };
  // The factory isn't part of the fixture, so it outlives this test unless it is reset, as is done
  // at the end.
  watcher::set_native_watcher_factory([](std::chrono::milliseconds, watcher::NativeWatcher::Callback)
                                          -> Result<std::unique_ptr<watcher::NativeWatcher>> {
    return std::unique_ptr<watcher::NativeWatcher>(new Accepting());
  });
  // A stored project gives the watcher a root to record.
  ASSERT_TRUE(state.pool->with_connection([&](store::Connection& c) {
    return c.exec("INSERT INTO projects (id, name, root_path, planning_path, parsed_blob, last_scanned_at, "
                  "created_at, updated_at) VALUES ('p', 'P', '" + (home / "p").string() + "', '" +
                  (home / "p/.planning").string() + "', '{}', 1, 1, 1)");
  }));
  home.mkdir("p/.planning");
  // The first save gives the watcher its first root, so the statuses change and a second event
  // follows the settings event.
  ASSERT_TRUE(save_settings_with_autostart_backend(app, state, input(false), backend));
  EXPECT_EQ(app.event_names(), (std::vector<std::string>{"settings-changed", "watcher:status-changed"}));
  EXPECT_EQ(app.events()[1].payload.dump(), R"({"event":"watcher:status-changed"})");
  app.clear();
  // Nothing about the roots has changed since the last save. The watcher's statuses come out the
  // same, and no second event is sent.
  ASSERT_TRUE(save_settings_with_autostart_backend(app, state, input(false), backend));
  EXPECT_EQ(app.event_names(), std::vector<std::string>{"settings-changed"});
  watcher::set_native_watcher_factory(nullptr);
  // Lets go of the supervisor built with the accepting watcher before the fixture takes the state
  // and the home apart.
  state.watcher->replace_supervisor(nullptr);
}

TEST_F(SaveSettings, ConcurrentSavesNeverInterleave) {
  // Each save sees as "previous" the row of the save before it, so with alternating flags every
  // save switches the backend exactly once.
  constexpr int N = 8;
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  class Counting : public settings::autostart::AutostartBackend {
   public:
    std::atomic<int> active{0}, overlaps{0};
    Result<void> set_enabled(bool) override {
      // fetch_add returns the value from before, so anything but 0 means that another thread is
      // inside this method at the same moment. The short sleep keeps each call open long enough
      // for an overlap to show.
      if (active.fetch_add(1) != 0) overlaps++;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      active--;
      return {};
    }
  } counting;
  for (int i = 0; i < N; ++i) {
    threads.emplace_back([&, i] {
      // Copies of the state share the lock.
      AppState copy = state;
      settings::SettingsInput in = input(i % 2 == 0);
      if (!save_settings_with_autostart_backend(app, copy, in, counting)) failures++;
    });
  }
  // The threads use the counters, the backend and the app by reference, so all of them must end
  // before the results are read.
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(counting.overlaps.load(), 0);
  // One settings event for each of the eight saves. The watcher is off here and adds none.
  EXPECT_EQ(app.event_names().size(), static_cast<std::size_t>(N));
}

TEST_F(SaveSettings, WatcherStatusListsTheScanRootsThatAreNotOnDisk) {
  home.mkdir("work");
  settings::SettingsInput in = input();
  // One root that exists and two that don't, one written with a tilde and one as a full path. Each
  // missing root is reported as it was typed, for display, and with its expanded path.
  in.scan_roots = {"~/work", "~/Projects/new", (home / "elsewhere").string()};
  ASSERT_TRUE(save_settings_with_autostart_backend(app, state, in, backend).ok());
  auto status = commands::settings::watcher_status_json(state);
  ASSERT_TRUE(status.ok()) << status.error().message();
  EXPECT_EQ((*status)["missingScanRoots"],
            Json::parse(R"([{"root":"~/Projects/new","path":")" + (home / "Projects/new").string() + R"("},)" +
                        R"({"root":")" + (home / "elsewhere").string() + R"(","path":")" +
                        (home / "elsewhere").string() + R"("}])"));
  // Once the folder is made, it is no longer listed.
  home.mkdir("Projects/new");
  home.mkdir("elsewhere");
  // Asks again without saving in between, so the folders must be looked up on disk at each call.
  status = commands::settings::watcher_status_json(state);
  ASSERT_TRUE(status.ok());
  EXPECT_EQ((*status)["missingScanRoots"], Json::array());
  EXPECT_TRUE((*status).contains("roots"));
}

TEST(Autostart, ExecArgumentQuoting) {
  struct Case {
    const char* in;
    const char* out;
  };
  // Two layers of escaping add up in an Exec line. Quoting puts a backslash before a quote,
  // dollar, backtick or backslash, and the string rule of desktop entries then doubles each
  // backslash. One backslash in the path thus becomes two and then four. A percent sign is doubled
  // because it starts a field code, and that alone needs no quotes.
  const Case cases[] = {
      {"/usr/bin/kelpa-dashboard", "/usr/bin/kelpa-dashboard"},
      {"/opt/my apps/kelpa", "\"/opt/my apps/kelpa\""},
      {"/opt/50%/kelpa", "/opt/50%%/kelpa"},
      {"/opt/a\"b$c`d", "\"/opt/a\\\\\"b\\\\$c\\\\`d\""},
      {"/opt/back\\slash", "\"/opt/back\\\\\\\\slash\""},
      {"/opt/new\nline", "\"/opt/new\\nline\""},
  };
  for (const auto& c : cases) EXPECT_EQ(settings::autostart::quote_exec_arg(c.in), c.out) << c.in;
}

TEST(Autostart, EntryIsWrittenAndRemoved) {
  TempHome home;
  // The folder doesn't exist yet, so switching on has to create it.
  settings::autostart::FrameworkAutostartBackend backend(home / "config/autostart", "/opt/my apps/kelpa-dashboard");
  ASSERT_TRUE(backend.set_enabled(true));
  std::ifstream in(backend.entry_path());
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(backend.entry_path().filename(), "com.vorlane.kelpa-dashboard.desktop");
  // The line breaks at both ends make this match a whole line, so nothing may stand before Exec or
  // after the argument.
  EXPECT_NE(content.find("\nExec=\"/opt/my apps/kelpa-dashboard\" --autostart\n"), std::string::npos) << content;
  EXPECT_EQ(content.rfind("[Desktop Entry]\n", 0), 0u);
  EXPECT_NE(content.find("\nIcon=com.vorlane.kelpa-dashboard\n"), std::string::npos) << content;
  ASSERT_TRUE(backend.set_enabled(false));
  EXPECT_FALSE(fs::exists(backend.entry_path()));
  EXPECT_TRUE(backend.set_enabled(false)) << "already off is fine";

  // A file where the folder should be is a Settings error.
  home.write("blocked", "x");
  // The parent of this folder is an ordinary file, so the folder can't be created.
  settings::autostart::FrameworkAutostartBackend blocked(home / "blocked/autostart", "/bin/true");
  auto r = blocked.set_enabled(true);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), AppError::Kind::Settings);
}

// What launch at login starts, found from the running program's path: the launcher the
// install recorded, else the desktop program in the same folder; never a file an update has
// deleted and never the command runner.
TEST(Autostart, LoginProgramIsTheStableLauncher) {
  TempHome home;
  const fs::path installed = home / "lib/kelpa-dashboard";
  const fs::path launcher = home / "bin/kelpa-dashboard";
  const fs::path build = home / "build";
  const fs::path bare = home / "bare";
  // Creates a small script with the execute permission, because a program has to be executable to
  // be chosen.
  auto executable = [](const fs::path& p) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "#!/bin/sh\n";
    fs::permissions(p, fs::perms::owner_all);
  };
  executable(installed / "kelpa-dashboard");
  executable(launcher);
  // The install record sits beside the program and names the launcher on its launcher line. The
  // build folder gets no such record.
  std::ofstream(installed / ".kelpa-install")
      << "identifier=com.vorlane.kelpa-dashboard\nversion=0.1.8\nlauncher=" << launcher.string() << "\n";
  executable(build / "kelpa-dashboard");
  executable(build / "kelpa-invoke");
  executable(bare / "kelpa-invoke");
  std::ofstream(bare / "kelpa-dashboard") << "not executable";
  // The file exists and has the right name but lacks the execute permission, so it must not be
  // chosen.
  fs::permissions(bare / "kelpa-dashboard", fs::perms::owner_read);
  const fs::path stale = home / "stale";
  executable(stale / "kelpa-dashboard");
  // The record names a launcher that doesn't exist, so the search has to fall back to the program
  // in the same folder.
  std::ofstream(stale / ".kelpa-install")
      << "identifier=com.vorlane.kelpa-dashboard\nversion=0.1.8\nlauncher=" << (home / "gone").string() << "\n";

  // An empty program means that an error is expected, not a path.
  struct Case { const char* what; fs::path exe; std::optional<fs::path> program; };
  // Linux adds " (deleted)" to the path of a running program whose file was removed. No file has
  // that name, but its folder still holds the install record, and that is enough to find the
  // launcher.
  const Case cases[] = {
      {"installed", installed / "kelpa-dashboard", launcher},
      {"installed, after an update deleted the file", installed / "kelpa-dashboard (deleted)", launcher},
      {"installed command runner", installed / "kelpa-invoke", launcher},
      {"a launcher that is gone", stale / "kelpa-dashboard", stale / "kelpa-dashboard"},
      {"build tree", build / "kelpa-dashboard", build / "kelpa-dashboard"},
      {"build tree, command runner", build / "kelpa-invoke", build / "kelpa-dashboard"},
      {"no executable desktop program", bare / "kelpa-invoke", std::nullopt},
      {"unknown path", fs::path(), std::nullopt},
      {"relative path", "kelpa-dashboard", std::nullopt},
  };
  for (const auto& c : cases) {
    auto found = settings::autostart::login_program(c.exe);
    if (c.program) {
      ASSERT_TRUE(found) << c.what << ": " << found.error().message();
      EXPECT_EQ(*found, *c.program) << c.what;
    } else {
      ASSERT_FALSE(found) << c.what << ": " << *found;
      EXPECT_EQ(found.error().kind(), AppError::Kind::Settings) << c.what;
    }
  }
}

// The tests run from a folder that holds no desktop program: switching launch at login on
// there fails and writes nothing, rather than an entry that fails at every login.
TEST(Autostart, EnablingWithoutAProgramFails) {
  TempHome home;
  AppState state = testing::boot_state(home);
  ::unsetenv("XDG_CONFIG_HOME");
  // XDG_CONFIG_HOME is cleared first, since by convention it replaces the config folder under the
  // home, and this test works on the temporary home.
  auto backend = settings::autostart::FrameworkAutostartBackend::for_home(state.home_dir);
  auto r = backend.set_enabled(true);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), AppError::Kind::Settings);
  EXPECT_NE(r.error().message().find("cannot find the program to start at login"), std::string::npos);
  // The program is looked for before anything is written, so a failure leaves no entry behind.
  EXPECT_FALSE(fs::exists(backend.entry_path()));
  EXPECT_TRUE(backend.set_enabled(false)) << "switching off needs no program";
}

// The argument list is searched from index 0, so a list holding just the flag counts as well. The
// match is exact: a value after the flag or missing dashes don't count.
TEST(Autostart, LaunchArgumentIsRecognisedAnywhere) {
  const char* with[] = {"/bin/kelpa", "--other", "--autostart"};
  const char* path_itself[] = {"--autostart"};
  const char* without[] = {"/bin/kelpa", "--autostart=1", "autostart"};
  EXPECT_TRUE(settings::autostart::is_autostart_launch(3, with));
  EXPECT_TRUE(settings::autostart::is_autostart_launch(1, path_itself));
  EXPECT_FALSE(settings::autostart::is_autostart_launch(3, without));
}

}  // namespace
}  // namespace kelpa
