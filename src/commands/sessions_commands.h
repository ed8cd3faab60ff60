// Bodies of index_sessions and clear_session_index.
#pragma once

#include "app_state.h"
#include "dispatcher.h"
#include "error.h"
#include "sessions/indexer.h"
#include "sessions/repo.h"

namespace kelpa::commands::sessions {

// The bulk index run on the state's home folder and pool, streaming to `channel`.
Result<kelpa::sessions::indexer::SessionIndexSummary> index_sessions_for_app(const AppState& state, Channel& channel);

// Deletes every session and index state and rebuilds the last 90 days of the activity table, all
// in one transaction.
Result<kelpa::sessions::repo::SessionIndexClearSummary> clear_session_index_for_app(const AppState& state);

Json clear_summary_json(const kelpa::sessions::repo::SessionIndexClearSummary& summary);

}  // namespace kelpa::commands::sessions

namespace kelpa::commands {
void register_sessions_commands(CommandTable& table);
}
