// Watcher generations: the watch roots derived from the settings and the stored projects, and
// the start of a generation that replaces the running one.
#pragma once

#include <filesystem>
#include <vector>

#include "error.h"

namespace kelpa {
struct AppState;
class AppHandle;
}  // namespace kelpa

namespace kelpa::watcher::service {

struct WatcherConfig {
  // Planning folders of the stored projects, then the session folders that exist; no duplicates.
  std::vector<std::filesystem::path> watch_roots;
  // The scan roots, expanded, walked by the polling pass for new planning folders.
  std::vector<std::filesystem::path> polled_scan_roots;
  // Whether resetting the recorded statuses to native changed them.
  bool statuses_changed = false;
};

// Loads the settings, derives the roots and records every watch root as native. Any thread but
// a blocking-pool one.
Result<WatcherConfig> configure_watcher_roots(const AppState& state);

// Builds a new generation from the settings and projects as stored now and installs it in place
// of the running one. True when the recorded statuses changed. Any thread but a blocking-pool one.
Result<bool> start_watcher_service_for_app(AppHandle& app, const AppState& state);

}  // namespace kelpa::watcher::service
