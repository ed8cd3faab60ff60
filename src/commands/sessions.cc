/*
 * Runs the session index commands and the global session browser's queries, and registers them by
 * name on the command table. Handlers with arguments decode them first and return the refusal
 * before a body starts. The bodies then work through the state's pool and hand back a Result,
 * which CommandReply::from turns into the reply, with a converter for the success value.
 */
#include "commands/sessions.h"

#include "commands/paging_args.h"
#include "core/clock.h"
#include "store/daily_activity.h"

namespace kelpa::commands::sessions {

namespace repo = kelpa::sessions::repo;
namespace indexer = kelpa::sessions::indexer;

Result<indexer::SessionIndexSummary> index_sessions_for_app(const AppState& state, Channel& channel) {
  // The sink returns the send's own result, so the indexer learns of a failed send. It holds the
  // channel by reference, so the channel must stay alive for as long as the indexer may call it.
  return indexer::index_session_roots(state.home_dir, state.pool, [&channel](const SessionIndexEvent& event) {
    return channel.send(event_json(event));
  });
}

Result<repo::SessionIndexClearSummary> clear_session_index_for_app(const AppState& state) {
  // Read before a connection is asked for, so the rebuild uses the time of the call and not the
  // time at which the pool hands one out.
  const std::int64_t now_ms = unix_timestamp_ms();
  return state.pool->with_connection([&](store::Connection& conn) -> Result<repo::SessionIndexClearSummary> {
    // Each step below returns its error from the lambda, so the commit is reached only when both
    // the deletion and the rebuild have succeeded.
    KELPA_ASSIGN_OR_RETURN(store::Transaction tx, store::Transaction::begin(conn));
    KELPA_ASSIGN_OR_RETURN(repo::SessionIndexClearSummary summary, repo::clear_session_index_in_transaction(conn));
    // Must follow the deletion and use the same connection, so that the activity days are rebuilt
    // from the emptied tables.
    KELPA_TRY(store::daily_activity::rebuild_window_in_transaction(conn, indexer::ACTIVITY_WINDOW_DAYS, now_ms));
    KELPA_TRY(tx.commit());
    return summary;
  });
}

Result<kelpa::queries::global::GlobalSessionsPageDto> list_global_sessions_for_app(
    const AppState& state, const kelpa::queries::global::GlobalSessionFilters& filters,
    const std::optional<std::string>& sort, const std::optional<std::string>& direction,
    std::optional<std::int64_t> page, std::optional<std::int64_t> page_size) {
  // Absent sort, direction and paging values are passed on as they are; this layer sets no
  // defaults of its own.
  return state.pool->with_sweep_connection([&](store::Connection& conn) {
    return kelpa::queries::global::list_global_sessions(conn, filters, sort, direction, page,
                                                         page_size);
  });
}

Result<kelpa::queries::global::GlobalChartDataDto> get_global_chart_data_for_app(
    const AppState& state, const kelpa::queries::global::GlobalSessionFilters& filters) {
  return state.pool->with_sweep_connection([&](store::Connection& conn) {
    return kelpa::queries::global::load_global_chart_data(conn, filters);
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
  table.add("index_sessions", Access::Page, [](const Args& args, CommandContext& ctx) {
    auto channel = args.channel("onEvent");
    // This check must come first: the double dereference below opens the decoded value and then
    // the pointer in it.
    if (channel.failed()) return channel.reject();
    auto result = sessions::index_sessions_for_app(ctx.state, **channel.value);
    return CommandReply::from(result, [](const auto& summary) { return summary.to_json(); });
  });
  table.add("clear_session_index", Access::Page, [](const Args&, CommandContext& ctx) {
    auto result = sessions::clear_session_index_for_app(ctx.state);
    return CommandReply::from(result, sessions::clear_summary_json);
  });
  // The "filters" record is decoded here so that its refusals read like any argument error.
  auto read_filters = [](const Args& args, CommandReply& refusal)
      -> std::optional<kelpa::queries::global::GlobalSessionFilters> {
    // Returns the filters, or nullopt with `refusal` filled in; callers must test the result
    // before they use `refusal` as the reply.
    auto value = args.required_value("filters");
    if (value.failed()) {
      refusal = value.reject();
      return std::nullopt;
    }
    auto decoded = kelpa::queries::global::GlobalSessionFilters::from_json(*value.value);
    // When decoding fails, `decoded.filters` is empty, so the return below also tells the caller
    // to stop.
    if (!decoded.filters) refusal = CommandReply::rejected(args.invalid("filters", decoded.error));
    return decoded.filters;
  };
  // `read_filters` is captured by copy because it is a local of this function, while the table
  // keeps the handlers after it returns.
  table.add("list_global_sessions", Access::Page, [read_filters](const Args& args, CommandContext& ctx) {
    CommandReply refusal;
    auto filters = read_filters(args, refusal);
    if (!filters) return refusal;
    // Read after the filters, so when both are wrong the page gets the refusal for the filters.
    auto paging = read_paging_args(args, refusal);
    if (!paging) return refusal;
    auto result = sessions::list_global_sessions_for_app(ctx.state, *filters, paging->sort,
                                                         paging->direction, paging->page,
                                                         paging->page_size);
    return CommandReply::from(result, [](const auto& dto) { return dto.to_json(); });
  });
  table.add("get_global_chart_data", Access::Page, [read_filters](const Args& args, CommandContext& ctx) {
    CommandReply refusal;
    auto filters = read_filters(args, refusal);
    if (!filters) return refusal;
    auto result = sessions::get_global_chart_data_for_app(ctx.state, *filters);
    return CommandReply::from(result, [](const auto& dto) { return dto.to_json(); });
  });
}

}  // namespace kelpa::commands
