// The file-system watcher the watcher generations run on: recursive watches with a debouncer
// that delivers batches of changed paths, or batches of errors, on a thread of its own. The
// desktop host installs the platform's implementation; nothing here knows which one.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/error.h"

namespace kelpa::watcher {

struct WatchError {
  std::string message;                       // the system's words, e.g. "Permission denied"
  std::vector<std::filesystem::path> paths;  // what it concerns; may be empty
};

// One delivery of the debouncer: either changed paths (one entry per debounced event) or errors.
struct DebouncedDelivery {
  std::vector<std::vector<std::filesystem::path>> events;
  std::vector<WatchError> errors;
};

class NativeWatcher {
 public:
  // Called on the watcher's own thread, one delivery at a time.
  using Callback = std::function<void(DebouncedDelivery)>;

  // Stops delivery without waiting for the watcher's thread.
  virtual ~NativeWatcher() = default;

  // Watches a folder and every folder below it, including folders created later. The error's
  // message is the system's text for why the root cannot be watched.
  virtual Result<void> watch_recursive(const std::filesystem::path& root) = 0;

  // The same, but a link to a folder below the root is not entered (the root itself may be
  // one). Session-log folders are watched so: a link to "/" there would otherwise cost one
  // watch per folder of the system. A watcher that never follows links needs no override.
  virtual Result<void> watch_recursive_without_links(const std::filesystem::path& root) {
    return watch_recursive(root);
  }
};

using NativeWatcherFactory =
    std::function<Result<std::unique_ptr<NativeWatcher>>(std::chrono::milliseconds timeout, NativeWatcher::Callback)>;

// The factory later watcher generations use. Without one, no root can be watched natively and
// every root is polled. Any thread.
void set_native_watcher_factory(NativeWatcherFactory factory);
NativeWatcherFactory native_watcher_factory();

}  // namespace kelpa::watcher
