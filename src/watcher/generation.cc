#include "watcher/generation.h"

#include <sys/stat.h>

#include <set>
#include <unordered_set>

#include "core/app_handle.h"
#include "core/paths.h"
#include "core/text.h"
#include "scan/discovery.h"
#include "store/pool.h"
#include "store/project_repo.h"
#include "watcher/refresh.h"

namespace kelpa::watcher {

std::vector<fs::path> PollingRoots::snapshot() const {
  std::shared_lock lock(mu);
  return roots;
}

bool is_planning_folder(const fs::path& path) {
  fs::path last;
  for (const auto& c : path) {
    if (!c.empty()) last = c;
  }
  return last.native() == ".planning";
}

void add_polling_root(PollingRoots& list, const fs::path& root) {
  std::unique_lock lock(list.mu);
  for (const auto& r : list.roots) {
    if (same_path(r, root)) return;
  }
  list.roots.push_back(root);
}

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

std::optional<sessions::SessionSource> session_source_for_root(const fs::path& home, const fs::path& path) {
  if (same_path(path, home / ".claude" / "projects")) return sessions::SessionSource::Claude;
  if (same_path(path, home / ".codex" / "sessions")) return sessions::SessionSource::Codex;
  return std::nullopt;
}

namespace {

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

void collect_jsonl_files_sync(const fs::path& folder, std::vector<fs::path>& out) {
  struct stat st{};
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
  std::set<FolderKey> visited;
  collect_into(folder, out, visited, st);
}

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
bool stopped(const StopSignal* stop) { return stop && stop->stopped; }
}  // namespace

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

void poll_scan_roots_once_for_app(AppHandle& app, const Context& ctx, const fs::path& home,
                                  const std::vector<fs::path>& scan_roots, const StopSignal* stop) {
  std::unordered_set<std::string> known;
  auto stored = ctx.pool->with_connection([](store::Connection& conn) {
    return store::project_repo::list_project_snapshots(conn);
  });
  if (stored) {
    for (const auto& p : *stored) known.insert(p.planning_path);
  }
  for (const auto& root : scan_roots) {
    if (stopped(stop)) return;
    auto candidates = Runtime::instance().blocking([&] { return scan::discover_planning_dirs(root, home); });
    if (!candidates) continue;
    for (const auto& candidate : *candidates) {
      if (stopped(stop)) return;
      if (!known.insert(path_display(candidate.planning_path)).second) continue;
      (void)refresh::refresh_project_planning_dir_for_app(app, ctx, candidate.planning_path);
    }
  }
}

void StopSignal::stop() {
  {
    std::lock_guard lock(mu);
    stopped = true;
  }
  cv.notify_all();
}

bool StopSignal::wait_until(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(mu);
  return cv.wait_until(lock, deadline, [&] { return stopped.load(); });
}

void process_watcher_events(AppHandle& app, const Context& ctx, const fs::path& home,
                            const std::vector<fs::path>& native_roots, std::shared_ptr<PollingRoots> polling,
                            std::shared_ptr<EventQueue> queue, std::shared_ptr<StopSignal> stop) {
  while (auto message = queue->pop()) {
    if (auto* project = std::get_if<ProjectChange>(&*message)) {
      refresh_root(app, ctx, home, project->planning_dir);
    } else if (auto* file = std::get_if<SessionFileChange>(&*message)) {
      refresh_session_file(app, ctx, file->path, file->source);
    } else if (auto* session_root = std::get_if<SessionRootChange>(&*message)) {
      refresh_root(app, ctx, home, session_root->root, stop.get());
    } else if (auto* errors = std::get_if<WatchErrors>(&*message)) {
      for (const auto& error : errors->errors) {
        const WatcherReasonCategory category = category_from_error_message(error.message);
        std::vector<fs::path> affected;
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
          add_polling_root(*polling, r);
          if (ctx.watcher->set_root_status(WatcherRootStatus::polling(path_display(r), category))) {
            emit_app_event(app, app_event::WatcherStatusChanged{});
          }
        }
      }
    }
  }
}

void poll_degraded_roots(AppHandle& app, const Context& ctx, const fs::path& home,
                         const std::vector<fs::path>& scan_roots, std::shared_ptr<PollingRoots> polling,
                         std::shared_ptr<StopSignal> stop, std::chrono::milliseconds period) {
  const auto start = std::chrono::steady_clock::now();
  std::uint64_t tick = 0;
  // Tick n falls due at start + n * period; a pass that overran is followed by the missed ticks.
  while (!stop->wait_until(start + period * tick)) {
    ++tick;
    for (const auto& root : polling->snapshot()) {
      if (stop->stopped) return;
      refresh_root(app, ctx, home, root, stop.get());
    }
    if (stop->stopped) return;
    poll_scan_roots_once_for_app(app, ctx, home, scan_roots, stop.get());
  }
}

}  // namespace kelpa::watcher
