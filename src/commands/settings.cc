/*
 * Answers the page's calls for the boot status, the settings and the watcher's state, and carries
 * out a settings save. A save has two phases: storing the row and switching autostart, where a
 * failed switch puts the old row back, and then telling the rest of the program through the
 * watcher, the events and the tray. Nothing in the second phase undoes the stored row.
 */
#include "commands/settings.h"

#include <cstdio>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "app/app_config.h"
#include "core/app_handle.h"
#include "commands/dispatcher.h"
#include "core/events.h"
#include "core/runtime.h"
#include "scan/roots.h"
#include "watcher/service.h"

namespace kelpa::commands::settings {

BootStatus get_boot_status_from_state(const AppState& state) { return state.boot_status; }

Result<kelpa::settings::AppSettings> get_settings(const AppState& state) {
  return kelpa::settings::load_or_initialize(*state.pool, state.home_dir);
}

Result<kelpa::settings::AppSettings> save_settings_with_autostart_backend(AppHandle& app, const AppState& state,
                                                         const kelpa::settings::SettingsInput& input,
                                                         kelpa::settings::autostart::AutostartBackend& backend) {
  std::lock_guard lock(*state.settings_lock);
  // Must be read before the save overwrites the row, since it serves both to detect a changed flag
  // and to restore. The lock is held until the return, so no other save can slip in between.
  KELPA_ASSIGN_OR_RETURN(kelpa::settings::AppSettings previous, kelpa::settings::load_or_initialize(*state.pool, state.home_dir));
  KELPA_ASSIGN_OR_RETURN(kelpa::settings::AppSettings stored, kelpa::settings::save(*state.pool, state.home_dir, input));

  // A save that leaves the flag alone does not touch the backend: false to false skips this block,
  // false to true calls set_enabled(true).
  if (stored.autostart_enabled != previous.autostart_enabled) {
    std::optional<std::string> task_failure;
    // Exceptions are caught inside the task and carried out as text in `task_failure`.
    Result<void> switched = Runtime::instance().blocking([&]() -> Result<void> {
      try {
        return backend.set_enabled(stored.autostart_enabled);
      } catch (const std::exception& e) {
        task_failure = e.what();
      } catch (...) {
        task_failure = "panic";
      }
      // Reached only after a caught exception. The result then reads as success, which is why the
      // check below looks at `task_failure` as well.
      return {};
    });
    if (!switched || task_failure) {
      // The old row goes back before the failure is reported. If the restore fails too, its error
      // is returned instead of the autostart one.
      KELPA_TRY(kelpa::settings::save(*state.pool, state.home_dir, kelpa::settings::SettingsInput::from_settings(previous)));
      // Tested first because after an exception `switched` holds no error to take.
      if (task_failure) return AppError::settings("autostart task failed: " + *task_failure);
      return std::move(switched).error();
    }
  }

  // Stays false when the host runs no watcher or the restart fails, and then no status event is
  // sent.
  bool statuses_changed = false;
  if (app.runs_watcher()) {
    auto rebuilt = watcher::service::start_watcher_service_for_app(app, state.watcher_context());
    if (rebuilt) {
      statuses_changed = *rebuilt;
    } else {
      // Only logged: the settings are already stored, so a failed restart does not fail the save.
      std::fprintf(stderr, "watcher restart failed after settings save: %s\n", rebuilt.error().display().c_str());
    }
  }

  KELPA_TRY(app.emit("settings-changed", event_json(AppEvent{app_event::SettingsChanged{}})));
  if (statuses_changed) {
    KELPA_TRY(app.emit("watcher:status-changed", event_json(AppEvent{app_event::WatcherStatusChanged{}})));
  }
  app.request_tray_refresh();
  return stored;
}

Result<kelpa::settings::AppSettings> save_settings_for_app(AppHandle& app, const AppState& state, const kelpa::settings::SettingsInput& input) {
  // The backend is the only thing chosen here; the function above takes it as a parameter so that
  // a caller can supply another.
  auto backend = kelpa::settings::autostart::FrameworkAutostartBackend::for_home(state.home_dir);
  return save_settings_with_autostart_backend(app, state, input, backend);
}

Result<Json> watcher_status_json(const AppState& state) {
  Json j = state.watcher->status().to_json();
  KELPA_ASSIGN_OR_RETURN(kelpa::settings::AppSettings settings, kelpa::settings::load_or_initialize(*state.pool, state.home_dir));
  Json missing = Json::array();
  for (const auto& root : settings.scan_roots) {
    const std::filesystem::path path = kelpa::scan::roots::normalize_scan_root(root, state.home_dir);
    // With an error code `exists` reports a failed lookup through `ec` instead of throwing, so one
    // unreadable root does not end the loop.
    std::error_code ec;
    if (std::filesystem::exists(path, ec) || ec) continue;  // a folder that cannot be looked at is not known missing
    missing.push_back({{"root", root}, {"path", path.string()}});
  }
  j["missingScanRoots"] = std::move(missing);
  return j;
}

}  // namespace kelpa::commands::settings

namespace kelpa::commands {

void register_settings_commands(CommandTable& table) {
  table.add("get_boot_status", Access::Page, [](const Args&, CommandContext& ctx) {
    return CommandReply::success(settings::get_boot_status_from_state(ctx.state).to_json());
  });
  table.add("get_settings", Access::Page, [](const Args&, CommandContext& ctx) {
    return CommandReply::from(settings::get_settings(ctx.state), [](const kelpa::settings::AppSettings& s) { return s.to_json(); });
  });
  table.add("save_settings", Access::Page, [](const Args& args, CommandContext& ctx) {
    auto raw = args.required_value("input");
    if (raw.failed()) return raw.reject();
    auto decoded = kelpa::settings::SettingsInput::from_json(*raw.value);
    if (!decoded.input) return CommandReply::rejected(args.invalid("input", decoded.error));
    return CommandReply::from(settings::save_settings_for_app(ctx.app, ctx.state, *decoded.input),
                              [](const kelpa::settings::AppSettings& s) { return s.to_json(); });
  });
  table.add("get_watcher_status", Access::Page, [](const Args&, CommandContext& ctx) {
    // The body already builds the JSON, so the converter hands it through unchanged.
    return CommandReply::from(settings::watcher_status_json(ctx.state), [](Json j) { return j; });
  });
}

}  // namespace kelpa::commands
