// The global session browser: the filter record shared by the list and the charts, its
// translation into SQL, the paged list and the four charts. Every function takes a borrowed
// connection and runs on the calling thread (a blocking-pool job); none of them writes.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/error.h"
#include "core/json.h"
#include "queries/session_rows.h"
#include "store/db.h"

namespace kelpa::queries::global {

// Every field optional; an absent field sets no condition.
struct GlobalSessionFilters {
  std::optional<std::string> source;
  std::optional<std::string> project_id;
  std::optional<std::int64_t> started_after;    // ms, inclusive
  std::optional<std::int64_t> started_before;   // ms, exclusive
  std::optional<std::int64_t> duration_min_ms;  // inclusive
  std::optional<std::int64_t> duration_max_ms;  // inclusive
  std::optional<std::int64_t> tokens_min;       // inclusive, on the token total
  std::optional<std::int64_t> tokens_max;       // inclusive, on the token total
  std::optional<bool> unmatched_only;

  // Reads the camel-case JSON object; absent and null keys stay unset and unknown keys are
  // ignored. The error is the JSON reader's text, e.g.
  // "invalid type: string \"x\", expected struct GlobalSessionFilters".
  struct Decoded;
  static Decoded from_json(const Json& value);
};

struct GlobalSessionFilters::Decoded {
  std::optional<GlobalSessionFilters> filters;
  std::string error;
};

// Token total of one session over the alias `s`; NULL counts as 0. The reduced form serves a
// table that lacks the cache-token columns. SQLite turns an integer sum that overflows into a
// REAL; the cast brings it back as an integer held at the 64-bit limit.
inline constexpr const char* TOKEN_TOTAL_FULL =
    "CAST(COALESCE(s.tokens_in, 0) + COALESCE(s.tokens_out, 0) + COALESCE(s.cache_read_tokens, 0) + "
    "COALESCE(s.cache_creation_tokens, 0) AS INTEGER)";
inline constexpr const char* TOKEN_TOTAL_REDUCED =
    "CAST(COALESCE(s.tokens_in, 0) + COALESCE(s.tokens_out, 0) + 0 + 0 AS INTEGER)";

using SqlValue = std::variant<std::string, std::int64_t>;

struct FilterSql {
  std::string where_clause;     // always begins "WHERE 1 = 1"
  std::vector<SqlValue> params; // for the "?" placeholders of where_clause, in order
  std::string from_clause;      // "sessions s", or forced onto the unmatched partial index
};

// Only fixed SQL text enters the clause; every filter value travels in `params`.
FilterSql build_filter_sql(const GlobalSessionFilters& filters,
                           const std::optional<std::string>& source, bool unmatched_only,
                           const std::string& token_total_expr);

// Whether `sessions` has both cache-token columns.
Result<bool> has_cache_token_columns(store::Connection& conn);

// One row of the list: the shared session fields with the session's project.
struct GlobalSessionRowDto : SessionRowFields, SessionRowProject {
  Json to_json() const { return session_row_json(*this, this); }
};

inline constexpr std::int64_t DEFAULT_PAGE_SIZE = 100;

using GlobalSessionsPageDto = SessionsPageDto<GlobalSessionRowDto, DEFAULT_PAGE_SIZE>;

// Validates source, sort key and direction (in that order, before any row is read), then
// counts the matches and reads one page sorted by the key, ties by id ascending.
Result<GlobalSessionsPageDto> list_global_sessions(store::Connection& conn,
                                                   const GlobalSessionFilters& filters,
                                                   const std::optional<std::string>& sort,
                                                   const std::optional<std::string>& direction,
                                                   std::optional<std::int64_t> page,
                                                   std::optional<std::int64_t> page_size);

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

// The four charts over the filtered sessions that have a start time, read in one deferred
// transaction so they describe one state of the cache.
Result<GlobalChartDataDto> load_global_chart_data(store::Connection& conn,
                                                  const GlobalSessionFilters& filters);

}  // namespace kelpa::queries::global
