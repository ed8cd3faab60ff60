#include "queries/global_filters.h"

#include <limits>
#include <string_view>

#include "core/json_read.h"
#include "store/columns.h"

namespace kelpa::queries::global {

namespace {

// The reader's field decoders. Each returns the refusal text, or empty when the value fits.
std::string read_text_field(const Json& v, std::optional<std::string>& out) {
  if (v.is_null()) return {};
  if (!v.is_string()) return invalid_type(v, "a string");
  out = v.get<std::string>();
  return {};
}

std::string read_i64_field(const Json& v, std::optional<std::int64_t>& out) {
  if (v.is_null()) return {};
  if (v.is_number_unsigned()) {
    auto u = v.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return invalid_value(v, "i64");
    }
    out = static_cast<std::int64_t>(u);
    return {};
  }
  if (!v.is_number_integer()) return invalid_type(v, "i64");
  out = v.get<std::int64_t>();
  return {};
}

std::string read_bool_field(const Json& v, std::optional<bool>& out) {
  if (v.is_null()) return {};
  if (!v.is_boolean()) return invalid_type(v, "a boolean");
  out = v.get<bool>();
  return {};
}

bool is_session_source(const std::string& text) { return text == "claude" || text == "codex"; }

}  // namespace

GlobalSessionFilters::Decoded GlobalSessionFilters::from_json(const Json& value) {
  Decoded out;
  if (!value.is_object()) {
    out.error = invalid_type(value, "struct GlobalSessionFilters");
    return out;
  }
  GlobalSessionFilters f;
  auto field = [&](const char* key, auto& target, auto reader) -> bool {
    auto it = value.find(key);
    if (it == value.end()) return true;
    out.error = reader(*it, target);
    return out.error.empty();
  };
  // Declared order, so the first bad field is the one reported.
  if (field("source", f.source, read_text_field) &&
      field("projectId", f.project_id, read_text_field) &&
      field("startedAfter", f.started_after, read_i64_field) &&
      field("startedBefore", f.started_before, read_i64_field) &&
      field("durationMinMs", f.duration_min_ms, read_i64_field) &&
      field("durationMaxMs", f.duration_max_ms, read_i64_field) &&
      field("tokensMin", f.tokens_min, read_i64_field) &&
      field("tokensMax", f.tokens_max, read_i64_field) &&
      field("unmatchedOnly", f.unmatched_only, read_bool_field)) {
    out.filters = std::move(f);
  }
  return out;
}

FilterSql build_filter_sql(const GlobalSessionFilters& filters,
                           const std::optional<std::string>& source, bool unmatched_only,
                           const std::string& token_total_expr) {
  FilterSql sql;
  sql.where_clause = "WHERE 1 = 1";
  if (source) {
    sql.where_clause += " AND s.source = ?";
    sql.params.emplace_back(*source);
  }
  if (filters.project_id) {
    sql.where_clause += " AND s.project_id = ?";
    sql.params.emplace_back(*filters.project_id);
  }
  auto bound = [&](const std::optional<std::int64_t>& v, const std::string& condition) {
    if (!v) return;
    sql.where_clause += condition;
    sql.params.emplace_back(*v);
  };
  bound(filters.started_after, " AND s.started_at >= ?");
  bound(filters.started_before, " AND s.started_at < ?");
  bound(filters.duration_min_ms, " AND s.duration_ms >= ?");
  bound(filters.duration_max_ms, " AND s.duration_ms <= ?");
  bound(filters.tokens_min, " AND (" + token_total_expr + ") >= ?");
  bound(filters.tokens_max, " AND (" + token_total_expr + ") <= ?");
  if (unmatched_only) sql.where_clause += " AND s.project_id IS NULL";
  sql.from_clause =
      unmatched_only ? "sessions s INDEXED BY idx_sessions_unmatched_started" : "sessions s";
  return sql;
}

Result<bool> has_cache_token_columns(store::Connection& conn) {
  KELPA_ASSIGN_OR_RETURN(store::Statement st, conn.prepare("PRAGMA table_info(sessions)"));
  bool read = false;
  bool creation = false;
  KELPA_TRY(st.for_each_row([&](const store::Statement& row) -> Result<void> {
    KELPA_ASSIGN_OR_RETURN(std::string_view name, store::text_view_column(row, 1));
    if (name == "cache_read_tokens") read = true;
    if (name == "cache_creation_tokens") creation = true;
    return {};
  }));
  return read && creation;
}

Result<std::string> token_total_expression(store::Connection& conn) {
  KELPA_ASSIGN_OR_RETURN(bool full, has_cache_token_columns(conn));
  return std::string(full ? TOKEN_TOTAL_FULL : TOKEN_TOTAL_REDUCED);
}

Result<void> check_source(const GlobalSessionFilters& filters) {
  if (filters.source && !is_session_source(*filters.source)) {
    return AppError::store("invalid session source");
  }
  return {};
}

int bind_params(store::Statement& st, const std::vector<SqlValue>& params) {
  int index = 0;
  for (const SqlValue& p : params) {
    ++index;
    std::visit([&](const auto& v) { st.bind(index, v); }, p);
  }
  return index;
}

bool reads_table(const GlobalSessionFilters& f) {
  return f.duration_min_ms || f.duration_max_ms || f.tokens_min || f.tokens_max;
}

// Looking rows up through an index only pays when it leaves few of them: a project does, a
// start range may (its share is counted on the start-time index alone), the source never
// does. Otherwise the table is read in storage order, which costs far less than one lookup
// per session.
Result<ScanClauses> scan_clauses(store::Connection& conn, const GlobalSessionFilters& filters,
                                 const FilterSql& where) {
  std::string conditions = where.where_clause;
  static constexpr std::string_view SOURCE_TERM = "WHERE 1 = 1 AND s.source = ?";
  if (filters.source && conditions.starts_with(SOURCE_TERM)) {
    conditions.insert(std::string_view("WHERE 1 = 1 AND ").size(), "+");
  }
  if (filters.project_id) return ScanClauses{"sessions s", conditions};
  if (filters.started_after || filters.started_before) {
    KELPA_ASSIGN_OR_RETURN(
        store::Statement st,
        conn.prepare("SELECT (SELECT COUNT(*) FROM sessions WHERE started_at >= ?1 "
                     "AND started_at < ?2), (SELECT COUNT(*) FROM sessions)"));
    st.bind(1, filters.started_after.value_or(std::numeric_limits<std::int64_t>::min()));
    st.bind(2, filters.started_before.value_or(std::numeric_limits<std::int64_t>::max()));
    struct Counts {
      std::int64_t in_range = 0;
      std::int64_t all = 0;
    };
    KELPA_ASSIGN_OR_RETURN(
        Counts counts, store::single_row(st, [](const store::Statement& row) -> Result<Counts> {
          KELPA_ASSIGN_OR_RETURN(std::int64_t in_range, store::int_column(row, 0));
          KELPA_ASSIGN_OR_RETURN(std::int64_t all, store::int_column(row, 1));
          return Counts{in_range, all};
        }));
    if (counts.in_range <= counts.all / 16) return ScanClauses{"sessions s", conditions};
  }
  return ScanClauses{"sessions s NOT INDEXED", conditions};
}

}  // namespace kelpa::queries::global
