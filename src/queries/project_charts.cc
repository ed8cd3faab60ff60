/*
 * Builds the four time series of a project's charts by running one grouped statement for each.
 * load_project_chart_data turns the range text into a lower bound in milliseconds, then passes
 * that bound and now_ms to read_series four times, and the callbacks append the rows to the
 * result. Grouping, local-time conversion and ordering happen in SQL; only the token sums are
 * finished here, by join_halves. A failure in one series fails the whole load.
 */
#include "queries/project_charts.h"

#include <limits>

#include "core/local_day.h"

#include "store/columns.h"

namespace kelpa::queries::project_charts {

namespace {

using store::int_column;
using store::optional_int_column;
using store::real_column;
using store::text_column;

// The number of local days a range covers, 0 for "all".
std::optional<std::int64_t> days_for(const std::optional<std::string>& range) {
  // Zero and no value mean different things to the caller: 0 is the valid "all", which sets no
  // lower bound, while nullopt is text that matches no range. The match is exact, so "7D" is
  // refused.
  const std::string r = range.value_or("30d");
  if (r == "7d") return 7;
  if (r == "30d") return 30;
  if (r == "90d") return 90;
  if (r == "all") return 0;
  return std::nullopt;
}

// The columns hold milliseconds and 'unixepoch' wants seconds, hence the division. A NULL ?2
// switches the lower bound off. The YYYY-MM-DD text sorts in date order, so ORDER BY 1 is
// chronological.
constexpr const char* SESSIONS_PER_DAY_SQL =
    "SELECT date(started_at / 1000, 'unixepoch', 'localtime'), COUNT(*) "
    "FROM sessions WHERE project_id = ?1 AND started_at IS NOT NULL "
    "AND (?2 IS NULL OR started_at >= ?2) AND started_at <= ?3 GROUP BY 1 ORDER BY 1";

// Token counts come from outside files, so neither a session's total nor a day's sum may
// leave the 64-bit range: SQLite turns an overflowing sum of a row into a REAL (the cast
// holds it at the limit) and fails SUM() with "integer overflow". The day's sum is read in
// two exact halves, the high and the low 32 bits of each total, and joined here.
constexpr const char* TOKENS_PER_DAY_SQL =
    "SELECT date(started_at / 1000, 'unixepoch', 'localtime'), SUM(total >> 32), "
    "SUM(total & 4294967295) FROM (SELECT started_at, CAST(COALESCE(tokens_in, 0) + "
    "COALESCE(tokens_out, 0) + COALESCE(cache_read_tokens, 0) + "
    "COALESCE(cache_creation_tokens, 0) AS INTEGER) AS total "
    "FROM sessions WHERE project_id = ?1 AND started_at IS NOT NULL "
    "AND (?2 IS NULL OR started_at >= ?2) AND started_at <= ?3) GROUP BY 1 ORDER BY 1";

// high * 2^32 + low, held to the 64-bit range.
std::int64_t join_halves(std::int64_t high, std::int64_t low) {
  // The shift keeps the sign, so negative totals join correctly too: -1 splits into -1 and
  // 4294967295, and -4294967296 + 4294967295 is -1 again. Two totals at the 64-bit maximum give
  // halves of 4294967294 and 8589934590, which join to 2^64 - 2 and are held at the maximum. The
  // product needs 128 bits, or it would overflow before the limit is applied.
  const __int128 sum = static_cast<__int128>(high) * (__int128{1} << 32) + low;
  constexpr auto max = std::numeric_limits<std::int64_t>::max();
  constexpr auto min = std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(sum > max ? max : sum < min ? min : sum);
}

// Sessions without a duration are left out, so a day that has no others gets no row, where AVG
// would otherwise give NULL.
constexpr const char* AVERAGE_DURATION_SQL =
    "SELECT date(started_at / 1000, 'unixepoch', 'localtime'), AVG(duration_ms) "
    "FROM sessions WHERE project_id = ?1 AND started_at IS NOT NULL "
    "AND duration_ms IS NOT NULL AND (?2 IS NULL OR started_at >= ?2) AND started_at <= ?3 GROUP BY 1 ORDER BY 1";

// %W starts weeks on Monday and numbers the days before a year's first Monday 00, so the week
// around New Year can split in two: 2024-12-31 falls in 2024-W53 and 2025-01-01 in 2025-W00.
constexpr const char* VELOCITY_SQL =
    "SELECT strftime('%Y-W%W', completed_at / 1000, 'unixepoch', 'localtime'), COUNT(*) "
    "FROM phase_plans WHERE project_id = ?1 AND completed_at IS NOT NULL "
    "AND (?2 IS NULL OR completed_at >= ?2) AND completed_at <= ?3 GROUP BY 1 ORDER BY 1";

// Runs one two-column series statement and hands each row to `add`.
template <class Add>
Result<void> read_series(store::Connection& conn, const char* sql, std::string_view project_id,
                         const std::optional<std::int64_t>& lower_bound, std::int64_t upper_bound, Add&& add) {
  // The statements must agree on their parameters: ?1 the project, ?2 the lower bound or NULL, ?3
  // the upper bound. Column 0 is the day or week key; `add` reads the value columns itself, which
  // lets the token series fetch two halves.
  KELPA_ASSIGN_OR_RETURN(store::Statement st, conn.prepare(sql));
  st.bind(1, project_id).bind(2, lower_bound).bind(3, upper_bound);
  return st.for_each_row([&](const store::Statement& row) -> Result<void> {
    KELPA_ASSIGN_OR_RETURN(std::string key, text_column(row, 0));
    return add(std::move(key), row);
  });
}

}  // namespace

Json ProjectChartDataDto::to_json() const {
  // A series without rows is written as an empty array, not as null or a missing key.
  Json j = Json::object();
  Json sessions = Json::array();
  for (const auto& d : sessions_per_day) sessions.push_back({{"date", d.date}, {"count", d.count}});
  Json tokens = Json::array();
  for (const auto& d : tokens_per_day) tokens.push_back({{"date", d.date}, {"tokens", d.tokens}});
  Json durations = Json::array();
  for (const auto& d : average_duration_per_day) {
    durations.push_back({{"date", d.date}, {"averageDurationMs", d.average_duration_ms}});
  }
  Json velocity = Json::array();
  for (const auto& w : milestone_velocity) {
    velocity.push_back({{"week", w.week}, {"completedPlans", w.completed_plans}});
  }
  j["sessionsPerDay"] = std::move(sessions);
  j["tokensPerDay"] = std::move(tokens);
  j["averageDurationPerDay"] = std::move(durations);
  j["milestoneVelocity"] = std::move(velocity);
  return j;
}

Result<ProjectChartDataDto> load_project_chart_data(store::Connection& conn, std::string_view project_id,
                                                    const std::optional<std::string>& range, std::int64_t now_ms) {
  const auto days = days_for(range);
  if (!days) return AppError::store("invalid chart range");

  std::optional<std::int64_t> lower_bound;
  if (*days > 0) {
    // Counting back in day numbers, not in steps of 24 hours, keeps the bound at a local midnight
    // across a clock change. For "7d" it is the start of day today - 6, which makes seven days
    // with today. local_day works in seconds, so the result is scaled back to milliseconds.
    const std::int64_t today = local_day::day_of(local_day::seconds_of_ms(now_ms));
    lower_bound = local_day::start_of(today - (*days - 1)) * 1000;
  }

  ProjectChartDataDto out;
  KELPA_TRY(read_series(conn, SESSIONS_PER_DAY_SQL, project_id, lower_bound, now_ms,
                        [&](std::string date, const store::Statement& st) -> Result<void> {
                          KELPA_ASSIGN_OR_RETURN(std::int64_t count, int_column(st, 1));
                          out.sessions_per_day.push_back({std::move(date), count});
                          return {};
                        }));
  KELPA_TRY(read_series(conn, TOKENS_PER_DAY_SQL, project_id, lower_bound, now_ms,
                        [&](std::string date, const store::Statement& st) -> Result<void> {
                          KELPA_ASSIGN_OR_RETURN(std::int64_t high, int_column(st, 1));
                          KELPA_ASSIGN_OR_RETURN(std::int64_t low, int_column(st, 2));
                          out.tokens_per_day.push_back({std::move(date), join_halves(high, low)});
                          return {};
                        }));
  KELPA_TRY(read_series(conn, AVERAGE_DURATION_SQL, project_id, lower_bound, now_ms,
                        [&](std::string date, const store::Statement& st) -> Result<void> {
                          KELPA_ASSIGN_OR_RETURN(double avg, real_column(st, 1));
                          out.average_duration_per_day.push_back({std::move(date), avg});
                          return {};
                        }));
  KELPA_TRY(read_series(conn, VELOCITY_SQL, project_id, lower_bound, now_ms,
                        [&](std::string week, const store::Statement& st) -> Result<void> {
                          KELPA_ASSIGN_OR_RETURN(std::int64_t count, int_column(st, 1));
                          out.milestone_velocity.push_back({std::move(week), count});
                          return {};
                        }));
  return out;
}

}  // namespace kelpa::queries::project_charts
