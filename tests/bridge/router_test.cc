#include "bridge/router.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>

#include "core/app_handle.h"
#include "app/app_state.h"
#include "app/bootstrap.h"

namespace {

using kelpa::AppError;
using kelpa::commands::CommandReply;
using kelpa::Json;
using kelpa::Result;
using kelpa::bridge::PageRef;

class FakeHost : public kelpa::bridge::BridgeHost, public kelpa::AppHandle {
 public:
  struct Answer { std::uint64_t id; bool ok; Json value; };
  std::mutex mu;
  std::condition_variable cv;
  std::vector<Answer> answers;
  std::vector<std::pair<std::uint64_t, Json>> channel_messages;  // (index, message)
  std::vector<std::string> opened, clipboard;
  kelpa::AppState* state = nullptr;

  void resolve(const PageRef&, std::uint64_t id, const CommandReply& r) override {
    std::lock_guard lock(mu);
    answers.push_back({id, r.ok, r.value});
    cv.notify_all();
  }
  Result<void> send_channel(const PageRef&, std::uint64_t, std::uint64_t index, const Json& m) override {
    std::lock_guard lock(mu);
    channel_messages.emplace_back(index, m);
    return {};
  }
  Result<void> write_clipboard_text(const std::string& t) override { clipboard.push_back(t); return {}; }
  Result<void> open_url(const std::string& u) override { opened.push_back(u); return {}; }
  Result<void> reveal_item(const std::string&) override { return {}; }
  bool main_window_visible() override { return true; }
  bool main_window_focused() override { return false; }
  AppError restart_process() override { return AppError::io("exec failed"); }
  kelpa::AppState* app_state() override { return state; }
  kelpa::AppHandle& app_handle() override { return *this; }
  kelpa::updater::Updater* updater() override { return nullptr; }

  Result<void> emit(std::string_view, const Json&) override { return {}; }
  Result<void> emit_to(std::string_view, std::string_view, const Json&) override { return {}; }
  void request_tray_refresh() override {}
  bool runs_watcher() const override { return false; }

  Answer wait_for(std::uint64_t id) {
    std::unique_lock lock(mu);
    Answer found{};
    cv.wait(lock, [&] {
      for (const auto& a : answers) if (a.id == id) { found = a; return true; }
      return false;
    });
    return found;
  }
};

const PageRef APP_PAGE{"main", "kelpa://localhost/", 1};

std::string message(std::uint64_t id, std::string_view cmd, const Json& args = Json::object()) {
  return Json{{"id", id}, {"cmd", cmd}, {"args", args}}.dump();
}

TEST(bridge_router, refusals_are_answered_before_anything_runs) {
  struct Case { PageRef page; std::string cmd; Json args; };
  const Case cases[] = {
      {APP_PAGE, "plugin:process|exit", Json::object()},
      {APP_PAGE, "no_such_command", Json::object()},
      {{"main", "https://example.com/", 1}, "get_settings", Json::object()},
      {{"other", "kelpa://localhost/", 1}, "plugin:clipboard|write_text", Json{{"text", "x"}}},
  };
  std::uint64_t id = 1;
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
  const Case cases[] = {
      {"plugin:app|version", Json::object(), true, KELPA_VERSION},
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
  EXPECT_EQ(host.clipboard, std::vector<std::string>{"/kelpa-next"});
  EXPECT_EQ(host.opened, std::vector<std::string>{"vscode://file/home/me/p"});
}

class BridgeWithState : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("kelpa-router-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_ / "home");
    kelpa::app::Paths paths{dir_ / "home", dir_ / "data", dir_ / "data" / "cache.db"};
    auto s = kelpa::app::bootstrap_from_paths(paths);
    ASSERT_TRUE(s) << s.error().display();
    state_ = std::make_unique<kelpa::AppState>(std::move(s).value());
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path dir_;
  std::unique_ptr<kelpa::AppState> state_;
};

TEST_F(BridgeWithState, application_command_runs_on_a_worker_and_answers) {
  FakeHost host;
  host.state = state_.get();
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
  for (std::string_view raw : {"not json", "[]", "{\"cmd\":\"get_settings\"}", "{\"id\":-1,\"cmd\":\"x\"}"}) {
    kelpa::bridge::handle_message(host, APP_PAGE, raw);
  }
  EXPECT_TRUE(host.answers.empty());  // no id: nothing to answer
  kelpa::bridge::handle_message(host, APP_PAGE, "{\"id\":3}");
  ASSERT_EQ(host.answers.size(), 1u);
  EXPECT_FALSE(host.answers[0].ok);
}

// Arguments nested past the limit are refused before they are copied for the worker; text
// built by hand, since building such a value as Json would itself recurse.
TEST(bridge_router, deeply_nested_arguments_are_refused) {
  auto nested = [](std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); };
  struct Case { std::string cmd; std::size_t levels; bool refused; };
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
      auto answer = host.wait_for(id);
      EXPECT_TRUE(answer.ok) << answer.value.dump();
    }
    ++id;
  }
}

}  // namespace
