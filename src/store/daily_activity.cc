/*
 * Summarises sessions into one row per local day and reads the rows back as a series without gaps.
 * A rebuild asks SQLite for today's local day, counts back to the window's start, deletes from
 * there on and refills the range with one INSERT over sessions. A load works out its window,
 * collects the stored rows by date key and then walks the days, putting zeros where no row exists.
 * Both compare dates as text, so they depend on the zero-padded form that date_key writes.
 */
#include "store/daily_activity.h"

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <ctime>
#include <limits>
#include <map>

#include "core/calendar.h"
#include "core/local_day.h"

namespace kelpa::store::daily_activity {

namespace {

// Token counts come from outside files: the day's sum saturates at the 64-bit limits (an integer
// SUM() would fail the whole rebuild with "integer overflow"); sums below 2^53 stay exact.
constexpr std::string_view INSERT_WINDOW = R"(INSERT INTO daily_activity (date, session_count, token_total, top_project_id, updated_at)
WITH session_days AS (
    SELECT date(started_at / 1000, 'unixepoch', 'localtime') AS date,
           project_id,
           COALESCE(tokens_in, 0)
               + COALESCE(tokens_out, 0)
               + COALESCE(cache_read_tokens, 0)
               + COALESCE(cache_creation_tokens, 0) AS token_total
    FROM sessions
    WHERE date(started_at / 1000, 'unixepoch', 'localtime') BETWEEN ?1 AND ?2
),
day_totals AS (
    SELECT date,
           COUNT(*) AS session_count,
           CAST(MAX(MIN(TOTAL(token_total), 9223372036854775807.0), -9223372036854775808.0) AS INTEGER)
               AS token_total
    FROM session_days
    GROUP BY date
),
project_rank AS (
    SELECT date,
           project_id,
           COUNT(*) AS project_session_count,
           ROW_NUMBER() OVER (
               PARTITION BY date
               ORDER BY COUNT(*) DESC, project_id ASC
           ) AS row_number
    FROM session_days
    WHERE project_id IS NOT NULL
    GROUP BY date, project_id
)
SELECT day_totals.date,
       day_totals.session_count,
       day_totals.token_total,
       project_rank.project_id,
       ?3
FROM day_totals
LEFT JOIN project_rank
  ON project_rank.date = day_totals.date
 AND project_rank.row_number = 1)";

// Integer parsing with the wording of the standard integer-parse errors.
template <class T>
Result<T> parse_integer(std::string_view text) {
  if (text.empty()) return AppError::store("cannot parse integer from empty string");
  std::string_view digits = text;
  bool negative = false;
  if (digits[0] == '+' || digits[0] == '-') {
    negative = digits[0] == '-';
    digits.remove_prefix(1);
    // A sign needs at least one digit after it, and an unsigned type refuses a minus outright,
    // even in "-0".
    if (digits.empty() || (negative && std::numeric_limits<T>::min() == 0)) {
      return AppError::store("invalid digit found in string");
    }
  }
  // The whole text is checked before any arithmetic, so "999x" is reported as an invalid digit and
  // not as too large, whatever the target type.
  for (char c : digits) {
    if (c < '0' || c > '9') return AppError::store("invalid digit found in string");
  }
  __int128 value = 0;
  for (char c : digits) {
    value = value * 10 + (c - '0');
    // Stopping early keeps a long digit string from overflowing the 128-bit value. One past the
    // maximum must still get through, as it is the magnitude of a signed minimum: for 32 bits,
    // "-2147483648" reaches 2147483648 and is negated below. For an 8-bit unsigned type "300"
    // stops at 300 and is refused as too large.
    if (value > static_cast<__int128>(std::numeric_limits<T>::max()) + 1) break;
  }
  if (negative) value = -value;
  if (value > std::numeric_limits<T>::max()) return AppError::store("number too large to fit in target type");
  if (value < std::numeric_limits<T>::min()) return AppError::store("number too small to fit in target type");
  return static_cast<T>(value);
}

// Uses the same date() conversion as INSERT_WINDOW, so today and the days of the sessions are cut
// at the same local midnight. SQLite yields NULL for a time outside its date range, which is
// reported as a missing row.
Result<std::string> local_day_of(Connection& conn, std::int64_t now_ms) {
  KELPA_ASSIGN_OR_RETURN(Statement st, conn.prepare("SELECT date(?1 / 1000, 'unixepoch', 'localtime')"));
  st.bind(1, now_ms);
  KELPA_ASSIGN_OR_RETURN(bool row, st.step());
  if (!row || st.is_null(0)) return AppError::store("Query returned no rows");
  return st.column_text(0);
}

// The local date of `now_ms` in the system's time zone, or its UTC date when the offset is
// unusable.
CalendarDate local_date_of(std::int64_t now_ms) {
  const auto now = static_cast<std::time_t>(local_day::seconds_of_ms(now_ms));
  std::tm tm{};
  // An offset of 26 hours or more in either direction counts as unusable, just like a failed
  // lookup.
  bool ok = ::localtime_r(&now, &tm) != nullptr && std::abs(tm.tm_gmtoff) < 26 * 3600;
  if (!ok) {
    std::fprintf(stderr, "local date lookup failed, falling back to UTC date: %s\n",
                 "The system's UTC offset could not be determined");
    ::gmtime_r(&now, &tm);
  }
  // The C library counts years from 1900 and months from 0, so 124 and 2 stand for March 2024.
  return {tm.tm_year + 1900, static_cast<unsigned>(tm.tm_mon + 1), static_cast<unsigned>(tm.tm_mday)};
}

CalendarDate civil_from_days(std::int64_t z) {
  const calendar::CivilDate d = calendar::civil_from_days(z);
  return {static_cast<std::int32_t>(d.year), d.month, d.day};
}

}  // namespace

// Zero and negative sizes become 1 and 1000 becomes 365, so days - 1 in the window arithmetic
// cannot go below zero.
std::int64_t clamp_days(std::int64_t days) { return std::clamp<std::int64_t>(days, 1, MAX_WINDOW_DAYS); }

// Splits at every dash and reports the first check that fails. A leading dash leaves an empty
// first part, so a negative year is refused as an empty integer.
Result<CalendarDate> parse_date_key(std::string_view key) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    std::size_t dash = key.find('-', start);
    parts.push_back(key.substr(start, dash == std::string_view::npos ? std::string_view::npos : dash - start));
    // The last piece is pushed before the loop ends, so even an empty key gives one part and
    // parts[0] exists.
    if (dash == std::string_view::npos) break;
    start = dash + 1;
  }
  KELPA_ASSIGN_OR_RETURN(std::int32_t year, parse_integer<std::int32_t>(parts[0]));
  if (parts.size() < 2) return AppError::store("missing month");
  // An 8-bit target means month 300 fails here as too large, while month 13 parses and fails the
  // range check below.
  KELPA_ASSIGN_OR_RETURN(std::uint8_t month, parse_integer<std::uint8_t>(parts[1]));
  if (parts.size() < 3) return AppError::store("missing day");
  KELPA_ASSIGN_OR_RETURN(std::uint8_t day, parse_integer<std::uint8_t>(parts[2]));
  if (parts.size() > 3) return AppError::store("invalid date key");
  if (month < 1 || month > 12) return AppError::store("month was not in range");
  if (year < -9999 || year > 9999) return AppError::store("year was not in range");
  // Comes after the month check because days_in_month needs a real month; day 30 of February is
  // refused here.
  if (day < 1 || day > calendar::days_in_month(year, month)) return AppError::store("day was not in range");
  return CalendarDate{year, month, day};
}

// The padding makes text order match date order for four-digit years: month 09 sorts before 10,
// whereas a bare 9 would sort after it.
std::string date_key(const CalendarDate& date) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", date.year, date.month, date.day);
  return buf;
}

// Goes through a running day number, so month ends and leap years need no cases of their own: 28
// February plus 2 is 1 March in a leap year and 2 March otherwise.
CalendarDate add_days(const CalendarDate& date, std::int64_t days) {
  return civil_from_days(calendar::days_from_civil(date.year, date.month, date.day) + days);
}

Result<void> rebuild_window_in_transaction(Connection& conn, std::int64_t days, std::int64_t now_ms) {
  days = clamp_days(days);
  KELPA_ASSIGN_OR_RETURN(std::string today, local_day_of(conn, now_ms));
  KELPA_ASSIGN_OR_RETURN(CalendarDate end, parse_date_key(today));
  const std::string end_key = date_key(end);
  // Both ends belong to the window, hence the minus one: 7 days ending on the 20th start on the
  // 14th.
  const std::string start_key = date_key(add_days(end, -(days - 1)));
  // Must run before the INSERT, which adds rows and replaces none. Rows older than the window stay
  // untouched.
  KELPA_TRY(conn.execute("DELETE FROM daily_activity WHERE date >= ?1", start_key));
  // The last argument fills updated_at in seconds, although now_ms and started_at are in
  // milliseconds.
  KELPA_TRY(conn.execute(INSERT_WINDOW, start_key, end_key, now_ms / 1000));
  return {};
}

Result<void> rebuild_window(Connection& conn, std::int64_t days, std::int64_t now_ms) {
  KELPA_ASSIGN_OR_RETURN(Transaction tx, Transaction::begin(conn));
  // If this returns early, the destructor of tx rolls back, which brings the deleted rows back.
  KELPA_TRY(rebuild_window_in_transaction(conn, days, now_ms));
  return tx.commit();
}

// The window ends today whatever the table holds: ending at its latest row would leave the
// heatmap days behind after a quiet week, and on a day far ahead after the clock ran ahead.
Result<std::vector<DailyActivityRow>> load_window(Connection& conn, std::int64_t days, std::int64_t now_ms) {
  const CalendarDate end = local_date_of(now_ms);
  days = clamp_days(days);
  const CalendarDate start = add_days(end, -(days - 1));
  std::map<std::string, DailyActivityRow, std::less<>> stored;
  {
    // The statement is confined to this block, so it is finalized before the series is built. The
    // LEFT JOIN keeps days that have no top project or whose project is no longer in projects;
    // their name is then NULL.
    KELPA_ASSIGN_OR_RETURN(Statement st, conn.prepare(R"(SELECT daily_activity.date,
       daily_activity.session_count,
       daily_activity.token_total,
       daily_activity.top_project_id,
       projects.name
FROM daily_activity
LEFT JOIN projects ON projects.id = daily_activity.top_project_id
WHERE daily_activity.date BETWEEN ?1 AND ?2)"));
    st.bind_all(date_key(start), date_key(end));
    KELPA_TRY(st.for_each_row([&](const Statement& row) -> Result<void> {
      if (row.column_type(0) != ColumnType::Text || row.column_type(1) != ColumnType::Integer ||
          row.column_type(2) != ColumnType::Integer) {
        return AppError::store("Invalid column type in daily_activity row");
      }
      DailyActivityRow r{row.column_text(0), row.column_int64(1), row.column_int64(2),
                         row.column_optional_text(3), row.column_optional_text(4)};
      // A key that names no day is a damaged row: say so rather than show it nowhere.
      if (auto parsed = parse_date_key(r.date); !parsed) return std::move(parsed).error();
      // The key is copied out before r is moved from. Should a date repeat, emplace keeps the
      // first row.
      std::string key = r.date;
      stored.emplace(std::move(key), std::move(r));
      return {};
    }));
  }
  std::vector<DailyActivityRow> rows;
  rows.reserve(static_cast<std::size_t>(days));
  // The last step, i = days - 1, lands exactly on the end day. Each key is looked up once, so its
  // row can be moved out of the map.
  for (std::int64_t i = 0; i < days; ++i) {
    std::string key = date_key(add_days(start, i));
    if (auto it = stored.find(key); it != stored.end()) {
      rows.push_back(std::move(it->second));
    } else {
      rows.push_back({std::move(key), 0, 0, std::nullopt, std::nullopt});
    }
  }
  return rows;
}

}  // namespace kelpa::store::daily_activity
