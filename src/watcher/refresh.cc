#include "watcher/refresh.h"

#include "core/app_handle.h"
#include "core/events.h"
#include "scan/refresh.h"
#include "sessions/file_indexer.h"
#include "sessions/indexer.h"
#include "store/pool.h"

namespace kelpa::watcher::refresh {

namespace fs = std::filesystem;

Result<scan::ProjectIdentity> refresh_project_planning_dir_for_app(AppHandle& app, const Context& ctx,
                                                                          const fs::path& planning_dir) {
  // Lexically, without the trailing separator's empty component.
  fs::path planning = planning_dir;
  if (!planning.empty() && !planning.has_filename()) planning = planning.parent_path();
  if (!planning.has_parent_path() || planning.parent_path() == planning) {
    return AppError::io("Planning path must have a project root");
  }
  scan::PlanningProjectCandidate candidate{planning.parent_path(), planning};
  KELPA_ASSIGN_OR_RETURN(auto scanned, scan::refresh::scan_single_project_candidate(*ctx.pool, std::move(candidate)));
  emit_app_event(app, app_event::ProjectUpdated{scanned.identity.id});
  app.request_tray_refresh();
  return scanned.identity;
}

Result<void> refresh_session_file(AppHandle& app, const Context& ctx, const fs::path& path,
                                  sessions::SessionSource source) {
  KELPA_ASSIGN_OR_RETURN(auto roots, sessions::file_indexer::load_known_project_roots(*ctx.pool));
  KELPA_ASSIGN_OR_RETURN(auto result, sessions::file_indexer::index_session_file(*ctx.pool, source, path, roots));
  for (const auto& change : result.changes) {
    emit_app_event(app, app_event::SessionNew{change.id, change.project_id});
  }
  if (result.changes.empty()) return {};
  KELPA_TRY(sessions::indexer::rebuild_daily_activity(*ctx.pool));
  emit_app_event(app, app_event::DailyActivityUpdated{});
  return {};
}

}  // namespace kelpa::watcher::refresh
