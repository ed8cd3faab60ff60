// The per-day activity table: for each local calendar day with sessions, how many started, the
// tokens they used and the project with most of them. Rebuilt over a trailing window of days
// after session indexing; read back as a gap-filled window ending today for the heatmap.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "store/db.h"

namespace kelpa::store::daily_activity {

struct DailyActivityRow {
  std::string date;  // "YYYY-MM-DD"
  std::int64_t session_count = 0;
  std::int64_t token_total = 0;
  std::optional<std::string> top_project_id;
  std::optional<std::string> top_project_name;

  bool operator==(const DailyActivityRow&) const = default;
};

struct CalendarDate {
  std::int32_t year = 1970;
  unsigned month = 1;
  unsigned day = 1;

  bool operator==(const CalendarDate&) const = default;
};

// Window sizes are clamped to 1..MAX_WINDOW_DAYS days.
inline constexpr std::int64_t MAX_WINDOW_DAYS = 365;
std::int64_t clamp_days(std::int64_t days);

// Recomputes the rows of the `days` local days ending with the local day of `now_ms`, in its own
// transaction; on failure the table is left as it was. Rows of days after that one (left by a
// clock that ran ahead) are dropped: nothing after now is activity yet.
[[nodiscard]] Result<void> rebuild_window(Connection& conn, std::int64_t days, std::int64_t now_ms);

// The same rebuild as statements of the caller's open transaction; neither commits nor rolls
// back, so a failure leaves the rollback to the caller.
[[nodiscard]] Result<void> rebuild_window_in_transaction(Connection& conn, std::int64_t days, std::int64_t now_ms);

// Exactly `days` (clamped) rows, one per day in ascending order, ending with the local day of
// `now_ms`; days without a row are zero.
[[nodiscard]] Result<std::vector<DailyActivityRow>> load_window(Connection& conn, std::int64_t days,
                                                                std::int64_t now_ms);

// "YYYY-MM-DD" to a calendar date, with the refusal texts of the integer and date checks.
[[nodiscard]] Result<CalendarDate> parse_date_key(std::string_view key);

// Zero-padded "YYYY-MM-DD".
std::string date_key(const CalendarDate& date);

// Calendar arithmetic on proleptic Gregorian dates.
CalendarDate add_days(const CalendarDate& date, std::int64_t days);

}  // namespace kelpa::store::daily_activity
