#include "watcher/service.h"

#include <algorithm>

#include "app_handle.h"
#include "app_state.h"
#include "runtime.h"
#include "settings.h"
#include "store/project_repo.h"
#include "watcher/roots.h"

namespace kelpa::watcher::service {

namespace fs = std::filesystem;

namespace {

Result<std::vector<fs::path>> stored_planning_folders(store::Pool& pool) {
  return pool.with_connection([](store::Connection& conn) -> Result<std::vector<fs::path>> {
    KELPA_ASSIGN_OR_RETURN(auto projects, store::project_repo::list_project_snapshots(conn));
    std::vector<fs::path> out;
    out.reserve(projects.size());
    for (const auto& p : projects) out.emplace_back(p.planning_path);
    return out;
  });
}

}  // namespace

Result<WatcherConfig> configure_watcher_roots(const AppState& state) {
  KELPA_ASSIGN_OR_RETURN(AppSettings settings, settings::load_or_initialize(*state.pool, state.home_dir));
  WatcherConfig config;
  KELPA_ASSIGN_OR_RETURN(config.polled_scan_roots, roots::derive_polling_scan_roots(state.home_dir, settings));
  KELPA_ASSIGN_OR_RETURN(std::vector<fs::path> planning, stored_planning_folders(*state.pool));
  auto add = [&](fs::path p) {
    if (std::find(config.watch_roots.begin(), config.watch_roots.end(), p) == config.watch_roots.end()) {
      config.watch_roots.push_back(std::move(p));
    }
  };
  for (auto& p : planning) add(std::move(p));
  const fs::path session_folders[] = {state.home_dir / ".claude" / "projects",
                                      state.home_dir / ".codex" / "sessions"};
  KELPA_ASSIGN_OR_RETURN(auto existing, Runtime::instance().blocking([&]() -> Result<std::vector<fs::path>> {
    std::vector<fs::path> found;
    for (const auto& p : session_folders) {
      std::error_code ec;
      if (fs::exists(p, ec)) found.push_back(p);
    }
    return found;
  }));
  for (auto& p : existing) add(std::move(p));

  std::vector<WatcherRootStatus> statuses;
  statuses.reserve(config.watch_roots.size());
  for (const auto& p : config.watch_roots) statuses.push_back(WatcherRootStatus::native(path_display(p)));
  config.statuses_changed = state.watcher->set_roots(std::move(statuses));
  return config;
}

Result<bool> start_watcher_service_for_app(AppHandle& app, const AppState& state) {
  KELPA_ASSIGN_OR_RETURN(WatcherConfig config, configure_watcher_roots(state));
  return config.statuses_changed;
}

}  // namespace kelpa::watcher::service
