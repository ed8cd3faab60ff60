// The tray's adapter over the desktop host: window and clipboard work asked for by tray tasks
// on worker threads reaches the host on its GUI thread only.
#include "platform/tray_desktop.h"

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <future>
#include <mutex>
#include <thread>
#include <unistd.h>

#include "app/bootstrap.h"
#include "tray/service.h"
#include "support/temp_home.h"

namespace kelpa::platform {
namespace {

// A host whose "GUI thread" is the test's main thread: dispatched work waits in a queue that
// the test drains, and every window or clipboard call records whether it ran there.
class QueueHost final : public Host {
 public:
  std::thread::id gui = std::this_thread::get_id();
  std::mutex mu;
  std::deque<std::function<void()>> queue;
  std::vector<std::string> calls;
  std::vector<std::string> emits;  // any thread: the host posts them to the page itself
  bool off_gui_call = false;
  bool visible = false, focused = false;
  std::optional<int> quit_code;
  AppState* state = nullptr;

  void drain_until(const std::function<bool()>& done) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done() && std::chrono::steady_clock::now() < deadline) {
      std::function<void()> task;
      {
        std::lock_guard lock(mu);
        if (!queue.empty()) {
          task = std::move(queue.front());
          queue.pop_front();
        }
      }
      if (task) task();
      else std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

 protected:
  void record(const char* what) {
    std::lock_guard lock(mu);
    if (std::this_thread::get_id() != gui) off_gui_call = true;
    calls.push_back(what);
  }
  void dispatch_impl(std::function<void()> task) override {
    std::lock_guard lock(mu);
    queue.push_back(std::move(task));
  }
  Result<void> show_main_window_impl() override { record("show"); visible = true; return ok(); }
  Result<void> hide_main_window_impl() override { record("hide"); visible = false; return ok(); }
  Result<void> focus_main_window_impl() override { record("focus"); focused = true; return ok(); }
  Result<void> unminimize_main_window_impl() override { record("unminimize"); return ok(); }
  bool main_window_visible_impl() override { record("visible?"); return visible; }
  bool main_window_focused_impl() override { record("focused?"); return focused; }
  bool has_main_window_impl() override { record("exists?"); return true; }
  Result<void> write_clipboard_text_impl(const std::string& text) override {
    record("clipboard");
    std::lock_guard lock(mu);
    calls.push_back(text);
    return ok();
  }
  Result<void> open_url_impl(const std::string&) override { return ok(); }
  Result<void> reveal_item_impl(const std::string&) override { return ok(); }
  Result<void> emit_impl(std::string_view, const Json&) override { return ok(); }
  Result<void> emit_to_impl(std::string_view label, std::string_view event, const Json& payload) override {
    std::lock_guard lock(mu);
    emits.push_back(std::string(label) + " " + std::string(event) + " " + payload.dump());
    return ok();
  }
  void quit_impl(int code) override { quit_code = code; }
  AppError restart_impl() override { return AppError::io("no restart"); }
  AppState* app_state_impl() override { return state; }
};

TEST(TrayDesktop, WorkerChoicesReachTheHostOnItsGuiThread) {
  auto dir = kelpa::testing::make_temp_dir("kelpa-tray-desktop-");
  app::Paths paths{dir / "home", dir / "data", dir / "data" / "cache.db"};
  std::filesystem::create_directories(paths.home_dir);
  auto state = app::bootstrap_from_paths(paths);
  ASSERT_TRUE(state.ok()) << state.error().display();
  store::project_repo::StoredProjectSnapshot s;
  s.id = "alpha";
  s.name = "Alpha";
  s.next_command = "/kelpa-go";
  s.root_path = (paths.home_dir / "Documents" / "alpha").string();
  s.planning_path = s.root_path + "/.planning";
  ASSERT_TRUE(state->pool->with_connection([&](store::Connection& c) {
    return store::project_repo::upsert_project_snapshot(c, s, {}, 1000);
  }).ok());

  QueueHost host;
  host.state = &state.value();
  DesktopTrayHost tray(host);
  tray.set_gui_thread();

  auto run = [&](std::string id) {
    auto done = std::async(std::launch::async, [&tray, id] { tray::service::run_menu_action(tray, id); });
    host.drain_until([&] { return done.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
    done.get();
    host.drain_until([&] { std::lock_guard lock(host.mu); return host.queue.empty(); });
  };

  run("preferences");
  run("copy_next:alpha");
  run("quit");
  EXPECT_FALSE(host.off_gui_call);
  EXPECT_EQ(host.calls,
            (std::vector<std::string>{"exists?", "unminimize", "show", "focus", "clipboard",
                                      "/kelpa-go"}));
  EXPECT_EQ(host.emits, std::vector<std::string>{
                            R"(main trayNavigate {"event":"trayNavigate","data":{"route":"/settings"}})"});
  EXPECT_EQ(host.quit_code, 0);

  // A click arrives on the GUI thread and is handled there at once.
  host.calls.clear();
  tray::service::toggle_dashboard_window(std::shared_ptr<tray::TrayHost>(&tray, [](auto*) {}));
  EXPECT_EQ(host.calls, (std::vector<std::string>{"exists?", "visible?", "focused?", "hide"}));
  std::filesystem::remove_all(dir);
}

// Quitting closes the tray before the host goes: the refresh waiting on its timer ends at
// once without touching the host, and nothing the tray is asked for afterwards reaches it.
TEST(TrayDesktop, AClosedTrayEndsItsPendingRefreshAndReachesNoHost) {
  auto dir = kelpa::testing::make_temp_dir("kelpa-tray-close-");
  app::Paths paths{dir / "home", dir / "data", dir / "data" / "cache.db"};
  std::filesystem::create_directories(paths.home_dir);
  auto state = app::bootstrap_from_paths(paths);
  ASSERT_TRUE(state.ok()) << state.error().display();
  QueueHost host;
  host.state = &state.value();
  auto tray = std::make_shared<DesktopTrayHost>(host);
  tray->set_gui_thread();

  std::promise<void> waited;
  tray->run_after(std::chrono::hours(1), [&waited] { waited.set_value(); });
  EXPECT_TRUE(tray->context().has_value());
  tray->close();
  EXPECT_EQ(waited.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready)
      << "the cancelled wait runs its task at once";
  EXPECT_FALSE(tray->context().has_value());

  bool ran = false;
  tray->run_after(std::chrono::hours(1), [&ran] { ran = true; });
  EXPECT_TRUE(ran) << "after closing a delayed task runs at once, on the caller";
  tray::service::run_menu_action(*tray, "preferences");
  tray::service::refresh_tray(*tray);
  EXPECT_TRUE(host.calls.empty());
  EXPECT_TRUE(host.emits.empty());
  std::lock_guard lock(host.mu);
  EXPECT_TRUE(host.queue.empty());
  std::filesystem::remove_all(dir);
}

// The tray never creates the window again: closing it quits the program, and the error says so.
TEST(TrayDesktop, TheWindowIsNotCreatedAgain) {
  QueueHost host;
  DesktopTrayHost tray(host);
  auto created = tray.create_window("main", "index.html", "KELPA Dashboard");
  ASSERT_FALSE(created);
  EXPECT_EQ(created.error().display(), "window main is not created again: closing it quits KELPA Dashboard");
}

}  // namespace
}  // namespace kelpa::platform
