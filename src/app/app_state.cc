/*
 * Builds the application state and the two values taken from it, the boot report as JSON and the
 * context for the watcher.
 */
#include "app/app_state.h"

#include "watcher/generation.h"

namespace kelpa {

Json BootStatus::to_json() const {
  Json j = Json::object();
  j["appDataDir"] = app_data_dir;
  j["cachePath"] = cache_path;
  j["cacheReady"] = cache_ready;
  j["walEnabled"] = wal_enabled;
  j["migrationsApplied"] = migrations_applied;
  j["settingsInitialized"] = settings_initialized;
  return j;
}

AppState AppState::create(std::shared_ptr<store::Pool> pool, std::filesystem::path home_dir,
                          std::filesystem::path app_data_dir, std::filesystem::path cache_path,
                          BootStatus boot_status) {
  AppState s;
  s.pool = std::move(pool);
  s.home_dir = std::move(home_dir);
  s.app_data_dir = std::move(app_data_dir);
  s.cache_path = std::move(cache_path);
  s.boot_status = std::move(boot_status);
  // Each create call makes a new runtime and lock, so only copies of one state exclude each other
  // through settings_lock; a second create would not.
  s.watcher = std::make_shared<watcher::WatcherRuntime>();
  s.settings_lock = std::make_shared<std::mutex>();
  return s;
}

watcher::Context AppState::watcher_context() const { return {pool, home_dir, watcher}; }

}  // namespace kelpa
