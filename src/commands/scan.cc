// The scan commands: `scan_projects` fills the project cache from the planning folders under
// the scan roots; `rebuild_cache` empties it first and gives the sessions, and the days of the
// activity table, back to the projects found again.
#include "commands/scan.h"

#include <mutex>
#include <optional>

#include "core/app_handle.h"
#include "app/app_state.h"
#include "commands/dispatcher.h"
#include "core/clock.h"
#include "core/events.h"
#include "scan/persistence.h"
#include "scan/roots.h"
#include "sessions/indexer.h"
#include "sessions/repo.h"
#include "settings/settings.h"
#include "store/project_repo.h"

namespace kelpa::commands {

namespace scan {

namespace {

// A rebuild holds one pooled connection while it borrows another for each store; two
// rebuilds at once could each hold one while waiting for the last ones. One at a time.
std::mutex& rebuild_lock() {
  static std::mutex mu;
  return mu;
}

Result<std::vector<std::filesystem::path>> load_scan_roots(AppState& state) {
  KELPA_ASSIGN_OR_RETURN(kelpa::settings::AppSettings settings, settings::load_or_initialize(*state.pool, state.home_dir));
  // A root listed twice, or spelled twice ("~/work" and its full path), is walked once: its
  // projects would otherwise be found, stored and counted once per listing.
  return ::kelpa::scan::roots::unique_scan_roots(settings.scan_roots, state.home_dir);
}

}  // namespace

kelpa::scan::ScanProgress channel_progress(std::shared_ptr<Channel> channel) {
  return [channel = std::move(channel)](const ScanEvent& event) -> Result<void> {
    return channel->send(event_json(event));
  };
}

Result<kelpa::scan::ScanSummary> scan_projects_for_app(AppState& state,
                                                        const kelpa::scan::ScanProgress& progress) {
  KELPA_ASSIGN_OR_RETURN(auto roots, load_scan_roots(state));
  return kelpa::scan::run_scan(*state.pool, state.home_dir, std::move(roots), progress);
}

Result<void> rematch_unmatched_sessions(store::Pool& pool) {
  std::int64_t now = unix_timestamp();
  return pool.with_connection([now](store::Connection& conn) -> Result<void> {
    KELPA_ASSIGN_OR_RETURN(auto projects, store::project_repo::list_projects_without_snapshot(conn));
    std::vector<sessions::ProjectRoot> roots;
    roots.reserve(projects.size());
    for (auto& p : projects) roots.push_back({std::move(p.id), std::move(p.root_path)});
    KELPA_ASSIGN_OR_RETURN(std::uint64_t updated,
                           sessions::repo::rematch_unmatched_sessions_against_projects(conn, roots, now));
    (void)updated;
    return {};
  });
}

Result<kelpa::scan::ScanSummary> rebuild_cache_for_app(AppState& state,
                                                        const kelpa::scan::ScanProgress& progress) {
  std::lock_guard one_at_a_time(rebuild_lock());
  // Settings first: a stored root that no longer validates must fail the rebuild before the
  // tables are emptied, not leave an empty cache behind.
  KELPA_ASSIGN_OR_RETURN(auto roots, load_scan_roots(state));
  KELPA_ASSIGN_OR_RETURN(store::PooledConnection held, state.pool->acquire());
  KELPA_TRY(held.run([](store::Connection& conn) { return store::project_repo::clear_project_cache(conn); }));
  KELPA_ASSIGN_OR_RETURN(kelpa::scan::ScanSummary summary,
                         kelpa::scan::run_scan(*state.pool, state.home_dir, std::move(roots), progress));
  KELPA_TRY(rematch_unmatched_sessions(*state.pool));
  // The projects were stored before their sessions were theirs again.
  KELPA_TRY(sessions::indexer::raise_project_activity(*state.pool));
  // Emptying the projects cleared each day's top project (the key sets it null); the days are
  // counted again now that the sessions have their projects back.
  KELPA_TRY(sessions::indexer::rebuild_daily_activity(*state.pool));
  return summary;
}

}  // namespace scan

void register_scan_commands(CommandTable& table) {
  auto command = [](auto body) {
    return [body](const Args& args, CommandContext& ctx) -> CommandReply {
      auto channel = args.channel("onEvent");
      if (channel.failed()) return channel.reject();
      // The watcher's polling pass waits meanwhile, and skips what the scan stored.
      std::optional<watcher::ScanGate::Scan> turn;
      if (ctx.state.watcher) turn.emplace(ctx.state.watcher->scan_gate().begin_scan());
      auto result = body(ctx.state, scan::channel_progress(*channel.value));
      turn.reset();
      if (result) {
        ctx.app.request_tray_refresh();
        // Projects stored since the watcher started are watched from now on.
        if (ctx.state.watcher) ctx.state.watcher->projects_stored();
      }
      return CommandReply::from(result, [](const kelpa::scan::ScanSummary& s) { return s.to_json(); });
    };
  };
  table.add("scan_projects", Access::Page, command(scan::scan_projects_for_app));
  table.add("rebuild_cache", Access::Page, command(scan::rebuild_cache_for_app));
}

}  // namespace kelpa::commands
