// Watcher generations: the watch roots derived from the settings and the stored projects, the
// routing of debounced changes, and the start of a generation that replaces the running one.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "core/error.h"
#include "watcher/native.h"
#include "watcher/generation.h"

namespace kelpa {
class AppHandle;
}  // namespace kelpa

namespace kelpa::watcher::service {

namespace fs = std::filesystem;

inline constexpr std::chrono::milliseconds DEBOUNCE_TIMEOUT{500};
inline constexpr std::chrono::seconds POLLING_PERIOD{POLLING_INTERVAL_SECONDS};

struct WatcherConfig {
  fs::path home;
  // Planning folders of the stored projects, then the session folders that exist; no duplicates.
  std::vector<fs::path> watch_roots;
  // The scan roots, expanded, walked by the polling pass for new planning folders.
  std::vector<fs::path> polled_scan_roots;
  // Whether resetting the recorded statuses to native changed them.
  bool statuses_changed = false;
};

// Loads the settings and derives the roots; records nothing. Start-up runs it so that a stored
// scan root that no longer validates ends start-up, also where no watcher is started. Any
// thread.
Result<WatcherConfig> derive_watcher_config(const Context& ctx);

// derive_watcher_config, then records every watch root as native: only a watcher start does
// this, so with no watcher running the status lists no root. Any thread.
Result<WatcherConfig> configure_watcher_roots(const Context& ctx);

// Paths to last-seen times (ms); a flush takes every entry whose window has passed.
template <class V>
struct PathDebouncer {
  std::uint64_t window_ms = 500;
  std::map<fs::path, std::pair<std::uint64_t, V>> pending;
  std::mutex mu;
};
struct NoSource {};
using ProjectDebouncer = PathDebouncer<NoSource>;
using SessionFileDebouncer = PathDebouncer<sessions::SessionSource>;

// The debouncer's callback: sorts changed paths by the watch root they lie under into project
// rescans and log refreshes, one batch per delivery, forwards errors and restored roots, and
// hands everything to the queue (waiting while it is full). Runs on the native watcher's thread.
class ChangeRouter {
 public:
  ChangeRouter(std::vector<fs::path> watch_roots, std::shared_ptr<EventQueue> queue);
  ChangeRouter(std::shared_ptr<GenerationRoots> roots, std::shared_ptr<EventQueue> queue);
  void handle_debounced_events(DebouncedDelivery delivery);
  void handle_debounced_events(DebouncedDelivery delivery, std::uint64_t now_ms);

 private:
  std::shared_ptr<GenerationRoots> roots_;
  std::shared_ptr<ProjectDebouncer> projects_;
  std::shared_ptr<SessionFileDebouncer> sessions_;
  std::shared_ptr<EventQueue> queue_;
};

// Builds a new generation from the settings and projects as stored now with the given native
// watcher and installs it in place of the running one. True when the recorded statuses changed.
Result<bool> start_watcher_service(AppHandle& app, const Context& ctx, const NativeWatcherFactory& factory,
                                   std::chrono::milliseconds polling_period = POLLING_PERIOD);

// The same with the installed native watcher. Any thread but a blocking-pool one.
Result<bool> start_watcher_service_for_app(AppHandle& app, const Context& ctx);

}  // namespace kelpa::watcher::service
