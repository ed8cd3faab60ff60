// The four charts of the global session browser over the filtered sessions that have a start
// time: sessions per local day by source, tokens per local day for the five projects with the
// most tokens and "Other", and the local start hours and weekdays.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/json.h"
#include "queries/global_filters.h"
#include "store/db.h"

namespace kelpa::queries::global {

struct GlobalSessionsBySourceDayDto {
  std::string date;
  std::int64_t claude = 0;
  std::int64_t codex = 0;
};

struct GlobalTokensByProjectDayDto {
  std::string date;
  std::optional<std::string> project_id;  // null for the "Other" bucket
  std::string project_name;
  std::int64_t tokens = 0;
};

struct GlobalChartDataDto {
  std::vector<GlobalSessionsBySourceDayDto> sessions_per_day_by_source;
  std::vector<GlobalTokensByProjectDayDto> tokens_per_day_by_project;
  std::array<std::int64_t, 24> time_of_day{};   // by local start hour
  std::array<std::int64_t, 7> day_of_week{};    // 0 = Sunday, local

  Json to_json() const;
};

// How a large chart pass is cut into parts read at once, each on a connection of its own:
// at most `max_parts`, each with about `min_matches_per_part` sessions or more (0: always
// `max_parts`). One part reads on the caller's connection alone.
struct ChartSplit {
  std::size_t max_parts = 1;
  std::int64_t min_matches_per_part = 0;
};
inline constexpr std::size_t MAX_CHART_PARTS = 8;
// Below it, opening the readers costs more than the parts save.
inline constexpr std::int64_t MIN_MATCHES_PER_CHART_PART = 20'000;
// A part per core the process may use, up to MAX_CHART_PARTS.
ChartSplit default_chart_split();

// The four charts, all from one state of the cache: one deferred transaction, or readers
// that share one state when the pass is cut into parts. `conn` must have no transaction open.
Result<GlobalChartDataDto> load_global_chart_data(store::Connection& conn,
                                                  const GlobalSessionFilters& filters);
Result<GlobalChartDataDto> load_global_chart_data(store::Connection& conn,
                                                  const GlobalSessionFilters& filters,
                                                  const ChartSplit& split);

// How many parts the pass over these filters is cut into (1: read whole).
Result<std::size_t> chart_pass_parts(store::Connection& conn, const GlobalSessionFilters& filters,
                                     const ChartSplit& split);

// What the read step gathers from the matching sessions, bucketed by local day: the input of
// the pure assembly below.
struct ChartSessions {
  struct Session {
    int day;      // index into `dates`
    int project;  // index into `project_ids`, or -1 without a project
    std::int64_t tokens;
  };
  struct DaySources {
    std::int64_t claude = 0;
    std::int64_t codex = 0;
  };
  std::vector<std::string> dates;           // local "YYYY-MM-DD", by day index
  std::vector<DaySources> per_day;          // by day index (may be shorter than `dates`)
  std::vector<Session> sessions;            // summed in this order
  std::vector<std::string> project_ids;     // in the order first seen
  std::vector<std::int64_t> project_tokens; // by project index, held at the 64-bit limit
  std::array<std::int64_t, 24> time_of_day{};
  std::array<std::int64_t, 7> day_of_week{};
};

// The indexes of the (at most) five projects with the most tokens, ties by id ascending.
std::vector<int> top_projects(const ChartSessions& read);

// The charts from what was read, the top projects and their names (one per top project).
GlobalChartDataDto assemble_charts(const ChartSessions& read, const std::vector<int>& top,
                                   const std::vector<std::string>& top_names);

}  // namespace kelpa::queries::global
