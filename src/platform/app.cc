#include "platform/app.h"

#include <gtk/gtk.h>
#include <malloc.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <memory>
#include <thread>

#include "app/app_state.h"
#include "settings/autostart.h"
#include "app/bootstrap.h"
#include "platform/gtk_compat.h"
#include "platform/gtk_host.h"
#include "platform/single_instance.h"
#include "platform/startup_marks.h"
#include "platform/tray_hooks.h"
#include "core/runtime.h"
#include "updater/updater.h"
#include "watcher/status.h"

namespace kelpa::platform {

namespace {

constexpr int FATAL_EXIT = 101;
constexpr int SETUP_FAILED_EXIT = 1;
constexpr const char* FATAL_DIALOG_TITLE = "KELPA Dashboard could not start";
// How long quitting waits for the background work under way to finish.
constexpr guint QUIT_DRAIN_BUDGET_MS = 3000;

// Start-up allocates and frees a great deal (the page's first answers, the first scan), and
// glibc keeps freed memory in its arenas for reuse: handed back once things have settled, it
// does not stay resident for the whole session.
constexpr guint SETTLED_AFTER_SECONDS = 5;

gboolean trim_heap(gpointer) noexcept {
  malloc_trim(0);
  return G_SOURCE_REMOVE;
}

bool has_switch(int argc, char** argv, const char* name) {
  for (int i = 1; i < argc; ++i) {
    if (argv[i] && std::strcmp(argv[i], name) == 0) return true;
  }
  return false;
}

// The bootstrap runs on the runtime while the GUI thread goes on serving its main context, so
// that the web process starts, the entry page and its bundle are served and the page is
// painted meanwhile; the page's calls queue up in the host and are answered once the state
// is registered. The watcher generation is started here too, so file changes flow from the
// first moment.
Result<AppState> run_bootstrap_serving_the_page(AppHandle& app) {
  auto promise = std::make_shared<std::promise<Result<AppState>>>();
  auto future = promise->get_future();
  Runtime::instance().spawn([promise, &app] {
    try {
      promise->set_value(app::bootstrap_app(app));
    } catch (const std::exception& e) {
      promise->set_value(AppError::io(e.what()));
    }
    g_main_context_wakeup(nullptr);
  });
  while (future.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
    g_main_context_iteration(nullptr, TRUE);
  }
  return future.get();
}

// A user who started the program from the menu never sees standard error: the reason start-up
// ended is shown in a window too, which stays until the user closes it.
void show_fatal_dialog(const std::string& text) {
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_CLOSE, "%s",
                                             FATAL_DIALOG_TITLE);
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), FATAL_DIALOG_TITLE);
  gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
}

void fail_setup(Host& host, const AppError& error) {
  std::fprintf(stderr, "Failed to setup app: error encountered during setup hook: %s\n", error.display().c_str());
  std::fflush(stderr);
  // The window would only wait for a state that never comes.
  (void)host.hide_main_window();
  show_fatal_dialog(error.display());
}

Result<void> show_dashboard_window(Host& host) {
  // A failing unminimize or focus does not keep the window from showing.
  (void)host.unminimize_main_window();
  KELPA_TRY(host.show_main_window());
  (void)host.focus_main_window();
  return ok();
}

// Registers the state, sets up the tray and shows the window unless this is a launch at login
// with a working tray.
Result<void> manage_app_state_and_tray(GtkHost& host, const TrayHooks& tray, std::shared_ptr<AppState> state,
                                       bool autostart) {
  host.set_app_state(std::move(state));
  Result<void> tray_result = tray.setup ? tray.setup(host, host.app_handle())
                                        : Result<void>(AppError::io("no tray is available in this build"));
  if (tray_result && autostart) return ok();
  if (!tray_result) {
    std::fprintf(stderr, "tray setup failed: %s\n", tray_result.error().display().c_str());
    std::fflush(stderr);
  }
  return show_dashboard_window(host);
}

// Quitting. The watcher's threads, the tray's refresh timer and every task and job on the
// runtime may still use the host, so each is stopped or finished before the host goes: the
// watcher generation is torn down (its threads let go of the host), the tray is closed (its
// pending refresh cancelled, no new tray work), then the runtime is drained. Its tasks may
// wait for the GUI thread, so this thread serves the main context meanwhile. Should they not
// finish within the budget (a long scan, a file system that does not answer), the process
// ends here with `code`, tearing nothing down, so that nothing can use what is gone.
int shut_down(GtkHost& host, const TrayHooks& tray, const std::shared_ptr<AppState>& state, int code) {
  if (state) state->watcher->replace_supervisor(nullptr);
  if (tray.close) tray.close(host);

  auto drained = std::make_shared<std::atomic<bool>>(false);
  std::thread drain([drained] {
    Runtime::instance().drain();
    drained->store(true);
    g_main_context_wakeup(nullptr);
  });
  bool timed_out = false;
  guint timeout = g_timeout_add(
      QUIT_DRAIN_BUDGET_MS,
      [](gpointer flag) -> gboolean {
        *static_cast<bool*>(flag) = true;
        return G_SOURCE_REMOVE;
      },
      &timed_out);
  while (!drained->load() && !timed_out) g_main_context_iteration(nullptr, TRUE);
  if (!drained->load()) {
    std::fflush(nullptr);
    std::_Exit(code);
  }
  drain.join();
  if (!timed_out) g_source_remove(timeout);
  if (tray.release) tray.release(host);
  return code;
}

}  // namespace

int run_desktop_app(const app::AppContext& context, int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  const bool autostart = settings::autostart::is_autostart_launch(argc, argv);
  const bool automation = has_switch(argc, argv, AUTOMATION_SWITCH);

  g_set_prgname(std::string(app::PACKAGE_NAME).c_str());
  g_set_application_name(std::string(app::PRODUCT_NAME).c_str());
  rendering_environment().apply(has_gpu_render_node());
  rendering_environment().lighten_script_engine();
  rendering_environment().alias_foreign_system_fonts(std::string(g_get_user_runtime_dir()) + "/" +
                                                     std::string(app::IDENTIFIER));
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "failed to run KELPA Dashboard: cannot open the display\n");
    return FATAL_EXIT;
  }
  KELPA_STARTUP_MARK("gtk-init");

  // A second start on the same data folder and session bus hands over to the first one. One
  // that has just quit may still hold the name: its silence is waited out once.
  std::unique_ptr<SingleInstance> instance;
  if (auto paths = app::resolve_paths()) {
    const std::string id = application_id(app::IDENTIFIER, paths->app_data_dir.native());
    for (int attempt = 0; attempt < 2; ++attempt) {
      instance = std::make_unique<SingleInstance>(id);
      if (!instance->another_runs()) break;
      // A launch at login finds the program already running: nothing to bring forward.
      if (autostart) {
        std::fprintf(stderr, "KELPA Dashboard is already running; this start ends\n");
        return 0;
      }
      if (instance->activate_the_other()) {
        std::fprintf(stderr, "KELPA Dashboard is already running; its window was brought forward\n");
        return 0;
      }
      instance.reset();
      if (attempt == 1) {
        std::fprintf(stderr, "failed to run KELPA Dashboard: another start holds its place on the session bus "
                             "and does not answer\n");
        return FATAL_EXIT;
      }
    }
  }

  // The program's own path, read now: once an update has replaced the file, /proc/self/exe
  // names the old, deleted one, and a restart must start the new one.
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  updater::UpdaterOptions update_options;
  update_options.endpoints = context.updater.endpoints;
  update_options.pubkey = context.updater.pubkey;
  update_options.current_version = context.version;
  if (!ec) {
    update_options.install_dir = exe.parent_path();
    update_options.identifier = std::string(app::IDENTIFIER);
    update_options.program_name = exe.filename().string();
  }
  updater::Updater updater(update_options);
  GtkHostOptions options;
  options.argv = std::move(args);
  if (!ec) options.exe_path = exe.string();
  options.allow_automation = automation;
  options.web_view_at_start = !autostart;
  options.tray = tray_hooks();
  options.updater = &updater;
  GtkHost host(context, options);
  if (auto created = host.create_main_window(); !created) {
    std::fprintf(stderr, "failed to run KELPA Dashboard: %s\n", created.error().display().c_str());
    return FATAL_EXIT;
  }

  KELPA_STARTUP_MARK("window-created");
  // A later start brings the window forward, unless start-up has failed and its reason is
  // what is on screen.
  bool setup_failed = false;
  if (instance) {
    instance->on_activate([&host, &setup_failed] {
      if (!setup_failed) (void)show_dashboard_window(host);
    });
  }
  // A launch at login stays hidden until the tray is known to work; any other shows the window
  // at once rather than after the bootstrap.
  if (!autostart) (void)show_dashboard_window(host);
  auto state = run_bootstrap_serving_the_page(host.app_handle());
  KELPA_STARTUP_MARK("bootstrap-done");
  g_timeout_add_seconds(SETTLED_AFTER_SECONDS, trim_heap, nullptr);
  if (!state) {
    setup_failed = true;
    fail_setup(host, state.error());
    return SETUP_FAILED_EXIT;
  }
  auto shared = std::make_shared<AppState>(std::move(state).value());
  if (auto managed = manage_app_state_and_tray(host, options.tray, shared, autostart); !managed) {
    setup_failed = true;
    fail_setup(host, managed.error());
    return shut_down(host, options.tray, shared, SETUP_FAILED_EXIT);
  }
  KELPA_STARTUP_MARK("window-shown");
  return shut_down(host, options.tray, shared, host.run_event_loop());
}

}  // namespace kelpa::platform
