// Bodies of get_boot_status, get_settings, save_settings and get_watcher_status.
#pragma once

#include "app/app_state.h"
#include "settings/autostart.h"
#include "core/error.h"
#include "settings/settings.h"

namespace kelpa {
class AppHandle;
}  // namespace kelpa

namespace kelpa::commands {
class CommandTable;
}

namespace kelpa::commands::settings {

BootStatus get_boot_status_from_state(const AppState& state);

Result<kelpa::settings::AppSettings> get_settings(const AppState& state);

// Under the settings lock: stores the input, switches launch at login when the flag changed
// (restoring the previous row when that fails), rebuilds the watcher, emits "settings-changed"
// (and "watcher:status-changed" when a root's status changed) and requests a tray refresh.
Result<kelpa::settings::AppSettings> save_settings_with_autostart_backend(AppHandle& app, const AppState& state,
                                                         const kelpa::settings::SettingsInput& input,
                                                         kelpa::settings::autostart::AutostartBackend& backend);

// The watcher's root statuses ({"roots": [...]}) and "missingScanRoots": each scan root of the
// settings that is not on disk, as the settings hold it ("root") and expanded ("path"), so the
// page can say it is not watched yet. Fails only when the settings cannot be loaded.
Result<Json> watcher_status_json(const AppState& state);

Result<kelpa::settings::AppSettings> save_settings_for_app(AppHandle& app, const AppState& state, const kelpa::settings::SettingsInput& input);

}  // namespace kelpa::commands::settings

namespace kelpa::commands {
void register_settings_commands(CommandTable& table);
}
