// The one value through which commands and background tasks reach the shared resources.
// Copies share the pool, the watcher runtime and the settings lock.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>

#include "core/json.h"
#include "store/pool.h"
#include "watcher/status.h"

namespace kelpa::watcher {
struct Context;
}  // namespace kelpa::watcher

namespace kelpa {

struct BootStatus {
  std::string app_data_dir;
  std::string cache_path;
  bool cache_ready = false;
  bool wal_enabled = false;
  std::uint32_t migrations_applied = 0;
  bool settings_initialized = false;

  Json to_json() const;
};

struct AppState {
  std::filesystem::path home_dir;
  std::filesystem::path app_data_dir;
  std::filesystem::path cache_path;
  BootStatus boot_status;
  std::shared_ptr<store::Pool> pool;
  std::shared_ptr<watcher::WatcherRuntime> watcher;
  // Held by save_settings from start to end; guards no data.
  std::shared_ptr<std::mutex> settings_lock;

  static AppState create(std::shared_ptr<store::Pool> pool, std::filesystem::path home_dir,
                         std::filesystem::path app_data_dir, std::filesystem::path cache_path,
                         BootStatus boot_status);

  // The pool, home folder and status slot, for the watcher's tasks.
  watcher::Context watcher_context() const;
};

}  // namespace kelpa
