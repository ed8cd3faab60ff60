// One watcher generation's moving parts: the messages from the debouncer to the event task,
// the polled roots, the stop signal, and the event and polling tasks with the refreshes they run.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <variant>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/events.h"
#include "core/json.h"
#include "sessions/records.h"
#include "watcher/native.h"
#include "watcher/queue.h"
#include "watcher/status.h"


namespace kelpa {
class AppHandle;
}  // namespace kelpa
namespace kelpa::store {
class Pool;
}  // namespace kelpa::store

namespace kelpa::watcher {

namespace fs = std::filesystem;

// What the watcher's tasks reach: the cache, the home folder and the status slot. Copies share
// the pool and the slot.
struct Context {
  std::shared_ptr<store::Pool> pool;
  fs::path home_dir;
  std::shared_ptr<WatcherRuntime> watcher;
};

// One message from the debouncer's callback to the event task.
struct ProjectChange {
  fs::path planning_dir;
};
struct SessionFileChange {
  fs::path path;
  sessions::SessionSource source;
};
// Something under a session root changed that no single log stands for (the native watcher's
// queue overflowed, say): every log under it is refreshed.
struct SessionRootChange {
  fs::path root;
};
struct WatchErrors {
  std::vector<WatchError> errors;
};
using WatcherDebounceEvent = std::variant<ProjectChange, SessionFileChange, SessionRootChange, WatchErrors>;
using EventQueue = BoundedQueue<WatcherDebounceEvent>;
inline constexpr std::size_t EVENT_QUEUE_CAPACITY = 128;

// The polled roots of one generation, shared by its event task (which adds) and its polling task.
struct PollingRoots {
  mutable std::shared_mutex mu;
  std::vector<fs::path> roots;
  std::vector<fs::path> snapshot() const;
};
void add_polling_root(PollingRoots& list, const fs::path& root);

// Whether the last non-empty component is ".planning", so a trailing separator makes no difference.
bool is_planning_folder(const fs::path& path);

// Emits an application event in its plain form ("project:updated" {"id"}, "session:new" {"id",
// "projectId"}, the others without payload); failures are dropped. Any thread.
void emit_app_event(AppHandle& app, const AppEvent& event);

// Claude for home/.claude/projects, Codex for home/.codex/sessions, nothing otherwise.
std::optional<sessions::SessionSource> session_source_for_root(const fs::path& home, const fs::path& path);

// Every regular file named "*.jsonl" below the folder, depth first. The folder itself may be a
// link; links below it, to folders or files, are not followed, and nothing but regular files
// is taken (a FIFO or a device named like a log is no log), as in the bulk index run.
std::vector<fs::path> collect_jsonl_files(const fs::path& folder);
void collect_jsonl_files_sync(const fs::path& folder, std::vector<fs::path>& out);

// Set when the generation is torn down; the tasks end at their next wait, and a pass in
// progress ends before its next item.
struct StopSignal {
  std::atomic<bool> stopped{false};
  std::mutex mu;
  std::condition_variable cv;
  void stop();
  // Waits until `deadline` or the stop; true when stopped.
  bool wait_until(std::chrono::steady_clock::time_point deadline);
};

// A planning folder is rescanned, a session root has every log refreshed (until `stop` is
// set), anything else is left.
void refresh_root(AppHandle& app, const Context& ctx, const fs::path& home, const fs::path& root,
                  const StopSignal* stop = nullptr);

// Refreshes one log and drops the outcome.
void refresh_session_file(AppHandle& app, const Context& ctx, const fs::path& path, sessions::SessionSource source);

// One pass over the scan roots: every planning folder not stored yet is scanned and announced,
// until `stop` is set.
void poll_scan_roots_once_for_app(AppHandle& app, const Context& ctx, const fs::path& home,
                                  const std::vector<fs::path>& scan_roots, const StopSignal* stop = nullptr);

// The event task's loop: runs until the queue closes.
void process_watcher_events(AppHandle& app, const Context& ctx, const fs::path& home,
                            const std::vector<fs::path>& native_roots, std::shared_ptr<PollingRoots> polling,
                            std::shared_ptr<EventQueue> queue, std::shared_ptr<StopSignal> stop = nullptr);

// The polling task's loop: a pass at once, then one per period (missed periods are caught up),
// until stopped.
void poll_degraded_roots(AppHandle& app, const Context& ctx, const fs::path& home,
                         const std::vector<fs::path>& scan_roots, std::shared_ptr<PollingRoots> polling,
                         std::shared_ptr<StopSignal> stop, std::chrono::milliseconds period);

}  // namespace kelpa::watcher
