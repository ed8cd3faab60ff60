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

Result<BrowseIndexes> browse_indexes(store::Connection& conn) {
  KELPA_ASSIGN_OR_RETURN(
      store::Statement st,
      conn.prepare("SELECT name FROM sqlite_schema WHERE type = 'index' AND tbl_name = 'sessions'"));
  BrowseIndexes found;
  const std::pair<std::string_view, bool BrowseIndexes::*> NAMES[] = {
      {"idx_sessions_browse_started", &BrowseIndexes::started},
      {"idx_sessions_browse_duration", &BrowseIndexes::duration},
      {"idx_sessions_browse_tokens", &BrowseIndexes::tokens},
      {"idx_sessions_browse_source", &BrowseIndexes::source},
      {"idx_sessions_browse_unmatched", &BrowseIndexes::unmatched},
      {"idx_sessions_sort_tokens_in", &BrowseIndexes::tokens_in},
      {"idx_sessions_sort_tokens_out", &BrowseIndexes::tokens_out},
      {"idx_sessions_sort_messages", &BrowseIndexes::messages},
  };
  KELPA_TRY(st.for_each_row([&](const store::Statement& row) {
    const std::string_view name = row.column_view(0);
    for (const auto& [known, flag] : NAMES) {
      if (name == known) found.*flag = true;
    }
  }));
  return found;
}

std::int64_t read_cost(const Access& access) {
  const std::int64_t per_entry = access.only_range ? COST_RANGE_ENTRY
                                 : access.covering ? COST_INDEX_ENTRY
                                                   : COST_TABLE_ENTRY;
  return access.size * per_entry;
}

namespace {

// A first count stops here: a range this large is read only when nothing smaller is found.
constexpr std::int64_t PROBE_CAP = 16'384;

struct Terms {
  std::string sql;  // " AND ..." conditions
  std::vector<SqlValue> params;

  void add(std::string condition, SqlValue value) {
    sql += " AND " + condition;
    params.push_back(std::move(value));
  }
};

// One range the filter bounds, with the index that holds it in order.
struct Candidate {
  Access access;
  Terms range;                    // the range alone, for sizing it
  std::vector<Terms> complement;  // the ranges of the index outside it; empty when unknown
  int conditions = 1;             // filter conditions the range stands for
  bool probed = true;             // false: sized by a guess, as stepping its texts costs more
};

// How many separate conditions the filter sets (both bounds of one column count once).
int condition_count(const GlobalSessionFilters& f) {
  return (f.source ? 1 : 0) + (f.project_id ? 1 : 0) +
         (f.started_after || f.started_before ? 1 : 0) +
         (f.duration_min_ms || f.duration_max_ms ? 1 : 0) +
         (f.tokens_min || f.tokens_max ? 1 : 0) + (f.unmatched_only.value_or(false) ? 1 : 0);
}

// The number of entries in the range when it is below `cap`, else `cap`. Stepping past
// entries costs less than counting them, so a large range is found out by the skip alone.
Result<std::int64_t> capped_count(store::Connection& conn, const std::string& from,
                                  const Terms& terms, std::int64_t cap) {
  const std::string range = " FROM " + from + " WHERE 1 = 1" + terms.sql;
  {
    KELPA_ASSIGN_OR_RETURN(store::Statement st,
                           conn.prepare("SELECT 1" + range + " LIMIT 1 OFFSET ?"));
    st.bind(bind_params(st, terms.params) + 1, cap - 1);
    KELPA_ASSIGN_OR_RETURN(bool reached, st.step());
    if (reached) return cap;
  }
  KELPA_ASSIGN_OR_RETURN(store::Statement st, conn.prepare("SELECT COUNT(*)" + range));
  bind_params(st, terms.params);
  return store::single_int(st);
}

Result<std::int64_t> table_rows(store::Connection& conn) {
  KELPA_ASSIGN_OR_RETURN(store::Statement st, conn.prepare("SELECT COUNT(*) FROM sessions"));
  return store::single_int(st);
}

// A bound on an expression of the index: the range terms, and the two stretches outside it.
void bound_range(Candidate& c, const std::string& expr, const std::optional<std::int64_t>& min,
                 const std::optional<std::int64_t>& max) {
  if (min) {
    c.range.add(expr + " >= ?", *min);
    c.complement.emplace_back().add(expr + " < ?", *min);
  }
  if (max) {
    c.range.add(expr + " <= ?", *max);
    c.complement.emplace_back().add(expr + " > ?", *max);
  }
}

// The candidates in the order a tie is settled: a project and a start range usually leave
// few sessions, a source about half of them.
std::vector<Candidate> candidates_for(const GlobalSessionFilters& f, const FilterSql& where,
                                      const std::string& token_total,
                                      const BrowseIndexes& indexes) {
  std::vector<Candidate> out;
  const bool unmatched = f.unmatched_only.value_or(false);
  auto add = [&](Reach reach, std::string index, bool covering, std::string split_key) -> Candidate& {
    Candidate& c = out.emplace_back();
    c.access.reach = reach;
    c.access.from = "sessions s INDEXED BY " + std::move(index);
    c.access.covering = covering;
    c.access.split_key = std::move(split_key);
    c.access.conditions = where.where_clause;
    c.access.params = where.params;
    return c;
  };
  if (f.project_id) {
    add(Reach::Project, "idx_sessions_project_started", false, "s.started_at").range.add("s.project_id = ?",
                                                                          *f.project_id);
  }
  if ((f.started_after || f.started_before) && indexes.started) {
    Candidate& c = add(Reach::Started, "idx_sessions_browse_started", true, "s.started_at");
    if (f.started_after) c.range.add("s.started_at >= ?", *f.started_after);
    if (f.started_before) c.range.add("s.started_at < ?", *f.started_before);
  }
  if (unmatched) {
    Candidate& c = indexes.unmatched
                       ? add(Reach::Unmatched, "idx_sessions_browse_unmatched", true,
                             f.source ? "s.started_at" : "")
                       : add(Reach::Unmatched, "idx_sessions_unmatched_started", false, "s.started_at");
    c.range.sql = " AND s.project_id IS NULL";
    if (f.source && indexes.unmatched) {
      c.range.add("s.source = ?", *f.source);
      c.conditions = 2;
    }
  }
  if ((f.tokens_min || f.tokens_max) && indexes.tokens && token_total == TOKEN_TOTAL_FULL) {
    bound_range(add(Reach::Tokens, "idx_sessions_browse_tokens", true, "(" + token_total + ")"),
                "(" + token_total + ")", f.tokens_min, f.tokens_max);
  }
  if ((f.duration_min_ms || f.duration_max_ms) && indexes.duration) {
    Candidate& c = add(Reach::Duration, "idx_sessions_browse_duration", true, "COALESCE(s.duration_ms, 0)");
    // The index holds the duration as the list sorts it, a missing one as 0. A duration
    // passes the bounds exactly when that form passes them and the duration is there; the
    // conditions say so on the index's own terms.
    bound_range(c, "COALESCE(s.duration_ms, 0)", f.duration_min_ms, f.duration_max_ms);
    GlobalSessionFilters rest = f;
    rest.duration_min_ms.reset();
    rest.duration_max_ms.reset();
    FilterSql others = build_filter_sql(rest, rest.source, unmatched, token_total);
    c.access.conditions = others.where_clause + c.range.sql;
    c.access.params = std::move(others.params);
    c.access.params.insert(c.access.params.end(), c.range.params.begin(), c.range.params.end());
    const bool missing_passes = !(f.duration_min_ms && *f.duration_min_ms > 0) &&
                                !(f.duration_max_ms && *f.duration_max_ms < 0);
    if (missing_passes) c.access.conditions += " AND s.duration_ms IS NOT NULL";
  }
  if (f.source && indexes.source) {
    // Taken to hold half of the sessions; finding out would cost about as much as reading it.
    Candidate& c = add(Reach::Source, "idx_sessions_browse_source", true, "s.id");
    c.range.add("s.source = ?", *f.source);
    c.probed = false;
  }
  return out;
}

}  // namespace

Result<AccessPlan> plan_access(store::Connection& conn, const GlobalSessionFilters& filters,
                               const FilterSql& where, const std::string& token_total,
                               const BrowseIndexes& indexes) {
  AccessPlan plan;
  KELPA_ASSIGN_OR_RETURN(plan.table_rows, table_rows(conn));
  std::vector<Candidate> candidates = candidates_for(filters, where, token_total, indexes);

  Access whole;
  whole.from = indexes.started ? "sessions s INDEXED BY idx_sessions_browse_started"
                               : "sessions s NOT INDEXED";
  whole.covering = indexes.started;
  whole.split_key = indexes.started ? "s.started_at" : "s.rowid";
  whole.only_range = where.params.empty() && where.where_clause == "WHERE 1 = 1";
  whole.conditions = where.where_clause;
  whole.params = where.params;
  whole.size = plan.table_rows;
  whole.exact = true;
  if (candidates.empty()) {
    plan.access = std::move(whole);
    return plan;
  }
  const int conditions = condition_count(filters);
  for (Candidate& c : candidates) c.access.only_range = c.conditions == conditions;
  if (candidates.size() == 1) {
    // Nothing to weigh it against; its size is learnt when the matches are counted.
    Access& only = candidates.front().access;
    only.size = plan.table_rows;
    plan.access = only;
    plan.candidates.push_back(std::move(only));
    return plan;
  }

  // Sized in order; once one is known, the others are counted only far enough to tell
  // whether they are several times smaller. A range that reaches its cap is only known to be
  // at least that large.
  std::optional<std::int64_t> best;
  std::vector<std::int64_t> lower(candidates.size(), 0);
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    Access& a = candidates[i].access;
    const std::int64_t cap = best ? *best / 8 : PROBE_CAP;
    if (!candidates[i].probed || cap <= 0) continue;
    KELPA_ASSIGN_OR_RETURN(lower[i], capped_count(conn, a.from, candidates[i].range, cap));
    a.exact = lower[i] < cap;
    if (a.exact) best = best ? std::min(*best, lower[i]) : lower[i];
  }
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    Candidate& c = candidates[i];
    if (c.access.exact) {
      c.access.size = lower[i];
      continue;
    }
    if (!c.probed) {
      c.access.size = plan.table_rows / 2;
      continue;
    }
    // With nothing known to be small, the part of the index outside a range may still be
    // small enough to count. It is counted further than a range is: a bound that keeps
    // nearly every session is worth telling from one that keeps half, and the skip costs a
    // sixteenth of a pass at most.
    std::int64_t outside = 0;
    bool known = !best && !c.complement.empty();
    const std::int64_t outside_cap = std::max(PROBE_CAP, plan.table_rows / 16);
    for (const Terms& t : c.complement) {
      if (!known) break;
      KELPA_ASSIGN_OR_RETURN(std::int64_t n, capped_count(conn, c.access.from, t, outside_cap));
      outside += n;
      known = n < outside_cap;
    }
    // A range known only to reach its cap is taken, as a source is, to hold half of the
    // sessions: a guess a hair above the source's would hand every such tie to the source,
    // the candidate that usually leaves the most, instead of settling it in the candidates'
    // order.
    c.access.exact = known;
    c.access.size = known ? plan.table_rows - outside : std::max(lower[i], plan.table_rows / 2);
  }
  const Candidate* chosen = &candidates.front();
  for (const Candidate& c : candidates) {
    if (read_cost(c.access) < read_cost(chosen->access)) chosen = &c;
  }
  plan.access = chosen->access;
  for (Candidate& c : candidates) plan.candidates.push_back(std::move(c.access));
  return plan;
}

}  // namespace kelpa::queries::global
