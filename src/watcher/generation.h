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
#include <unordered_set>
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

struct SessionFileChange {
  fs::path path;
  sessions::SessionSource source;
};

// What one delivery of the debouncer changed, refreshed by the event task in one pass.
struct ChangeBatch {
  std::vector<fs::path> planning_dirs;  // each a planning folder whose project is rescanned
  std::vector<SessionFileChange> files;
  // Session roots under which something changed that no single log stands for (the native
  // watcher's queue overflowed, say): every log under them is refreshed.
  std::vector<fs::path> session_roots;
  bool empty() const { return planning_dirs.empty() && files.empty() && session_roots.empty(); }
};
struct WatchErrors {
  std::vector<WatchError> errors;
};
// Roots that had gone and are watched natively again.
struct RootsRestored {
  std::vector<fs::path> roots;
};
// Projects were stored by a scan command: those not watched yet are watched from now on.
struct ProjectsStored {};
using WatcherDebounceEvent = std::variant<ChangeBatch, WatchErrors, RootsRestored, ProjectsStored>;
using EventQueue = BoundedQueue<WatcherDebounceEvent>;
inline constexpr std::size_t EVENT_QUEUE_CAPACITY = 128;

// The roots of one generation, shared by the debouncer's callback, the event task and the
// polling task: every folder changes are sorted by (the configured watch roots in their order,
// then planning folders of projects stored later), which of them are watched natively (watch
// errors name these), and which the polling pass refreshes.
class GenerationRoots {
 public:
  explicit GenerationRoots(std::vector<fs::path> watch_roots = {});
  // The first root that `path` is or lies below.
  std::optional<fs::path> root_of(const fs::path& path) const;
  // Adds a root at the end; false when it is there already (component-wise).
  bool add(const fs::path& root);
  std::vector<fs::path> native() const;
  std::vector<fs::path> polled() const;
  // Watched natively from now on, and no longer polled.
  void set_native(const fs::path& root);
  // Polled from now on; it stays among the native roots, whose events still arrive.
  void add_polled(const fs::path& root);

 private:
  mutable std::shared_mutex mu_;
  std::vector<fs::path> watch_;
  std::unordered_set<std::string> keys_;
  // The keys beside each list let a generation adopt thousands of stored projects one by one
  // without comparing each with every root before it. These two lists are read whole and
  // seldom, so they hold the paths as text: a path object also keeps each of its parts.
  std::vector<std::string> native_;
  std::unordered_set<std::string> native_keys_;
  std::vector<std::string> polled_;
  std::unordered_set<std::string> polled_keys_;
};

// The generation's native watcher as its tasks reach it, to watch roots added later. Released
// when the generation is torn down; watching fails from then on. Any thread.
class NativeWatchHandle {
 public:
  explicit NativeWatchHandle(std::unique_ptr<NativeWatcher> watcher) : watcher_(std::move(watcher)) {}
  // Planning folders follow the links that stay inside their project; session roots none.
  Result<void> watch(const fs::path& root, bool session_root);
  void release();

 private:
  std::mutex mu_;
  std::unique_ptr<NativeWatcher> watcher_;
};

// Paths that same_path calls equal share this key: their non-empty components.
std::string path_key(const fs::path& p);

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

// The logs under the session roots among `roots` whose size, modification time or file differ
// from their index state, or that hold bytes past where it says the last read stopped: those
// changed while no watcher ran. The index states of each source are read in one query, and each
// log costs one stat. Logs the index has never read are left to the index command.
std::vector<SessionFileChange> logs_changed_since_indexed(const Context& ctx, const fs::path& home,
                                                          const std::vector<fs::path>& roots);

// Watches the planning folders of stored projects that `roots` does not hold yet, natively
// where it can and polled otherwise, records their statuses, and emits one
// "watcher:status-changed" when that changed the list.
void adopt_stored_projects(AppHandle& app, const Context& ctx, GenerationRoots& roots, NativeWatchHandle& native);

// One pass over the scan roots: every planning folder not stored yet is scanned and announced,
// until `stop` is set.
void poll_scan_roots_once_for_app(AppHandle& app, const Context& ctx, const fs::path& home,
                                  const std::vector<fs::path>& scan_roots, const StopSignal* stop = nullptr);

// A refresh that failed because the cache was busy is tried again after this long at first,
// twice as long after each further failure, at most RETRY_MAX_DELAY.
inline constexpr std::chrono::milliseconds RETRY_FIRST_DELAY{500};
inline constexpr std::chrono::milliseconds RETRY_MAX_DELAY{30'000};

// The event task's loop: first the logs that changed while no watcher ran, then each message
// of the queue, the changes queued meanwhile taken in the same pass, until the queue closes.
// Refreshes that fail because the cache is busy are kept and tried again with back-off until
// they succeed or their folder or log is gone.
void process_watcher_events(AppHandle& app, const Context& ctx, const fs::path& home,
                            std::shared_ptr<GenerationRoots> roots, std::shared_ptr<NativeWatchHandle> native,
                            std::shared_ptr<EventQueue> queue, std::shared_ptr<StopSignal> stop);

// The polling task's loop: a pass at once, then one per period (missed periods are caught up),
// until stopped. A pass refreshes the polled roots (a planning folder that is gone is left as a
// full scan leaves it), walks the scan roots for new planning folders, and then watches the
// projects stored since the generation started.
void poll_degraded_roots(AppHandle& app, const Context& ctx, const fs::path& home,
                         const std::vector<fs::path>& scan_roots, std::shared_ptr<GenerationRoots> roots,
                         std::shared_ptr<NativeWatchHandle> native, std::shared_ptr<StopSignal> stop,
                         std::chrono::milliseconds period);

}  // namespace kelpa::watcher
