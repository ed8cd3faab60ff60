// Bodies of the dashboard's read commands for the portfolio and the project page. Each body
// borrows one pooled connection and runs its loader on the blocking pool; call them from a
// worker thread, never from a blocking-pool thread or the main thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "core/error.h"
#include "core/json.h"
#include "queries/portfolio_summary.h"
#include "queries/project_charts.h"
#include "queries/project_detail.h"
#include "store/project_repo.h"

namespace kelpa::commands {
class CommandTable;
}

namespace kelpa::commands::projects {

struct SessionSparklineDayDto {
  std::string date;  // the UTC day's start in epoch milliseconds, as decimal text
  std::int64_t count = 0;
};

// The stored project's displayed fields, moved from its row; nothing is computed.
struct ProjectDetailDto {
  std::string id;
  std::string name;
  std::string root_path;
  std::string planning_path;
  std::optional<std::string> current_milestone_name;
  std::optional<std::string> current_phase_number;
  std::optional<std::string> current_phase_name;
  double milestone_progress_pct = 0;
  std::string next_command;
  std::optional<std::string> parse_error;
  std::optional<std::int64_t> last_activity_at;
  std::int64_t last_scanned_at = 0;  // seconds

  static ProjectDetailDto from(store::project_repo::StoredProjectSnapshot p);
  // Writes the twelve keys into `out`, in order.
  void write_json(Json& out) const;
  Json to_json() const;
};

// One visible project on the portfolio page: its detail fields and a 7-day sparkline.
struct PortfolioProjectCardDto {
  ProjectDetailDto project;
  std::vector<SessionSparklineDayDto> session_sparkline_7d;  // oldest day first
  std::int64_t sessions_last_7d = 0;

  static PortfolioProjectCardDto from(store::project_repo::StoredProjectSnapshot p);
  Json to_json() const;
};

struct HiddenProjectDto {
  std::string id;
  std::string name;
  std::string root_path;
  std::string next_command;

  static HiddenProjectDto from(store::project_repo::StoredProjectSnapshot p);
  Json to_json() const;
};

struct RecentUnmatchedSessionDto {
  std::string id;
  std::string source;
  std::string source_path;
  std::optional<std::int64_t> started_at;

  static RecentUnmatchedSessionDto from(const queries::portfolio::UnmatchedSessionSummary& s);
  Json to_json() const;
};

struct PortfolioStatsDto {
  std::uint64_t projects_tracked = 0;
  std::uint64_t active_milestones = 0;
  std::uint64_t sessions_today = 0;
  std::uint64_t tokens_today = 0;
};

struct UnmatchedSessionsDto {
  std::uint64_t count = 0;
  std::string label;
  std::int64_t claude_count = 0;
  std::int64_t codex_count = 0;
  std::vector<RecentUnmatchedSessionDto> recent;
};

struct PortfolioDto {
  PortfolioStatsDto stats;
  std::vector<PortfolioProjectCardDto> projects;
  std::vector<HiddenProjectDto> hidden_projects;
  UnmatchedSessionsDto unmatched_sessions;

  Json to_json() const;
};

// The portfolio as of `now_ms`: "today" and the sparkline days are UTC days.
Result<PortfolioDto> get_portfolio_for_app_at(const AppState& state, std::int64_t now_ms);

// One JSON object per day, oldest first; the window is clamped to 1..365 days.
Result<Json> load_portfolio_heatmap_for_app(const AppState& state, std::int64_t days);

// The project row's twelve displayed fields; "project not found" for an unknown id.
Result<ProjectDetailDto> get_project_for_app(const AppState& state, const std::string& project_id);
Result<queries::project_detail::ProjectPhasePanelDto> get_project_phase_panel_for_app(
    const AppState& state, const std::string& project_id);
Result<std::vector<queries::project_detail::ProjectMilestoneDto>> get_project_milestones_for_app(
    const AppState& state, const std::string& project_id);
Result<queries::project_detail::ProjectSessionsPageDto> list_project_sessions_for_app(
    const AppState& state, const std::string& project_id, const std::optional<std::string>& sort,
    const std::optional<std::string>& direction, std::optional<std::int64_t> page,
    std::optional<std::int64_t> page_size);
Result<queries::project_charts::ProjectChartDataDto> get_project_chart_data_for_app(
    const AppState& state, const std::string& project_id, const std::optional<std::string>& range);

}  // namespace kelpa::commands::projects

namespace kelpa::commands {
void register_projects_commands(CommandTable& table);
}
