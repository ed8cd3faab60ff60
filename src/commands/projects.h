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
#include "queries/portfolio.h"
#include "queries/project_charts.h"
#include "queries/project.h"
#include "queries/project_detail.h"
#include "store/project_repo.h"

namespace kelpa::commands {
class CommandTable;
}

namespace kelpa::commands::projects {

using queries::portfolio::HiddenProjectDto;
using queries::portfolio::PortfolioDto;
using queries::portfolio::PortfolioProjectCardDto;
using queries::project::ProjectDetailDto;

// The portfolio as of `now_ms`: "today" and the sparkline days are local days.
Result<PortfolioDto> get_portfolio_for_app_at(const AppState& state, std::int64_t now_ms);

// One JSON object per day, oldest first, ending with the local day of `now_ms`; the window is
// clamped to 1..365 days.
Result<Json> load_portfolio_heatmap_for_app(const AppState& state, std::int64_t days, std::int64_t now_ms);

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
// The charts' windows end with `now_ms`.
Result<queries::project_charts::ProjectChartDataDto> get_project_chart_data_for_app(
    const AppState& state, const std::string& project_id, const std::optional<std::string>& range, std::int64_t now_ms);

}  // namespace kelpa::commands::projects

namespace kelpa::commands {
void register_projects_commands(CommandTable& table);
}
