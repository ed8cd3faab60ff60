// Starts the desktop program again and again and quits it through its tray menu while work
// is under way: a watched STATE.md is changed once its tray item appears, and the quit lands
// around the watcher's rescan and the tray refresh it asks for. Every run must exit with
// status 0 and write no sanitizer report.
//
// It plays the panel: it owns org.kde.StatusNotifierWatcher on the session bus, so run it
// on a private bus with a display (tests/platform/quit_stress.sh does both).
//
// usage: kelpa-quit-stress PROGRAM RUNS WORK_DIR
#include <fcntl.h>
#include <gio/gio.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* MENU_PATH = "/MenuBar";

std::mutex registered_mu;
std::vector<std::string> registered;

void on_watcher_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                     GVariant* params, GDBusMethodInvocation* invocation, gpointer) {
  if (std::string_view(method) == "RegisterStatusNotifierItem") {
    const gchar* service = nullptr;
    g_variant_get(params, "(&s)", &service);
    std::lock_guard lock(registered_mu);
    registered.emplace_back(service);
  }
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

GDBusConnection* own_watcher_name() {
  GError* error = nullptr;
  GDBusConnection* conn = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!conn) {
    std::fprintf(stderr, "no session bus: %s\n", error->message);
    std::exit(2);
  }
  static const char* xml = R"(<node><interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
  </interface></node>)";
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(xml, nullptr);
  static const GDBusInterfaceVTable vtable = {on_watcher_call, nullptr, nullptr, {}};
  g_dbus_connection_register_object(conn, "/StatusNotifierWatcher", node->interfaces[0], &vtable, nullptr,
                                    nullptr, nullptr);
  g_dbus_node_info_unref(node);  // the registration holds the interface
  GVariant* r = g_dbus_connection_call_sync(conn, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                            "org.freedesktop.DBus", "RequestName",
                                            g_variant_new("(su)", "org.kde.StatusNotifierWatcher", 4u),
                                            nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
  if (r) g_variant_unref(r);
  return conn;
}

GVariant* call(GDBusConnection* conn, const std::string& dest, const char* path, const char* iface,
               const char* method, GVariant* args) {
  GError* error = nullptr;
  GVariant* r = g_dbus_connection_call_sync(conn, dest.c_str(), path, iface, method, args, nullptr,
                                            G_DBUS_CALL_FLAGS_NONE, 20000, nullptr, &error);
  if (error) g_error_free(error);
  return r;
}

// The id of the entry labelled "Quit" among the menu's top-level entries.
std::optional<int> quit_entry(GDBusConnection* conn, const std::string& name) {
  GVariant* menu = call(conn, name, "/StatusNotifierItem", "org.freedesktop.DBus.Properties", "Get",
                        g_variant_new("(ss)", "org.kde.StatusNotifierItem", "Menu"));
  if (!menu) return std::nullopt;
  GVariant* inner = nullptr;
  g_variant_get(menu, "(v)", &inner);
  std::string path = g_variant_get_string(inner, nullptr);
  g_variant_unref(inner);
  g_variant_unref(menu);
  if (path != MENU_PATH) return std::nullopt;
  GVariant* layout = call(conn, name, path.c_str(), "com.canonical.dbusmenu", "GetLayout",
                          g_variant_new("(ii@as)", 0, 1, g_variant_new_strv(nullptr, 0)));
  if (!layout) return std::nullopt;
  std::optional<int> id;
  GVariant* root = g_variant_get_child_value(layout, 1);
  GVariant* children = g_variant_get_child_value(root, 2);
  for (gsize i = 0; i < g_variant_n_children(children); ++i) {
    GVariant* boxed = g_variant_get_child_value(children, i);
    GVariant* child = g_variant_get_variant(boxed);
    gint32 child_id = 0;
    GVariant* props = nullptr;
    g_variant_get_child(child, 0, "i", &child_id);
    props = g_variant_get_child_value(child, 1);
    const gchar* label = nullptr;
    if (g_variant_lookup(props, "label", "&s", &label) && std::string_view(label) == "Quit") id = child_id;
    g_variant_unref(props);
    g_variant_unref(child);
    g_variant_unref(boxed);
  }
  g_variant_unref(children);
  g_variant_unref(root);
  g_variant_unref(layout);
  if (!id) return std::nullopt;
  return id;
}

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s PROGRAM RUNS WORK_DIR\n", argv[0]);
    return 2;
  }
  const std::string program = argv[1];
  const int runs = std::atoi(argv[2]);
  const fs::path work = argv[3];

  // Each run's line as it happens, even when a sanitizer ends this program at exit.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  GDBusConnection* conn = own_watcher_name();
  // The connection's method calls are served by the default main context, on its own thread.
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  std::thread serve([loop] { g_main_loop_run(loop); });

  const fs::path home = work / "home";
  const fs::path state_md = home / "Documents/stress/.planning/STATE.md";
  fs::create_directories(state_md.parent_path());
  std::ofstream(home / "Documents/stress/.planning/ROADMAP.md") << "# Roadmap\n\n- [ ] **Phase 1: Start**\n";
  std::ofstream(state_md) << "Phase: 1\n";
  for (const char* dir : {"data", "cache", "config"}) fs::create_directories(work / dir);
  ::setenv("HOME", home.c_str(), 1);
  ::setenv("XDG_DATA_HOME", (work / "data").c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (work / "cache").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (work / "config").c_str(), 1);

  int failures = 0;
  for (int run = 0; run < runs; ++run) {
    const fs::path err = work / ("run-" + std::to_string(run) + ".err");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    char* child_argv[] = {const_cast<char*>(program.c_str()), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, child_argv, environ) != 0) {
      std::perror("posix_spawn");
      std::exit(2);
    }
    posix_spawn_file_actions_destroy(&actions);

    const std::string marker = "-" + std::to_string(pid) + "-";
    std::string item;
    auto deadline = std::chrono::steady_clock::now() + 60s;
    while (item.empty() && std::chrono::steady_clock::now() < deadline) {
      {
        std::lock_guard lock(registered_mu);
        for (const auto& name : registered) {
          if (name.find(marker) != std::string::npos) item = name;
        }
      }
      if (item.empty()) std::this_thread::sleep_for(5ms);
    }
    bool quit = false;
    if (!item.empty()) {
      // The watched planning file changes first. The quit follows 0 to 999 ms later, spread over
      // the runs, so that it lands before the rescan (the watcher waits 500 ms for changes to
      // settle), while it runs, or while the tray refresh it asks for waits on its 250 ms timer;
      // the shortest delays also meet the first tray refresh still pending.
      std::ofstream(state_md, std::ios::app) << "touched " << run << "\n";
      std::this_thread::sleep_for(std::chrono::milliseconds((run * 37) % 1000));
      // Every tray refresh rebuilds the menu under new ids, and the item refuses a click on an id
      // it no longer has: as a panel does, look the entry up again and click once more.
      for (int attempt = 0; attempt < 5 && !quit; ++attempt) {
        std::optional<int> entry = quit_entry(conn, item);
        if (!entry) break;
        GVariant* r = call(conn, item, MENU_PATH, "com.canonical.dbusmenu", "Event",
                           g_variant_new("(isvu)", *entry, "clicked", g_variant_new_int32(0), 0u));
        if (r) g_variant_unref(r);
        quit = r != nullptr;
      }
    }

    int status = 0;
    bool exited = false;
    deadline = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < deadline) {
      if (::waitpid(pid, &status, WNOHANG) == pid) {
        exited = true;
        break;
      }
      std::this_thread::sleep_for(5ms);
    }
    if (!exited) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
    }
    const std::string said = read_file(err);
    const bool report =
        said.find("Sanitizer") != std::string::npos || said.find("runtime error:") != std::string::npos;
    const bool ok = quit && exited && WIFEXITED(status) && WEXITSTATUS(status) == 0 && !report;
    if (!ok) {
      ++failures;
      std::printf("run %d: %s%s, status %d%s\n", run, quit ? "quit sent" : "no tray item, or its Quit refused",
                  exited ? "" : ", did not exit", WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status),
                  report ? ", sanitizer report in " : "");
      if (report) std::printf("  %s\n", err.c_str());
    }
  }
  std::printf("%d of %d runs quit with status 0 and no sanitizer report\n", runs - failures, runs);
  g_main_loop_quit(loop);
  serve.join();
  g_main_loop_unref(loop);
  g_object_unref(conn);
  return failures == 0 ? 0 : 1;
}
