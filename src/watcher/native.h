// The file-system watcher the watcher generations run on: recursive watches with a debouncer
// that delivers batches of changed paths, or batches of errors, on a thread of its own. The
// desktop host installs the platform's implementation; nothing here knows which one.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace kelpa::watcher {

struct WatchError {
  std::string message;                       // the system's words, e.g. "Permission denied"
  std::vector<std::filesystem::path> paths;  // what it concerns; may be empty
};

// A path that keeps changing is still delivered this long after its first change that is not
// delivered yet, however busy it stays: a log written every few hundred milliseconds would
// otherwise never fall quiet for the debounce timeout, and would not be refreshed until its
// writer stopped. Well below the two seconds a line may take to reach the cache, which leaves
// room for the refresh itself on a busy machine.
inline constexpr std::chrono::milliseconds DEBOUNCE_MAX_DELAY{1000};

// Most folders one root is watched in. A link in a planning folder that leads into a large tree
// would otherwise take a watch for every folder there; past the cap the root is polled instead.
// Session folders hold a folder per project and per session with helpers, so theirs is larger.
inline constexpr std::size_t PLANNING_WATCH_CAP = 2048;
inline constexpr std::size_t SESSION_WATCH_CAP = 32768;
// The start of the error text of a root past its cap.
inline constexpr std::string_view TOO_MANY_FOLDERS = "Too many folders to watch";

// One delivery of the debouncer: changed paths (one entry per debounced event), errors, or
// roots that are watched again after they had gone.
struct DebouncedDelivery {
  std::vector<std::vector<std::filesystem::path>> events;
  std::vector<WatchError> errors;
  std::vector<std::filesystem::path> restored;
};

class NativeWatcher {
 public:
  // Called on the watcher's own thread, one delivery at a time.
  using Callback = std::function<void(DebouncedDelivery)>;

  // Stops delivery without waiting for the watcher's thread.
  virtual ~NativeWatcher() = default;

  // Watches a folder and every folder below it, including folders created later, up to
  // PLANNING_WATCH_CAP folders. A link below the root is entered only when it leads to a folder
  // inside the folder that holds the root (a planning folder's project) or inside the root.
  // The error's message is the system's text for why the root cannot be watched. A root that
  // is missing, or that goes later, is waited for: once it is there again it is watched as
  // before and reported in `restored`.
  virtual Result<void> watch_recursive(const std::filesystem::path& root) = 0;

  // The same, but no link below the root is entered (the root itself may be one), and up to
  // SESSION_WATCH_CAP folders. Session-log folders are watched so: a link to "/" there would
  // otherwise cost one watch per folder of the system. A watcher that never follows links
  // needs no override.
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
