// The watcher's single-item refreshes: one planning folder rescanned, one session log re-indexed.
#pragma once

#include <cstdint>
#include <filesystem>

#include "core/error.h"
#include "scan/service.h"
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

}  // namespace kelpa::watcher::refresh
