#include "queries/global_sessions.h"

#include <algorithm>

#include "queries/paging.h"
#include "store/columns.h"

namespace kelpa::queries::global {

namespace {

// Sort keys map onto fixed expressions; nothing the page sends is pasted into SQL.
std::optional<std::string> sort_expression(const std::optional<std::string>& sort,
                                           const std::string& token_total) {
  const std::string key = sort.value_or("startedAt");
  if (key == "source") return "s.source";
  if (key == "startedAt") return "COALESCE(s.started_at, 0)";
  if (key == "tokensIn") return "COALESCE(s.tokens_in, 0)";
  if (key == "tokensOut") return "COALESCE(s.tokens_out, 0)";
  if (key == "durationMs") return "COALESCE(s.duration_ms, 0)";
  if (key == "tokenTotal") return token_total;
  if (key == "messageCount") return "COALESCE(s.message_count, 0)";
  return std::nullopt;
}

bool key_is_text(const std::optional<std::string>& sort) { return sort && *sort == "source"; }

Result<std::vector<std::int64_t>> collect_rowids(store::Statement& st) {
  std::vector<std::int64_t> rowids;
  KELPA_TRY(st.for_each_row(
      [&](const store::Statement& row) { rowids.push_back(row.column_int64(0)); }));
  return rowids;
}

Result<std::int64_t> count_matches(store::Connection& conn, const AccessPlan& plan) {
  const Access& a = plan.access;
  if (a.reach == Reach::Table && a.only_range) return plan.table_rows;
  KELPA_ASSIGN_OR_RETURN(store::Statement st,
                         conn.prepare("SELECT COUNT(*) FROM " + a.from + " " + a.conditions));
  bind_params(st, a.params);
  return store::single_int(st);
}

// The page cut by SQLite's own sort, for keys whose stored values are not all of the type
// the in-process cuts compare.
Result<std::vector<std::int64_t>> page_by_sql(store::Connection& conn, const Access& access,
                                              const std::string& order, const std::string& dir,
                                              std::int64_t offset, std::int64_t limit) {
  KELPA_ASSIGN_OR_RETURN(
      store::Statement st,
      conn.prepare("SELECT s.rowid FROM " + access.from + " " + access.conditions +
                   " ORDER BY " + order + " " + dir + ", s.id ASC LIMIT ? OFFSET ?"));
  int last = bind_params(st, access.params);
  st.bind(last + 1, limit);
  st.bind(last + 2, offset);
  return collect_rowids(st);
}

struct TopRows {
  std::int64_t total = 0;
  bool exact = true;  // false when a key was not of the compared type
  std::vector<std::int64_t> rowids;
};

// One pass over the matches counts them and offers each to the page keeper.
Result<TopRows> scan_top_rows(store::Connection& conn, const Access& access,
                              const std::string& order, bool descending, bool text_key,
                              std::int64_t offset, std::int64_t limit) {
  PageKeeper keeper(offset, limit, descending);
  KELPA_ASSIGN_OR_RETURN(store::Statement st,
                         conn.prepare("SELECT s.rowid, " + order + ", s.id FROM " + access.from +
                                      " " + access.conditions));
  bind_params(st, access.params);
  const store::ColumnType key_type = text_key ? store::ColumnType::Text : store::ColumnType::Integer;

  TopRows out;
  PageCandidate next;
  KELPA_TRY(st.for_each_row([&](const store::Statement& row) {
    ++out.total;
    if (!keeper.wants_rows() || !out.exact) return;
    if (row.column_type(1) != key_type || row.column_type(2) != store::ColumnType::Text) {
      out.exact = false;
      return;
    }
    if (text_key) {
      const std::string_view text = row.column_view(1);
      if (!keeper.may_keep(text)) return;
      next.text.assign(text);
    } else {
      next.key = row.column_int64(1);
      if (!keeper.may_keep(next.key)) return;
    }
    next.id.assign(row.column_view(2));
    next.rowid = row.column_int64(0);
    keeper.offer(next);
  }));
  if (out.exact) out.rowids = keeper.page();
  return out;
}

// The index that holds the sessions in a sort key's order, ties by id.
struct SortIndex {
  std::string from;
  bool id_descending = false;  // the ties' order when the index is read forward
  Reach reach = Reach::Table;  // the filter range the index also holds
  bool covering = false;       // the filter's columns are in the index
};

std::optional<SortIndex> sort_index(const std::string& key, const BrowseIndexes& idx,
                                    const std::string& token_total) {
  auto in = [](const char* name, bool id_descending, Reach reach, bool covering) {
    return SortIndex{std::string("sessions s INDEXED BY ") + name, id_descending, reach,
                     covering};
  };
  if (key == "startedAt" && idx.started) {
    return in("idx_sessions_browse_started", true, Reach::Started, true);
  }
  if (key == "durationMs" && idx.duration) {
    return in("idx_sessions_browse_duration", true, Reach::Duration, true);
  }
  if (key == "tokenTotal" && idx.tokens && token_total == TOKEN_TOTAL_FULL) {
    return in("idx_sessions_browse_tokens", true, Reach::Tokens, true);
  }
  if (key == "source" && idx.source) return in("idx_sessions_browse_source", false, Reach::Source, true);
  if (key == "tokensIn" && idx.tokens_in) return in("idx_sessions_sort_tokens_in", true, Reach::Table, false);
  if (key == "tokensOut" && idx.tokens_out) {
    return in("idx_sessions_sort_tokens_out", true, Reach::Table, false);
  }
  if (key == "messageCount" && idx.messages) {
    return in("idx_sessions_sort_messages", true, Reach::Table, false);
  }
  return std::nullopt;
}

// A stretch of the page order that one ordered read of an index gives.
struct Run {
  std::string from;
  std::string conditions;
  std::vector<SqlValue> params;
  std::string key;              // ORDER BY expression
  bool descending = false;      // the key's direction in the page order
  bool id_descending = false;   // the ties' order when the index is read forward
  bool sorted_by_sql = false;   // few rows, in no index order: SQLite sorts them
  std::optional<std::int64_t> count;
};

Result<std::int64_t> run_count(store::Connection& conn, Run& run) {
  if (!run.count) {
    KELPA_ASSIGN_OR_RETURN(store::Statement st, conn.prepare("SELECT COUNT(*) FROM " + run.from +
                                                             " " + run.conditions));
    bind_params(st, run.params);
    KELPA_ASSIGN_OR_RETURN(run.count, store::single_int(st));
  }
  return *run.count;
}

const char* dir_text(bool descending) { return descending ? "DESC" : "ASC"; }

// Rows `offset` to `offset + limit` of the run ordered by the key (`key_desc`), ties by id
// (`id_desc`); none when a key is not an integer where ties have to be put in order here.
Result<std::optional<std::vector<std::int64_t>>> ordered_rows(store::Connection& conn,
                                                              const Run& run, bool key_desc,
                                                              bool id_desc, std::int64_t offset,
                                                              std::int64_t limit) {
  const std::string base = " FROM " + run.from + " " + run.conditions;
  // Reading the index backwards reverses the ties as well.
  const bool index_id_desc = key_desc ? !run.id_descending : run.id_descending;
  if (run.sorted_by_sql || index_id_desc == id_desc) {
    KELPA_ASSIGN_OR_RETURN(store::Statement st,
                           conn.prepare("SELECT s.rowid" + base + " ORDER BY " + run.key + " " +
                                        dir_text(key_desc) + ", s.id " + dir_text(id_desc) +
                                        " LIMIT ? OFFSET ?"));
    const int last = bind_params(st, run.params);
    st.bind(last + 1, limit).bind(last + 2, offset);
    KELPA_ASSIGN_OR_RETURN(auto rowids, collect_rowids(st));
    return std::optional(std::move(rowids));
  }

  // The index gives the ties the other way round: each group of equal keys is read in index
  // order and turned around. A page further in starts at the group that holds its first row.
  const std::string index_order =
      " ORDER BY " + run.key + " " + dir_text(key_desc) + ", s.id " + dir_text(index_id_desc);
  std::string from_group;
  std::int64_t position = 0;
  std::int64_t first_key = 0;
  if (offset > 0) {
    KELPA_ASSIGN_OR_RETURN(store::Statement st, conn.prepare("SELECT " + run.key + base +
                                                             index_order + " LIMIT 1 OFFSET ?"));
    st.bind(bind_params(st, run.params) + 1, offset);
    KELPA_ASSIGN_OR_RETURN(bool found, st.step());
    if (!found) return std::optional(std::vector<std::int64_t>{});
    if (st.column_type(0) != store::ColumnType::Integer) return std::nullopt;
    first_key = st.column_int64(0);
    KELPA_ASSIGN_OR_RETURN(
        store::Statement before,
        conn.prepare("SELECT COUNT(*)" + base + " AND " + run.key + (key_desc ? " > ?" : " < ?")));
    before.bind(bind_params(before, run.params) + 1, first_key);
    KELPA_ASSIGN_OR_RETURN(position, store::single_int(before));
    from_group = " AND " + run.key + (key_desc ? " <= ?" : " >= ?");
  }
  KELPA_ASSIGN_OR_RETURN(store::Statement st,
                         conn.prepare("SELECT s.rowid, " + run.key + base + from_group +
                                      index_order));
  const int last = bind_params(st, run.params);
  if (offset > 0) st.bind(last + 1, first_key);

  std::vector<std::int64_t> rowids;
  std::vector<std::int64_t> group;
  std::int64_t group_key = 0;
  bool exact = true;
  auto close_group = [&] {
    for (auto it = group.rbegin(); it != group.rend(); ++it, ++position) {
      if (position >= offset && position - offset < limit) rowids.push_back(*it);
    }
    group.clear();
  };
  while (position - offset < limit) {
    KELPA_ASSIGN_OR_RETURN(bool more, st.step());
    if (!more) break;
    if (st.column_type(1) != store::ColumnType::Integer) {
      exact = false;
      break;
    }
    const std::int64_t key = st.column_int64(1);
    if (!group.empty() && key != group_key) close_group();
    group_key = key;
    group.push_back(st.column_int64(0));
  }
  if (!exact) return std::nullopt;
  close_group();
  return std::optional(std::move(rowids));
}

// Rows `offset` to `offset + limit` of the run in page order, read from whichever end of the
// run is nearer.
Result<std::optional<std::vector<std::int64_t>>> run_rows(store::Connection& conn, Run& run,
                                                          std::int64_t offset,
                                                          std::int64_t limit) {
  if (run.count && offset > 0 && offset > *run.count - offset - limit) {
    const std::int64_t end = std::min(offset + limit, *run.count);
    if (end <= offset) return std::optional(std::vector<std::int64_t>{});
    KELPA_ASSIGN_OR_RETURN(auto rows, ordered_rows(conn, run, !run.descending, true,
                                                   *run.count - end, end - offset));
    if (rows) std::reverse(rows->begin(), rows->end());
    return rows;
  }
  return ordered_rows(conn, run, run.descending, false, offset, limit);
}

// The runs that make up the page order of a sort key, over the filter's conditions.
Result<std::optional<std::vector<Run>>> sort_runs(store::Connection& conn, const std::string& key,
                                                  const std::string& order, bool descending,
                                                  const SortIndex& index,
                                                  const GlobalSessionFilters& filters,
                                                  const std::string& conditions,
                                                  const std::vector<SqlValue>& params,
                                                  std::int64_t total) {
  std::vector<Run> runs;
  Run base;
  base.from = index.from;
  base.conditions = conditions;
  base.params = params;
  base.key = order;
  base.descending = descending;
  base.id_descending = index.id_descending;
  if (key == "startedAt") {
    // A missing start sorts as 0, which the index does not hold in order: the starts after
    // the epoch are one run and the rest (missing, zero or earlier, usually none) another.
    Run late = base;
    late.key = "s.started_at";
    late.conditions += " AND s.started_at > 0";
    Run early = base;
    early.conditions += " AND (s.started_at IS NULL OR s.started_at <= 0)";
    early.sorted_by_sql = true;
    KELPA_ASSIGN_OR_RETURN(std::int64_t early_count, run_count(conn, early));
    late.count = std::max<std::int64_t>(total - early_count, 0);
    runs.push_back(std::move(late));
    runs.push_back(std::move(early));
    if (!descending) std::swap(runs[0], runs[1]);
    return std::optional(std::move(runs));
  }
  if (key != "source") {
    base.count = total;
    runs.push_back(std::move(base));
    return std::optional(std::move(runs));
  }
  // One run per source text, each in id order, so the key's direction only orders the runs.
  base.descending = false;
  if (filters.source) {
    base.count = total;
    runs.push_back(std::move(base));
    return std::optional(std::move(runs));
  }
  std::optional<std::string> last;
  while (true) {
    KELPA_ASSIGN_OR_RETURN(
        store::Statement st,
        conn.prepare("SELECT s.source FROM " + index.from +
                     (last ? " WHERE s.source > ?1" : "") + " ORDER BY s.source LIMIT 1"));
    if (last) st.bind(1, *last);
    KELPA_ASSIGN_OR_RETURN(bool found, st.step());
    if (!found) break;
    if (st.column_type(0) != store::ColumnType::Text) return std::nullopt;
    last = st.column_text(0);
    Run run = base;
    run.conditions += " AND s.source = ?";
    run.params.emplace_back(*last);
    runs.push_back(std::move(run));
  }
  if (descending) std::reverse(runs.begin(), runs.end());
  return std::optional(std::move(runs));
}

// The page read in sort order from the key's index; none when the order needs the sort the
// index cannot give.
Result<std::optional<std::vector<std::int64_t>>> walk_page(store::Connection& conn,
                                                           std::vector<Run>& runs,
                                                           std::int64_t offset,
                                                           std::int64_t limit) {
  std::vector<std::int64_t> rowids;
  for (std::size_t i = 0; i < runs.size() && limit > 0; ++i) {
    Run& run = runs[i];
    if (offset > 0) {
      KELPA_ASSIGN_OR_RETURN(std::int64_t count, run_count(conn, run));
      if (offset >= count) {
        offset -= count;
        continue;
      }
    }
    KELPA_ASSIGN_OR_RETURN(auto part, run_rows(conn, run, offset, limit));
    if (!part) return std::nullopt;
    limit -= static_cast<std::int64_t>(part->size());
    rowids.insert(rowids.end(), part->begin(), part->end());
    offset = 0;
  }
  return std::optional(std::move(rowids));
}

// What reading the page in the sort index's order costs: a walk visits about (entries in
// its range / matches) entries for each row it passes or keeps, from the nearer end, and
// finds a page further in twice over when ties have to be turned around.
double walk_cost(const SortIndex& index, std::int64_t range_size, std::int64_t total,
                 std::int64_t offset, std::int64_t limit, bool filtered, bool descending) {
  if (total <= 0) return 0;
  const std::int64_t nearer = std::max<std::int64_t>(std::min(offset, total - offset - limit), 0);
  const double per_row = static_cast<double>(range_size) / static_cast<double>(total);
  const std::int64_t per_entry = !filtered ? COST_RANGE_ENTRY * 2
                                 : index.covering ? COST_INDEX_ENTRY
                                                  : COST_TABLE_ENTRY;
  const bool turned = index.id_descending != descending;
  const double passes = turned && nearer > 0 ? 2.0 : 1.0;
  return passes * static_cast<double>(nearer + std::min(limit, total)) * per_row *
         static_cast<double>(per_entry);
}

// What one pass over every match of the plan costs, each handed to the page keeper.
double pass_cost(const AccessPlan& plan) {
  return static_cast<double>(read_cost(plan.access)) +
         static_cast<double>(plan.access.size) * static_cast<double>(COST_KEEP_ENTRY);
}

// The page's rows in the given order, each with its project's name.
Result<std::vector<GlobalSessionRowDto>> read_rows(store::Connection& conn,
                                                   const std::string& token_total,
                                                   const std::vector<std::int64_t>& rowids) {
  std::vector<GlobalSessionRowDto> rows;
  if (rowids.empty()) return rows;
  KELPA_ASSIGN_OR_RETURN(
      store::Statement st,
      conn.prepare("SELECT s.id, s.source, s.project_id, projects.name, s.source_path, "
                   "s.started_at, s.ended_at, s.duration_ms, COALESCE(s.message_count, 0), "
                   "COALESCE(s.tokens_in, 0), COALESCE(s.tokens_out, 0), " +
                   token_total +
                   ", s.model FROM sessions s LEFT JOIN projects ON projects.id = s.project_id "
                   "WHERE s.rowid = ?1"));
  rows.reserve(rowids.size());
  for (std::int64_t rowid : rowids) {
    st.reset();
    st.bind(1, rowid);
    KELPA_ASSIGN_OR_RETURN(bool found, st.step());
    if (!found) continue;
    GlobalSessionRowDto row;
    KELPA_TRY(read_session_row(st, row, &row));
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace

PageKeeper::PageKeeper(std::int64_t offset, std::int64_t limit, bool descending)
    : offset_(offset), descending_(descending) {
  if (__builtin_add_overflow(offset, limit, &keep_)) keep_ = 0;  // a page past any table
}

// Whether a sorts before b: the key in the asked direction (SQLite's BINARY order for text),
// then the id ascending.
bool PageKeeper::before(const PageCandidate& a, const PageCandidate& b) const {
  const int c = a.key != b.key ? (a.key < b.key ? -1 : 1) : a.text.compare(b.text);
  if (c != 0) return descending_ ? c > 0 : c < 0;
  return a.id < b.id;
}

bool PageKeeper::may_keep(std::int64_t key) const {
  if (!full()) return true;
  return descending_ ? key >= heap_.front().key : key <= heap_.front().key;
}

bool PageKeeper::may_keep(std::string_view text) const {
  if (!full()) return true;
  const int c = text.compare(heap_.front().text);
  return descending_ ? c >= 0 : c <= 0;
}

void PageKeeper::offer(PageCandidate& next) {
  auto order = [this](const PageCandidate& a, const PageCandidate& b) { return before(a, b); };
  if (static_cast<std::int64_t>(heap_.size()) < keep_) {
    heap_.push_back(std::move(next));
    std::push_heap(heap_.begin(), heap_.end(), order);
  } else if (before(next, heap_.front())) {
    std::pop_heap(heap_.begin(), heap_.end(), order);
    std::swap(heap_.back(), next);
    std::push_heap(heap_.begin(), heap_.end(), order);
  }
}

std::vector<std::int64_t> PageKeeper::page() {
  auto order = [this](const PageCandidate& a, const PageCandidate& b) { return before(a, b); };
  std::sort_heap(heap_.begin(), heap_.end(), order);
  std::vector<std::int64_t> rowids;
  for (std::size_t i = static_cast<std::size_t>(std::min<std::int64_t>(offset_, keep_));
       i < heap_.size(); ++i) {
    rowids.push_back(heap_[i].rowid);
  }
  return rowids;
}

Result<GlobalSessionsPageDto> list_global_sessions(store::Connection& conn,
                                                   const GlobalSessionFilters& filters,
                                                   const std::optional<std::string>& sort,
                                                   const std::optional<std::string>& direction,
                                                   std::optional<std::int64_t> page,
                                                   std::optional<std::int64_t> page_size) {
  KELPA_TRY(check_source(filters));
  KELPA_ASSIGN_OR_RETURN(std::string token_total, token_total_expression(conn));
  auto order = sort_expression(sort, token_total);
  if (!order) return AppError::store("invalid session sort");
  auto dir = sort_direction(direction);
  if (!dir) return AppError::store("invalid session sort direction");
  const bool descending = *dir == std::string("DESC");
  const std::string key = sort.value_or("startedAt");

  GlobalSessionsPageDto result;
  result.page = effective_page(page);
  result.page_size = effective_page_size(page_size, DEFAULT_PAGE_SIZE);
  const std::int64_t offset = page_offset(result.page, result.page_size);

  FilterSql where =
      build_filter_sql(filters, filters.source, filters.unmatched_only.value_or(false), token_total);
  const bool filtered = !where.params.empty() || where.where_clause != "WHERE 1 = 1";

  // The page is cut as rowids and its rows fetched afterwards; one read transaction keeps a
  // session written in between (a deleted rowid taken again) off the page.
  KELPA_ASSIGN_OR_RETURN(store::Transaction tx, store::Transaction::begin(conn));
  KELPA_ASSIGN_OR_RETURN(BrowseIndexes indexes, browse_indexes(conn));
  KELPA_ASSIGN_OR_RETURN(AccessPlan plan, plan_access(conn, filters, where, token_total, indexes));
  const std::optional<SortIndex> index = sort_index(key, indexes, token_total);

  // A walk reads the filter through the conditions of its own index's range when the filter
  // bounds the sort key, so the bound limits the walk as well.
  const Access* own = nullptr;
  if (index && index->reach != Reach::Table) {
    for (const Access& a : plan.candidates) {
      if (a.reach == index->reach) own = &a;
    }
  }
  const std::string& walk_conditions = own ? own->conditions : where.where_clause;
  const std::vector<SqlValue>& walk_params = own ? own->params : where.params;
  auto walk_range = [&] { return own && own->exact ? own->size : plan.table_rows; };

  // The matches are counted first unless one pass over them is sure to beat any walk; that
  // pass counts them as it goes.
  std::optional<std::int64_t> total;
  if (index) {
    const std::int64_t at_most = plan.access.exact ? plan.access.size : plan.table_rows;
    if (plan.access.only_range || !filtered ||
        walk_cost(*index, walk_range(), at_most, offset, result.page_size, filtered,
                  descending) < pass_cost(plan)) {
      KELPA_ASSIGN_OR_RETURN(total, count_matches(conn, plan));
      if (plan.access.only_range) {
        plan.access.size = *total;
        plan.access.exact = true;
        if (own && own->reach == plan.access.reach) own = &plan.access;
      }
    }
  }

  std::optional<std::vector<std::int64_t>> rowids;
  if (total) {
    result.total = *total;
    std::int64_t end = 0;
    if (__builtin_add_overflow(offset, result.page_size, &end) || offset >= *total) {
      rowids.emplace();  // past the last match
    } else if (walk_cost(*index, walk_range(), *total, offset, result.page_size, filtered,
                         descending) <= pass_cost(plan)) {
      KELPA_ASSIGN_OR_RETURN(auto runs, sort_runs(conn, key, *order, descending, *index, filters,
                                                  walk_conditions, walk_params, *total));
      if (runs) {
        KELPA_ASSIGN_OR_RETURN(rowids, walk_page(conn, *runs, offset, result.page_size));
      }
    }
  }
  if (!rowids) {
    KELPA_ASSIGN_OR_RETURN(TopRows top, scan_top_rows(conn, plan.access, *order, descending,
                                                      key_is_text(sort), offset,
                                                      result.page_size));
    result.total = top.total;
    if (top.exact) rowids = std::move(top.rowids);
  }
  if (!rowids) {
    KELPA_ASSIGN_OR_RETURN(rowids, page_by_sql(conn, plan.access, *order, *dir, offset,
                                               result.page_size));
  }
  KELPA_ASSIGN_OR_RETURN(result.rows, read_rows(conn, token_total, *rowids));
  KELPA_TRY(tx.commit());
  return result;
}

}  // namespace kelpa::queries::global
