// Needs a display: run by tests/platform/run_desktop_tests.sh under its own Xvfb.
#include "platform/gtk_host.h"

#include <gtk/gtk.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/app_config.h"

namespace kelpa::web_assets {
const AssetTable& fixture_front_end();
}

namespace {

using kelpa::platform::GtkHost;

// Runs what is ready and returns without waiting, so it suits work already queued, not work
// another process has yet to finish.
void run_pending_events() {
  while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
}

// Finds the window by its title, or gives null. If several matched, the last one listed would win,
// so each test keeps a single host. Only the list is freed; the windows in it are not the
// caller's.
GtkWindow* main_gtk_window() {
  GtkWindow* found = nullptr;
  GList* all = gtk_window_list_toplevels();
  for (GList* l = all; l; l = l->next) {
    if (g_strcmp0(gtk_window_get_title(GTK_WINDOW(l->data)), "KELPA Dashboard") == 0) found = GTK_WINDOW(l->data);
  }
  g_list_free(all);
  return found;
}

// Serves the main context until `done` holds; false after a minute without it.
bool serve_until(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  // Tasks the host queued run before the test goes on, so none outlives its host.
  run_pending_events();
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    // Sleeps only when nothing is pending. The wait is short because some conditions, such as a
    // process ending, need not post an event to this loop.
    if (!gtk_events_pending()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
  }
  return true;
}

// This process's live WebKit children: the web view's web and network processes.
std::vector<pid_t> live_children() {
  std::vector<pid_t> out;
  // The kernel lists children under the thread that started them, so every thread of this process
  // is visited.
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream children(task.path() / "children");
    for (pid_t pid = 0; children >> pid;) {
      std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
      std::string line;
      std::getline(stat, line);
      // The line reads like "4242 (WebKitWebProces) S ...". A command name may itself hold spaces
      // or brackets, hence the first opening and the last closing one. Here they are at 5 and 21,
      // and the state letter is at 23.
      const auto open = line.find('(');
      const auto close = line.rfind(')');
      // A child that ended between the two reads leaves an empty line and is skipped; the size
      // test keeps close + 2 inside the string.
      if (open == std::string::npos || close == std::string::npos || close + 2 >= line.size()) continue;
      // The prefix matches every kind of WebKit process. State Z is one that has exited but is not
      // yet reaped, so it does not count as live.
      if (line.compare(open + 1, 6, "WebKit") == 0 && line[close + 2] != 'Z') out.push_back(pid);
    }
  }
  return out;
}

std::string page_url(const GtkHost& host) { return host.current_page().url; }

class HostTest : public ::testing::Test {
 protected:
  // gtk_init_check reports a missing display as false, where gtk_init would end the program.
  static void SetUpTestSuite() { ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display"; }
  // Built anew for each test, and as a fixture member it outlives the GtkHost local to the test
  // body.
  kelpa::app::AppContext context_ =
      kelpa::app::build_app_context(kelpa::web_assets::fixture_front_end());
};

TEST_F(HostTest, main_window_is_created_hidden_with_configured_geometry) {
  GtkHost host(context_, {});
  ASSERT_TRUE(host.create_main_window());
  run_pending_events();
  EXPECT_TRUE(host.has_main_window());
  EXPECT_FALSE(host.main_window_visible());
  GtkWindow* window = main_gtk_window();
  ASSERT_NE(window, nullptr);
  int w = 0, h = 0;
  // The default size can be read from a window that has never been shown.
  gtk_window_get_default_size(window, &w, &h);
  EXPECT_EQ(w, 1100);
  EXPECT_EQ(h, 760);
}

TEST_F(HostTest, show_hide_and_minimum_size) {
  GtkHost host(context_, {});
  ASSERT_TRUE(host.create_main_window());
  ASSERT_TRUE(host.unminimize_main_window());
  ASSERT_TRUE(host.show_main_window());
  ASSERT_TRUE(host.focus_main_window());
  run_pending_events();
  EXPECT_TRUE(host.main_window_visible());

  GtkWindow* window = main_gtk_window();
  ASSERT_NE(window, nullptr);
  // Asks for less than the minimum. The checks are lower bounds, so a larger window passes too.
  gtk_window_resize(window, 300, 200);
  run_pending_events();
  int w = 0, h = 0;
  gtk_window_get_size(window, &w, &h);
  EXPECT_GE(w, 800);
  EXPECT_GE(h, 560);

  ASSERT_TRUE(host.hide_main_window());
  run_pending_events();
  EXPECT_FALSE(host.main_window_visible());
}

TEST_F(HostTest, web_view_is_released_while_hidden_and_made_again_where_the_page_was) {
  kelpa::platform::GtkHostOptions options;
  // With zero seconds the release falls due at once after a hide, but it still needs the loop to
  // turn, so the tests wait for it with serve_until.
  options.release_web_view_after_seconds = 0;
  GtkHost host(context_, options);
  ASSERT_TRUE(host.create_main_window());
  ASSERT_TRUE(host.has_web_view());
  ASSERT_TRUE(host.show_main_window());
  const std::string origin(kelpa::app::APP_ORIGIN);
  ASSERT_TRUE(serve_until([&] { return page_url(host) == origin + "/"; }));
  // The fresh page has not subscribed to tray navigation, so the host sends it to the route.
  ASSERT_TRUE(host.emit("trayNavigate", kelpa::Json{{"route", "/settings"}}));
  ASSERT_TRUE(serve_until([&] { return page_url(host) == origin + "/settings"; })) << page_url(host);
  // Processes must be seen alive first, or finding none after the hide would prove nothing.
  ASSERT_TRUE(serve_until([] { return !live_children().empty(); }));
  const auto old_page = host.current_page();

  ASSERT_TRUE(host.hide_main_window());
  ASSERT_TRUE(serve_until([&] { return !host.has_web_view(); }));
  EXPECT_TRUE(serve_until([] { return live_children().empty(); })) << "the web processes outlived the view";
  // The generation changes when the view goes, which tells the old page from a later one at the
  // same address.
  EXPECT_NE(host.current_page().generation, old_page.generation);
  // Events and window calls go on with no page to tell.
  EXPECT_TRUE(host.emit("project:updated", kelpa::Json{{"id", "x"}}));
  EXPECT_TRUE(host.has_main_window());
  EXPECT_FALSE(host.main_window_visible());

  ASSERT_TRUE(host.show_main_window());
  // Checked without turning the loop: the view exists by the time show returns, while its page
  // arrives later.
  EXPECT_TRUE(host.has_web_view());
  EXPECT_TRUE(serve_until([&] { return page_url(host) == origin + "/settings"; }));
  EXPECT_TRUE(host.main_window_visible());
  ASSERT_TRUE(serve_until([] { return !live_children().empty(); }));

  // And again, hidden while the page still loads: every view made goes with its processes.
  ASSERT_TRUE(host.hide_main_window());
  ASSERT_TRUE(serve_until([&] { return !host.has_web_view(); }));
  EXPECT_TRUE(serve_until([] { return live_children().empty(); })) << "the second view's processes stayed";
}

TEST_F(HostTest, web_view_waits_for_the_first_show_and_survives_a_quick_hide) {
  kelpa::platform::GtkHostOptions options;
  options.web_view_at_start = false;
  options.release_web_view_after_seconds = 0;
  // The count covers the whole test process, so leftovers of earlier tests would spoil the check
  // for none below. The message, which lists their command lines, is built only when the assertion
  // fails.
  ASSERT_TRUE(serve_until([] { return live_children().empty(); })) << "earlier tests' web processes stayed: " << [] { std::string o; for (pid_t p : live_children()) { std::ifstream c("/proc/" + std::to_string(p) + "/cmdline"); std::string l; std::getline(c, l); o += std::to_string(p) + ":" + l + " "; } return o; }();
  GtkHost host(context_, options);
  ASSERT_TRUE(host.create_main_window());
  run_pending_events();
  EXPECT_FALSE(host.has_web_view());
  EXPECT_TRUE(live_children().empty());
  EXPECT_TRUE(host.emit("project:updated", kelpa::Json{{"id", "x"}}));

  ASSERT_TRUE(host.focus_main_window());  // presenting a hidden window shows it too
  ASSERT_TRUE(host.has_web_view());
  const std::string origin(kelpa::app::APP_ORIGIN);
  ASSERT_TRUE(serve_until([&] { return page_url(host) == origin + "/"; }));
  // Shown again before the release falls due: the same page stays.
  const auto page = host.current_page();
  // The loop does not turn between hide and show, so even a zero delay cannot fire there. Running
  // the events afterwards would expose a release that was still pending.
  ASSERT_TRUE(host.hide_main_window());
  ASSERT_TRUE(host.show_main_window());
  run_pending_events();
  EXPECT_TRUE(host.has_web_view());
  // An equal generation shows that the page was kept, not loaded again at the same address.
  EXPECT_EQ(host.current_page().generation, page.generation);
}

TEST_F(HostTest, release_delay_comes_from_the_switch) {
  kelpa::platform::GtkHostOptions options;
  // Only the command line sets the delay here; the option field is left at its default.
  options.argv = {"kelpa-dashboard", "--kelpa-release-web-view-after=0"};
  GtkHost host(context_, options);
  ASSERT_TRUE(host.create_main_window());
  ASSERT_TRUE(host.show_main_window());
  ASSERT_TRUE(host.hide_main_window());
  EXPECT_TRUE(serve_until([&] { return !host.has_web_view(); }));
  run_pending_events();
}

TEST_F(HostTest, dispatch_runs_tasks_in_order_on_the_gui_thread) {
  GtkHost host(context_, {});
  std::vector<int> order;
  std::thread worker([&] {
    // The vector needs no lock, because the tasks touch it only on the main thread once the worker
    // has been joined.
    for (int i = 0; i < 5; ++i) host.dispatch([&order, i] { order.push_back(i); });
  });
  // Joining before the loop turns also shows that dispatch does not wait for its task; if it did,
  // this would hang.
  worker.join();
  run_pending_events();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
}

// Without create_main_window, show reports failure and visibility is false, while emit still
// succeeds because having no page to tell is not an error.
TEST_F(HostTest, window_calls_fail_cleanly_without_a_window) {
  GtkHost host(context_, {});
  EXPECT_FALSE(host.has_main_window());
  EXPECT_FALSE(host.show_main_window());
  EXPECT_FALSE(host.main_window_visible());
  EXPECT_TRUE(host.emit("project:updated", kelpa::Json{{"id", "x"}}));
}

}  // namespace
