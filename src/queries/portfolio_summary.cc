#include "queries/portfolio_summary.h"

#include <algorithm>
#include <set>

#include "queries/global_filters.h"
#include "sessions/logs/accumulator.h"
#include "store/columns.h"

namespace kelpa::queries::portfolio {

namespace {

using store::int_column;
using store::optional_int_column;
using store::optional_text_column;
using store::text_column;

constexpr std::int64_t RECENT_UNMATCHED_LIMIT = 10;

// A stored source other than the two known texts is a conversion failure of its column.
Result<sessions::SessionSource> source_column(const store::Statement& st, int col) {
  KELPA_ASSIGN_OR_RETURN(std::string text, text_column(st, col));
  auto source = sessions::source_try_from(text);
  if (!source) {
    return AppError::store("Conversion error from type Text at index: " + std::to_string(col) +
                           ", " + source.error().message());
  }
  return *source;
}

using DailyCounts = std::map<std::string, std::array<std::int64_t, 7>>;

// A project's window is one range of the (project_id, started_at) index, read without
// touching the table: scanning the whole window by start time would fetch a table row for
// every recent session. The stored projects drive one join; an id asked for that has no
// project row is read on its own.
Result<DailyCounts> load_daily_counts(store::Connection& conn, const std::vector<std::string>& project_ids,
                                      const SummaryDays& days) {
  DailyCounts counts;
  for (const auto& id : project_ids) counts.try_emplace(id);
  auto add_start = [&](std::array<std::int64_t, 7>& slots, std::int64_t started_at) {
    if (started_at < days.starts[0] || started_at > days.end) return;
    const auto after = std::upper_bound(days.starts.begin(), days.starts.end(), started_at);
    slots[static_cast<std::size_t>(after - days.starts.begin() - 1)] += 1;
  };
  std::set<std::string> stored;
  {
    KELPA_ASSIGN_OR_RETURN(store::Statement st, conn.prepare("SELECT id FROM projects"));
    KELPA_TRY(st.for_each_row([&](const store::Statement& row) -> Result<void> {
      KELPA_ASSIGN_OR_RETURN(std::string id, text_column(row, 0));
      stored.insert(std::move(id));
      return {};
    }));
  }
  KELPA_ASSIGN_OR_RETURN(store::Statement joined, conn.prepare("SELECT s.project_id, s.started_at FROM projects p "
                                                               "CROSS JOIN sessions s ON s.project_id = p.id "
                                                               "WHERE s.started_at >= ?1 AND s.started_at <= ?2"));
  joined.bind(1, days.starts[0]).bind(2, days.end);
  KELPA_TRY(joined.for_each_row([&](const store::Statement& row) -> Result<void> {
    KELPA_ASSIGN_OR_RETURN(std::string project_id, text_column(row, 0));
    auto it = counts.find(project_id);
    if (it == counts.end()) return {};
    KELPA_ASSIGN_OR_RETURN(std::int64_t started_at, int_column(row, 1));
    add_start(it->second, started_at);
    return {};
  }));
  KELPA_ASSIGN_OR_RETURN(store::Statement single,
                         conn.prepare("SELECT started_at FROM sessions WHERE project_id = ?1 AND started_at >= ?2 "
                                      "AND started_at <= ?3"));
  for (auto& [id, slots] : counts) {
    if (stored.count(id)) continue;
    single.reset();
    single.bind(1, id).bind(2, days.starts[0]).bind(3, days.end);
    KELPA_TRY(single.for_each_row([&](const store::Statement& row) -> Result<void> {
      KELPA_ASSIGN_OR_RETURN(std::int64_t started_at, int_column(row, 0));
      add_start(slots, started_at);
      return {};
    }));
  }
  return counts;
}

struct TodayTotals {
  std::int64_t sessions = 0;
  std::int64_t tokens = 0;
};

// Today's totals take every session, hidden projects and unmatched ones included, from the
// start of today up to its end: a start after that (a clock set ahead where the log was
// written) is not today's.
Result<TodayTotals> load_today_totals(store::Connection& conn, const SummaryDays& days) {
  TodayTotals today;
  KELPA_ASSIGN_OR_RETURN(store::Statement st,
                         conn.prepare("SELECT tokens_in, tokens_out FROM sessions WHERE started_at >= ?1 "
                                      "AND started_at <= ?2"));
  st.bind(1, days.starts[6]).bind(2, days.end);
  KELPA_TRY(st.for_each_row([&](const store::Statement& row) -> Result<void> {
    KELPA_ASSIGN_OR_RETURN(auto tokens_in, optional_int_column(row, 0));
    KELPA_ASSIGN_OR_RETURN(auto tokens_out, optional_int_column(row, 1));
    today.sessions += 1;
    // Counts from outside files: the sum stays at the 64-bit limit instead of wrapping.
    today.tokens = sessions::saturating_add(today.tokens, tokens_in.value_or(0));
    today.tokens = sessions::saturating_add(today.tokens, tokens_out.value_or(0));
    return {};
  }));
  return today;
}

struct UnmatchedCounts {
  std::int64_t total = 0;
  std::int64_t claude = 0;
  std::int64_t codex = 0;
};

// Without the index that holds the sources of the sessions without a project: fetching a
// source from the table costs a row read per session. Both indexes carry (started_at, rowid), so each
// unmatched entry is looked up in the codex part of the source index instead (the CROSS JOIN
// keeps the unmatched index outside). The sources that are neither text are counted from
// their three ranges of the source index, which the schema's check keeps empty, and the
// claude count is what remains.
Result<UnmatchedCounts> load_unmatched_counts_by_lookup(store::Connection& conn) {
  KELPA_ASSIGN_OR_RETURN(
      store::Statement st,
      conn.prepare(
          "SELECT (SELECT COUNT(*) FROM sessions INDEXED BY idx_sessions_unmatched_started "
          "WHERE project_id IS NULL), "
          "(SELECT COUNT(*) FROM sessions u INDEXED BY idx_sessions_unmatched_started "
          "CROSS JOIN sessions c INDEXED BY idx_sessions_source_started "
          "ON c.source = 'codex' AND c.started_at IS u.started_at AND c.rowid = u.rowid "
          "WHERE u.project_id IS NULL), "
          "(SELECT COUNT(*) FROM sessions INDEXED BY idx_sessions_source_started "
          "WHERE source < 'claude' AND project_id IS NULL) + "
          "(SELECT COUNT(*) FROM sessions INDEXED BY idx_sessions_source_started "
          "WHERE source > 'claude' AND source < 'codex' AND project_id IS NULL) + "
          "(SELECT COUNT(*) FROM sessions INDEXED BY idx_sessions_source_started "
          "WHERE source > 'codex' AND project_id IS NULL)"));
  return store::single_row(st, [](const store::Statement& row) -> Result<UnmatchedCounts> {
    UnmatchedCounts counts;
    KELPA_ASSIGN_OR_RETURN(counts.total, int_column(row, 0));
    KELPA_ASSIGN_OR_RETURN(counts.codex, int_column(row, 1));
    KELPA_ASSIGN_OR_RETURN(std::int64_t other_sources, int_column(row, 2));
    counts.claude = counts.total - counts.codex - other_sources;
    return counts;
  });
}

// Counted by source in one pass over the index of the sessions without a project, which
// holds them in source order. A source that is neither text (only possible past the table's
// check) counts into the total alone.
Result<UnmatchedCounts> load_unmatched_counts(store::Connection& conn) {
  KELPA_ASSIGN_OR_RETURN(global::BrowseIndexes indexes, global::browse_indexes(conn));
  if (!indexes.unmatched) return load_unmatched_counts_by_lookup(conn);
  KELPA_ASSIGN_OR_RETURN(
      store::Statement st,
      conn.prepare("SELECT source, COUNT(*) FROM sessions INDEXED BY idx_sessions_browse_unmatched "
                   "WHERE project_id IS NULL GROUP BY source"));
  UnmatchedCounts counts;
  KELPA_TRY(st.for_each_row([&](const store::Statement& row) -> Result<void> {
    KELPA_ASSIGN_OR_RETURN(std::int64_t n, int_column(row, 1));
    counts.total += n;
    if (row.column_type(0) != store::ColumnType::Text) return {};
    const std::string_view source = row.column_view(0);
    if (source == "claude") counts.claude = n;
    if (source == "codex") counts.codex = n;
    return {};
  }));
  return counts;
}

// A missing start sorts as 0, so every session started after the epoch comes first and can
// be walked newest-first on the unmatched index; only a short page is left for the rest,
// which keeps the whole-table sort off the common path.
Result<std::vector<UnmatchedSessionSummary>> load_recent_unmatched(store::Connection& conn,
                                                                   std::int64_t limit) {
  static constexpr const char* RECENT_UNMATCHED_SQL[] = {
      "SELECT id, source, source_path, cwd, started_at, model, index_error "
      "FROM sessions INDEXED BY idx_sessions_unmatched_started "
      "WHERE project_id IS NULL AND started_at > 0 "
      "ORDER BY started_at DESC, updated_at DESC LIMIT ?1",
      "SELECT id, source, source_path, cwd, started_at, model, index_error "
      "FROM sessions WHERE project_id IS NULL AND (started_at IS NULL OR started_at <= 0) "
      "ORDER BY COALESCE(started_at, 0) DESC, updated_at DESC LIMIT ?1",
  };
  std::vector<UnmatchedSessionSummary> recent;
  for (const char* sql : RECENT_UNMATCHED_SQL) {
    const auto left = limit - static_cast<std::int64_t>(recent.size());
    if (left <= 0) break;
    KELPA_ASSIGN_OR_RETURN(store::Statement st, conn.prepare(sql));
    st.bind(1, left);
    KELPA_TRY(st.for_each_row([&](const store::Statement& row) -> Result<void> {
      UnmatchedSessionSummary s;
      KELPA_ASSIGN_OR_RETURN(s.id, text_column(row, 0));
      KELPA_ASSIGN_OR_RETURN(s.source, source_column(row, 1));
      KELPA_ASSIGN_OR_RETURN(s.source_path, text_column(row, 2));
      KELPA_ASSIGN_OR_RETURN(s.cwd, optional_text_column(row, 3));
      KELPA_ASSIGN_OR_RETURN(s.started_at, optional_int_column(row, 4));
      KELPA_ASSIGN_OR_RETURN(s.model, optional_text_column(row, 5));
      KELPA_ASSIGN_OR_RETURN(s.index_error, optional_text_column(row, 6));
      recent.push_back(std::move(s));
      return {};
    }));
  }
  return recent;
}

}  // namespace

Result<PortfolioSessionSummary> load_portfolio_session_summary(store::Connection& conn,
                                                               const std::vector<std::string>& visible_project_ids,
                                                               const SummaryDays& days) {
  PortfolioSessionSummary out;
  KELPA_ASSIGN_OR_RETURN(out.daily_counts_by_project, load_daily_counts(conn, visible_project_ids, days));
  KELPA_ASSIGN_OR_RETURN(TodayTotals today, load_today_totals(conn, days));
  out.sessions_today = today.sessions;
  out.tokens_today = today.tokens;
  KELPA_ASSIGN_OR_RETURN(UnmatchedCounts unmatched, load_unmatched_counts(conn));
  out.unmatched_total = unmatched.total;
  out.unmatched_claude = unmatched.claude;
  out.unmatched_codex = unmatched.codex;
  KELPA_ASSIGN_OR_RETURN(out.recent_unmatched,
                         load_recent_unmatched(conn, RECENT_UNMATCHED_LIMIT));
  return out;
}

}  // namespace kelpa::queries::portfolio
