// The watcher's single-item refreshes: one planning folder rescanned, one session log re-indexed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "core/error.h"
#include "scan/service.h"
#include "sessions/file_indexer.h"
#include "sessions/repo.h"
#include "watcher/generation.h"

namespace kelpa {
class AppHandle;
}  // namespace kelpa

namespace kelpa::watcher::refresh {

// Rescans the project whose planning folder this is; on success emits "project:updated" and
// requests a tray refresh. Any thread but a blocking-pool one.
Result<scan::ProjectIdentity> refresh_project_planning_dir_for_app(AppHandle& app, const Context& ctx,
                                                                          const std::filesystem::path& planning_dir);

// Re-indexes one log from its stored offset; emits "session:new" per written session and, after
// a write, rebuilds the activity window and emits "daily_activity_updated".
Result<void> refresh_session_file(AppHandle& app, const Context& ctx, const std::filesystem::path& path,
                                  sessions::SessionSource source);

// A log whose refresh failed, and why.
struct FailedRefresh {
  std::filesystem::path path;
  AppError error;
};

// Re-indexes several logs in one pass: the stored projects are listed once, the logs' rows are
// written in one transaction per LOGS_PER_PASS logs, "session:new" goes out for each written
// session, and the activity window is rebuilt once at the end, announced by one
// "daily_activity_updated". Returns the logs that failed. Any thread.
inline constexpr std::size_t LOGS_PER_PASS = 256;
std::vector<FailedRefresh> refresh_session_files(AppHandle& app, const Context& ctx,
                                                 const std::vector<sessions::file_indexer::LogFile>& files);

}  // namespace kelpa::watcher::refresh
