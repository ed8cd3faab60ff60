#include "commands/projects.h"

#include <cmath>
#include <set>

#include "commands/paging_args.h"
#include "commands/dispatcher.h"
#include "core/clock.h"
#include "sessions/indexer.h"
#include "queries/session_rows.h"
#include "settings/settings.h"
#include "store/daily_activity.h"

namespace kelpa::commands::projects {

namespace {

constexpr std::int64_t DAY_MS = 86'400'000;
constexpr std::int64_t SIX_DAYS_MS = 6 * DAY_MS;

using kelpa::queries::optional_json;

// A percentage that is not finite is written as null rather than as an invalid number.
Json number_json(double v) { return std::isfinite(v) ? Json(v) : Json(nullptr); }

std::uint64_t non_negative(std::int64_t v) { return v < 0 ? 0 : static_cast<std::uint64_t>(v); }

template <class T, class ToJson>
Json array_json(const std::vector<T>& items, ToJson&& to_json) {
  Json list = Json::array();
  for (const auto& item : items) list.push_back(to_json(item));
  return list;
}

}  // namespace

ProjectDetailDto ProjectDetailDto::from(store::project_repo::StoredProjectSnapshot p) {
  ProjectDetailDto d;
  d.id = std::move(p.id);
  d.name = std::move(p.name);
  d.root_path = std::move(p.root_path);
  d.planning_path = std::move(p.planning_path);
  d.current_milestone_name = std::move(p.current_milestone_name);
  d.current_phase_number = std::move(p.current_phase_number);
  d.current_phase_name = std::move(p.current_phase_name);
  d.milestone_progress_pct = p.milestone_progress_pct;
  d.next_command = std::move(p.next_command);
  d.parse_error = std::move(p.parse_error);
  d.last_activity_at = p.last_activity_at;
  d.last_scanned_at = p.last_scanned_at;
  return d;
}

void ProjectDetailDto::write_json(Json& j) const {
  j["id"] = id;
  j["name"] = name;
  j["rootPath"] = root_path;
  j["planningPath"] = planning_path;
  j["currentMilestoneName"] = optional_json(current_milestone_name);
  j["currentPhaseNumber"] = optional_json(current_phase_number);
  j["currentPhaseName"] = optional_json(current_phase_name);
  j["milestoneProgressPct"] = number_json(milestone_progress_pct);
  j["nextCommand"] = next_command;
  j["parseError"] = optional_json(parse_error);
  j["lastActivityAt"] = optional_json(last_activity_at);
  j["lastScannedAt"] = last_scanned_at;
}

Json ProjectDetailDto::to_json() const {
  Json j = Json::object();
  write_json(j);
  return j;
}

PortfolioProjectCardDto PortfolioProjectCardDto::from(store::project_repo::StoredProjectSnapshot p) {
  PortfolioProjectCardDto card;
  card.project = ProjectDetailDto::from(std::move(p));
  return card;
}

Json PortfolioProjectCardDto::to_json() const {
  Json j = Json::object();
  project.write_json(j);
  j["sessionSparkline7d"] = array_json(session_sparkline_7d, [](const SessionSparklineDayDto& d) {
    Json e = Json::object();
    e["date"] = d.date;
    e["count"] = d.count;
    return e;
  });
  j["sessionsLast7d"] = sessions_last_7d;
  return j;
}

HiddenProjectDto HiddenProjectDto::from(store::project_repo::StoredProjectSnapshot p) {
  return {std::move(p.id), std::move(p.name), std::move(p.root_path), std::move(p.next_command)};
}

Json HiddenProjectDto::to_json() const {
  Json j = Json::object();
  j["id"] = id;
  j["name"] = name;
  j["rootPath"] = root_path;
  j["nextCommand"] = next_command;
  return j;
}

RecentUnmatchedSessionDto RecentUnmatchedSessionDto::from(
    const queries::portfolio::UnmatchedSessionSummary& s) {
  return {s.id, std::string(sessions::source_text(s.source)), s.source_path, s.started_at};
}

Json RecentUnmatchedSessionDto::to_json() const {
  Json j = Json::object();
  j["id"] = id;
  j["source"] = source;
  j["sourcePath"] = source_path;
  j["startedAt"] = optional_json(started_at);
  return j;
}

Json PortfolioDto::to_json() const {
  Json j = Json::object();
  Json s = Json::object();
  s["projectsTracked"] = stats.projects_tracked;
  s["activeMilestones"] = stats.active_milestones;
  s["sessionsToday"] = stats.sessions_today;
  s["tokensToday"] = stats.tokens_today;
  j["stats"] = std::move(s);
  j["projects"] = array_json(projects, [](const auto& c) { return c.to_json(); });
  j["hiddenProjects"] = array_json(hidden_projects, [](const auto& h) { return h.to_json(); });
  Json u = Json::object();
  u["count"] = unmatched_sessions.count;
  u["label"] = unmatched_sessions.label;
  u["claudeCount"] = unmatched_sessions.claude_count;
  u["codexCount"] = unmatched_sessions.codex_count;
  u["recent"] = array_json(unmatched_sessions.recent, [](const auto& r) { return r.to_json(); });
  j["unmatchedSessions"] = std::move(u);
  return j;
}

Result<PortfolioDto> get_portfolio_for_app_at(const AppState& state, std::int64_t now_ms) {
  KELPA_ASSIGN_OR_RETURN(kelpa::settings::AppSettings settings,
                         kelpa::settings::load_or_initialize(*state.pool, state.home_dir));
  const std::set<std::string> hidden(settings.hidden_project_ids.begin(),
                                     settings.hidden_project_ids.end());

  // One connection serves both reads, one after the other.
  KELPA_ASSIGN_OR_RETURN(store::PooledConnection conn, state.pool->acquire());
  KELPA_ASSIGN_OR_RETURN(auto snapshots, conn.run([](store::Connection& c) {
    return store::project_repo::list_project_snapshots(c);
  }));

  PortfolioDto out;
  for (auto& snapshot : snapshots) {
    if (hidden.count(snapshot.id)) {
      out.hidden_projects.push_back(HiddenProjectDto::from(std::move(snapshot)));
    } else {
      out.projects.push_back(PortfolioProjectCardDto::from(std::move(snapshot)));
    }
  }
  std::vector<std::string> card_ids;
  for (const auto& card : out.projects) card_ids.push_back(card.project.id);

  const std::int64_t today_start = now_ms / DAY_MS * DAY_MS;
  const std::int64_t window_start = today_start - SIX_DAYS_MS;
  KELPA_ASSIGN_OR_RETURN(auto summary, conn.run([&](store::Connection& c) {
    return queries::portfolio::load_portfolio_session_summary(c, card_ids, today_start, window_start);
  }));

  for (auto& card : out.projects) {
    std::array<std::int64_t, 7> counts{};
    if (auto it = summary.daily_counts_by_project.find(card.project.id);
        it != summary.daily_counts_by_project.end()) {
      counts = it->second;
    }
    for (std::size_t i = 0; i < counts.size(); ++i) {
      const std::int64_t day = window_start + static_cast<std::int64_t>(i) * DAY_MS;
      card.session_sparkline_7d.push_back({std::to_string(day), counts[i]});
      card.sessions_last_7d += counts[i];
    }
    if (card.project.current_milestone_name) ++out.stats.active_milestones;
  }
  out.stats.projects_tracked = out.projects.size();
  out.stats.sessions_today = non_negative(summary.sessions_today);
  out.stats.tokens_today = non_negative(summary.tokens_today);

  auto& unmatched = out.unmatched_sessions;
  unmatched.count = non_negative(summary.unmatched_total);
  unmatched.label = summary.unmatched_total <= 0
                        ? std::string("No unmatched sessions")
                        : std::to_string(unmatched.count) + " unmatched sessions";
  unmatched.claude_count = summary.unmatched_claude;
  unmatched.codex_count = summary.unmatched_codex;
  for (const auto& s : summary.recent_unmatched) {
    unmatched.recent.push_back(RecentUnmatchedSessionDto::from(s));
  }
  return out;
}

Result<Json> load_portfolio_heatmap_for_app(const AppState& state, std::int64_t days) {
  KELPA_ASSIGN_OR_RETURN(auto rows, state.pool->with_connection([&](store::Connection& c) {
    return store::daily_activity::load_window(c, days);
  }));
  Json out = Json::array();
  for (const auto& row : rows) {
    Json day = Json::object();
    day["date"] = row.date;
    day["sessionCount"] = row.session_count;
    day["tokenTotal"] = row.token_total;
    day["topProjectId"] = optional_json(row.top_project_id);
    day["topProjectName"] = optional_json(row.top_project_name);
    out.push_back(std::move(day));
  }
  return out;
}

Result<ProjectDetailDto> get_project_for_app(const AppState& state, const std::string& project_id) {
  return state.pool->with_connection([&](store::Connection& c) -> Result<ProjectDetailDto> {
    KELPA_ASSIGN_OR_RETURN(auto row, store::project_repo::load_project_by_id(c, project_id));
    if (!row) return AppError::store("project not found");
    return ProjectDetailDto::from(std::move(*row));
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

Result<queries::project_detail::ProjectSessionsPageDto> list_project_sessions_for_app(
    const AppState& state, const std::string& project_id, const std::optional<std::string>& sort,
    const std::optional<std::string>& direction, std::optional<std::int64_t> page,
    std::optional<std::int64_t> page_size) {
  return state.pool->with_connection([&](store::Connection& c) {
    return queries::project_detail::list_project_sessions(c, project_id, sort, direction, page,
                                                           page_size);
  });
}

Result<queries::project_charts::ProjectChartDataDto> get_project_chart_data_for_app(
    const AppState& state, const std::string& project_id, const std::optional<std::string>& range) {
  return state.pool->with_connection([&](store::Connection& c) {
    return queries::project_charts::load_project_chart_data(c, project_id, range);
  });
}

}  // namespace kelpa::commands::projects

namespace kelpa::commands {

void register_projects_commands(CommandTable& table) {
  using namespace projects;
  auto to_json = [](const auto& dto) { return dto.to_json(); };

  table.add("get_portfolio", Access::Page, [to_json](const Args&, CommandContext& ctx) {
    return CommandReply::from(get_portfolio_for_app_at(ctx.state, unix_timestamp_ms()), to_json);
  });
  table.add("get_portfolio_heatmap", Access::Page, [](const Args& args, CommandContext& ctx) {
    auto days = args.optional_i64("days");
    if (days.failed()) return days.reject();
    return CommandReply::from(load_portfolio_heatmap_for_app(ctx.state, days.value.value_or(90)));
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
    auto range = args.optional_string("range");
    if (range.failed()) return range.reject();
    return CommandReply::from(get_project_chart_data_for_app(ctx.state, *id.value, range.value),
                              to_json);
  });
}

}  // namespace kelpa::commands
