// Needs a display: run by tests/platform/run_desktop_tests.sh under its own Xvfb.
#include "platform/gtk_host.h"

#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include "app/app_config.h"

namespace kelpa::web_assets {
const AssetTable& fixture_front_end();
}

namespace {

using kelpa::platform::GtkHost;

void run_pending_events() {
  while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
}

GtkWindow* main_gtk_window() {
  GtkWindow* found = nullptr;
  GList* all = gtk_window_list_toplevels();
  for (GList* l = all; l; l = l->next) {
    if (g_strcmp0(gtk_window_get_title(GTK_WINDOW(l->data)), "KELPA Dashboard") == 0) found = GTK_WINDOW(l->data);
  }
  g_list_free(all);
  return found;
}

class HostTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display"; }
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

TEST_F(HostTest, dispatch_runs_tasks_in_order_on_the_gui_thread) {
  GtkHost host(context_, {});
  std::vector<int> order;
  std::thread worker([&] {
    for (int i = 0; i < 5; ++i) host.dispatch([&order, i] { order.push_back(i); });
  });
  worker.join();
  run_pending_events();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST_F(HostTest, window_calls_fail_cleanly_without_a_window) {
  GtkHost host(context_, {});
  EXPECT_FALSE(host.has_main_window());
  EXPECT_FALSE(host.show_main_window());
  EXPECT_FALSE(host.main_window_visible());
  EXPECT_TRUE(host.emit("project:updated", kelpa::Json{{"id", "x"}}));
}

}  // namespace
