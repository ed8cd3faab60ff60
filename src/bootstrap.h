// Start-up steps that need no window: folders, cache database, settings, shared state.
#pragma once

#include <filesystem>

#include "app_state.h"
#include "error.h"

namespace kelpa::bootstrap {

inline constexpr const char* APP_IDENTIFIER = "com.vorlane.kelpa-dashboard";

struct Paths {
  std::filesystem::path home_dir;
  std::filesystem::path app_data_dir;
  std::filesystem::path cache_path;
};

// Home from $HOME (else the password database); data folder $XDG_DATA_HOME (default
// ~/.local/share) joined with the application identifier.
Result<Paths> resolve_paths();

// Creates the data folder, opens and migrates cache.db (resetting a database written by a
// newer build once), loads or creates the settings, records the boot status, builds the state.
Result<AppState> bootstrap_from_paths(const Paths& paths);

}  // namespace kelpa::bootstrap
