// The bodies of `scan_projects` and `rebuild_cache`, apart from the dispatcher so that tests
// and the watcher-free command runner can drive them with their own progress sinks.
#pragma once

#include <memory>

#include "core/error.h"
#include "scan/service.h"
#include "store/pool.h"

namespace kelpa {
struct AppState;
}  // namespace kelpa

namespace kelpa::commands {
class Channel;
class CommandTable;

void register_scan_commands(CommandTable& table);

namespace scan {

// Sends each message on the call's channel; a failed send is the Io error that ends the run.
kelpa::scan::ScanProgress channel_progress(std::shared_ptr<Channel> channel);

// Loads the settings, maps every scan root through the home expansion and runs the scan loop.
[[nodiscard]] Result<kelpa::scan::ScanSummary> scan_projects_for_app(
    AppState& state, const kelpa::scan::ScanProgress& progress);

// Loads the settings, empties the project tables, scans, then gives the sessions without a
// project to the projects now stored. Rebuilds run one at a time.
[[nodiscard]] Result<kelpa::scan::ScanSummary> rebuild_cache_for_app(
    AppState& state, const kelpa::scan::ScanProgress& progress);

// Re-attributes the stored sessions without a project to the stored projects, in list order.
[[nodiscard]] Result<void> rematch_unmatched_sessions(store::Pool& pool);

}  // namespace scan
}  // namespace kelpa::commands
