// The filter record of the global session browser, shared by its list and its charts: the
// JSON reader, the translation into SQL, the token-total expression, and the choice of the
// index through which a statement reads the matches.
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

// The browse indexes this database has. A table without the cache-token columns cannot hold
// those that index the token total; a cache whose indexes were dropped by hand still answers,
// by reading the table.
struct BrowseIndexes {
  bool started = false;     // idx_sessions_browse_started
  bool duration = false;    // idx_sessions_browse_duration
  bool tokens = false;      // idx_sessions_browse_tokens
  bool source = false;      // idx_sessions_browse_source
  bool unmatched = false;   // idx_sessions_browse_unmatched
  bool tokens_in = false;   // idx_sessions_sort_tokens_in
  bool tokens_out = false;  // idx_sessions_sort_tokens_out
  bool messages = false;    // idx_sessions_sort_messages
};
Result<BrowseIndexes> browse_indexes(store::Connection& conn);

// The part of the table a statement over the matches reads: a whole table scan, or the range
// of one index that a filter bounds.
enum class Reach { Table, Project, Started, Duration, Tokens, Source, Unmatched };

struct Access {
  Reach reach = Reach::Table;
  std::string from;              // "sessions s ..." with the index forced
  std::string conditions;        // the filter's WHERE clause, plus terms that restate a bound
  std::vector<SqlValue> params;  // for the placeholders of `conditions`, in order
  bool covering = false;         // every filter, sort and chart column is in the index
  bool only_range = false;       // the range is the filter's only condition
  // What the range is in order of, past any column the filter holds to one value: bounds on
  // it cut the range into parts that are read apart. Empty when there is none to cut by.
  std::string split_key;
  std::int64_t size = 0;         // index entries in the range (an estimate unless `exact`)
  bool exact = false;
};

// The cheapest way to read every match, chosen from capped counts of the candidate ranges,
// since the cache holds no statistics. `table_rows` is the number of sessions.
struct AccessPlan {
  Access access;
  std::int64_t table_rows = 0;
  std::vector<Access> candidates;  // every range the filter bounds, with what was learnt of it
};
Result<AccessPlan> plan_access(store::Connection& conn, const GlobalSessionFilters& filters,
                               const FilterSql& where, const std::string& token_total,
                               const BrowseIndexes& indexes);

// Rough instruction counts per index entry, for weighing one plan against another. A table
// row looked up per entry lands on a page of its own, which the connection's small page cache
// seldom holds: the read from the file costs far more than the instructions.
inline constexpr std::int64_t COST_RANGE_ENTRY = 150;    // stepping a range, nothing else read
inline constexpr std::int64_t COST_INDEX_ENTRY = 900;    // conditions on the index's own columns
inline constexpr std::int64_t COST_TABLE_ENTRY = 20000;  // a table row looked up per entry
inline constexpr std::int64_t COST_KEEP_ENTRY = 600;    // handing a match to an in-process cut

// What reading every entry of `access` and checking the filter there costs.
std::int64_t read_cost(const Access& access);

}  // namespace kelpa::queries::global
