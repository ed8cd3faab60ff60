#include "commands/sessions_commands.h"

#include "store/daily_activity.h"

namespace kelpa::commands::sessions {

namespace repo = kelpa::sessions::repo;
namespace indexer = kelpa::sessions::indexer;

Result<indexer::SessionIndexSummary> index_sessions_for_app(const AppState& state, Channel& channel) {
  return indexer::index_session_roots(state.home_dir, state.pool, channel);
}

Result<repo::SessionIndexClearSummary> clear_session_index_for_app(const AppState& state) {
  const std::int64_t now_ms = indexer::current_epoch_ms();
  return state.pool->with_connection([&](store::Connection& conn) -> Result<repo::SessionIndexClearSummary> {
    KELPA_ASSIGN_OR_RETURN(store::Transaction tx, store::Transaction::begin(conn));
    KELPA_ASSIGN_OR_RETURN(repo::SessionIndexClearSummary summary, repo::clear_session_index_in_transaction(conn));
    KELPA_TRY(store::daily_activity::rebuild_window_in_transaction(conn, 90, now_ms));
    KELPA_TRY(tx.commit());
    return summary;
  });
}

Json clear_summary_json(const repo::SessionIndexClearSummary& summary) {
  Json j = Json::object();
  j["sessionsCleared"] = summary.sessions_cleared;
  j["indexStatesCleared"] = summary.index_states_cleared;
  return j;
}

}  // namespace kelpa::commands::sessions

namespace kelpa::commands {

void register_sessions_commands(CommandTable& table) {
  table.add("index_sessions", [](const Args& args, CommandContext& ctx) {
    auto channel = args.channel("onEvent");
    if (channel.failed()) return channel.reject();
    auto result = sessions::index_sessions_for_app(ctx.state, **channel.value);
    return CommandReply::from(result, [](const auto& summary) { return summary.to_json(); });
  });
  table.add("clear_session_index", [](const Args&, CommandContext& ctx) {
    auto result = sessions::clear_session_index_for_app(ctx.state);
    return CommandReply::from(result, sessions::clear_summary_json);
  });
}

}  // namespace kelpa::commands
