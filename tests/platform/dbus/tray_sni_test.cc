// The tray item on a private session bus: a stand-in panel watcher sees it register, reads its
// icon, tooltip and menu over D-Bus, and clicks it the way a panel does.
#include "platform/tray_sni.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include "app/bootstrap.h"
#include "store/project_repo.h"
#include "tray/service.h"
#include "support/temp_home.h"

namespace kelpa::platform {
namespace {

using namespace std::chrono_literals;

// Iterates the default main context until `done` holds; the deadline only stops a hung test.
bool pump_until(const std::function<bool()>& done) {
  // Serves the loop and polls in one thread: dispatch whatever is ready, sleep a millisecond, test
  // again. False means the time ran out, so callers wrap the call in ASSERT_TRUE or EXPECT_TRUE.
  auto deadline = std::chrono::steady_clock::now() + 20s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    // FALSE keeps the iteration from blocking. The condition can become true on another thread
    // without waking this context, and a blocking iteration could then sleep past both the
    // condition and the deadline.
    g_main_context_iteration(nullptr, FALSE);
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// Runs `job` on another thread while this one serves the main context, as a panel's calls
// and worker tasks arrive while the desktop loop runs.
template <class F>
auto off_main(F job) -> decltype(job()) {
  // The zero-length wait only asks whether the job has finished, so the main context keeps turning
  // meanwhile. EXPECT is used because ASSERT needs a function that returns void.
  auto future = std::async(std::launch::async, std::move(job));
  EXPECT_TRUE(pump_until([&] { return future.wait_for(0s) == std::future_status::ready; }));
  return future.get();
}

// A private connection to the same session bus: the panel's side.
GDBusConnection* panel_connection() {
  GError* error = nullptr;
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!address) return nullptr;
  // A connection of its own has its own unique name, so the panel's calls really cross the bus.
  // The message-bus flag makes GIO say Hello to the daemon, without which the connection would get
  // no name.
  GDBusConnection* c = g_dbus_connection_new_for_address_sync(
      address,
      GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                           G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  g_free(address);
  if (error) g_error_free(error);
  return c;
}

// Owns org.kde.StatusNotifierWatcher and records what registers.
class StandInWatcher {
 public:
  // Handlers registered here are called from the main context of the constructing thread, so a
  // registration is recorded only while the test pumps that context.
  StandInWatcher() {
    conn_ = panel_connection();
    static const char* xml = R"(<node><interface name="org.kde.StatusNotifierWatcher">
      <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
      <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
      <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
      <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
      <property name="ProtocolVersion" type="i" access="read"/>
    </interface></node>)";
    node_ = g_dbus_node_info_new_for_xml(xml, nullptr);
    static const GDBusInterfaceVTable vtable = {
        [](GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* method,
           GVariant* params, GDBusMethodInvocation* inv, gpointer self) {
          auto* w = static_cast<StandInWatcher*>(self);
          if (std::string_view(method) == "RegisterStatusNotifierItem") {
            const gchar* service = nullptr;
            // The &s form borrows the string from params; push_back makes the copy that outlives
            // the call.
            g_variant_get(params, "(&s)", &service);
            std::lock_guard lock(w->mu_);
            w->registered_.push_back(service);
            w->sender_ = sender;
          }
          // Both methods are answered with an empty reply. The answer also uses up the invocation,
          // and a caller left without one would wait for its timeout.
          g_dbus_method_invocation_return_value(inv, nullptr);
        },
        nullptr, nullptr, {}};
    // The object is exported before the name is requested, so whoever sees the name owned can call
    // the object straight away.
    g_dbus_connection_register_object(conn_, "/StatusNotifierWatcher", node_->interfaces[0],
                                      &vtable, this, nullptr, nullptr);
    GVariant* r = g_dbus_connection_call_sync(
        conn_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "RequestName", g_variant_new("(su)", "org.kde.StatusNotifierWatcher", 4u), nullptr,
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    if (r) g_variant_unref(r);
  }
  // Closing the connection makes the bus give up the watcher name, so a later test that needs a
  // bus without a watcher does not find this one.
  ~StandInWatcher() {
    g_dbus_connection_close_sync(conn_, nullptr, nullptr);
    g_object_unref(conn_);
    g_dbus_node_info_unref(node_);
  }

  // Hands out a copy made under the lock, so the caller can compare it without holding mu_.
  std::vector<std::string> registered() {
    std::lock_guard lock(mu_);
    return registered_;
  }

  // A synchronous call as the panel; call it off the main thread.
  GVariant* call(const std::string& dest, const char* path, const char* iface, const char* method,
                 GVariant* args) {
    GError* error = nullptr;
    // This blocks its thread for up to ten seconds. On the main thread it would stall the very
    // loop that off_main keeps turning for the item in this same process. A floating args value is
    // consumed by the call.
    GVariant* r = g_dbus_connection_call_sync(conn_, dest.c_str(), path, iface, method, args,
                                              nullptr, G_DBUS_CALL_FLAGS_NONE, 10000, nullptr,
                                              &error);
    // A failed call is reported here under its method name and gives null, so callers only test
    // the result. A reply that is not null is theirs to unref.
    if (error) {
      ADD_FAILURE() << method << ": " << error->message;
      g_error_free(error);
    }
    return r;
  }

  // Get answers with a tuple holding one variant. Reading it with "(v)" unwraps that variant and
  // takes a new reference, so the reply can be freed first; the caller unrefs what is returned, or
  // gets null after a failed call.
  GVariant* item_property(const std::string& dest, const char* name) {
    GVariant* r = call(dest, "/StatusNotifierItem", "org.freedesktop.DBus.Properties", "Get",
                       g_variant_new("(ss)", "org.kde.StatusNotifierItem", name));
    if (!r) return nullptr;
    GVariant* inner = nullptr;
    g_variant_get(r, "(v)", &inner);
    g_variant_unref(r);
    return inner;
  }

 private:
  GDBusConnection* conn_ = nullptr;
  GDBusNodeInfo* node_ = nullptr;
  std::mutex mu_;
  std::vector<std::string> registered_;
  std::string sender_;
};

// The flags are atomic so that the test can poll them from the main thread whichever thread the
// tray's action runs on. Hiding clears the focus too, which puts the window back in its starting
// state.
struct FakeWindow : tray::TrayWindow {
  std::atomic<bool> visible{false}, focused{false};
  Result<bool> is_visible() override { return visible.load(); }
  Result<bool> is_focused() override { return focused.load(); }
  Result<void> unminimize() override { return ok(); }
  Result<void> show() override { visible = true; return ok(); }
  Result<void> hide() override { visible = false; focused = false; return ok(); }
  Result<void> set_focus() override { focused = true; return ok(); }
};

// The desktop host with its window and clipboard faked and the real status item.
struct BusHost : tray::TrayHost {
  // Until SetUp fills this in, context() answers nullopt.
  std::optional<AppState> state;
  // Stays null until build_tray_item succeeds, which is how a test tells that no item was made.
  std::shared_ptr<StatusNotifierTray> item;
  std::shared_ptr<FakeWindow> main = std::make_shared<FakeWindow>();
  std::mutex mu;
  // Guarded by mu, since the copy action and the polling test may be on different threads; the
  // test reads it through copied().
  std::vector<std::string> clipboard;
  std::vector<std::function<void()>> timers;

  Result<void> build_tray_item(tray::TrayItemSpec spec) override {
    KELPA_ASSIGN_OR_RETURN(item, StatusNotifierTray::create(std::move(spec)));
    return ok();
  }
  std::shared_ptr<tray::TrayItem> tray_item(std::string_view id) override {
    return id == "main-tray" ? item : nullptr;
  }
  std::optional<tray::Context> context() override {
    if (!state) return std::nullopt;
    return tray::Context{state->pool, state->home_dir};
  }
  std::shared_ptr<tray::TrayWindow> window(std::string_view label) override {
    return label == "main" ? main : nullptr;
  }
  Result<void> create_window(std::string_view, std::string_view, std::string_view) override {
    return AppError::io("no windows here");
  }
  Result<void> emit_to(std::string_view, std::string_view, const Json&) override { return ok(); }
  Result<void> write_clipboard_text(const std::string& text) override {
    std::lock_guard lock(mu);
    clipboard.push_back(text);
    return ok();
  }
  void exit(int) override {}
  // The refresh waits are the test's to end.
  void run_after(std::chrono::milliseconds, std::function<void()> task) override {
    // The delay is ignored and the task only kept, so no refresh happens until the test calls it
    // by hand.
    timers.push_back(std::move(task));
  }
  std::vector<std::string> copied() {
    std::lock_guard lock(mu);
    return clipboard;
  }
};

// The defaults matter: a dbusmenu server may leave out a property that has its default value, so
// an entry without "enabled" is an enabled one.
struct MenuNode {
  int id = 0;
  std::string label, type;
  bool enabled = true;
  std::vector<MenuNode> children;
};

// Turns one (id, properties, children) node into plain values and recurses into its children.
// Strings are copied, so the result stays valid after the reply is freed.
MenuNode read_layout(GVariant* node) {
  MenuNode out;
  GVariant* props = nullptr;
  GVariant* children = nullptr;
  g_variant_get(node, "(i@a{sv}@av)", &out.id, &props, &children);
  const gchar* s = nullptr;
  if (g_variant_lookup(props, "label", "&s", &s)) out.label = s;
  if (g_variant_lookup(props, "type", "&s", &s)) out.type = s;
  // The "b" format writes a gboolean, which is int-sized, so a C++ bool cannot be the target.
  gboolean enabled = TRUE;
  if (g_variant_lookup(props, "enabled", "b", &enabled)) out.enabled = enabled;
  GVariantIter iter;
  g_variant_iter_init(&iter, children);
  GVariant* child = nullptr;
  // Each child sits boxed in a variant; "v" unboxes it and gives a reference that has to be
  // dropped on every round.
  while (g_variant_iter_next(&iter, "v", &child)) {
    out.children.push_back(read_layout(child));
    g_variant_unref(child);
  }
  g_variant_unref(props);
  g_variant_unref(children);
  return out;
}

class TraySni : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = kelpa::testing::make_temp_dir("kelpa-sni-");
    app::Paths paths{dir_ / "home", dir_ / "data", dir_ / "data" / "cache.db"};
    std::filesystem::create_directories(paths.home_dir);
    auto state = app::bootstrap_from_paths(paths);
    ASSERT_TRUE(state.ok()) << state.error().display();
    host_ = std::make_shared<BusHost>();
    host_->state = state.value();
  }
  void TearDown() override {
    // The host lets go of its application state before the directory with the database is deleted.
    host_.reset();
    std::filesystem::remove_all(dir_);
  }

  // Puts one project into the database the host reads. The percentage later drives the bar height,
  // the tooltip and the menu label. A failed ASSERT here leaves only this helper, not the test
  // that called it.
  void store(std::string id, std::string name, double pct, std::string next) {
    store::project_repo::StoredProjectSnapshot s;
    s.id = id;
    s.name = std::move(name);
    s.milestone_progress_pct = pct;
    s.next_command = std::move(next);
    s.root_path = (dir_ / "home" / "Documents" / id).string();
    s.planning_path = s.root_path + "/.planning";
    auto r = host_->state->pool->with_connection([&](store::Connection& c) {
      return store::project_repo::upsert_project_snapshot(c, s, {}, 1000);
    });
    ASSERT_TRUE(r.ok()) << r.error().display();
  }

  std::filesystem::path dir_;
  std::shared_ptr<BusHost> host_;
};

// In a dbusmenu label a single underscore marks the access key and a doubled one shows as an
// underscore, so each is doubled; other text, including characters outside ASCII, passes
// unchanged.
TEST(TraySniLabels, UnderscoresAreNotMnemonics) {
  EXPECT_EQ(escape_menu_label("snake_case_x"), "snake__case__x");
  EXPECT_EQ(escape_menu_label("plain · 5%"), "plain · 5%");
}

// No StandInWatcher is constructed here, so nobody owns the watcher name. Set-up has to hand back
// that error and leave the host without an item.
TEST_F(TraySni, SetupFailsWithoutAWatcher) {
  auto r = tray::service::setup_tray(host_);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), AppError::io("no StatusNotifierWatcher on the session bus"));
  EXPECT_FALSE(host_->item);
}

// The watcher has to own its name before set-up, which fails without one. Both projects are
// already stored, yet they show only after the captured refresh has run; the order of the checks
// depends on that.
TEST_F(TraySni, RegistersAndExportsIconTooltipAndMenu) {
  store("alpha", "Alpha", 50, "/kelpa-plan 3");
  store("beta", "snake_case", 100, "/kelpa-next");
  StandInWatcher watcher;

  ASSERT_TRUE(tray::service::setup_tray(host_).ok());
  ASSERT_TRUE(host_->item);
  const std::string name = host_->item->bus_name();
  EXPECT_TRUE(name.starts_with("org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-"));
  // The registration is delivered through the main context, so it has to be pumped before the list
  // is read.
  ASSERT_TRUE(pump_until([&] { return !watcher.registered().empty(); }));
  EXPECT_EQ(watcher.registered(), std::vector<std::string>{name});

  // Start-up content before the first refresh.
  GVariant* tip = off_main([&] { return watcher.item_property(name, "ToolTip"); });
  ASSERT_TRUE(tip);
  const gchar* tip_title = nullptr;
  // The tuple is icon name, pixmaps, title and description; a null target skips its field. The
  // title points into tip, so it is checked before the unref.
  g_variant_get(tip, "(&s@a(iiay)&s&s)", nullptr, nullptr, &tip_title, nullptr);
  EXPECT_STREQ(tip_title, "0 active projects");
  g_variant_unref(tip);

  // The refresh set-up asked for, run on a worker thread as the runtime would.
  ASSERT_EQ(host_->timers.size(), 1u);
  off_main([&] {
    host_->timers[0]();
    return 0;
  });

  GVariant* pixmaps = off_main([&] { return watcher.item_property(name, "IconPixmap"); });
  ASSERT_TRUE(pixmaps);
  ASSERT_EQ(g_variant_n_children(pixmaps), 1u);
  gint32 w = 0, h = 0;
  GVariant* bytes = nullptr;
  g_variant_get_child(pixmaps, 0, "(ii@ay)", &w, &h, &bytes);
  EXPECT_EQ(w, 32);
  EXPECT_EQ(h, 44);
  gsize n = 0;
  // The pointer borrows the storage of bytes, so every pixel check comes before bytes is released.
  auto* argb = static_cast<const std::uint8_t*>(g_variant_get_fixed_array(bytes, &n, 1));
  // 32 × 44 pixels of 4 bytes make 5632 bytes. This is an ASSERT because the offsets below rely on
  // it.
  ASSERT_EQ(n, 32u * 44u * 4u);
  // Rows follow one another, each pixel being alpha, red, green, blue. px(20, 4) starts at (4 * 32
  // + 20) * 4 = 592; index 0 is its alpha and index 1 its red.
  auto px = [&](int x, int y) { return argb + (y * 32 + x) * 4; };
  // Two bars 14 px wide: Alpha 50 % (rows 22..39), snake_case 100 % (rows 4..39), light, each
  // inside a dark outline one pixel wide.
  EXPECT_EQ(px(0, 20)[0], 0);
  // Full height is the 36 rows from 4 to 39, so 50 % is 18 rows, 22 to 39. The outline takes row
  // 21, and row 20 above it is clear.
  EXPECT_EQ(px(0, 21)[0], 255);
  EXPECT_EQ(px(0, 21)[1], 0x1A);
  EXPECT_EQ(px(0, 22)[0], 255);
  EXPECT_EQ(px(0, 22)[1], 0xF2);
  EXPECT_EQ(px(20, 4)[0], 255);
  EXPECT_EQ(px(20, 4)[1], 0xF2);
  EXPECT_EQ(px(20, 3)[1], 0x1A);
  EXPECT_EQ(px(20, 2)[0], 0);
  // The first bar fills columns 0 to 13, so column 14 is its outline.
  EXPECT_EQ(px(14, 30)[1], 0x1A);
  EXPECT_EQ(px(15, 30)[0], 0);  // the gap
  EXPECT_EQ(px(0, 40)[1], 0x1A);
  EXPECT_EQ(px(0, 41)[0], 0);   // the bottom margin
  g_variant_unref(bytes);
  g_variant_unref(pixmaps);

  tip = off_main([&] { return watcher.item_property(name, "ToolTip"); });
  g_variant_get(tip, "(&s@a(iiay)&s&s)", nullptr, nullptr, &tip_title, nullptr);
  // The tooltip shows the name with its single underscore; only the menu label further down
  // doubles it.
  EXPECT_STREQ(tip_title, "2 active projects · Alpha 50% · snake_case 100%");
  g_variant_unref(tip);

  // False tells the panel that a primary click should call Activate rather than open the menu,
  // which the last part of this test relies on.
  GVariant* is_menu = off_main([&] { return watcher.item_property(name, "ItemIsMenu"); });
  EXPECT_FALSE(g_variant_get_boolean(is_menu));
  g_variant_unref(is_menu);
  GVariant* menu_path = off_main([&] { return watcher.item_property(name, "Menu"); });
  std::string path = g_variant_get_string(menu_path, nullptr);
  g_variant_unref(menu_path);

  // Parent 0 is the root, depth -1 asks for the whole tree, and an empty name list asks for all
  // properties.
  GVariant* layout = off_main([&] {
    return watcher.call(name, path.c_str(), "com.canonical.dbusmenu", "GetLayout",
                        g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)));
  });
  ASSERT_TRUE(layout);
  // The reply is a revision number followed by the layout, so the tree is child 1.
  GVariant* root_v = g_variant_get_child_value(layout, 1);
  MenuNode root = read_layout(root_v);
  g_variant_unref(root_v);
  g_variant_unref(layout);

  std::vector<std::string> labels;
  for (const auto& c : root.children) labels.push_back(c.type == "separator" ? "---" : c.label);
  // The average is (50 + 100) / 2 = 75.
  EXPECT_EQ(labels, (std::vector<std::string>{"Show Dashboard", "Preferences",
                                              "2 active projects · avg 75%", "---", "Alpha · 50%",
                                              "snake__case · 100%", "---", "Quit"}));
  // The entries are indexed next, so a wrong count must end the test here; the EXPECT above would
  // let it run on.
  ASSERT_EQ(root.children.size(), 8u);
  EXPECT_FALSE(root.children[2].enabled);
  const MenuNode& alpha = root.children[4];
  ASSERT_EQ(alpha.children.size(), 2u);
  // The bar has ten cells, so 50 % fills five.
  EXPECT_EQ(alpha.children[0].label, "█████░░░░░ 50% · no activity");
  EXPECT_FALSE(alpha.children[0].enabled);
  EXPECT_EQ(alpha.children[1].label, "Copy Next Command");

  // Choosing "Copy Next Command" the way a panel does puts the command on the clipboard.
  int copy_id = alpha.children[1].id;
  GVariant* ev = off_main([&] {
    return watcher.call(name, path.c_str(), "com.canonical.dbusmenu", "Event",
                        g_variant_new("(isvu)", copy_id, "clicked", g_variant_new_int32(0), 0u));
  });
  if (ev) g_variant_unref(ev);
  // The reply to Event need not mean that the copy has happened, so the clipboard is polled.
  ASSERT_TRUE(pump_until([&] { return !host_->copied().empty(); }));
  EXPECT_EQ(host_->copied(), std::vector<std::string>{"/kelpa-plan 3"});

  // A primary click toggles the window: shown, then hidden.
  auto activate = [&] {
    GVariant* r = off_main([&] {
      return watcher.call(name, "/StatusNotifierItem", "org.kde.StatusNotifierItem", "Activate",
                          g_variant_new("(ii)", 0, 0));
    });
    if (r) g_variant_unref(r);
  };
  activate();
  ASSERT_TRUE(pump_until([&] { return host_->main->visible.load(); }));
  EXPECT_TRUE(host_->main->focused);
  // The toggle asks for visibility and focus, and the first click left the window with both, so
  // this one hides it.
  activate();
  ASSERT_TRUE(pump_until([&] { return !host_->main->visible.load(); }));
}

}  // namespace
}  // namespace kelpa::platform
