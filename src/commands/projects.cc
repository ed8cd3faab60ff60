/*
 * Answers the dashboard's read requests for the portfolio and for one project, in two layers. The
 * functions that take an AppState borrow a pooled connection, run one loader from the queries or
 * store code on it and hand its Result back. The lambdas added by register_projects_commands read
 * the arguments, refuse the call at the first bad one, call such a function and turn its DTO or
 * error into a CommandReply. The lambdas read the clock and pass it down as now_ms, so the
 * functions below them never ask for the time themselves.
 */
#include "commands/projects.h"

#include <memory>
#include <set>

#include "commands/paging_args.h"
#include "commands/dispatcher.h"
#include "core/clock.h"
#include "queries/session_rows.h"
#include "settings/settings.h"
#include "store/daily_activity.h"

namespace kelpa::commands::projects {

using kelpa::queries::optional_json;

// load_or_initialize is given the pool, not a connection, so it is called before the borrow below
// and not within it. If the settings can't be loaded, the macro returns that error and no
// portfolio is read.
Result<PortfolioDto> get_portfolio_for_app_at(const AppState& state, std::int64_t now_ms) {
  KELPA_ASSIGN_OR_RETURN(kelpa::settings::AppSettings settings,
                         kelpa::settings::load_or_initialize(*state.pool, state.home_dir));
  // The set drops ids listed twice and gives the loader a quick lookup. The lambda below captures
  // it by reference, which holds because with_connection returns only once it has the lambda's
  // result.
  const std::set<std::string> hidden(settings.hidden_project_ids.begin(),
                                     settings.hidden_project_ids.end());
  return state.pool->with_connection([&](store::Connection& c) {
    return queries::portfolio::load_portfolio(c, hidden, now_ms);
  });
}

Result<Json> load_portfolio_heatmap_for_app(const AppState& state, std::int64_t days, std::int64_t now_ms) {
  KELPA_ASSIGN_OR_RETURN(auto rows, state.pool->with_connection([&](store::Connection& c) {
    return store::daily_activity::load_window(c, days, now_ms);
  }));
  // Starts as an array, so a window without rows answers [] and not null.
  Json out = Json::array();
  for (const auto& row : rows) {
    Json day = Json::object();
    day["date"] = row.date;
    day["sessionCount"] = row.session_count;
    day["tokenTotal"] = row.token_total;
    // Both keys are written for every day, even one without a top project, so each object has the
    // same five keys.
    day["topProjectId"] = optional_json(row.top_project_id);
    day["topProjectName"] = optional_json(row.top_project_name);
    out.push_back(std::move(day));
  }
  return out;
}

Result<ProjectDetailDto> get_project_for_app(const AppState& state, const std::string& project_id) {
  return state.pool->with_connection([&](store::Connection& c) {
    return queries::project::load_project(c, project_id);
  });
}

Result<queries::project_detail::ProjectPhasePanelDto> get_project_phase_panel_for_app(
    const AppState& state, const std::string& project_id) {
  return state.pool->with_connection([&](store::Connection& c) {
    return queries::project_detail::load_project_phase_panel(c, project_id);
  });
}

Result<std::vector<queries::project_detail::ProjectMilestoneDto>> get_project_milestones_for_app(
    const AppState& state, const std::string& project_id) {
  return state.pool->with_connection([&](store::Connection& c) {
    return queries::project_detail::load_project_milestones(c, project_id);
  });
}

// The options pass through as they came: an absent one reaches the query as nullopt, and no
// default or limit is applied here.
Result<queries::project_detail::ProjectSessionsPageDto> list_project_sessions_for_app(
    const AppState& state, const std::string& project_id, const std::optional<std::string>& sort,
    const std::optional<std::string>& direction, std::optional<std::int64_t> page,
    std::optional<std::int64_t> page_size) {
  return state.pool->with_connection([&](store::Connection& c) {
    return queries::project_detail::list_project_sessions(c, project_id, sort, direction, page,
                                                           page_size);
  });
}

// `range` stays nullopt when the caller gave none. Passing now_ms in lets a caller ask for the
// charts as of a chosen moment.
Result<queries::project_charts::ProjectChartDataDto> get_project_chart_data_for_app(
    const AppState& state, const std::string& project_id, const std::optional<std::string>& range,
    std::int64_t now_ms) {
  return state.pool->with_connection([&](store::Connection& c) {
    return queries::project_charts::load_project_chart_data(c, project_id, range, now_ms);
  });
}

}  // namespace kelpa::commands::projects

namespace kelpa::commands {

// Call it once per table: a second call would add the same names again, which CommandTable::add
// answers with std::logic_error.
void register_projects_commands(CommandTable& table) {
  using namespace projects;
  // Bodies capture this by copy, since the table keeps them long after this function has returned.
  auto to_json = [](const auto& dto) { return dto.to_json(); };

  table.add("get_portfolio", Access::Page, [](const Args&, CommandContext& ctx) {
    auto portfolio = get_portfolio_for_app_at(ctx.state, unix_timestamp_ms());
    // The error is answered here because written() only makes successful replies; once the writer
    // below is handed over, the call counts as done.
    if (!portfolio) return CommandReply::failure(portfolio.error());
    // Written straight to text when sent: as a tree, ten thousand cards are tens of megabytes.
    auto dto = std::make_shared<const PortfolioDto>(std::move(portfolio).value());
    // The writer runs after this body has returned, so it must own the DTO. The shared pointer
    // does that, and it also lets std::function copy the writer without copying the cards.
    return CommandReply::written([dto](std::string& out, bool ascii) { dto->write_json(out, ascii); });
  });
  table.add("get_portfolio_heatmap", Access::Page, [](const Args& args, CommandContext& ctx) {
    auto days = args.optional_i64("days");
    if (days.failed()) return days.reject();
    // Without "days" the window is 90 days; {"days": 30} asks for 30. A number out of range is not
    // refused here: 0 is passed on as 0 and the window is clamped further down.
    return CommandReply::from(load_portfolio_heatmap_for_app(ctx.state, days.value.value_or(90), unix_timestamp_ms()));
  });
  table.add("get_project", Access::Page, [to_json](const Args& args, CommandContext& ctx) {
    auto id = args.required_string("projectId");
    if (id.failed()) return id.reject();
    return CommandReply::from(get_project_for_app(ctx.state, *id.value), to_json);
  });
  table.add("get_project_milestones", Access::Page, [](const Args& args, CommandContext& ctx) {
    auto id = args.required_string("projectId");
    if (id.failed()) return id.reject();
    return CommandReply::from(get_project_milestones_for_app(ctx.state, *id.value),
                              [](const auto& list) {
                                // A vector has no to_json of its own, so the list is built here
                                // item by item; a project without milestones answers [].
                                Json out = Json::array();
                                for (const auto& m : list) out.push_back(m.to_json());
                                return out;
                              });
  });
  table.add("get_project_phase_panel", Access::Page, [to_json](const Args& args, CommandContext& ctx) {
    auto id = args.required_string("projectId");
    if (id.failed()) return id.reject();
    return CommandReply::from(get_project_phase_panel_for_app(ctx.state, *id.value), to_json);
  });
  table.add("list_project_sessions", Access::Page, [to_json](const Args& args, CommandContext& ctx) {
    auto id = args.required_string("projectId");
    if (id.failed()) return id.reject();
    // A fresh reply says ok with a null value, so it may be returned only when read_paging_args
    // gave nothing, by which time the refusal has replaced it.
    CommandReply refusal;
    auto paging = read_paging_args(args, refusal);
    if (!paging) return refusal;
    return CommandReply::from(list_project_sessions_for_app(ctx.state, *id.value, paging->sort,
                                                            paging->direction, paging->page,
                                                            paging->page_size),
                              to_json);
  });
  table.add("get_project_chart_data", Access::Page, [to_json](const Args& args, CommandContext& ctx) {
    auto id = args.required_string("projectId");
    if (id.failed()) return id.reject();
    // Read after projectId, so a call with both wrong is refused for projectId. An absent range is
    // no failure and goes on as nullopt.
    auto range = args.optional_string("range");
    if (range.failed()) return range.reject();
    return CommandReply::from(get_project_chart_data_for_app(ctx.state, *id.value, range.value, unix_timestamp_ms()),
                              to_json);
  });
}

}  // namespace kelpa::commands
