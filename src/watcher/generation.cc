/*
 * Keeps stored projects and session logs in step with the disk while the watcher runs.
 * process_watcher_events collects queued changes in a Backlog and refreshes what is due, trying
 * again when the cache is busy. poll_degraded_roots covers roots whose native watch failed and
 * looks for new projects under the scan roots. Both loops share GenerationRoots, which records the
 * known roots and how they are followed, and NativeWatchHandle; each of these guards itself with a
 * mutex. A StopSignal ends both loops.
 */
#include "watcher/generation.h"

#include <sys/stat.h>

#include <map>
#include <set>
#include <unordered_set>

#include "core/app_handle.h"
#include "core/paths.h"
#include "core/text.h"
#include "scan/discovery.h"
#include "sessions/file_indexer.h"
#include "store/db.h"
#include "store/pool.h"
#include "store/project_repo.h"
#include "watcher/refresh.h"

namespace kelpa::watcher {

// Builds a lookup key that ignores repeated and trailing slashes: /a//b/ and /a/b both become "/",
// "a", "b", each followed by a NUL. A NUL cannot occur in a path, so different component lists
// never share a key. Dots and links are not resolved.
std::string path_key(const fs::path& p) {
  std::string key;
  for (const fs::path& part : p) {
    if (part.empty()) continue;
    key += part.native();
    key += '\0';
  }
  return key;
}

namespace {

bool add_path(std::vector<fs::path>& list, const fs::path& p) {
  for (const auto& q : list) {
    if (same_path(q, p)) return false;
  }
  list.push_back(p);
  return true;
}

}  // namespace

GenerationRoots::GenerationRoots(std::vector<fs::path> watch_roots) {
  for (auto& r : watch_roots) add(r);
}

// Returns the first match in the order the roots were added, so of two nested roots the earlier
// one wins.
std::optional<fs::path> GenerationRoots::root_of(const fs::path& path) const {
  std::shared_lock lock(mu_);
  for (const auto& r : watch_) {
    if (path_starts_with(path, r)) return r;
  }
  return std::nullopt;
}

// The key set and the list change under one lock, so when the event loop and the poller offer the
// same root, just one of them gets true and goes on to watch it.
bool GenerationRoots::add(const fs::path& root) {
  std::unique_lock lock(mu_);
  if (!keys_.insert(path_key(root)).second) return false;
  watch_.push_back(root);
  return true;
}

std::vector<fs::path> GenerationRoots::native() const {
  std::shared_lock lock(mu_);
  return {native_.begin(), native_.end()};
}

std::vector<fs::path> GenerationRoots::polled() const {
  std::shared_lock lock(mu_);
  return {polled_.begin(), polled_.end()};
}

// The polled entry must go as well, or the poller would keep refreshing a root that is watched
// natively. A second call changes nothing.
void GenerationRoots::set_native(const fs::path& root) {
  const std::string key = path_key(root);
  std::unique_lock lock(mu_);
  if (native_keys_.insert(key).second) native_.push_back(root.native());
  if (polled_keys_.erase(key) > 0) {
    std::erase_if(polled_, [&](const std::string& q) { return same_path(fs::path(q), root); });
  }
}

// A root in the native list stays there: handle_errors matches errors against that list, and
// set_native later takes the root out of polling again.
void GenerationRoots::add_polled(const fs::path& root) {
  std::string key = path_key(root);
  std::unique_lock lock(mu_);
  if (polled_keys_.insert(std::move(key)).second) polled_.push_back(root.native());
}

// The lock is held through the call so that release cannot destroy the watcher halfway. After
// release the pointer is null and this fails.
Result<void> NativeWatchHandle::watch(const fs::path& root, bool session_root) {
  std::lock_guard lock(mu_);
  if (!watcher_) return AppError::io("watcher generation stopped");
  return session_root ? watcher_->watch_recursive_without_links(root) : watcher_->watch_recursive(root);
}

void NativeWatchHandle::release() {
  // Declared before the lock, so it is destroyed after the lock is released: the watcher's
  // teardown runs without holding mu_.
  std::unique_ptr<NativeWatcher> gone;
  std::lock_guard lock(mu_);
  gone = std::move(watcher_);
}

// Takes the last non-empty component, so /p/.planning/ counts although its filename() is empty.
// The disk is not consulted.
bool is_planning_folder(const fs::path& path) {
  fs::path last;
  for (const auto& c : path) {
    if (!c.empty()) last = c;
  }
  return last.native() == ".planning";
}

// TrayNavigate is not sent from here. The last branch takes whatever the tests above did not
// match, so a new event type needs its own branch or it goes out as a watcher status change.
void emit_app_event(AppHandle& app, const AppEvent& event) {
  Json payload;  // null unless the event carries data
  std::string_view name;
  if (std::holds_alternative<app_event::TrayNavigate>(event)) return;
  if (auto* boot = std::get_if<app_event::BootReady>(&event)) {
    name = "boot-ready";
    payload = Json::object();
    payload["cachePath"] = boot->cache_path;
  } else if (std::holds_alternative<app_event::SettingsChanged>(event)) {
    name = "settings-changed";
  } else if (std::holds_alternative<app_event::DailyActivityUpdated>(event)) {
    name = "daily_activity_updated";
  } else if (auto* project = std::get_if<app_event::ProjectUpdated>(&event)) {
    name = "project:updated";
    payload = Json::object();
    payload["id"] = project->id;
  } else if (auto* session = std::get_if<app_event::SessionNew>(&event)) {
    name = "session:new";
    payload = Json::object();
    payload["id"] = session->id;
    payload["projectId"] = session->project_id ? Json(*session->project_id) : Json(nullptr);
  } else {
    name = "watcher:status-changed";
  }
  (void)app.emit(name, payload);
}

// Matches the two root folders themselves; a path below one of them gives nothing, so callers pass
// the root, not a log file.
std::optional<sessions::SessionSource> session_source_for_root(const fs::path& home, const fs::path& path) {
  if (same_path(path, home / ".claude" / "projects")) return sessions::SessionSource::Claude;
  if (same_path(path, home / ".codex" / "sessions")) return sessions::SessionSource::Codex;
  return std::nullopt;
}

namespace {

// Inode numbers are unique only within one file system, so the device is part of the key.
struct FolderKey {
  dev_t dev;
  ino_t ino;
  bool operator<(const FolderKey& o) const { return dev != o.dev ? dev < o.dev : ino < o.ino; }
};

bool has_jsonl_extension(const fs::path& p) {
  const std::string name = p.filename().native();
  auto dot = name.rfind('.');
  // A name whose only dot is its first character has no extension.
  return dot != std::string::npos && dot != 0 && name.compare(dot + 1, std::string::npos, "jsonl") == 0;
}

// `folder` is a real folder (or the root, which may be a link to one).
void collect_into(const fs::path& folder, std::vector<fs::path>& out, std::set<FolderKey>& visited,
                  const struct stat& st) {
  // Bind mounts can still lead back up the tree.
  if (!visited.insert({st.st_dev, st.st_ino}).second) return;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    fs::path p = folder / it->path().filename();
    // lstat reports a symbolic link as a link, neither folder nor regular file, so links below the
    // root are skipped and cannot form a cycle.
    struct stat entry{};
    if (::lstat(p.c_str(), &entry) != 0) continue;
    if (S_ISDIR(entry.st_mode)) {
      collect_into(p, out, visited, entry);
    } else if (S_ISREG(entry.st_mode) && has_jsonl_extension(p)) {
      out.push_back(std::move(p));
    }
  }
}

}  // namespace

// Appends to out without clearing it. stat follows a link here, unlike lstat below the root, so a
// linked root is still walked; a missing path adds nothing.
void collect_jsonl_files_sync(const fs::path& folder, std::vector<fs::path>& out) {
  struct stat st{};
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
  std::set<FolderKey> visited;
  collect_into(folder, out, visited, st);
}

// A failure gives an empty list, which a caller cannot tell from a folder without logs.
std::vector<fs::path> collect_jsonl_files(const fs::path& folder) {
  auto r = Runtime::instance().blocking([&]() -> Result<std::vector<fs::path>> {
    std::vector<fs::path> out;
    collect_jsonl_files_sync(folder, out);
    return out;
  });
  return r ? std::move(r).value() : std::vector<fs::path>{};
}

void refresh_session_file(AppHandle& app, const Context& ctx, const fs::path& path, sessions::SessionSource source) {
  (void)refresh::refresh_session_file(app, ctx, path, source);
}

namespace {
// A null signal means the work runs to its end.
bool stopped(const StopSignal* stop) { return stop && stop->stopped; }
}  // namespace

// Refreshes a planning folder as one project and a session root log by log; other roots are
// ignored. The stop is tested between logs, so one already started is finished.
void refresh_root(AppHandle& app, const Context& ctx, const fs::path& home, const fs::path& root,
                  const StopSignal* stop) {
  if (is_planning_folder(root)) {
    (void)refresh::refresh_project_planning_dir_for_app(app, ctx, root);
    return;
  }
  auto source = session_source_for_root(home, root);
  if (!source) return;
  for (const auto& file : collect_jsonl_files(root)) {
    if (stopped(stop)) return;
    refresh_session_file(app, ctx, file, *source);
  }
}

// One pass that stores projects not yet known. For each candidate it takes a step from the scan
// gate, reads the known paths again if needed, and refreshes the project only when its path is
// new.
void poll_scan_roots_once_for_app(AppHandle& app, const Context& ctx, const fs::path& home,
                                  const std::vector<fs::path>& scan_roots, const StopSignal* stop) {
  std::unordered_set<std::string> known;
  // Read again whenever a scan command began since the last read: what it stored is not new.
  std::optional<std::uint64_t> known_after_scans;
  auto read_known = [&](std::uint64_t scans_begun) {
    known.clear();
    auto stored = ctx.pool->with_connection([](store::Connection& conn) {
      return store::project_repo::list_project_planning_paths(conn);
    });
    if (stored) {
      for (auto& planning : *stored) known.insert(std::move(planning));
    }
    known_after_scans = scans_begun;
  };
  for (const auto& root : scan_roots) {
    if (stopped(stop)) return;
    auto candidates = Runtime::instance().blocking([&] { return scan::discover_planning_dirs(root, home); });
    if (!candidates) continue;
    for (const auto& candidate : *candidates) {
      // A scan command under way stores this project itself; the pass waits for it to end,
      // and holds the next one back while it stores a project of its own.
      auto step = ctx.watcher->scan_gate().begin_polling_step([stop] { return stopped(stop); });
      if (!step) return;
      // The empty optional differs from any number, so the first candidate reads the store. If
      // that step reports 3 scans begun, the set is reused until a step reports another number,
      // such as 4.
      if (known_after_scans != step->scans_begun()) read_known(step->scans_begun());
      // Inserting also marks the candidate as seen, so overlapping scan roots do not refresh it
      // twice on one reading of the store.
      if (!known.insert(path_display(candidate.planning_path)).second) continue;
      (void)refresh::refresh_project_planning_dir_for_app(app, ctx, candidate.planning_path);
    }
  }
}

// The flag changes under the mutex: otherwise a waiter could test it, miss the notification and
// sleep on until its deadline.
void StopSignal::stop() {
  {
    std::lock_guard lock(mu);
    stopped = true;
  }
  cv.notify_all();
}

// True means stopped, false means the deadline came. A deadline already past returns at once.
bool StopSignal::wait_until(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(mu);
  return cv.wait_until(lock, deadline, [&] { return stopped.load(); });
}

// Compares what the store holds about each log with the file on disk. It starts from the stored
// entries, so a log without one is not reported. A root whose lookup fails is left out and the
// others still count.
std::vector<SessionFileChange> logs_changed_since_indexed(const Context& ctx, const fs::path& home,
                                                          const std::vector<fs::path>& roots) {
  std::vector<SessionFileChange> changed;
  for (const auto& root : roots) {
    const auto source = session_source_for_root(home, root);
    if (!source) continue;
    auto ends = sessions::file_indexer::load_parsed_ends(*ctx.pool, *source);
    if (!ends) continue;
    auto found = Runtime::instance().blocking([&]() -> Result<std::vector<SessionFileChange>> {
      std::vector<SessionFileChange> out;
      for (const auto& [text, end] : *ends) {
        const fs::path path = text;
        if (path_starts_with(path, root) && sessions::file_indexer::log_changed_since_read(path, end)) {
          out.push_back({path, *source});
        }
      }
      return out;
    });
    if (!found) continue;
    changed.insert(changed.end(), found->begin(), found->end());
  }
  std::sort(changed.begin(), changed.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
  return changed;
}

// Runs on each poll tick and each ProjectsStored message, so roots.add filters out folders already
// known. A folder whose native watch fails goes to polling, and later calls here do not try it
// again.
void adopt_stored_projects(AppHandle& app, const Context& ctx, GenerationRoots& roots, NativeWatchHandle& native) {
  auto stored = ctx.pool->with_connection([](store::Connection& conn) {
    return store::project_repo::list_project_planning_paths(conn);
  });
  if (!stored) return;
  bool changed = false;
  for (const std::string& planning_text : *stored) {
    const fs::path planning = planning_text;
    if (!roots.add(planning)) continue;
    auto watched = native.watch(planning, false);
    if (watched) {
      roots.set_native(planning);
      changed |= ctx.watcher->set_root_status(WatcherRootStatus::native(path_display(planning)));
    } else {
      roots.add_polled(planning);
      changed |= ctx.watcher->set_root_status(
          WatcherRootStatus::polling_from_error(path_display(planning), watched.error().display()));
    }
  }
  if (changed) emit_app_event(app, app_event::WatcherStatusChanged{});
}

namespace {

using Clock = std::chrono::steady_clock;

// The changes the event task has still to refresh: new ones are due at once, ones that failed
// because the cache was busy after their back-off. Keyed by path, so a change that comes again
// while one is waiting is refreshed once.
class Backlog {
 public:
  // A path already waiting becomes due now but keeps its back-off, so if the cache is still busy
  // the delay goes on growing. Only the event loop uses the backlog, hence no lock.
  void add(ChangeBatch batch, Clock::time_point now) {
    for (auto& dir : batch.planning_dirs) due_now(projects_[dir], now);
    for (auto& file : batch.files) {
      auto& entry = files_[file.path];
      entry.source = file.source;
      due_now(entry, now);
    }
    for (auto& root : batch.session_roots) add_path(session_roots_, root);
  }

  // Tells the loop how long it may sleep. A waiting session root counts as overdue, and no value
  // means there is nothing to wake up for.
  std::optional<Clock::time_point> next_due() const {
    if (!session_roots_.empty()) return Clock::time_point::min();
    std::optional<Clock::time_point> next;
    auto consider = [&](const Entry& e) {
      if (!e.taken && (!next || e.due < *next)) next = e.due;
    };
    for (const auto& [_, e] : projects_) consider(e);
    for (const auto& [_, e] : files_) consider(e);
    return next;
  }

  // Everything due by `now`, marked as being refreshed until it is done or retried.
  ChangeBatch take_due(Clock::time_point now) {
    ChangeBatch batch;
    for (auto& [dir, e] : projects_) {
      if (!e.taken && e.due <= now) {
        e.taken = true;
        batch.planning_dirs.push_back(dir);
      }
    }
    for (auto& [path, e] : files_) {
      if (!e.taken && e.due <= now) {
        e.taken = true;
        batch.files.push_back({path, e.source});
      }
    }
    // Session roots carry no back-off: they leave the backlog here, and refresh_due puts back the
    // single logs that found the cache busy.
    batch.session_roots = std::exchange(session_roots_, {});
    return batch;
  }

  // Erasing also forgets the back-off, so a later failure starts again from the first delay.
  void done_project(const fs::path& dir) { projects_.erase(dir); }
  void done_file(const fs::path& path) { files_.erase(path); }

  // Tried again after its back-off, unless its folder or log is gone meanwhile.
  void retry_project(const fs::path& dir, Clock::time_point now) { retry(projects_, dir, now); }
  void retry_file(const fs::path& path, Clock::time_point now) { retry(files_, path, now); }

 private:
  struct Entry {
    Clock::time_point due;
    std::chrono::milliseconds backoff{0};
    bool taken = false;
    sessions::SessionSource source = sessions::SessionSource::Claude;
  };

  static void due_now(Entry& e, Clock::time_point now) {
    e.due = now;
    e.taken = false;
  }

  static void retry(std::map<fs::path, Entry>& entries, const fs::path& path, Clock::time_point now) {
    auto it = entries.find(path);
    if (it == entries.end()) return;
    std::error_code ec;
    if (!fs::exists(path, ec)) {
      entries.erase(it);
      return;
    }
    Entry& e = it->second;
    // With a first delay of D the waits run D, 2D, 4D and so on, up to RETRY_MAX_DELAY.
    e.backoff = e.backoff.count() == 0 ? RETRY_FIRST_DELAY : std::min(e.backoff * 2, RETRY_MAX_DELAY);
    e.due = now + e.backoff;
    e.taken = false;
  }

  std::map<fs::path, Entry> projects_;
  std::map<fs::path, Entry> files_;
  std::vector<fs::path> session_roots_;
};

// One pass over what is due. Once a refresh found the cache busy, the rest of the pass waits
// for the next try with it: each attempt would only wait out the busy timeout again.
void refresh_due(AppHandle& app, const Context& ctx, const fs::path& home, Backlog& backlog,
                 const StopSignal* stop) {
  const Clock::time_point now = Clock::now();
  // The entries are only marked as taken. Each must end in done or retry, since next_due and
  // take_due pass over taken ones.
  ChangeBatch work = backlog.take_due(now);
  bool busy = false;
  for (const auto& dir : work.planning_dirs) {
    if (busy) {
      backlog.retry_project(dir, now);
      continue;
    }
    auto rescanned = refresh::refresh_project_planning_dir_for_app(app, ctx, dir);
    // Only a busy cache earns a retry. Another error counts as done, and the project waits for its
    // next change.
    if (!rescanned && store::is_busy_error(rescanned.error())) {
      busy = true;
      // The attempt may have waited out the busy timeout, so the back-off runs from the present
      // time, not from the start of the pass.
      backlog.retry_project(dir, Clock::now());
    } else {
      backlog.done_project(dir);
    }
  }
  std::vector<sessions::file_indexer::LogFile> files;
  for (auto& f : work.files) files.push_back({std::move(f.path), f.source});
  for (const auto& root : work.session_roots) {
    if (stopped(stop)) return;
    const auto source = session_source_for_root(home, root);
    if (!source) continue;
    for (auto& path : collect_jsonl_files(root)) files.push_back({std::move(path), *source});
  }
  if (files.empty()) return;
  if (busy) {
    for (const auto& f : files) {
      // add creates the entry that a log from a session root lacks, and retry_file then moves it
      // from due now to after its back-off. retry_file alone would find no entry and lose the log.
      backlog.add({{}, {{f.path, f.source}}, {}}, now);
      backlog.retry_file(f.path, now);
    }
    return;
  }
  std::set<fs::path> failed_busy;
  // The logs go in as one batch. A log that is not among the failures, or failed for a reason
  // other than a busy cache, is done.
  for (auto& failure : refresh::refresh_session_files(app, ctx, files)) {
    if (store::is_busy_error(failure.error)) failed_busy.insert(std::move(failure.path));
  }
  const Clock::time_point after = Clock::now();
  for (const auto& f : files) {
    if (!failed_busy.count(f.path)) {
      backlog.done_file(f.path);
      continue;
    }
    // Logs of a session root were not in the backlog yet.
    backlog.add({{}, {{f.path, f.source}}, {}}, now);
    backlog.retry_file(f.path, after);
  }
}

void handle_errors(AppHandle& app, const Context& ctx, GenerationRoots& roots, const WatchErrors& errors) {
  const std::vector<fs::path> native_roots = roots.native();
  for (const auto& error : errors.errors) {
    std::vector<fs::path> affected;
    // An error without a path names no root, so all native ones fall back to polling.
    if (error.paths.empty()) {
      affected = native_roots;
    } else {
      for (const auto& p : error.paths) {
        for (const auto& r : native_roots) {
          if (path_starts_with(p, r)) {
            affected.push_back(r);
            break;
          }
        }
      }
    }
    for (const auto& r : affected) {
      roots.add_polled(r);
      if (ctx.watcher->set_root_status(WatcherRootStatus::polling_from_error(path_display(r), error.message))) {
        emit_app_event(app, app_event::WatcherStatusChanged{});
      }
    }
  }
}

// A root back on disk is watched natively again and refreshed: what it holds now may differ
// from what was stored before it went.
void handle_restored(AppHandle& app, const Context& ctx, const fs::path& home, GenerationRoots& roots,
                     const RootsRestored& restored, Backlog& backlog) {
  ChangeBatch refresh;
  for (const auto& r : restored.roots) {
    roots.set_native(r);
    if (ctx.watcher->set_root_status(WatcherRootStatus::native(path_display(r)))) {
      emit_app_event(app, app_event::WatcherStatusChanged{});
    }
    if (is_planning_folder(r)) {
      refresh.planning_dirs.push_back(r);
    } else if (session_source_for_root(home, r)) {
      refresh.session_roots.push_back(r);
    }
  }
  // Going through the backlog gives these refreshes the same retry on a busy cache.
  backlog.add(std::move(refresh), Clock::now());
}

}  // namespace

// Each round refreshes what is due, sleeps until a message or the next due time, then moves
// messages into the backlog. It ends once the queue is closed or the stop signal is set.
void process_watcher_events(AppHandle& app, const Context& ctx, const fs::path& home,
                            std::shared_ptr<GenerationRoots> roots, std::shared_ptr<NativeWatchHandle> native,
                            std::shared_ptr<EventQueue> queue, std::shared_ptr<StopSignal> stop) {
  Backlog backlog;
  // Logs written before the watch began may have sent no event, so they are put in first.
  backlog.add({{}, logs_changed_since_indexed(ctx, home, roots->native()), {}}, Clock::now());
  auto handle = [&](WatcherDebounceEvent& message) {
    if (auto* batch = std::get_if<ChangeBatch>(&message)) {
      backlog.add(std::move(*batch), Clock::now());
    } else if (auto* errors = std::get_if<WatchErrors>(&message)) {
      handle_errors(app, ctx, *roots, *errors);
    } else if (auto* restored = std::get_if<RootsRestored>(&message)) {
      handle_restored(app, ctx, home, *roots, *restored, backlog);
    } else if (std::holds_alternative<ProjectsStored>(message)) {
      adopt_stored_projects(app, ctx, *roots, *native);
    }
  };
  while (true) {
    refresh_due(app, ctx, home, backlog, stop.get());
    const auto due = backlog.next_due();
    std::optional<WatcherDebounceEvent> message = due ? queue->pop_until(*due) : queue->pop();
    // Tested before the message is used: one popped during shutdown is dropped.
    if (queue->closed() || stopped(stop.get())) return;
    if (!message) continue;
    handle(*message);
    // What queued up while the last pass ran goes into the next one.
    while (auto more = queue->try_pop()) handle(*more);
  }
}

// Each tick refreshes the polled roots, looks for new projects under the scan roots, then adopts
// the stored ones, so a project found in this pass is also watched from this tick on.
void poll_degraded_roots(AppHandle& app, const Context& ctx, const fs::path& home,
                         const std::vector<fs::path>& scan_roots, std::shared_ptr<GenerationRoots> roots,
                         std::shared_ptr<NativeWatchHandle> native, std::shared_ptr<StopSignal> stop,
                         std::chrono::milliseconds period) {
  // Due times count from this fixed start, so they do not drift, and tick 0 runs at once. With a
  // 60 s period and a first pass of 150 s, ticks 1 and 2 follow without a wait, and tick 3 comes
  // at 180 s if they are quick.
  const auto start = std::chrono::steady_clock::now();
  std::uint64_t tick = 0;
  // Tick n falls due at start + n * period; a pass that overran is followed by the missed ticks.
  while (!stop->wait_until(start + period * tick)) {
    ++tick;
    for (const auto& root : roots->polled()) {
      if (stop->stopped) return;
      // A planning folder that is gone keeps its project as it was, as a full scan leaves it;
      // the native watcher waits for its return.
      std::error_code ec;
      if (is_planning_folder(root) && !fs::is_directory(root, ec)) continue;
      refresh_root(app, ctx, home, root, stop.get());
    }
    if (stop->stopped) return;
    poll_scan_roots_once_for_app(app, ctx, home, scan_roots, stop.get());
    if (stop->stopped) return;
    adopt_stored_projects(app, ctx, *roots, *native);
  }
}

}  // namespace kelpa::watcher
