// Bodies of index_sessions and clear_session_index.
#pragma once

#include "app/app_state.h"
#include "commands/dispatcher.h"
#include "core/error.h"
#include "queries/global_charts.h"
#include "queries/global_sessions.h"
#include "sessions/indexer.h"
#include "sessions/repo.h"

namespace kelpa::commands::sessions {

// The bulk index run on the state's home folder and pool, streaming to `channel`.
Result<kelpa::sessions::indexer::SessionIndexSummary> index_sessions_for_app(const AppState& state, Channel& channel);

// Deletes every session and index state and rebuilds the last 90 days of the activity table, all
// in one transaction.
Result<kelpa::sessions::repo::SessionIndexClearSummary> clear_session_index_for_app(const AppState& state);

// One page of the global session browser.
Result<kelpa::queries::global::GlobalSessionsPageDto> list_global_sessions_for_app(
    const AppState& state, const kelpa::queries::global::GlobalSessionFilters& filters,
    const std::optional<std::string>& sort, const std::optional<std::string>& direction,
    std::optional<std::int64_t> page, std::optional<std::int64_t> page_size);

// The four charts of the global session browser for the same filters.
Result<kelpa::queries::global::GlobalChartDataDto> get_global_chart_data_for_app(
    const AppState& state, const kelpa::queries::global::GlobalSessionFilters& filters);

Json clear_summary_json(const kelpa::sessions::repo::SessionIndexClearSummary& summary);

}  // namespace kelpa::commands::sessions

namespace kelpa::commands {
void register_sessions_commands(CommandTable& table);
}
