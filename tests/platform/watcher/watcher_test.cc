// The watcher against real files in a temporary home, with the inotify watcher.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <fstream>
#include <optional>
#include <set>
#include <thread>

#include "settings/autostart.h"
#include "commands/settings.h"
#include "platform/inotify_watcher.h"
#include "scan/refresh.h"
#include "scan/service.h"
#include "sessions/file_indexer.h"
#include "store/db.h"
#include "support/fresh_pool.h"
#include "support/temp_home.h"
#include "watcher/service.h"

namespace kelpa {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::TempHome;
using watcher::EventQueue;

// Drains whatever the router queued, without waiting.
std::vector<watcher::WatcherDebounceEvent> drain(EventQueue& q) {
  std::vector<watcher::WatcherDebounceEvent> out;
  while (q.size() > 0) out.push_back(*q.pop());
  return out;
}

TEST(ChangeRouter, SortsPathsByTheirWatchRoot) {
  const fs::path planning = "/h/app/.planning";
  const fs::path claude = "/h/.claude/projects";
  auto queue = std::make_shared<EventQueue>(128);
  watcher::service::ChangeRouter router({planning, "/h/app2/.planning", claude}, queue);

  watcher::DebouncedDelivery d;
  for (int i = 0; i < 10; ++i) d.events.push_back({planning / ("phases/0" + std::to_string(i % 3) + "/PLAN.md")});
  d.events.push_back({claude / "-h-app/s.jsonl", claude / "-h-app/notes.txt", claude / "-h-app/S.JSONL", claude / "-h-app"});
  d.events.push_back({"/h/app.planning-sibling/x", "/elsewhere/y.jsonl"});
  router.handle_debounced_events(d, 1000);
  auto got = drain(*queue);
  ASSERT_EQ(got.size(), 1u) << "one batch per delivery";
  watcher::ChangeBatch batch = std::get<watcher::ChangeBatch>(got[0]);
  EXPECT_EQ(batch.planning_dirs, (std::vector<fs::path>{planning}));
  ASSERT_EQ(batch.files.size(), 1u);
  EXPECT_EQ(batch.files[0].path, claude / "-h-app/s.jsonl");
  EXPECT_EQ(batch.files[0].source, sessions::SessionSource::Claude);
  EXPECT_TRUE(batch.session_roots.empty());

  // The session root itself (what a queue overflow reports) asks for every log under it, once
  // per delivery.
  watcher::DebouncedDelivery overflow;
  overflow.events = {{planning}, {claude}, {claude / "-h-app/t.jsonl"}, {claude / ""}};
  router.handle_debounced_events(overflow, 1500);
  got = drain(*queue);
  ASSERT_EQ(got.size(), 1u);
  batch = std::get<watcher::ChangeBatch>(got[0]);
  EXPECT_EQ(batch.planning_dirs, (std::vector<fs::path>{planning}));
  ASSERT_EQ(batch.files.size(), 1u);
  EXPECT_EQ(batch.files[0].path, claude / "-h-app/t.jsonl");
  EXPECT_EQ(batch.session_roots, (std::vector<fs::path>{claude}));

  // Errors and restored roots go on as they came, errors first.
  watcher::DebouncedDelivery errors;
  errors.errors = {{"a", {}}, {"b", {planning}}, {"c", {}}};
  errors.restored = {planning};
  router.handle_debounced_events(errors, 2000);
  got = drain(*queue);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(std::get<watcher::WatchErrors>(got[0]).errors.size(), 3u);
  EXPECT_EQ(std::get<watcher::RootsRestored>(got[1]).roots, (std::vector<fs::path>{planning}));
}

TEST(ConfigureRoots, StoredPlanningFoldersOnceEachInListOrder) {
  TempHome home;
  AppState state = testing::boot_state(home);
  // Three spellings of one folder (same components), then another folder; newest scan first.
  const char* rows[][2] = {{"a1", "/w/a/.planning"}, {"a2", "/w/a/.planning/"},
                           {"b", "/w/b/.planning"}, {"a3", "//w/a//.planning"}};
  std::int64_t scanned = 100;
  for (const auto& row : rows) {
    auto put = state.pool->with_connection([&](store::Connection& c) {
      return c.execute("INSERT INTO projects (id, name, root_path, planning_path, parsed_blob, "
                       "last_scanned_at, created_at, updated_at) VALUES (?1, ?1, ?1, ?2, '{}', ?3, 0, 0)",
                       row[0], row[1], scanned--);
    });
    ASSERT_TRUE(put) << put.error().display();
  }
  auto config = watcher::service::configure_watcher_roots(state.watcher_context());
  ASSERT_TRUE(config) << config.error().display();
  EXPECT_EQ(config->watch_roots, (std::vector<fs::path>{"/w/a/.planning", "/w/b/.planning"}));
}

TEST(ReasonCategory, FromErrorText) {
  struct Case {
    const char* text;
    watcher::WatcherReasonCategory category;
  };
  using C = watcher::WatcherReasonCategory;
  const Case cases[] = {
      {"", C::Unknown},
      {"Permission denied", C::Permission},
      {"permission ... not supported", C::Permission},
      {"NO SPACE LEFT ON DEVICE", C::WatchLimit},
      {"Too many open files", C::WatchLimit},
      {"Operation not supported", C::Filesystem},
      {"Operation not permitted", C::Unknown},
      {"No such file or directory", C::Unknown},
  };
  for (const auto& c : cases) EXPECT_EQ(watcher::category_from_error_message(c.text), c.category) << c.text;
}

TEST(WatcherStatus, RootStatusUpdates) {
  watcher::WatcherRuntime rt;
  using S = watcher::WatcherRootStatus;
  EXPECT_TRUE(rt.set_roots({S::native("/a"), S::native("/b")}));
  EXPECT_FALSE(rt.set_roots({S::native("/a"), S::native("/b")}));
  EXPECT_TRUE(rt.set_roots({S::native("/b"), S::native("/a")}));
  EXPECT_TRUE(rt.set_root_status(S::polling("/a", watcher::WatcherReasonCategory::Permission)));
  EXPECT_FALSE(rt.set_root_status(S::polling("/a", watcher::WatcherReasonCategory::Permission)));
  EXPECT_TRUE(rt.set_root_status(S::polling("/a", watcher::WatcherReasonCategory::Unknown)));
  EXPECT_TRUE(rt.set_root_status(S::native("/c")));
  EXPECT_EQ(rt.status().to_json().dump(),
            R"({"roots":[{"root":"/b","mode":"native","retryEnabled":false},)"
            R"({"root":"/a","mode":"polling","reasonCategory":"unknown","reason":"Native watcher unavailable",)"
            R"("fixHint":"No action needed unless updates feel stale.","pollingIntervalSeconds":60,"retryEnabled":false},)"
            R"({"root":"/c","mode":"native","retryEnabled":false}]})");
}

TEST(CollectJsonl, ExtensionRulesLinksAndOtherKindsOfEntry) {
  TempHome home;
  home.write("root/a.jsonl", "");
  home.write("root/sub/b.jsonl", "");
  home.write("root/c.JSONL", "");
  home.write("root/d.jsonl.bak", "");
  home.write("root/.jsonl", "");
  home.write("root/index/e.jsonl", "");
  home.write("elsewhere/deep/f.jsonl", "");
  fs::create_directory_symlink(home / "root", home / "root/sub/loop");
  fs::create_directory_symlink(home / "elsewhere", home / "root/linked");
  fs::create_symlink(home / "elsewhere/deep/f.jsonl", home / "root/g.jsonl");
  fs::create_symlink("/dev/zero", home / "root/zero.jsonl");
  ASSERT_EQ(::mkfifo((home / "root/fifo.jsonl").c_str(), 0600), 0);
  auto files = watcher::collect_jsonl_files(home / "root");
  std::set<std::string> names;
  for (const auto& f : files) names.insert(fs::relative(f, home / "root").string());
  EXPECT_EQ(names, (std::set<std::string>{"a.jsonl", "sub/b.jsonl", "index/e.jsonl"}));
  EXPECT_EQ(files.size(), 3u);

  // The root itself may be a link.
  fs::create_directory_symlink(home / "root", home / "root-link");
  EXPECT_EQ(watcher::collect_jsonl_files(home / "root-link").size(), 3u);
}

// The inotify descriptors of this process and how many watches each holds.
std::map<int, int> inotify_watch_counts() {
  std::map<int, int> counts;
  for (const auto& fd : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    if (fs::read_symlink(fd.path(), ec).string() != "anon_inode:inotify") continue;
    std::ifstream info("/proc/self/fdinfo/" + fd.path().filename().string());
    int watches = 0;
    for (std::string line; std::getline(info, line);) watches += line.starts_with("inotify wd:");
    counts[std::stoi(fd.path().filename().string())] = watches;
  }
  return counts;
}

// Watches of one new watcher: the descriptor that was not there before.
int watches_of_new_descriptor(const std::map<int, int>& before) {
  int found = -1;
  for (const auto& [fd, n] : inotify_watch_counts()) {
    if (!before.count(fd)) found = n;
  }
  return found;
}

// A link under a session root can lead anywhere ("/" costs one watch per folder of the
// system); links below a planning folder are followed as before.
TEST(InotifyWatcher, SessionRootsAreWatchedWithoutFollowingFolderLinks) {
  TempHome home;
  for (int i = 0; i < 20; ++i) home.mkdir("big/d" + std::to_string(i));
  home.mkdir("root/p");
  fs::create_directory_symlink(home / "big", home / "root/p/all");
  auto none = [](watcher::DebouncedDelivery) {};

  auto before = inotify_watch_counts();
  auto w = platform::make_inotify_watcher(50ms, none);
  ASSERT_TRUE(w) << w.error().display();
  ASSERT_TRUE((*w)->watch_recursive_without_links(home / "root"));
  EXPECT_EQ(watches_of_new_descriptor(before), 2) << "root and root/p only";

  before = inotify_watch_counts();
  auto following = platform::make_inotify_watcher(50ms, none);
  ASSERT_TRUE(following);
  ASSERT_TRUE((*following)->watch_recursive(home / "root"));
  EXPECT_EQ(watches_of_new_descriptor(before), 2 + 21);
}

// With no inotify instance to be had (the per-user limit is easily reached by editors), the
// failure names inotify, which sorts it under the watch limit.
TEST(InotifyWatcher, NoInstanceLeftIsAWatchLimitError) {
  rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &old), 0);
  std::vector<int> fds;
  rlimit low = old;
  low.rlim_cur = 64;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) fds.push_back(fd);
  auto w = platform::make_inotify_watcher(50ms, [](watcher::DebouncedDelivery) {});
  for (int fd : fds) ::close(fd);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &old), 0);
  ASSERT_FALSE(w);
  EXPECT_EQ(w.error().display(), "inotify unavailable: Too many open files");
  EXPECT_EQ(watcher::category_from_error_message(w.error().display()), watcher::WatcherReasonCategory::WatchLimit);
}

// A live generation on a temporary home, with a short polling period.
class LiveWatcher : public ::testing::Test {
 protected:
  TempHome home;
  AppState state = testing::boot_state(home);
  testing::RecordingApp app;
  fs::path project = home / "Documents/app";

  void SetUp() override {
    app.set_runs_watcher(true);
    home.write("Documents/app/.planning/ROADMAP.md", "# Roadmap\n\n- [ ] **Phase 1: Start**\n");
    home.write("Documents/app/.planning/STATE.md", "Phase: 1\n");
  }
  void TearDown() override { state.watcher->replace_supervisor(nullptr); }

  Result<bool> start(std::chrono::milliseconds period = 60s) {
    return watcher::service::start_watcher_service(app, state.watcher_context(), platform::make_inotify_watcher, period);
  }
  std::string store_project() {
    auto r = scan::refresh::scan_single_project_candidate(*state.pool, {project, project / ".planning"});
    EXPECT_TRUE(r) << (r ? "" : r.error().display());
    return r->identity.id;
  }
  std::size_t count(const std::string& name) {
    std::size_t n = 0;
    for (const auto& e : app.events()) n += e.event == name;
    return n;
  }
  bool wait_count(const std::string& name, std::size_t n, std::chrono::milliseconds t = 5s) {
    return app.wait_for([&](const auto& events) {
      std::size_t c = 0;
      for (const auto& e : events) c += e.event == name;
      return c >= n;
    }, t);
  }
  void index_now(const std::vector<fs::path>& logs) {
    auto roots = sessions::file_indexer::load_known_project_roots(*state.pool);
    ASSERT_TRUE(roots);
    for (const auto& log : logs) {
      ASSERT_TRUE(sessions::file_indexer::index_session_file(*state.pool, sessions::SessionSource::Claude, log, *roots));
    }
  }
  void append(const fs::path& p, const std::string& text) {
    std::ofstream out(p, std::ios::app | std::ios::binary);
    out << text;
  }
};

TEST_F(LiveWatcher, DebouncedEditsGiveOneRescan) {
  const std::string id = store_project();
  ASSERT_TRUE(start());
  std::this_thread::sleep_for(300ms);  // the first polling pass finds nothing new
  app.clear();
  for (int i = 0; i < 5; ++i) append(project / ".planning/STATE.md", "Status: step " + std::to_string(i) + "\n");
  ASSERT_TRUE(wait_count("project:updated", 1));
  std::this_thread::sleep_for(1500ms);
  EXPECT_EQ(count("project:updated"), 1u);
  const auto events = app.events();
  EXPECT_EQ(events[0].payload, Json({{"id", id}}));
  EXPECT_GE(app.tray_refreshes(), 1);
}

TEST_F(LiveWatcher, AppendedLogLineGivesSessionThenActivity) {
  store_project();
  const fs::path log = home.write(".claude/projects/-app/s1.jsonl", "");
  ASSERT_TRUE(start());
  // An unterminated line is left for later: nothing is announced.
  const std::string line = R"({"type":"user","sessionId":"s1","cwd":")" + project.string() +
                           R"(","timestamp":"2026-01-02T03:04:05Z","message":{"role":"user","content":"hi"}})";
  append(log, line);
  EXPECT_FALSE(wait_count("session:new", 1, 1500ms));
  append(log, "\n");
  ASSERT_TRUE(wait_count("daily_activity_updated", 1));
  auto names = app.event_names();
  auto first_session = std::find(names.begin(), names.end(), "session:new");
  auto first_activity = std::find(names.begin(), names.end(), "daily_activity_updated");
  ASSERT_NE(first_session, names.end());
  EXPECT_LT(first_session, first_activity);
  const auto events = app.events();
  const Json payload = events[static_cast<std::size_t>(first_session - names.begin())].payload;
  EXPECT_EQ(payload["id"], "claude:s1");
  EXPECT_TRUE(payload["projectId"].is_string());
}

// Claude Code writes a streamed response as one line per block, each repeating the response's
// input figures, while the watcher indexes the log after each line: the response counts once.
TEST_F(LiveWatcher, AResponseStreamedLineByLineCountsOnce) {
  store_project();
  const fs::path log = home.write(".claude/projects/-app/s1.jsonl", "");
  ASSERT_TRUE(start());
  auto line = [&](const std::string& type, const std::string& rest) {
    return R"({"type":")" + type + R"(","sessionId":"s1","cwd":")" + project.string() + R"(")" + rest + "}\n";
  };
  auto block = [&](int out) {
    return line("assistant", R"(,"requestId":"r1","message":{"id":"m1","usage":{"input_tokens":5,)"
                             R"("cache_read_input_tokens":1000,"output_tokens":)" + std::to_string(out) + "}}");
  };
  auto stored = [&](const char* sql) {
    auto n = state.pool->with_connection([&](store::Connection& c) -> Result<std::int64_t> {
      KELPA_ASSIGN_OR_RETURN(auto st, c.prepare(sql));
      st.bind(1, log.string());
      KELPA_ASSIGN_OR_RETURN(bool row, st.step());
      return row ? st.column_int64(0) : -1;
    });
    return n ? *n : -1;
  };
  for (const std::string& text : {line("user", ""), block(3), block(3), block(120), line("user", "")}) {
    append(log, text);
    const auto size = static_cast<std::int64_t>(fs::file_size(log));
    // Each line is indexed on its own before the next is written.
    for (int i = 0; i < 1000 && stored("SELECT last_parsed_byte_offset FROM session_index_state "
                                       "WHERE source_path = ?1") != size; ++i) {
      std::this_thread::sleep_for(20ms);
    }
    ASSERT_EQ(stored("SELECT last_parsed_byte_offset FROM session_index_state WHERE source_path = ?1"), size);
  }
  EXPECT_EQ(stored("SELECT tokens_in + tokens_out FROM sessions WHERE source_path = ?1"), 1005 + 120);
}

TEST_F(LiveWatcher, PollingPicksUpNewPlanningFolders) {
  ASSERT_TRUE(start(300ms));
  ASSERT_TRUE(wait_count("project:updated", 1)) << "the first pass runs at once";
  home.write("Documents/second/.planning/ROADMAP.md", "# Roadmap\n");
  ASSERT_TRUE(wait_count("project:updated", 2));
  std::this_thread::sleep_for(900ms);
  EXPECT_EQ(count("project:updated"), 2u) << "stored folders are not rescanned by later passes";
}

TEST_F(LiveWatcher, UnwatchableRootsArePolledWithTheirReason) {
  store_project();
  fs::remove_all(project / ".planning");
  auto changed = start();
  ASSERT_TRUE(changed);
  EXPECT_TRUE(*changed);
  auto status = state.watcher->status();
  ASSERT_EQ(status.roots.size(), 1u);
  EXPECT_EQ(status.roots[0].mode, watcher::WatcherMode::Polling);
  EXPECT_EQ(status.roots[0].reason_category, watcher::WatcherReasonCategory::Unknown);

  // A watch limit: every root falls back to polling and the start still succeeds.
  home.mkdir("Documents/app/.planning");
  class Full : public watcher::NativeWatcher {
    Result<void> watch_recursive(const fs::path&) override { return AppError::io("No space left on device"); }
  };
  auto full = [](std::chrono::milliseconds, watcher::NativeWatcher::Callback) -> Result<std::unique_ptr<watcher::NativeWatcher>> {
    return std::unique_ptr<watcher::NativeWatcher>(new Full());
  };
  ASSERT_TRUE(watcher::service::start_watcher_service(app, state.watcher_context(), full));
  status = state.watcher->status();
  ASSERT_EQ(status.roots.size(), 1u);
  EXPECT_EQ(status.roots[0].reason, "System watch limit reached");
}

TEST_F(LiveWatcher, ARootRemovedWhileWatchedIsPolled) {
  store_project();
  home.mkdir(".claude/projects");
  ASSERT_TRUE(start());
  app.clear();
  fs::remove_all(project / ".planning");
  ASSERT_TRUE(wait_count("watcher:status-changed", 1));
  for (const auto& root : state.watcher->status().roots) {
    const bool planning = root.root == (project / ".planning").string();
    EXPECT_EQ(root.mode, planning ? watcher::WatcherMode::Polling : watcher::WatcherMode::Native) << root.root;
  }
}

TEST_F(LiveWatcher, SettingsSaveReplacesTheGeneration) {
  static std::atomic<int> live{0};
  class Counted : public watcher::NativeWatcher {
   public:
    explicit Counted(std::unique_ptr<watcher::NativeWatcher> inner) : inner_(std::move(inner)) { ++live; }
    ~Counted() override { --live; }
    Result<void> watch_recursive(const fs::path& p) override { return inner_->watch_recursive(p); }
   private:
    std::unique_ptr<watcher::NativeWatcher> inner_;
  };
  watcher::set_native_watcher_factory([](std::chrono::milliseconds t, watcher::NativeWatcher::Callback cb)
                                          -> Result<std::unique_ptr<watcher::NativeWatcher>> {
    KELPA_ASSIGN_OR_RETURN(auto inner, platform::make_inotify_watcher(t, std::move(cb)));
    return std::unique_ptr<watcher::NativeWatcher>(new Counted(std::move(inner)));
  });
  store_project();
  ASSERT_TRUE(watcher::service::start_watcher_service_for_app(app, state.watcher_context()));
  EXPECT_EQ(live.load(), 1);

  class NoAutostart : public settings::autostart::AutostartBackend {
    Result<void> set_enabled(bool) override { return {}; }
  } backend;
  settings::SettingsInput in = settings::SettingsInput::from_settings(settings::AppSettings{});
  home.mkdir(".codex/sessions");  // a new watch root for the next generation
  ASSERT_TRUE(commands::settings::save_settings_with_autostart_backend(app, state, in, backend));
  EXPECT_EQ(live.load(), 1) << "the old generation's watcher is gone";
  EXPECT_EQ(state.watcher->status().roots.size(), 2u);
  auto names = app.event_names();
  EXPECT_NE(std::find(names.begin(), names.end(), "watcher:status-changed"), names.end());
  watcher::set_native_watcher_factory(nullptr);
}

// A FIFO named like a log once held the event task for good: no later change was picked up.
TEST_F(LiveWatcher, AFifoNamedLikeALogHoldsNothingUp) {
  store_project();
  home.mkdir(".claude/projects/-app");
  ASSERT_TRUE(start());
  ASSERT_EQ(::mkfifo((home / ".claude/projects/-app/a.jsonl").c_str(), 0600), 0);
  // Refreshed after the FIFO, whether in the same delivery (path order) or a later one.
  home.write(".claude/projects/-app/b.jsonl", R"({"type":"user","sessionId":"b","cwd":")" + project.string() +
                                                  R"(","timestamp":"2026-01-02T03:04:05Z"})" "\n");
  ASSERT_TRUE(wait_count("session:new", 1, 30s));
  app.clear();
  append(project / ".planning/STATE.md", "Status: later\n");
  EXPECT_TRUE(wait_count("project:updated", 1, 30s));
}

// A native watcher that accepts every root and hands its callback to the test.
struct CapturedWatcher {
  std::shared_ptr<watcher::NativeWatcher::Callback> callback = std::make_shared<watcher::NativeWatcher::Callback>();
  watcher::NativeWatcherFactory factory() const {
    class Accepting : public watcher::NativeWatcher {
      Result<void> watch_recursive(const fs::path&) override { return {}; }
    };
    return [cb = callback](std::chrono::milliseconds, watcher::NativeWatcher::Callback c)
               -> Result<std::unique_ptr<watcher::NativeWatcher>> {
      *cb = std::move(c);
      return std::unique_ptr<watcher::NativeWatcher>(new Accepting());
    };
  }
};

// When the native queue overflows, the watcher reports each root itself as changed: for a
// session root that means every log under it.
TEST_F(LiveWatcher, AnOverflowedSessionRootRefreshesEveryLog) {
  store_project();
  const fs::path root = home / ".claude/projects";
  for (const char* id : {"s1", "s2"}) {
    home.write(std::string(".claude/projects/-app/") + id + ".jsonl",
               R"({"type":"user","sessionId":")" + std::string(id) + R"(","cwd":")" + project.string() + R"("})" "\n");
  }
  CapturedWatcher captured;
  ASSERT_TRUE(watcher::service::start_watcher_service(app, state.watcher_context(), captured.factory()));
  ASSERT_TRUE(*captured.callback);
  watcher::DebouncedDelivery overflow;
  overflow.events = {{root}};
  (*captured.callback)(overflow);
  ASSERT_TRUE(wait_count("session:new", 2, 30s));
  std::set<std::string> ids;
  for (const auto& e : app.events()) {
    if (e.event == "session:new") ids.insert(e.payload["id"].get<std::string>());
  }
  EXPECT_EQ(ids, (std::set<std::string>{"claude:s1", "claude:s2"}));
}

// No inotify instance at start-up: the start succeeds, every root is polled under the watch
// limit with its fix hint, and the polling pass still stores new projects.
TEST_F(LiveWatcher, NoNativeWatcherMeansEveryRootIsPolled) {
  store_project();
  home.mkdir(".claude/projects");
  auto exhausted = [](std::chrono::milliseconds, watcher::NativeWatcher::Callback)
      -> Result<std::unique_ptr<watcher::NativeWatcher>> {
    return AppError::io("inotify unavailable: Too many open files");
  };
  auto started = watcher::service::start_watcher_service(app, state.watcher_context(), exhausted, 300ms);
  ASSERT_TRUE(started) << started.error().display();
  auto status = state.watcher->status();
  ASSERT_EQ(status.roots.size(), 2u);
  for (const auto& root : status.roots) {
    EXPECT_EQ(root.mode, watcher::WatcherMode::Polling) << root.root;
    EXPECT_EQ(root.reason_category, watcher::WatcherReasonCategory::WatchLimit) << root.root;
    EXPECT_EQ(root.fix_hint, std::string(watcher::category_fix_hint(watcher::WatcherReasonCategory::WatchLimit)));
  }
  app.clear();
  home.write("Documents/second/.planning/ROADMAP.md", "# Roadmap\n");
  EXPECT_TRUE(wait_count("project:updated", 1, 30s));
}

// Without a watcher start, no root is reported, watched or polled.
TEST_F(LiveWatcher, RootsAppearOnlyOnceAWatcherStarts) {
  store_project();
  home.mkdir(".claude/projects");
  AppState fresh = testing::boot_state(home);
  EXPECT_TRUE(fresh.watcher->status().roots.empty());
  ASSERT_TRUE(watcher::service::start_watcher_service(app, fresh.watcher_context(), CapturedWatcher().factory()));
  EXPECT_EQ(fresh.watcher->status().roots.size(), 2u);
  fresh.watcher->replace_supervisor(nullptr);
}

// A log written more often than the debounce lets it fall quiet was not refreshed until its
// writer stopped: it is refreshed while the writing goes on.
TEST_F(LiveWatcher, ASteadilyWrittenLogIsRefreshedWhileItIsWritten) {
  store_project();
  const fs::path log = home.write(".claude/projects/-app/s1.jsonl", "");
  ASSERT_TRUE(start());
  std::atomic<bool> writing{true};
  std::thread writer([&] {
    // Every 200 ms, for at most 40 s: never quiet for the 500 ms debounce.
    for (int i = 0; i < 200 && writing; ++i) {
      append(log, R"({"type":"user","sessionId":"s1","cwd":")" + project.string() + R"("})" "\n");
      std::this_thread::sleep_for(200ms);
    }
    writing = false;
  });
  const bool seen = wait_count("session:new", 1, 30s);
  const bool still_writing = writing.exchange(false);
  writer.join();
  EXPECT_TRUE(seen);
  EXPECT_TRUE(still_writing) << "refreshed only once the writer stopped";
}

// The stored message count of one log, or -1.
std::int64_t stored_messages(AppState& state, const fs::path& log) {
  auto n = state.pool->with_connection([&](store::Connection& c) -> Result<std::int64_t> {
    KELPA_ASSIGN_OR_RETURN(auto st, c.prepare("SELECT message_count FROM sessions WHERE source_path = ?1"));
    st.bind(1, log.string());
    KELPA_ASSIGN_OR_RETURN(bool row, st.step());
    return row ? st.column_int64(0) : -1;
  });
  return n ? *n : -1;
}

// Waits until the log's stored message count is `n`; false at the deadline.
bool wait_messages(AppState& state, const fs::path& log, std::int64_t n, std::chrono::seconds limit = 30s) {
  for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
    if (stored_messages(state, log) == n) return true;
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

std::string user_line(const fs::path& cwd, const std::string& session = "s1") {
  return R"({"type":"user","sessionId":")" + session + R"(","cwd":")" + cwd.string() + R"("})" "\n";
}

// Lines appended while no watcher ran (the program quit, or was killed) are read when the next
// watcher starts; a log that did not change is not read again.
TEST_F(LiveWatcher, LogsThatGrewWhileNoWatcherRanAreReadAtItsStart) {
  store_project();
  const fs::path grown = home.write(".claude/projects/-app/s1.jsonl", user_line(project));
  const fs::path same = home.write(".claude/projects/-app/s2.jsonl", user_line(project, "s2"));
  index_now({grown, same});
  append(grown, user_line(project) + user_line(project));
  ASSERT_TRUE(start());
  EXPECT_TRUE(wait_messages(state, grown, 3));
  ASSERT_TRUE(wait_count("daily_activity_updated", 1));
  std::set<std::string> announced;
  for (const auto& e : app.events()) {
    if (e.event == "session:new") announced.insert(e.payload["id"].get<std::string>());
  }
  EXPECT_EQ(announced, (std::set<std::string>{"claude:s1"}));
}

// Another process holds the cache's write lock past the busy timeout: the refreshes that failed
// meanwhile are tried again once it lets go, none is lost.
TEST_F(LiveWatcher, RefreshesTheCacheWasTooBusyForAreTriedAgain) {
  store_project();
  const fs::path log = home.write(".claude/projects/-app/s1.jsonl", user_line(project));
  index_now({log});
  ASSERT_TRUE(start());
  auto other = store::Connection::open(home / "data" / "cache.db");
  ASSERT_TRUE(other);
  ASSERT_TRUE(other->exec("BEGIN IMMEDIATE"));
  app.clear();
  append(project / ".planning/STATE.md", "Status: later\n");
  append(log, user_line(project));
  // Longer than the 5 s busy timeout of the refreshes' connections.
  std::this_thread::sleep_for(8s);
  ASSERT_TRUE(other->exec("COMMIT"));
  EXPECT_TRUE(wait_messages(state, log, 2));
  EXPECT_TRUE(wait_count("project:updated", 1, 30s));
}

// A status of one root, if the status list holds it.
std::optional<watcher::WatcherRootStatus> root_status(AppState& state, const fs::path& root) {
  for (const auto& r : state.watcher->status().roots) {
    if (r.root == root.string()) return r;
  }
  return std::nullopt;
}

bool wait_mode(AppState& state, const fs::path& root, watcher::WatcherMode mode, std::chrono::seconds limit = 30s) {
  for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
    auto s = root_status(state, root);
    if (s && s->mode == mode) return true;
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

// A planning folder deleted and made again is watched natively again; while it is gone its
// project is left as a full scan leaves it: not rescanned, not announced, every pass.
TEST_F(LiveWatcher, APlanningFolderThatComesBackIsWatchedNativelyAgain) {
  const std::string id = store_project();
  const fs::path planning = project / ".planning";
  ASSERT_TRUE(start(300ms));
  fs::remove_all(planning);
  ASSERT_TRUE(wait_mode(state, planning, watcher::WatcherMode::Polling));
  // A pass that finds a new folder has refreshed the polled roots before it.
  app.clear();
  home.write("Documents/other/.planning/ROADMAP.md", "# Roadmap\n");
  ASSERT_TRUE(wait_count("project:updated", 1));
  for (const auto& e : app.events()) {
    if (e.event == "project:updated") {
      EXPECT_NE(e.payload["id"], id) << "the gone folder was rescanned";
    }
  }

  home.write("Documents/app/.planning/ROADMAP.md", "# Roadmap\n\n- [ ] **Phase 1: Again**\n");
  ASSERT_TRUE(wait_mode(state, planning, watcher::WatcherMode::Native));
  app.clear();
  append(planning / "ROADMAP.md", "- [ ] **Phase 2: Then**\n");
  EXPECT_TRUE(wait_count("project:updated", 1));
}

// A project folder renamed is found under its new name by the polling pass and watched there:
// its edits reach the project stored under the new name.
TEST_F(LiveWatcher, ARenamedProjectIsWatchedUnderItsNewName) {
  store_project();
  ASSERT_TRUE(start(300ms));
  const fs::path renamed = home / "Documents/app2";
  fs::rename(project, renamed);
  ASSERT_TRUE(wait_mode(state, renamed / ".planning", watcher::WatcherMode::Native));
  auto again = scan::refresh::scan_single_project_candidate(*state.pool, {renamed, renamed / ".planning"});
  ASSERT_TRUE(again);
  app.clear();
  append(renamed / ".planning/STATE.md", "Status: renamed\n");
  ASSERT_TRUE(app.wait_for([&](const auto& events) {
    for (const auto& e : events) {
      if (e.event == "project:updated" && e.payload["id"] == again->identity.id) return true;
    }
    return false;
  }, 30s));
}

// A project stored after the watcher started (here by its first polling pass) is watched
// natively from then on, not only by the next watcher.
TEST_F(LiveWatcher, AProjectStoredAfterTheStartIsWatchedNatively) {
  ASSERT_TRUE(start());
  ASSERT_TRUE(wait_count("project:updated", 1)) << "the first pass stores the project";
  ASSERT_TRUE(wait_mode(state, project / ".planning", watcher::WatcherMode::Native));
  app.clear();
  append(project / ".planning/STATE.md", "Status: later\n");
  EXPECT_TRUE(wait_count("project:updated", 1));

  // One stored by a scan command is watched as soon as the command tells the watcher, not at
  // its next polling pass a minute later.
  const fs::path second = home / "Documents/second";
  home.write("Documents/second/.planning/ROADMAP.md", "# Roadmap\n");
  ASSERT_TRUE(scan::refresh::scan_single_project_candidate(*state.pool, {second, second / ".planning"}));
  state.watcher->projects_stored();
  EXPECT_TRUE(wait_mode(state, second / ".planning", watcher::WatcherMode::Native));
}

// A link in a planning folder that leads out of the project (to /proc, say) is not followed;
// one inside the project is.
TEST(InotifyWatcher, LinksOutOfTheProjectAreNotFollowed) {
  TempHome home;
  for (int i = 0; i < 20; ++i) home.mkdir("outside/d" + std::to_string(i));
  home.mkdir("proj/src/lib");
  home.mkdir("proj/.planning");
  fs::create_directory_symlink(home / "outside", home / "proj/.planning/out");
  fs::create_directory_symlink("/proc", home / "proj/.planning/proc");
  fs::create_directory_symlink(home / "proj/src", home / "proj/.planning/in");
  auto before = inotify_watch_counts();
  auto w = platform::make_inotify_watcher(50ms, [](watcher::DebouncedDelivery) {});
  ASSERT_TRUE(w);
  ASSERT_TRUE((*w)->watch_recursive(home / "proj/.planning"));
  EXPECT_EQ(watches_of_new_descriptor(before), 3) << ".planning, src and src/lib";
}

// Every change is delivered under the path its folder was met under: folders that were there,
// folders reached through a followed link (under the link's name), folders made later at any
// depth, and a folder made again after it was removed.
TEST(InotifyWatcher, ChangesAreDeliveredUnderTheirFullPaths) {
  TempHome home;
  home.write("proj/.planning/phases/01-a/old.md", "x");
  home.mkdir("proj/src/lib");
  fs::create_directory_symlink(home / "proj/src", home / "proj/.planning/in");
  std::mutex mu;
  std::condition_variable cv;
  std::set<fs::path> seen;
  auto w = platform::make_inotify_watcher(20ms, [&](watcher::DebouncedDelivery d) {
    std::lock_guard lock(mu);
    for (const auto& event : d.events) seen.insert(event.begin(), event.end());
    cv.notify_all();
  });
  ASSERT_TRUE(w);
  const fs::path root = home / "proj/.planning";
  ASSERT_TRUE((*w)->watch_recursive(root));
  auto delivered = [&](const fs::path& path) {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, 20s, [&] { return seen.count(path) > 0; });
  };
  const struct {
    const char* what;
    std::function<void()> change;
    fs::path expected;
  } cases[] = {
      {"a folder that was there", [&] { home.write("proj/.planning/phases/01-a/PLAN.md", "p"); },
       root / "phases/01-a/PLAN.md"},
      {"through a followed link", [&] { home.write("proj/src/lib/x.md", "x"); }, root / "in/lib/x.md"},
      {"folders made later", [&] { home.write("proj/.planning/phases/02-b/deep/er/y.md", "y"); },
       root / "phases/02-b/deep/er/y.md"},
      {"a folder made again",
       [&] {
         fs::remove_all(root / "phases/01-a");
         home.write("proj/.planning/phases/01-a/again/z.md", "z");
       },
       root / "phases/01-a/again/z.md"},
  };
  for (const auto& c : cases) {
    c.change();
    EXPECT_TRUE(delivered(c.expected)) << c.what << ": " << c.expected;
  }
}

// A planning folder with more folders below it than one root is watched in is polled, and its
// status says why.
TEST_F(LiveWatcher, ARootPastItsFolderCapIsPolledWithItsReason) {
  store_project();
  for (std::size_t i = 0; i <= watcher::PLANNING_WATCH_CAP; ++i) home.mkdir("Documents/app/.planning/d" + std::to_string(i));
  ASSERT_TRUE(start());
  auto status = root_status(state, project / ".planning");
  ASSERT_TRUE(status);
  EXPECT_EQ(status->mode, watcher::WatcherMode::Polling);
  ASSERT_TRUE(status->reason);
  EXPECT_TRUE(status->reason->starts_with("Too many folders to watch")) << *status->reason;
  EXPECT_EQ(status->reason_category, watcher::WatcherReasonCategory::WatchLimit);
}

// The logs of one delivery are refreshed in one pass: every written session announced, then
// one activity rebuild.
TEST_F(LiveWatcher, OneDeliveryOfManyLogsRebuildsTheActivityOnce) {
  store_project();
  home.mkdir(".claude/projects/-app");
  CapturedWatcher captured;
  ASSERT_TRUE(watcher::service::start_watcher_service(app, state.watcher_context(), captured.factory()));
  watcher::DebouncedDelivery burst;
  for (int i = 0; i < 5; ++i) {
    const std::string id = "s" + std::to_string(i);
    burst.events.push_back({home.write(".claude/projects/-app/" + id + ".jsonl", user_line(project, id))});
  }
  (*captured.callback)(burst);
  ASSERT_TRUE(wait_count("daily_activity_updated", 1, 30s));
  EXPECT_EQ(count("session:new"), 5u);
  auto names = app.event_names();
  EXPECT_EQ(names.back(), "daily_activity_updated");
  EXPECT_EQ(std::count(names.begin(), names.end(), "daily_activity_updated"), 1);
}

// A polling pass that meets a scan under way waits for its end, then stores only what the scan
// did not: no project is stored, or announced to the page, twice.
TEST_F(LiveWatcher, APollingPassDuringAScanStoresNothingTwice) {
  for (int i = 0; i < 6; ++i) home.write("Documents/p" + std::to_string(i) + "/.planning/ROADMAP.md", "# Roadmap\n");
  home.write("Elsewhere/late/.planning/ROADMAP.md", "# Roadmap\n");
  std::optional<watcher::ScanGate::Scan> scan(state.watcher->scan_gate().begin_scan());
  std::thread pass([&] {
    watcher::poll_scan_roots_once_for_app(app, state.watcher_context(), home.path(),
                                          {home / "Documents", home / "Elsewhere"});
  });
  auto scanned = scan::run_scan(*state.pool, home.path(), {home / "Documents"},
                                [](const ScanEvent&) -> Result<void> { return {}; });
  ASSERT_TRUE(scanned) << scanned.error().display();
  EXPECT_EQ(scanned->discovered_count, 7u);
  EXPECT_EQ(count("project:updated"), 0u) << "the pass stored projects while the scan ran";
  scan.reset();
  pass.join();
  ASSERT_EQ(count("project:updated"), 1u) << "only the project outside the scan's roots is new to the pass";
  EXPECT_TRUE(app.events().front().payload["id"].get<std::string>().starts_with("late"));
}

// An application handle that raises the stop signal when it sees the first event of a name.
class StoppingApp : public testing::RecordingApp {
 public:
  StoppingApp(std::string name, watcher::StopSignal& stop) : name_(std::move(name)), stop_(stop) {}
  Result<void> emit(std::string_view event, const Json& payload) override {
    if (event == name_) stop_.stop();
    return RecordingApp::emit(event, payload);
  }

 private:
  std::string name_;
  watcher::StopSignal& stop_;
};

// A retired generation's pass ends at the next item, not at the end of the pass.
TEST_F(LiveWatcher, AStoppedPassEndsAtItsNextItem) {
  auto count_rows = [&](const char* table) {
    auto n = state.pool->with_connection([&](store::Connection& c) -> Result<std::int64_t> {
      KELPA_ASSIGN_OR_RETURN(auto st, c.prepare(std::string("SELECT COUNT(*) FROM ") + table));
      KELPA_TRY(st.step());
      return st.column_int64(0);
    });
    return n ? *n : -1;
  };
  for (int i = 0; i < 8; ++i) home.write("Documents/p" + std::to_string(i) + "/.planning/ROADMAP.md", "# Roadmap\n");
  {
    watcher::StopSignal stop;
    StoppingApp stopping("project:updated", stop);
    watcher::poll_scan_roots_once_for_app(stopping, state.watcher_context(), home.path(), {home / "Documents"}, &stop);
    EXPECT_EQ(count_rows("projects"), 1);
  }
  // Every project stored now (the app's own one too), then a session root with many logs.
  watcher::poll_scan_roots_once_for_app(app, state.watcher_context(), home.path(), {home / "Documents"});
  for (int i = 0; i < 8; ++i) {
    home.write(".claude/projects/-app/s" + std::to_string(i) + ".jsonl",
               R"({"type":"user","sessionId":"s)" + std::to_string(i) + R"(","cwd":")" + project.string() + R"("})" "\n");
  }
  watcher::StopSignal stop;
  StoppingApp stopping("session:new", stop);
  watcher::refresh_root(stopping, state.watcher_context(), home.path(), home / ".claude/projects", &stop);
  EXPECT_EQ(count_rows("sessions"), 1);
}

}  // namespace
}  // namespace kelpa
