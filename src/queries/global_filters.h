// The filter record of the global session browser, shared by its list and its charts: the
// JSON reader, the translation into SQL, the token-total expression, and the choice of how a
// statement that reads every match walks the table.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/error.h"
#include "core/json.h"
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

// The token-total expression for this table: the full form when both cache columns exist.
Result<std::string> token_total_expression(store::Connection& conn);

// "invalid session source" unless the filter's source is absent or one of the two texts.
Result<void> check_source(const GlobalSessionFilters& filters);

// Binds `params` from parameter 1; returns the number bound.
int bind_params(store::Statement& st, const std::vector<SqlValue>& params);

// Whether a filter can only be checked on the table row (duration and token bounds).
bool reads_table(const GlobalSessionFilters& filters);

// The table reference and the conditions for a statement that reads a table row of every
// match, chosen so the walk costs least.
struct ScanClauses {
  std::string from;
  std::string conditions;
};
Result<ScanClauses> scan_clauses(store::Connection& conn, const GlobalSessionFilters& filters,
                                 const FilterSql& where);

}  // namespace kelpa::queries::global
