/*
 * Runs the scan and rebuild commands on a temporary home folder and compares what they leave
 * behind in three places: the messages sent over the channel, the counts in the reply, and the
 * rows in the store. The shared fixture writes small projects under the home, saves the scan
 * roots, and passes a recording channel through the same dispatcher call as a command; two tests
 * go below it and call the scan or the rebuild directly. Within a project the order is fixed: the
 * found message goes out, the row is stored, then the result message goes out. Several tests
 * refuse a message at a chosen point to prove that order.
 */
#include "commands/scan.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <future>
#include <mutex>

#include "commands/dispatcher.h"
#include "commands/registry.h"
#include "scan/service.h"
#include "core/clock.h"
#include "sessions/indexer.h"
#include "settings/settings.h"
#include "store/daily_activity.h"
#include "store/project_repo.h"
#include "support/fresh_pool.h"

namespace fs = std::filesystem;
using kelpa::Json;
using kelpa::testing::RecordingApp;
using kelpa::testing::TempHome;

namespace {

// Records each message; can refuse the n-th send.
class RecordingChannel : public kelpa::commands::Channel {
 public:
  // The default of -1 can't equal a message count, so such a channel accepts everything. A value
  // of 2 lets two messages through and refuses the third.
  explicit RecordingChannel(int fail_at = -1) : fail_at_(fail_at) {}
  kelpa::Result<void> send(const Json& message) override {
    std::lock_guard lock(mu_);
    // A refused message isn't added, so the count stays at fail_at_ and later sends are refused as
    // well. The list therefore holds just what was accepted before the failure.
    if (static_cast<int>(messages_.size()) == fail_at_) return kelpa::AppError::io("channel closed");
    messages_.push_back(message);
    return {};
  }
  // Returns a copy made under the lock, so a caller can walk the list without holding the mutex.
  std::vector<Json> messages() const {
    std::lock_guard lock(mu_);
    return messages_;
  }
  // "event" plus, for project messages, the project name: a compact view of the order.
  std::vector<std::string> trace() const {
    std::vector<std::string> out;
    // Takes the lock through messages() and not here as well: the mutex isn't recursive, so
    // locking it twice on one thread would be an error.
    for (const Json& m : messages()) {
      std::string line = m["event"].get<std::string>();
      if (m.contains("data") && m["data"].contains("project_name")) line += " " + m["data"]["project_name"].get<std::string>();
      out.push_back(line);
    }
    return out;
  }

 private:
  // Mutable so that the const readers can lock it.
  mutable std::mutex mu_;
  std::vector<Json> messages_;
  int fail_at_;
};

// The smallest roadmap these tests need: one open phase, enough for a project to be counted as
// parsed with no errors.
const char* ROADMAP = "# Roadmap\n\n- [ ] Phase 1: Start\n";

// The order of the members matters. The state is built from home_, so home_ has to come first, and
// since members are destroyed in reverse the state goes away before the folder it was booted on.
class ScanCommands : public ::testing::Test {
 protected:
  TempHome home_;
  kelpa::AppState state_ = kelpa::testing::boot_state(home_);
  RecordingApp app_;

  // Starts from default settings and changes the roots alone, so calling it also resets anything
  // else saved earlier. A failed assertion in here leaves this helper but not the test that called
  // it.
  void set_roots(std::vector<std::string> roots) {
    kelpa::settings::SettingsInput input = kelpa::settings::SettingsInput::from_settings(kelpa::settings::AppSettings{});
    input.scan_roots = std::move(roots);
    auto saved = kelpa::settings::save(*state_.pool, state_.home_dir, input);
    ASSERT_TRUE(saved.ok()) << saved.error().debug();
  }
  // The path is relative to the home. With clean set to false, a truncated config.json is put
  // beside the valid roadmap, so the project is still found but ends in a parse error.
  void project(const std::string& rel, bool clean = true) {
    home_.write(rel + "/.planning/ROADMAP.md", ROADMAP);
    if (!clean) home_.write(rel + "/.planning/config.json", "{nope");
  }
  // Runs a command the way a page would: the arguments hold the token "ch", and the resolver turns
  // that token into the channel. Any other token gives null. The lambda holds its own shared
  // pointer, so the channel lives as long as the resolver does.
  kelpa::commands::CommandReply invoke(const std::string& name, std::shared_ptr<RecordingChannel> channel) {
    kelpa::commands::CommandContext ctx{state_, app_};
    kelpa::commands::ChannelResolver resolve = [channel](const Json& v) -> std::shared_ptr<kelpa::commands::Channel> {
      return v == "ch" ? channel : nullptr;
    };
    return kelpa::commands::invoke_command(name, Json{{"onEvent", "ch"}}, ctx, resolve);
  }
  // Sorts the names because the store lists projects by activity, and tests that only ask which
  // projects exist shouldn't depend on that order.
  std::vector<std::string> stored_names() {
    auto r = state_.pool->with_connection([](kelpa::store::Connection& c) {
      return kelpa::store::project_repo::list_project_snapshots(c);
    });
    EXPECT_TRUE(r.ok());
    std::vector<std::string> names;
    for (const auto& p : *r) names.push_back(p.name);
    std::sort(names.begin(), names.end());
    return names;
  }
  // Runs raw SQL for rows a scan doesn't create, such as sessions, and for values put straight
  // into the settings row.
  kelpa::Result<std::int64_t> exec(const std::string& sql) {
    return state_.pool->with_connection([&](kelpa::store::Connection& c) { return c.execute(sql); });
  }
};

}  // namespace

TEST_F(ScanCommands, ScanSendsMessagesInOrderAndReturnsTheCounts) {
  // The first root exists but holds no project. It still has to be announced, and it puts the two
  // root messages next to each other at indexes 1 and 2.
  home_.mkdir("Documents/empty-root");
  project("work/alpha");
  project("work/broken", false);
  set_roots({"~/Documents/empty-root", "~/work"});
  auto channel = std::make_shared<RecordingChannel>();
  auto reply = invoke("scan_projects", channel);
  ASSERT_TRUE(reply.ok) << reply.value.dump();
  // The broken project counts as discovered and as an error but not as parsed, so 2 = 1 + 1.
  EXPECT_EQ(reply.value.dump(), R"({"discoveredCount":2,"parsedCount":1,"errorCount":1})");

  auto messages = channel->messages();
  // One started, two roots, two messages for each of the two projects, and one finished: 1 + 2 + 4
  // + 1 = 8.
  ASSERT_EQ(messages.size(), 8u);
  EXPECT_EQ(messages[0].dump(), R"({"event":"started","data":{"root_count":2}})");
  EXPECT_EQ(messages[1]["data"]["root_path"], (home_ / "Documents/empty-root").string());
  EXPECT_EQ(messages[2]["data"]["root_path"], (home_ / "work").string());
  // Per project: found, then parsed or parse error, in walk order.
  std::vector<std::string> trace = channel->trace();
  // Cuts off the started message and both roots at the front and the finished message at the end,
  // which leaves the four project lines.
  std::vector<std::string> projects(trace.begin() + 3, trace.end() - 1);
  // In path order, whatever order the walk met them in.
  EXPECT_EQ(projects, (std::vector<std::string>{"projectFound alpha", "projectParsed alpha", "projectFound broken",
                                                "projectParseError broken"}));
  // The same totals as the reply, but the event spells its keys in snake case and the reply in
  // camel case.
  EXPECT_EQ(messages.back().dump(), R"({"event":"finished","data":{"discovered_count":2,"parsed_count":1,"error_count":1}})");
  for (const Json& m : messages) {
    if (m["event"] == "projectParseError") {
      // The project's own path here is the planning folder; the file at fault is given separately
      // in the issue fields.
      EXPECT_EQ(m["data"]["file_path"], (home_ / "work/broken/.planning").string());
      EXPECT_EQ(m["data"]["message"], "One or more planning files could not be parsed");
      // The first issue names the file and the cause, for the page's alert.
      EXPECT_EQ(m["data"]["issue_file_path"], (home_ / "work/broken/.planning/config.json").string());
      EXPECT_EQ(m["data"]["issue_kind"], "json");
      // A prefix check: rfind from position 0 can match at the very start only. The rest of the
      // text is left open because it comes from the JSON parser.
      EXPECT_EQ(m["data"]["issue_message"].get<std::string>().rfind("JSON could not be parsed: ", 0), 0u)
          << m["data"]["issue_message"];
    }
    if (m["event"] == "projectFound" && m["data"]["project_name"] == "alpha") {
      EXPECT_EQ(m["data"]["root_path"], (home_ / "work/alpha").string());
    }
  }
  EXPECT_EQ(app_.tray_refreshes(), 1);
  // A project that failed to parse is stored too, so it can be listed.
  EXPECT_EQ(stored_names(), (std::vector<std::string>{"alpha", "broken"}));
}

// A root listed again, under another spelling or not, is walked once: its projects are found
// and counted once.
TEST_F(ScanCommands, ARootListedThreeTimesIsScannedOnce) {
  project("work/alpha");
  project("work/beta");
  // Four entries for one folder: with a tilde, as an absolute path, with a trailing slash, and as
  // an exact repeat. They have to collapse to one before the started message is sent, since that
  // message reports a root_count of 1.
  set_roots({"~/work", (home_ / "work").string(), "~/work/", "~/work"});
  auto channel = std::make_shared<RecordingChannel>();
  auto reply = invoke("scan_projects", channel);
  ASSERT_TRUE(reply.ok) << reply.value.dump();
  EXPECT_EQ(reply.value.dump(), R"({"discoveredCount":2,"parsedCount":2,"errorCount":0})");
  EXPECT_EQ(channel->messages().front().dump(), R"({"event":"started","data":{"root_count":1}})");
}

// Calls run_scan directly with its own list of roots, so the roots don't come from saved settings
// and a bad one can sit between two good ones.
TEST_F(ScanCommands, LoopWithoutRootsAndWithARefusedRoot) {
  std::vector<std::string> sent;
  kelpa::scan::ScanProgress record = [&](const kelpa::ScanEvent& e) -> kelpa::Result<void> {
    sent.push_back(kelpa::event_json(e).dump());
    return {};
  };
  // An empty list is not an error: the scan still sends started and finished, with zero counts.
  auto none = kelpa::scan::run_scan(*state_.pool, home_.path(), {}, record);
  ASSERT_TRUE(none.ok());
  EXPECT_EQ(none->to_json().dump(), R"({"discoveredCount":0,"parsedCount":0,"errorCount":0})");
  EXPECT_EQ(sent, (std::vector<std::string>{R"({"event":"started","data":{"root_count":0}})",
                                            R"({"event":"finished","data":{"discovered_count":0,"parsed_count":0,"error_count":0}})"}));

  sent.clear();
  project("one/a");
  project("three/c");
  // Here roots are checked as the walk reaches them. Root one is finished and its project stored,
  // /tmp is announced and then refused, and root three is never reached, so project c isn't
  // stored.
  auto refused = kelpa::scan::run_scan(*state_.pool, home_.path(),
                                                 {home_ / "one", "/tmp", home_ / "three"}, record);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().to_json()["kind"], "invalidScanRoot");
  ASSERT_EQ(sent.size(), 5u);  // started, root one, a found, a parsed, root /tmp
  // The quotes belong to the search text. Without them a temporary home below /tmp would match as
  // well.
  EXPECT_NE(sent.back().find("\"/tmp\""), std::string::npos);
  EXPECT_EQ(stored_names(), std::vector<std::string>{"a"});
}

TEST_F(ScanCommands, FailedSendEndsTheScanWithoutRefresh) {
  // No roots are saved in this test; the default settings already cover Documents.
  project("Documents/a");
  auto channel = std::make_shared<RecordingChannel>(2);  // started, rootStarted, then refuse
  auto reply = invoke("scan_projects", channel);
  ASSERT_FALSE(reply.ok);
  EXPECT_EQ(reply.value.dump(), R"({"kind":"io","message":"channel closed"})");
  EXPECT_EQ(app_.tray_refreshes(), 0);
  // The refused message was the project's found message, and storing comes after it, so there is
  // no row.
  EXPECT_TRUE(stored_names().empty());

  // Refusing the second message of the project: it is stored already.
  auto late = std::make_shared<RecordingChannel>(3);
  EXPECT_FALSE(invoke("scan_projects", late).ok);
  EXPECT_EQ(stored_names(), std::vector<std::string>{"a"});
}

TEST_F(ScanCommands, FailedSendMidRootStoresNothingAfterIt) {
  for (const char* name : {"a", "b", "c", "d", "e"}) project(std::string("Documents/") + name);
  // started, rootStarted, found, parsed, found, parsed, then the third "projectFound" fails:
  // the later projects may have been read already, but none of them is stored.
  auto channel = std::make_shared<RecordingChannel>(6);
  // Index 6 is the seventh message, the found message of the third project.
  ASSERT_FALSE(invoke("scan_projects", channel).ok);
  std::vector<std::string> announced;
  for (const std::string& line : channel->trace()) {
    // The prefix "projectParsed " is 14 characters long, so "projectParsed a" gives "a".
    if (line.rfind("projectParsed ", 0) == 0) announced.push_back(line.substr(14));
  }
  std::sort(announced.begin(), announced.end());
  ASSERT_EQ(announced.size(), 2u);
  // The store must hold exactly the projects announced as parsed, so a listener is never behind or
  // ahead of it when a scan breaks off here.
  EXPECT_EQ(stored_names(), announced);
}

TEST_F(ScanCommands, MissingChannelIsRefusedBeforeTheBody) {
  kelpa::commands::CommandContext ctx{state_, app_};
  // Neither the onEvent argument nor a resolver is given. The reply is then a plain string, unlike
  // errors from the command itself, which are objects with a kind and a message.
  auto reply = kelpa::commands::invoke_command("rebuild_cache", Json::object(), ctx, {});
  ASSERT_FALSE(reply.ok);
  EXPECT_TRUE(reply.value.is_string());
}

TEST_F(ScanCommands, RebuildEmptiesThenRefillsAndReattributesSessions) {
  project("Documents/kept");
  project("Documents/vanishing");
  ASSERT_TRUE(invoke("scan_projects", std::make_shared<RecordingChannel>()).ok);
  auto ids = state_.pool->with_connection([](kelpa::store::Connection& c) {
    return kelpa::store::project_repo::list_project_snapshots(c);
  });
  // The ids are read before the rebuild, so the checks below also prove that the kept project
  // comes back under its old id.
  std::map<std::string, std::string> id_of;
  for (const auto& p : *ids) id_of[p.name] = p.id;
  std::string kept_root = (home_ / "Documents/kept").string();
  std::string gone_root = (home_ / "Documents/vanishing").string();
  // Both sessions start out attributed by their working folder. The first one sits in src below
  // the project root, so giving it back its project takes a match on a parent folder, not on an
  // equal path.
  ASSERT_TRUE(exec("INSERT INTO sessions (id, source, source_path, project_id, cwd, attribution_method, created_at, updated_at) VALUES "
                   "('codex:1', 'codex', '/l/1.jsonl', '" + id_of["kept"] + "', '" + kept_root + "/src', 'cwd', 1, 1), "
                   "('codex:2', 'codex', '/l/2.jsonl', '" + id_of["vanishing"] + "', '" + gone_root + "', 'cwd', 1, 1)")
                  .ok());
  // With the folder gone the rebuild can't find this project again, and its session has to end up
  // without one.
  fs::remove_all(home_ / "Documents/vanishing");

  auto channel = std::make_shared<RecordingChannel>();
  auto reply = invoke("rebuild_cache", channel);
  ASSERT_TRUE(reply.ok) << reply.value.dump();
  EXPECT_EQ(reply.value.dump(), R"({"discoveredCount":1,"parsedCount":1,"errorCount":0})");
  EXPECT_EQ(channel->trace(), (std::vector<std::string>{"started", "rootStarted", "projectFound kept", "projectParsed kept", "finished"}));
  EXPECT_EQ(stored_names(), std::vector<std::string>{"kept"});
  auto owner = state_.pool->with_connection([](kelpa::store::Connection& c) -> kelpa::Result<std::vector<std::string>> {
    // In SQL, joining text to NULL gives NULL, which would hide the attribution method as well.
    // COALESCE turns a missing project into the word null, so "null cwd" shows that the project is
    // cleared while the method stays.
    KELPA_ASSIGN_OR_RETURN(auto st, c.prepare("SELECT COALESCE(project_id, 'null') || ' ' || attribution_method FROM sessions ORDER BY id"));
    std::vector<std::string> out;
    while (*st.step()) out.push_back(st.column_text(0));
    return out;
  });
  ASSERT_TRUE(owner.ok());
  EXPECT_EQ(*owner, (std::vector<std::string>{id_of["kept"] + " cwd", "null cwd"}));
  // One refresh from the first scan and one from the rebuild.
  EXPECT_EQ(app_.tray_refreshes(), 2);
}

// Emptying the project tables clears each day's top project; the rebuild gives it back once the
// sessions have their projects again, instead of leaving every day of the heatmap unattributed.
// Each "projectFound" carries how many planning folders the walks have found so far, the
// current root's included: the total grows root by root.
TEST_F(ScanCommands, ProjectFoundCountsTheFoldersWalkedSoFar) {
  project("one/a");
  project("two/b");
  project("two/c");
  set_roots({"~/one", "~/two"});
  auto channel = std::make_shared<RecordingChannel>();
  ASSERT_TRUE(invoke("scan_projects", channel).ok);
  std::vector<std::uint64_t> totals;
  for (const Json& m : channel->messages()) {
    if (m["event"] == "projectFound") totals.push_back(m["data"]["projects_total"].get<std::uint64_t>());
  }
  // Root one holds one folder, so its project reports 1. Root two is walked in full before its
  // first project is announced, so b and c both report 1 + 2 = 3.
  EXPECT_EQ(totals, (std::vector<std::uint64_t>{1, 3, 3}));
}

TEST_F(ScanCommands, RebuildKeepsEachDaysTopProject) {
  project("Documents/kept");
  ASSERT_TRUE(invoke("scan_projects", std::make_shared<RecordingChannel>()).ok);
  auto stored = state_.pool->with_connection([](kelpa::store::Connection& c) {
    return kelpa::store::project_repo::list_project_snapshots(c);
  });
  ASSERT_TRUE(stored.ok() && stored->size() == 1);
  const std::string id = stored->front().id;
  // Milliseconds, as the session's start time is stored. Using the present moment puts the session
  // inside the one-day window loaded at the end.
  const std::string now = std::to_string(kelpa::unix_timestamp_ms());
  ASSERT_TRUE(exec("INSERT INTO sessions (id, source, source_path, project_id, cwd, attribution_method, started_at, "
                   "created_at, updated_at) VALUES ('codex:1', 'codex', '/l/1.jsonl', '" + id + "', '" +
                   (home_ / "Documents/kept").string() + "', 'cwd', " + now + ", 1, 1)")
                  .ok());
  // Fills the daily table while the session still has its project, so there is a top project that
  // the rebuild could lose.
  ASSERT_TRUE(kelpa::sessions::indexer::rebuild_daily_activity(*state_.pool).ok());

  ASSERT_TRUE(invoke("rebuild_cache", std::make_shared<RecordingChannel>()).ok);
  auto days = state_.pool->with_connection(
      [&](kelpa::store::Connection& c) { return kelpa::store::daily_activity::load_window(c, 1, std::stoll(now)); });
  ASSERT_TRUE(days.ok()) << days.error().debug();
  ASSERT_EQ(days->size(), 1u);
  EXPECT_EQ(days->front().session_count, 1);
  // Compared with the id read before the rebuild: a project that came back under a new id would
  // fail here.
  EXPECT_EQ(days->front().top_project_id, id);
  EXPECT_EQ(days->front().top_project_name, "kept");
}

// A project's latest activity is the later of its planning files' newest change and its
// newest session's end: the cards tell how long ago each was, and the order stays put from
// one scan to the next.
TEST_F(ScanCommands, ProjectsKeepTheirLatestActivityBetweenScans) {
  const std::int64_t now = kelpa::unix_timestamp();
  // Gives the folder and everything below it the same access and change time. The folder's own
  // time counts too, because writing the files has just set it to now.
  auto age = [&](const std::string& rel, std::int64_t at) {
    const timespec times[2] = {{static_cast<time_t>(at), 0}, {static_cast<time_t>(at), 0}};
    const fs::path dir = home_ / rel;
    ASSERT_EQ(::utimensat(AT_FDCWD, dir.c_str(), times, 0), 0);
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
      ASSERT_EQ(::utimensat(AT_FDCWD, entry.path().c_str(), times, 0), 0);
    }
  };
  project("Documents/quiet");
  project("Documents/busy");
  age("Documents/quiet/.planning", now - 100 * 86'400);
  age("Documents/busy/.planning", now - 200 * 86'400);
  ASSERT_TRUE(invoke("scan_projects", std::make_shared<RecordingChannel>()).ok);
  // Keeps the order of the store, unlike stored_names, because the order is part of what is
  // tested.
  auto listed = [&] {
    auto r = state_.pool->with_connection(
        [](kelpa::store::Connection& c) { return kelpa::store::project_repo::list_project_snapshots(c); });
    EXPECT_TRUE(r.ok());
    std::vector<std::pair<std::string, std::optional<std::int64_t>>> out;
    for (const auto& p : *r) out.emplace_back(p.name, p.last_activity_at);
    return out;
  };
  using Listed = std::vector<std::pair<std::string, std::optional<std::int64_t>>>;
  EXPECT_EQ(listed(), (Listed{{"quiet", now - 100 * 86'400}, {"busy", now - 200 * 86'400}}));

  // Sessions are timed in milliseconds and activity in seconds. The extra 500 ms must be dropped:
  // the expected value is exactly now minus two days, not a second later.
  const std::int64_t ended_ms = (now - 2 * 86'400) * 1000 + 500;
  // The SELECT takes the project's id from its row by name, so the test needn't look it up. The
  // session lasts one hour, which is 3,600,000 ms.
  ASSERT_TRUE(exec("INSERT INTO sessions (id, source, source_path, project_id, started_at, ended_at, created_at, "
                   "updated_at) SELECT 'claude:b', 'claude', '/l/b.jsonl', id, " +
                   std::to_string(ended_ms - 3'600'000) + ", " + std::to_string(ended_ms) +
                   ", 1, 1 FROM projects WHERE name = 'busy'")
                  .ok());
  // The session's end, two days ago, beats the files' 200 days and moves busy ahead of quiet. The
  // second pass shows that scanning again doesn't fall back to the time of the files.
  for (int scan = 0; scan < 2; ++scan) {
    ASSERT_TRUE(invoke("scan_projects", std::make_shared<RecordingChannel>()).ok);
    EXPECT_EQ(listed(), (Listed{{"busy", now - 2 * 86'400}, {"quiet", now - 100 * 86'400}})) << scan;
  }
}

TEST_F(ScanCommands, RebuildWithInvalidSettingsKeepsTheCache) {
  project("Documents/a");
  ASSERT_TRUE(invoke("scan_projects", std::make_shared<RecordingChannel>()).ok);
  // Written with SQL, because saving through the settings code would check the roots first.
  ASSERT_TRUE(exec("UPDATE settings SET scan_roots_json = '[\"/\"]'").ok());
  auto channel = std::make_shared<RecordingChannel>();
  auto reply = invoke("rebuild_cache", channel);
  ASSERT_FALSE(reply.ok);
  EXPECT_EQ(reply.value["kind"], "invalidScanRoot");
  // Not even started is sent: the rebuild checks the stored roots before it announces or deletes
  // anything.
  EXPECT_TRUE(channel->messages().empty());
  EXPECT_EQ(stored_names(), std::vector<std::string>{"a"});  // not emptied by a rebuild that cannot scan
}

TEST_F(ScanCommands, ConcurrentRebuildsDoNotDeadlockOnThePool) {
  for (int i = 0; i < 3; ++i) project("Documents/p" + std::to_string(i));
  std::vector<std::future<bool>> runs;
  // Six rebuilds share one state and one pool, each emptying and refilling the same tables.
  for (int i = 0; i < 6; ++i) {
    runs.push_back(std::async(std::launch::async, [this] {
      auto progress = [](const kelpa::ScanEvent&) -> kelpa::Result<void> { return {}; };
      return kelpa::commands::scan::rebuild_cache_for_app(state_, progress).ok();
    }));
  }
  for (auto& run : runs) {
    if (run.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
      ADD_FAILURE() << "rebuilds deadlocked";
      // A future from std::async waits for its thread when destroyed, so leaving the test normally
      // would hang on the stuck rebuilds. _Exit ends the process without running destructors.
      std::_Exit(1);
    }
    EXPECT_TRUE(run.get());
  }
  // Three projects and not a multiple of three: overlapping rebuilds leave neither duplicates nor
  // gaps.
  EXPECT_EQ(stored_names().size(), 3u);
}

TEST_F(ScanCommands, RootLinkPointingElsewhereReplacesTheStaleProject) {
  // Both projects lie outside Documents and are reached through the link alone.
  project("first");
  project("second");
  fs::create_directories(home_ / "Documents");
  fs::create_directory_symlink(home_ / "first", home_ / "Documents/current");
  set_roots({"~/Documents/current"});
  ASSERT_TRUE(invoke("scan_projects", std::make_shared<RecordingChannel>()).ok);
  // Removes the link itself and leaves the folder it points to.
  fs::remove(home_ / "Documents/current");
  fs::create_directory_symlink(home_ / "second", home_ / "Documents/current");
  auto reply = invoke("scan_projects", std::make_shared<RecordingChannel>());
  ASSERT_TRUE(reply.ok) << reply.value.dump();
  auto all = state_.pool->with_connection([](kelpa::store::Connection& c) {
    return kelpa::store::project_repo::list_project_snapshots(c);
  });
  // Both scans see the same root path but different folders behind it. The second result has to
  // replace the first row, not stand beside it.
  ASSERT_EQ(all->size(), 1u);
  EXPECT_EQ((*all)[0].root_path, (home_ / "Documents/current").string());
  // The identity is worked out after the link was switched, so the stored id must be the one the
  // path gives now, whatever the first scan stored.
  kelpa::scan::PlanningProjectCandidate now{home_ / "Documents/current", home_ / "Documents/current/.planning"};
  EXPECT_EQ((*all)[0].id, kelpa::scan::infer_project_identity(now).id);
}
