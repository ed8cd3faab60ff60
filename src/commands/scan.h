// The bodies of `scan_projects` and `rebuild_cache`, apart from the dispatcher so that tests
// and the watcher-free command runner can drive them with their own progress sinks.
#pragma once

#include <memory>

#include "core/error.h"
#include "scan/service.h"
#include "store/pool.h"

namespace kelpa {
struct AppState;
class Channel;
class CommandTable;
}  // namespace kelpa

namespace kelpa::commands {

void register_scan_commands(CommandTable& table);

namespace scan {

// Sends each message on the call's channel; a failed send is the Io error that ends the run.
scan_service::ScanProgress channel_progress(std::shared_ptr<Channel> channel);

// Loads the settings, maps every scan root through the home expansion and runs the scan loop.
[[nodiscard]] Result<scan_service::ScanSummary> scan_projects_for_app(
    AppState& state, const scan_service::ScanProgress& progress);

// Loads the settings, empties the project tables, scans, then gives the sessions without a
// project to the projects now stored. Rebuilds run one at a time.
[[nodiscard]] Result<scan_service::ScanSummary> rebuild_cache_for_app(
    AppState& state, const scan_service::ScanProgress& progress);

// Re-attributes the stored sessions without a project to the stored projects, in list order.
[[nodiscard]] Result<void> rematch_unmatched_sessions(store::Pool& pool);

}  // namespace scan
}  // namespace kelpa::commands
