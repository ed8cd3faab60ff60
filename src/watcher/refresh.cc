/*
 * Turns a changed planning folder or changed logs into cache writes followed by application
 * events. The planning path rescans one project and announces it. The log paths load the known
 * project roots first, index against them, raise the activity time of the projects concerned,
 * announce the sessions and rebuild the daily activity last. The single-log form stops at its
 * first error, while the batch form collects errors per log and carries on.
 */
#include "watcher/refresh.h"

#include <algorithm>
#include <set>

#include "core/app_handle.h"
#include "core/clock.h"
#include "core/events.h"
#include "scan/refresh.h"
#include "sessions/file_indexer.h"
#include "sessions/indexer.h"
#include "store/pool.h"
#include "store/project_repo.h"

namespace kelpa::watcher::refresh {

namespace fs = std::filesystem;

namespace {

// Before "session:new" goes out, so that a page reading the cards on it sees the new time.
Result<void> raise_project_activity(store::Pool& pool, const std::vector<sessions::IndexedSessionChange>& changes) {
  // Several sessions of one project collapse to one id, so each project is raised once, and all
  // with the same time.
  std::set<std::string> ids;
  for (const auto& change : changes) {
    if (change.project_id) ids.insert(*change.project_id);
  }
  // Changes without a project leave nothing to write, so no connection is taken.
  if (ids.empty()) return {};
  const std::int64_t now_ms = unix_timestamp_ms();
  return pool.with_connection([&](store::Connection& conn) -> Result<void> {
    for (const auto& id : ids) KELPA_TRY(store::project_repo::raise_last_activity(conn, id, now_ms));
    return {};
  });
}

}  // namespace

Result<scan::ProjectIdentity> refresh_project_planning_dir_for_app(AppHandle& app, const Context& ctx,
                                                                          const fs::path& planning_dir) {
  // Lexically, without the trailing separator's empty component.
  fs::path planning = planning_dir;
  // "/p/.planning/" has no filename, and its parent path is "/p/.planning"; without this step the
  // folder itself would pass for the project root.
  if (!planning.empty() && !planning.has_filename()) planning = planning.parent_path();
  // A bare ".planning" has no parent path, and "/" is its own parent: neither names a project
  // root.
  if (!planning.has_parent_path() || planning.parent_path() == planning) {
    return AppError::io("Planning path must have a project root");
  }
  scan::PlanningProjectCandidate candidate{planning.parent_path(), planning};
  // A failed scan returns here, before the event and the tray request.
  KELPA_ASSIGN_OR_RETURN(auto scanned, scan::refresh::scan_single_project_candidate(*ctx.pool, std::move(candidate)));
  emit_app_event(app, app_event::ProjectUpdated{scanned.identity.id});
  app.request_tray_refresh();
  return scanned.identity;
}

Result<void> refresh_session_file(AppHandle& app, const Context& ctx, const fs::path& path,
                                  sessions::SessionSource source) {
  KELPA_ASSIGN_OR_RETURN(auto roots, sessions::file_indexer::load_known_project_roots(*ctx.pool));
  KELPA_ASSIGN_OR_RETURN(auto result, sessions::file_indexer::index_session_file(*ctx.pool, source, path, roots));
  KELPA_TRY(raise_project_activity(*ctx.pool, result.changes));
  for (const auto& change : result.changes) {
    emit_app_event(app, app_event::SessionNew{change.id, change.project_id});
  }
  // No written session means the daily activity has nothing new to count, so the rebuild is
  // skipped.
  if (result.changes.empty()) return {};
  KELPA_TRY(sessions::indexer::rebuild_daily_activity(*ctx.pool));
  emit_app_event(app, app_event::DailyActivityUpdated{});
  return {};
}

std::vector<FailedRefresh> refresh_session_files(AppHandle& app, const Context& ctx,
                                                 const std::vector<sessions::file_indexer::LogFile>& files) {
  std::vector<FailedRefresh> failed;
  if (files.empty()) return failed;
  auto roots = sessions::file_indexer::load_known_project_roots(*ctx.pool);
  if (!roots) {
    // No log can be indexed without the roots, so each one is reported with the same error.
    for (const auto& f : files) failed.push_back({f.path, roots.error()});
    return failed;
  }
  bool wrote = false;
  // With 600 logs the passes take 256, 256 and 88.
  for (std::size_t at = 0; at < files.size(); at += LOGS_PER_PASS) {
    const std::vector<sessions::file_indexer::LogFile> part(
        files.begin() + static_cast<std::ptrdiff_t>(at),
        files.begin() + static_cast<std::ptrdiff_t>(std::min(files.size(), at + LOGS_PER_PASS)));
    auto results = sessions::file_indexer::index_session_files(*ctx.pool, part, *roots);
    for (std::size_t i = 0; i < part.size(); ++i) {
      // Results are matched to logs by position in this part, not in the whole list.
      if (!results[i]) {
        failed.push_back({part[i].path, results[i].error()});
        continue;
      }
      // The log's sessions are already indexed here, so they are still announced below when
      // raising the activity fails.
      if (auto raised = raise_project_activity(*ctx.pool, results[i]->changes); !raised) {
        failed.push_back({part[i].path, raised.error()});
      }
      for (const auto& change : results[i]->changes) {
        emit_app_event(app, app_event::SessionNew{change.id, change.project_id});
        wrote = true;
      }
    }
  }
  if (wrote && sessions::indexer::rebuild_daily_activity(*ctx.pool)) {
    emit_app_event(app, app_event::DailyActivityUpdated{});
  }
  return failed;
}

}  // namespace kelpa::watcher::refresh
