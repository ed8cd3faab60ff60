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

Result<std::int64_t> count_matches(store::Connection& conn, const FilterSql& where) {
  // Without a WHERE clause SQLite counts the cells of an index's pages instead of stepping
  // through every entry.
  const bool everything = where.params.empty() && where.where_clause == "WHERE 1 = 1";
  KELPA_ASSIGN_OR_RETURN(
      store::Statement st,
      conn.prepare(everything ? std::string("SELECT COUNT(*) FROM sessions")
                              : "SELECT COUNT(*) FROM " + where.from_clause + " " +
                                    where.where_clause));
  bind_params(st, where.params);
  return store::single_int(st);
}

// The page in start order. COALESCE(started_at, 0) cannot use the start-time index, so the
// starts after the epoch (the index range) and the rest (missing, zero or earlier, usually
// none) are read as two runs, in the order the direction puts them.
Result<std::vector<std::int64_t>> page_by_start(store::Connection& conn, const FilterSql& where,
                                                const std::string& dir, std::int64_t total,
                                                std::int64_t offset, std::int64_t limit) {
  static constexpr const char* LATE = " AND s.started_at > 0";
  static constexpr const char* EARLY = " AND (s.started_at IS NULL OR s.started_at <= 0)";
  const std::string base = " FROM " + where.from_clause + " " + where.where_clause;
  std::int64_t early_count = 0;
  {
    KELPA_ASSIGN_OR_RETURN(store::Statement st, conn.prepare("SELECT COUNT(*)" + base + EARLY));
    bind_params(st, where.params);
    KELPA_ASSIGN_OR_RETURN(early_count, store::single_int(st));
  }
  struct Run {
    std::string sql;
    std::int64_t count;
  };
  Run late{"SELECT s.rowid" + base + LATE + " ORDER BY s.started_at " + dir + ", s.id ASC",
           std::max<std::int64_t>(total - early_count, 0)};
  Run early{"SELECT s.rowid" + base + EARLY + " ORDER BY COALESCE(s.started_at, 0) " + dir +
                ", s.id ASC",
            early_count};
  const Run* runs[] = {&late, &early};
  if (dir == "ASC") std::swap(runs[0], runs[1]);

  std::vector<std::int64_t> rowids;
  for (const Run* run : runs) {
    if (limit <= 0) break;
    if (offset >= run->count) {
      offset -= run->count;
      continue;
    }
    KELPA_ASSIGN_OR_RETURN(store::Statement st, conn.prepare(run->sql + " LIMIT ? OFFSET ?"));
    int last = bind_params(st, where.params);
    st.bind(last + 1, limit);
    st.bind(last + 2, offset);
    KELPA_ASSIGN_OR_RETURN(auto part, collect_rowids(st));
    limit -= static_cast<std::int64_t>(part.size());
    rowids.insert(rowids.end(), part.begin(), part.end());
    offset = 0;
  }
  return rowids;
}

// The page cut by SQLite's own sort, for keys whose stored values are not all of the type
// the in-process sort compares.
Result<std::vector<std::int64_t>> page_by_sql(store::Connection& conn, const FilterSql& where,
                                              const std::string& order, const std::string& dir,
                                              std::int64_t offset, std::int64_t limit) {
  KELPA_ASSIGN_OR_RETURN(
      store::Statement st,
      conn.prepare("SELECT s.rowid FROM " + where.from_clause + " " + where.where_clause +
                   " ORDER BY " + order + " " + dir + ", s.id ASC LIMIT ? OFFSET ?"));
  int last = bind_params(st, where.params);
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
Result<TopRows> scan_top_rows(store::Connection& conn, const GlobalSessionFilters& filters,
                              const FilterSql& where, const std::string& order, bool descending,
                              bool text_key, std::int64_t offset, std::int64_t limit) {
  PageKeeper keeper(offset, limit, descending);
  KELPA_ASSIGN_OR_RETURN(ScanClauses clauses, scan_clauses(conn, filters, where));
  KELPA_ASSIGN_OR_RETURN(store::Statement st,
                         conn.prepare("SELECT s.rowid, " + order + ", s.id FROM " + clauses.from +
                                      " " + clauses.conditions));
  bind_params(st, where.params);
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

  GlobalSessionsPageDto result;
  result.page = effective_page(page);
  result.page_size = effective_page_size(page_size, DEFAULT_PAGE_SIZE);
  const std::int64_t offset = page_offset(result.page, result.page_size);

  FilterSql where =
      build_filter_sql(filters, filters.source, filters.unmatched_only.value_or(false), token_total);

  // The page is cut as rowids and its rows fetched afterwards; one read transaction keeps a
  // session written in between (a deleted rowid taken again) off the page.
  KELPA_ASSIGN_OR_RETURN(store::Transaction tx, store::Transaction::begin(conn));
  std::vector<std::int64_t> rowids;
  const bool by_start = sort.value_or("startedAt") == "startedAt";
  if (by_start && !reads_table(filters)) {
    // Every condition and the key live in indexes: SQLite counts there and walks the start
    // times in order, reading table rows only for the page.
    KELPA_ASSIGN_OR_RETURN(result.total, count_matches(conn, where));
    KELPA_ASSIGN_OR_RETURN(rowids, page_by_start(conn, where, *dir, result.total, offset,
                                                 result.page_size));
  } else {
    KELPA_ASSIGN_OR_RETURN(TopRows top,
                           scan_top_rows(conn, filters, where, *order, *dir == std::string("DESC"),
                                         key_is_text(sort), offset, result.page_size));
    result.total = top.total;
    if (top.exact) {
      rowids = std::move(top.rowids);
    } else {
      KELPA_ASSIGN_OR_RETURN(rowids, page_by_sql(conn, where, *order, *dir, offset,
                                                 result.page_size));
    }
  }
  KELPA_ASSIGN_OR_RETURN(result.rows, read_rows(conn, token_total, rowids));
  KELPA_TRY(tx.commit());
  return result;
}

}  // namespace kelpa::queries::global
