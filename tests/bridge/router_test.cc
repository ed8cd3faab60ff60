/*
 * Takes calls along the path a page's message follows: handle_message reads the raw text and
 * checks it, then answers a refusal at once or has the command run on a worker, and the reply
 * reaches the host's resolve. FakeHost takes the place of the window side; it records answers and
 * progress messages and can hold messages back or act as if the page had gone. Tests that use
 * run_call get the reply returned directly, while those that go through handle_message look it up
 * on the host by the id of the call. BridgeWithState adds a real database for commands that need
 * the application state.
 */
#include "bridge/router.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "core/app_handle.h"
#include "app/app_state.h"
#include "app/bootstrap.h"
#include "core/runtime.h"
#include "core/text.h"
#include "core/version.h"
#include "store/db.h"
#include "support/temp_home.h"

namespace {

// Two workers, as on a two-core machine: the runtime sizes its worker pool by the cores the
// process may use, so they are narrowed before anything starts it.
const bool TWO_CORES = [] {
  cpu_set_t current, two;
  CPU_ZERO(&two);
  // A failure is only remembered here, since no test is running yet; the tests that depend on two
  // cores assert TWO_CORES first.
  if (::sched_getaffinity(0, sizeof current, &current) != 0) return false;
  int taken = 0;
  // Picks from the processors the process is already allowed to use, because numbers 0 and 1 may
  // lie outside that set, for instance in a container. With 4, 5 and 6 allowed, it takes 4 and 5.
  for (std::size_t cpu = 0; cpu < CPU_SETSIZE && taken < 2; ++cpu) {
    if (CPU_ISSET(cpu, &current)) {
      CPU_SET(cpu, &two);
      ++taken;
    }
  }
  // The 0 means the calling thread. Threads started later inherit its set, which is how the
  // narrowing reaches the workers.
  return ::sched_setaffinity(0, sizeof two, &two) == 0;
}();

using kelpa::AppError;
using kelpa::commands::CommandReply;
using kelpa::Json;
using kelpa::Result;
using kelpa::bridge::PageRef;

// Plays both the window side and the application handle. Workers call into it while a test waits,
// so mu guards the answers, the channel messages and the counters, and cv wakes the waiting side
// after a change it looks for.
class FakeHost : public kelpa::bridge::BridgeHost, public kelpa::AppHandle {
 public:
  // With the number of channel messages delivered before it.
  struct Answer { std::uint64_t id; bool ok; Json value; std::size_t messages_before = 0; };
  std::mutex mu;
  std::condition_variable cv;
  std::vector<Answer> answers;
  std::vector<std::pair<std::uint64_t, Json>> channel_messages;  // (index, message)
  std::vector<std::string> opened, clipboard;
  kelpa::AppState* state = nullptr;

  void resolve(const PageRef&, std::uint64_t id, const CommandReply& r) override {
    std::lock_guard lock(mu);
    // The number of messages so far is taken under the same lock that guards their arrival, so a
    // test can later prove that no message came after the answer.
    answers.push_back({id, r.ok, r.value, channel_messages.size()});
    cv.notify_all();
  }
  Result<void> send_channel(const PageRef&, std::uint64_t, std::uint64_t index, const Json& m) override {
    std::unique_lock lock(mu);
    // Counted and announced before the wait, so a test can tell that a run has reached its first
    // message. The wait gives up mu while it sleeps, so answers to other calls still get through.
    ++held_sends;
    cv.notify_all();
    cv.wait(lock, [&] { return channels_open; });
    --held_sends;
    if (page_gone) return AppError::io("page gone");
    channel_messages.emplace_back(index, m);
    ++channel_deliveries;
    // Set after the message has been stored: with leave_after_first_message on, this send still
    // succeeds and the next one fails.
    page_gone = leave_after_first_message;
    return {};
  }
  // Lets a sender learn that the page has gone without handing over a message, which matters when
  // a message would merely be queued for a later delivery.
  Result<void> channel_open(const PageRef&) override {
    std::lock_guard lock(mu);
    if (page_gone) return AppError::io("page gone");
    return {};
  }
  // Numbers the batch on from `first`: three messages from 5 are stored as 5, 6 and 7. The batch
  // counts as one delivery whatever its length. A batch held here does not raise held_sends, so
  // wait_for_held_sends sees only runs whose message came through send_channel.
  Result<void> send_channel_messages(const PageRef&, std::uint64_t, std::uint64_t first,
                                     const std::vector<Json>& messages) override {
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return channels_open; });
    for (std::size_t i = 0; i < messages.size(); ++i) channel_messages.emplace_back(first + i, messages[i]);
    ++channel_deliveries;
    return {};
  }
  // While closed, every progress message waits, and with it the call that sends it.
  void set_channels_open(bool open) {
    std::lock_guard lock(mu);
    channels_open = open;
    cv.notify_all();
  }
  // True once n sends are held at the same time. The limit turns a run that never gets that far
  // into a failed test where it would otherwise hang.
  bool wait_for_held_sends(int n, std::chrono::seconds limit = std::chrono::seconds(60)) {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, limit, [&] { return held_sends >= n; });
  }
  Result<void> write_clipboard_text(const std::string& t) override { clipboard.push_back(t); return {}; }
  Result<void> open_url(const std::string& u) override { opened.push_back(u); return {}; }
  Result<void> reveal_item(const std::string&) override { return {}; }
  bool main_window_visible() override { return true; }
  bool main_window_focused() override { return false; }
  // Returning at all means that the restart did not happen, hence a plain error and no Result. The
  // service test expects this text back.
  AppError restart_process() override { return AppError::io("exec failed"); }
  // Null until a test sets it, which is the position of a call that arrives before the state has
  // been built.
  kelpa::AppState* app_state() override { return state; }
  kelpa::AppHandle& app_handle() override { return *this; }
  // With no updater to offer, plugin:updater|check has to answer with an error text.
  kelpa::updater::Updater* updater() override { return nullptr; }

  Result<void> emit(std::string_view, const Json&) override { return {}; }
  Result<void> emit_to(std::string_view, std::string_view, const Json&) override { return {}; }
  void request_tray_refresh() override {}
  bool runs_watcher() const override { return false; }

  // Waits without a limit, so it suits calls that are sure to be answered. The match is copied
  // while mu is held, because a later answer may make the vector move its elements.
  Answer wait_for(std::uint64_t id) {
    std::unique_lock lock(mu);
    Answer found{};
    cv.wait(lock, [&] {
      for (const auto& a : answers) if (a.id == id) { found = a; return true; }
      return false;
    });
    return found;
  }
  // The same, giving up after `limit`: for a call that would otherwise never be answered.
  std::optional<Answer> wait_for(std::uint64_t id, std::chrono::seconds limit) {
    std::unique_lock lock(mu);
    std::optional<Answer> found;
    cv.wait_for(lock, limit, [&] {
      for (const auto& a : answers) if (a.id == id) { found = a; return true; }
      return false;
    });
    return found;
  }

  bool channels_open = true;
  int held_sends = 0;
  int channel_deliveries = 0;
  // The page goes away once it has taken the first message.
  bool leave_after_first_message = false;
  bool page_gone = false;
};

const PageRef APP_PAGE{"main", "kelpa://localhost/", 1};

// The raw text of a call as handle_message takes it; the answer carries the same id, which is how
// wait_for finds it.
std::string message(std::uint64_t id, std::string_view cmd, const Json& args = Json::object()) {
  return Json{{"id", id}, {"cmd", cmd}, {"args", args}}.dump();
}

TEST(bridge_router, refusals_are_answered_before_anything_runs) {
  struct Case { PageRef page; std::string cmd; Json args; };
  // The last two cases name commands that are granted, so their refusal comes from the address and
  // from the window label.
  const Case cases[] = {
      {APP_PAGE, "plugin:process|exit", Json::object()},
      {APP_PAGE, "no_such_command", Json::object()},
      {{"main", "https://example.com/", 1}, "get_settings", Json::object()},
      {{"other", "kelpa://localhost/", 1}, "plugin:clipboard|write_text", Json{{"text", "x"}}},
  };
  std::uint64_t id = 1;
  // A new host for each case keeps the count of answers at one. The answers are read without the
  // lock, because a refusal is recorded on this thread before handle_message returns.
  for (const auto& c : cases) {
    FakeHost host;
    kelpa::bridge::handle_message(host, c.page, message(id, c.cmd, c.args));
    // answered synchronously: no worker ran
    ASSERT_EQ(host.answers.size(), 1u) << c.cmd;
    EXPECT_EQ(host.answers[0].id, id);
    EXPECT_FALSE(host.answers[0].ok);
    EXPECT_EQ(host.answers[0].value, "Command " + c.cmd + " not allowed by ACL");
    EXPECT_TRUE(host.clipboard.empty());
    ++id;
  }
}

TEST(bridge_router, service_commands) {
  FakeHost host;
  struct Case { std::string cmd; Json args; bool ok; Json value; };
  // Errors come in two forms: plain text for arguments or addresses that are refused, and an
  // object with kind and message where an AppError is passed on. Naming a program to open with is
  // refused even for an address that is in scope.
  const Case cases[] = {
      {"plugin:app|version", Json::object(), true, std::string(kelpa::VERSION)},
      {"plugin:app|name", Json::object(), true, "KELPA Dashboard"},
      {"plugin:clipboard|write_text", Json{{"text", "/kelpa-next"}}, true, nullptr},
      {"plugin:clipboard|write_text", Json::object(), false,
       "invalid args `text` for command `plugin:clipboard|write_text`: command plugin:clipboard|write_text missing required key text"},
      {"plugin:opener|open_url", Json{{"url", "vscode://file/home/me/p"}}, true, nullptr},
      {"plugin:opener|open_url", Json{{"url", "https://example.com/"}}, false,
       "Not allowed to open url https://example.com/"},
      {"plugin:opener|open_url", Json{{"url", "vscode://file/x"}, {"with", "firefox"}}, false,
       "Not allowed to open url vscode://file/x with firefox"},
      {"plugin:opener|reveal_item_in_dir", Json{{"paths", Json::array({"relative/x"})}}, false,
       Json{{"kind", "io"}, {"message", "path does not exist: relative/x"}}},
      {"plugin:process|restart", Json::object(), false, Json{{"kind", "io"}, {"message", "exec failed"}}},
      {"plugin:window|is_visible", Json::object(), true, true},
      {"plugin:event|listen", Json{{"event", "project:updated"}, {"handler", 7}}, true, 7},
      {"plugin:updater|check", Json::object(), false, "the updater is not available in this build"},
  };
  for (const auto& c : cases) {
    CommandReply r = kelpa::bridge::run_call(host, APP_PAGE, c.cmd, c.args);
    EXPECT_EQ(r.ok, c.ok) << c.cmd << " " << c.args.dump();
    EXPECT_EQ(r.value, c.value) << c.cmd << " " << c.args.dump();
  }
  // Each list holds one entry although several calls were made, so the calls with missing text, a
  // foreign address or a named program were stopped before they reached the host.
  EXPECT_EQ(host.clipboard, std::vector<std::string>{"/kelpa-next"});
  EXPECT_EQ(host.opened, std::vector<std::string>{"vscode://file/home/me/p"});
}

class BridgeWithState : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = kelpa::testing::make_temp_dir("kelpa-router-");
    // The home is made by hand, while the data folder is left for bootstrap to create.
    std::filesystem::create_directories(dir_ / "home");
    kelpa::app::Paths paths{dir_ / "home", dir_ / "data", dir_ / "data" / "cache.db"};
    auto s = kelpa::app::bootstrap_from_paths(paths);
    ASSERT_TRUE(s) << s.error().display();
    state_ = std::make_unique<kelpa::AppState>(std::move(s).value());
  }
  // This runs before the fixture's members are destroyed, so the files are removed while the state
  // still exists. POSIX systems allow open files to be unlinked.
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path dir_;
  std::unique_ptr<kelpa::AppState> state_;
};

TEST_F(BridgeWithState, application_command_runs_on_a_worker_and_answers) {
  FakeHost host;
  host.state = state_.get();
  // An accepted call is answered from a worker at some later moment, so the test waits for id 41
  // and does not look at the list straight away.
  kelpa::bridge::handle_message(host, APP_PAGE, message(41, "get_boot_status"));
  auto answer = host.wait_for(41);
  EXPECT_TRUE(answer.ok);
  EXPECT_EQ(answer.value["cachePath"], kelpa::path_display(dir_ / "data" / "cache.db"));
}

TEST(bridge_router, application_command_before_state_is_an_error) {
  FakeHost host;
  CommandReply r = kelpa::bridge::run_call(host, APP_PAGE, "get_boot_status", Json::object());
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.value["kind"], "io");
}

TEST(bridge_router, malformed_messages) {
  FakeHost host;
  // An id of -1 counts as no id at all. Without one there is no call on the page that an error
  // could settle, so these messages are dropped in silence.
  for (std::string_view raw : {"not json", "[]", "{\"cmd\":\"get_settings\"}", "{\"id\":-1,\"cmd\":\"x\"}"}) {
    kelpa::bridge::handle_message(host, APP_PAGE, raw);
  }
  EXPECT_TRUE(host.answers.empty());  // no id: nothing to answer
  // Here the id can be read, so the missing command is reported and the page's call is settled.
  kelpa::bridge::handle_message(host, APP_PAGE, "{\"id\":3}");
  ASSERT_EQ(host.answers.size(), 1u);
  EXPECT_FALSE(host.answers[0].ok);
}

// Arguments nested past the limit are refused before they are copied for the worker; text
// built by hand, since building such a value as Json would itself recurse.
TEST(bridge_router, deeply_nested_arguments_are_refused) {
  // For three levels this gives [[[]]], made as plain text without recursion.
  auto nested = [](std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); };
  struct Case { std::string cmd; std::size_t levels; bool refused; };
  // The arguments object counts as the first level, so 63 nested arrays make 64 levels, exactly
  // the limit, and pass.
  const Case cases[] = {
      {"get_settings", 50000, true},
      {"save_settings", 64, true},  // with the arguments object, 65 levels
      {"plugin:app|version", 200, true},
      {"plugin:app|version", 63, false},
  };
  std::uint64_t id = 70;
  for (const auto& c : cases) {
    FakeHost host;
    const std::string raw = "{\"id\":" + std::to_string(id) + ",\"cmd\":\"" + c.cmd +
                            "\",\"args\":{\"input\":" + nested(c.levels) + "}}";
    kelpa::bridge::handle_message(host, APP_PAGE, raw);
    if (c.refused) {
      ASSERT_EQ(host.answers.size(), 1u) << c.cmd << " " << c.levels;
      EXPECT_FALSE(host.answers[0].ok);
      EXPECT_EQ(host.answers[0].value,
                "invalid args `input` for command `" + c.cmd + "`: nested more than 64 levels deep");
    } else {
      // The accepted call may be answered by a worker, so it is waited for; a refusal is already
      // there when handle_message returns.
      auto answer = host.wait_for(id);
      EXPECT_TRUE(answer.ok) << answer.value.dump();
    }
    ++id;
  }
}

// Calls run in any number: a body that waits (for its progress channel, its files, the
// database) holds no worker, so other calls are answered meanwhile.
TEST_F(BridgeWithState, a_query_answers_while_a_scan_and_an_index_run_wait) {
  ASSERT_TRUE(TWO_CORES);
  // Two waiting runs have to be enough to fill the pool. With more workers the query would be
  // answered even if each run kept its worker while it waited.
  ASSERT_EQ(kelpa::Runtime::instance().worker_count(), 2u);
  std::filesystem::create_directories(dir_ / "home" / "Documents");
  FakeHost host;
  host.state = state_.get();
  host.set_channels_open(false);
  const Json on_event{{"onEvent", "__CHANNEL__:1"}};
  kelpa::bridge::handle_message(host, APP_PAGE, message(1, "scan_projects", on_event));
  kelpa::bridge::handle_message(host, APP_PAGE, message(2, "index_sessions", on_event));
  // From here on both runs are known to be waiting inside their bodies, so the query that follows
  // really competes with them.
  ASSERT_TRUE(host.wait_for_held_sends(2));
  kelpa::bridge::handle_message(host, APP_PAGE, message(3, "get_portfolio"));
  auto portfolio = host.wait_for(3, std::chrono::seconds(60));
  // Opened before the assertion, so that the two held runs can finish even when the query was not
  // answered in time.
  host.set_channels_open(true);
  ASSERT_TRUE(portfolio) << "get_portfolio was not answered while a scan and an index run were in flight";
  EXPECT_TRUE(portfolio->ok) << portfolio->value.dump();
  EXPECT_TRUE(host.wait_for(1).ok);
  EXPECT_TRUE(host.wait_for(2).ok);
}

// A scan reports two messages per project, many more than the page is handed per second: they
// go in few deliveries, yet every one arrives, once and in order, before the scan's answer.
TEST_F(BridgeWithState, scan_progress_is_delivered_whole_in_few_deliveries_before_the_answer) {
  constexpr int PROJECTS = 40;
  for (int i = 0; i < PROJECTS; ++i) {
    const auto planning = dir_ / "home" / "Documents" / ("p" + std::to_string(i)) / ".planning";
    std::filesystem::create_directories(planning);
    std::ofstream(planning / "ROADMAP.md") << "# Roadmap\n\n- [ ] **Phase 1: Start**\n";
  }
  FakeHost host;
  host.state = state_.get();
  const auto began = std::chrono::steady_clock::now();
  CommandReply reply = kelpa::bridge::run_call(host, APP_PAGE, "scan_projects", Json{{"onEvent", "__CHANNEL__:1"}});
  const auto took = std::chrono::steady_clock::now() - began;
  // run_call returns the reply without giving it to the host, so it is recorded by hand. The
  // stored answer then shows how many messages had arrived by the time the scan returned.
  host.resolve(APP_PAGE, 1, reply);
  ASSERT_TRUE(reply.ok) << reply.value.dump();
  EXPECT_EQ(reply.value["discoveredCount"], PROJECTS);

  const auto& messages = host.channel_messages;
  ASSERT_EQ(host.answers.front().messages_before, messages.size()) << "a message came after the answer";
  int parsed = 0;
  for (std::size_t i = 0; i < messages.size(); ++i) {
    EXPECT_EQ(messages[i].first, i) << "messages out of order or missing";
    // The comparison adds 1 or 0, so the sum is the number of projects reported as parsed.
    parsed += messages[i].second["event"] == "projectParsed";
  }
  EXPECT_EQ(parsed, PROJECTS);
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.back().second["event"], "finished");
  EXPECT_EQ(messages.back().second["data"]["discovered_count"], PROJECTS);
  // One delivery at once, then at most one per spacing, and the rest at the end.
  const auto spacings = took / kelpa::bridge::CHANNEL_DELIVERY_SPACING;
  // If the scan took three spacings, five deliveries are allowed: one at once, three in between
  // and one for the rest.
  EXPECT_LE(host.channel_deliveries, spacings + 2) << "over " << std::chrono::duration<double>(took).count() << " s";
  // On a slow machine the limit above grows with the time taken, until one delivery per message
  // would pass it. This check still demands that some messages shared a delivery.
  EXPECT_LT(static_cast<std::size_t>(host.channel_deliveries), messages.size());
}

// A scan whose page has gone ends at its next message, even one that would only have waited for
// its turn: nothing more is stored and no "finished" is sent.
TEST_F(BridgeWithState, a_scan_ends_at_once_when_its_page_goes) {
  for (int i = 0; i < 10; ++i) {
    const auto planning = dir_ / "home" / "Documents" / ("p" + std::to_string(i)) / ".planning";
    std::filesystem::create_directories(planning);
    std::ofstream(planning / "ROADMAP.md") << "# Roadmap\n";
  }
  FakeHost host;
  host.state = state_.get();
  // The "started" message is taken, and the page is gone from then on. The next attempt to report
  // progress has to end the scan, so the reply is an error and one message remains.
  host.leave_after_first_message = true;
  CommandReply reply = kelpa::bridge::run_call(host, APP_PAGE, "scan_projects", Json{{"onEvent", "__CHANNEL__:1"}});
  EXPECT_FALSE(reply.ok);
  ASSERT_EQ(host.channel_messages.size(), 1u);
  EXPECT_EQ(host.channel_messages[0].second["event"], "started");
  // The table itself is counted, because a failed reply cannot show whether projects had already
  // been stored.
  auto stored = state_->pool->with_connection([](kelpa::store::Connection& c) -> Result<std::int64_t> {
    KELPA_ASSIGN_OR_RETURN(auto st, c.prepare("SELECT COUNT(*) FROM projects"));
    KELPA_TRY(st.step());
    return st.column_int64(0);
  });
  ASSERT_TRUE(stored);
  EXPECT_EQ(*stored, 0);
}

// Each index run waits for its per-file tasks; runs that overlap, as many as there are
// workers and more, must not leave those tasks without a thread.
TEST_F(BridgeWithState, overlapping_index_runs_all_finish) {
  ASSERT_TRUE(TWO_CORES);
  ASSERT_EQ(kelpa::Runtime::instance().worker_count(), 2u);
  for (int i = 0; i < 6; ++i) {
    // All six files lie in one folder, so making it again in later rounds changes nothing.
    const auto folder = dir_ / "home" / ".claude" / "projects" / "-p";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / ("s" + std::to_string(i) + ".jsonl")) << R"({"type":"user","cwd":"/nowhere"})" "\n";
  }
  FakeHost host;
  host.state = state_.get();
  host.set_channels_open(false);
  const Json on_event{{"onEvent", "__CHANNEL__:1"}};
  // Three runs for two workers: if a run kept its worker while waiting for its file tasks, two of
  // them would already leave no thread for those tasks.
  constexpr int RUNS = 3;
  for (std::uint64_t i = 0; i < RUNS; ++i) kelpa::bridge::handle_message(host, APP_PAGE, message(10 + i, "index_sessions", on_event));
  // Every run is inside its body before any file is read.
  const bool all_started = host.wait_for_held_sends(RUNS);
  // Opened before the result is asserted, so that the runs already started can end when the test
  // fails.
  host.set_channels_open(true);
  ASSERT_TRUE(all_started) << "not every index run started";
  for (std::uint64_t i = 0; i < RUNS; ++i) {
    auto answer = host.wait_for(10 + i, std::chrono::seconds(60));
    ASSERT_TRUE(answer) << "index run " << i << " never finished";
    EXPECT_TRUE(answer->ok) << answer->value.dump();
    // Every run has to report all six files for itself, although the other runs go over the same
    // files in the meantime.
    EXPECT_EQ(answer->value["files_processed"], 6) << answer->value.dump();
  }
}

}  // namespace
