// The four charts of one project's page over a range of local days ending today. Days and
// weeks are local, converted by the database.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/json.h"
#include "store/db.h"

namespace kelpa::queries::project_charts {

struct ProjectDailyCountDto {
  std::string date;
  std::int64_t count = 0;
};

struct ProjectDailyTokensDto {
  std::string date;
  std::int64_t tokens = 0;
};

struct ProjectDailyAverageDurationDto {
  std::string date;
  double average_duration_ms = 0;
};

struct ProjectMilestoneVelocityDto {
  std::string week;  // "%Y-W%W" of local time, e.g. 2024-W09
  std::int64_t completed_plans = 0;
};

// Sparse series: a day or week without data has no entry; each is in ascending key order.
struct ProjectChartDataDto {
  std::vector<ProjectDailyCountDto> sessions_per_day;
  std::vector<ProjectDailyTokensDto> tokens_per_day;
  std::vector<ProjectDailyAverageDurationDto> average_duration_per_day;
  std::vector<ProjectMilestoneVelocityDto> milestone_velocity;

  Json to_json() const;
};

// Range "7d", "30d" (the default), "90d" or "all"; any other text fails with
// "invalid chart range" before a statement runs. A range of n days holds the local day of
// `now_ms` and the n - 1 before it; whatever the range, nothing after `now_ms` is counted.
// The project need not exist.
Result<ProjectChartDataDto> load_project_chart_data(store::Connection& conn, std::string_view project_id,
                                                    const std::optional<std::string>& range, std::int64_t now_ms);

}  // namespace kelpa::queries::project_charts
