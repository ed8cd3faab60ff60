#include "queries/global_charts.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <tuple>

#include "core/text_index.h"
#include "queries/local_clock.h"
#include "queries/session_rows.h"
#include "sessions/logs/accumulator.h"
#include "store/columns.h"

namespace kelpa::queries::global {

namespace {

// Token counts come from outside files: a sum past the 64-bit range stays at its limit, as
// each session's own total does.
void add_tokens(std::int64_t& total, std::int64_t value) {
  total = sessions::saturating_add(total, value);
}

// The per-row reads of the chart pass, all in place: the checked column readers cost more
// than the rest of a row's work. A value of another type than the statement gives (only in a
// damaged row) is refused with the column reader's error.
struct ChartRow {
  std::int64_t started_at = 0;
  // Empty for NULL: the source only picks the day's Claude or Codex count, and neither counts
  // either. A plain view also keeps GCC 12 from warning that an empty optional's view is read.
  std::string_view source;
  std::optional<std::string_view> project_id;
  std::int64_t tokens = 0;
};

// The row's values when each has the type the statement gives, else false.
bool read_chart_row(const store::Statement& row, ChartRow& r) {
  using store::ColumnType;
  auto text_or_null = [&row](int col, std::optional<std::string_view>& out) {
    const ColumnType type = row.column_type(col);
    if (type == ColumnType::Null) {
      out.reset();
      return true;
    }
    if (type != ColumnType::Text) return false;
    out = row.column_view(col);
    return true;
  };
  if (row.column_type(0) != ColumnType::Integer || row.column_type(3) != ColumnType::Integer) return false;
  std::optional<std::string_view> source;
  if (!text_or_null(1, source) || !text_or_null(2, r.project_id)) return false;
  r.source = source.value_or(std::string_view{});
  r.started_at = row.column_int64(0);
  r.tokens = row.column_int64(3);
  return true;
}

// The column reader's error for the first value of another type.
AppError chart_row_error(const store::Statement& row) {
  if (auto v = store::int_column(row, 0); !v) return v.error();
  if (auto v = store::optional_text_view_column(row, 1); !v) return v.error();
  if (auto v = store::optional_text_view_column(row, 2); !v) return v.error();
  return store::int_column(row, 3).error();
}

// One pass over the matching sessions, bucketed by local day, hour and weekday here:
// converting every start time with SQLite's 'localtime' modifier in four statements was the
// slow part. The pass reads the index range that leaves the fewest entries; the browse
// indexes hold every column it needs. `order` is appended to the statement.
Result<ChartSessions> read_pass(store::Connection& conn, const Access& access, bool unmatched,
                                const std::string& token_total, const char* order,
                                bool& any_order) {
  // Every match of the unmatched view has no project, and the index of that view does not
  // hold the column.
  KELPA_ASSIGN_OR_RETURN(
      store::Statement st,
      conn.prepare("SELECT s.started_at, s.source, " +
                   std::string(unmatched ? "NULL" : "s.project_id") + ", " + token_total +
                   " FROM " + access.from + " " + access.conditions +
                   " AND s.started_at IS NOT NULL" + order));
  bind_params(st, access.params);

  ChartSessions out;
  // The range's size bounds the matches: room for them at once, rather than growing the list
  // (copied and its fresh pages faulted in at each doubling) a hundred thousand rows long.
  if (access.size > 0) out.sessions.reserve(static_cast<std::size_t>(access.size));
  LocalClock clock(conn);
  TextIndex projects;
  std::int64_t grand_total = 0;
  ChartRow r;
  while (true) {
    KELPA_ASSIGN_OR_RETURN(const bool more, st.step());
    if (!more) break;
    if (!read_chart_row(st, r)) return chart_row_error(st);
    KELPA_ASSIGN_OR_RETURN(LocalParts local, clock.parts(r.started_at / 1000));
    if (local.hour) out.time_of_day[static_cast<std::size_t>(*local.hour)] += 1;
    if (local.weekday) out.day_of_week[static_cast<std::size_t>(*local.weekday)] += 1;
    const auto day = static_cast<std::size_t>(local.day);
    if (day >= out.per_day.size()) out.per_day.resize(day + 1);
    if (r.source == "claude") out.per_day[day].claude += 1;
    if (r.source == "codex") out.per_day[day].codex += 1;
    int project = -1;
    if (r.project_id) {
      const auto [index, added] = projects.insert(*r.project_id);
      if (added) out.project_tokens.push_back(0);
      project = index;
      add_tokens(out.project_tokens[static_cast<std::size_t>(project)], r.tokens);
    }
    if (r.tokens < 0 || __builtin_add_overflow(grand_total, r.tokens, &grand_total)) {
      any_order = false;
    }
    out.sessions.push_back({local.day, project, r.tokens});
  }
  out.dates = clock.dates();
  out.project_ids = projects.texts();
  return out;
}

Result<ChartSessions> read_chart_sessions(store::Connection& conn,
                                          const GlobalSessionFilters& filters,
                                          const std::string& token_total) {
  const bool unmatched = filters.unmatched_only.value_or(false);
  FilterSql where = build_filter_sql(filters, filters.source, unmatched, token_total);
  KELPA_ASSIGN_OR_RETURN(BrowseIndexes indexes, browse_indexes(conn));
  KELPA_ASSIGN_OR_RETURN(AccessPlan plan, plan_access(conn, filters, where, token_total, indexes));
  // Sums held at the 64-bit limits depend on the order of their terms. Counts that are all
  // non-negative and add up without overflow give the same sums in any order; otherwise the
  // pass is read again in table order.
  bool any_order = true;
  KELPA_ASSIGN_OR_RETURN(ChartSessions read,
                         read_pass(conn, plan.access, unmatched, token_total, "", any_order));
  if (any_order) return read;
  return read_pass(conn, plan.access, unmatched, token_total, " ORDER BY s.rowid", any_order);
}

// A top project's name, or its id when the project row is gone.
Result<std::vector<std::string>> read_project_names(store::Connection& conn,
                                                    const std::vector<std::string>& ids) {
  std::vector<std::string> names;
  KELPA_ASSIGN_OR_RETURN(store::Statement st,
                         conn.prepare("SELECT COALESCE(name, ?1) FROM projects WHERE id = ?1"));
  for (const std::string& id : ids) {
    st.reset();
    st.bind(1, id);
    KELPA_ASSIGN_OR_RETURN(bool found, st.step());
    std::string name = id;
    if (found) {
      KELPA_ASSIGN_OR_RETURN(name, store::text_column(st, 0));
    }
    names.push_back(std::move(name));
  }
  return names;
}

}  // namespace

Json GlobalChartDataDto::to_json() const {
  Json j = Json::object();
  Json by_source = Json::array();
  for (const auto& d : sessions_per_day_by_source) {
    Json e = Json::object();
    e["date"] = d.date;
    e["claude"] = d.claude;
    e["codex"] = d.codex;
    by_source.push_back(std::move(e));
  }
  Json by_project = Json::array();
  for (const auto& d : tokens_per_day_by_project) {
    Json e = Json::object();
    e["date"] = d.date;
    e["projectId"] = optional_json(d.project_id);
    e["projectName"] = d.project_name;
    e["tokens"] = d.tokens;
    by_project.push_back(std::move(e));
  }
  Json hours = Json::array();
  for (std::size_t h = 0; h < time_of_day.size(); ++h) {
    Json e = Json::object();
    e["hour"] = static_cast<std::int64_t>(h);
    e["count"] = time_of_day[h];
    hours.push_back(std::move(e));
  }
  Json days = Json::array();
  for (std::size_t d = 0; d < day_of_week.size(); ++d) {
    Json e = Json::object();
    e["day"] = static_cast<std::int64_t>(d);
    e["count"] = day_of_week[d];
    days.push_back(std::move(e));
  }
  j["sessionsPerDayBySource"] = std::move(by_source);
  j["tokensPerDayByProject"] = std::move(by_project);
  j["timeOfDayHistogram"] = std::move(hours);
  j["dayOfWeekDistribution"] = std::move(days);
  return j;
}

std::vector<int> top_projects(const ChartSessions& read) {
  const std::vector<std::string>& ids = read.project_ids;
  std::vector<int> ranked(ids.size());
  for (std::size_t i = 0; i < ranked.size(); ++i) ranked[i] = static_cast<int>(i);
  std::sort(ranked.begin(), ranked.end(), [&](int a, int b) {
    const auto ua = static_cast<std::size_t>(a);
    const auto ub = static_cast<std::size_t>(b);
    if (read.project_tokens[ua] != read.project_tokens[ub]) {
      return read.project_tokens[ua] > read.project_tokens[ub];
    }
    return ids[ua] < ids[ub];
  });
  if (ranked.size() > 5) ranked.resize(5);
  return ranked;
}

GlobalChartDataDto assemble_charts(const ChartSessions& read, const std::vector<int>& top,
                                   const std::vector<std::string>& top_names) {
  GlobalChartDataDto out;
  out.time_of_day = read.time_of_day;
  out.day_of_week = read.day_of_week;

  // Days in date-text order, which is the order of the days themselves.
  const std::vector<std::string>& dates = read.dates;
  std::vector<int> days_in_order(read.per_day.size());
  for (std::size_t i = 0; i < days_in_order.size(); ++i) days_in_order[i] = static_cast<int>(i);
  std::sort(days_in_order.begin(), days_in_order.end(), [&](int a, int b) {
    return dates[static_cast<std::size_t>(a)] < dates[static_cast<std::size_t>(b)];
  });
  for (int day : days_in_order) {
    const ChartSessions::DaySources& d = read.per_day[static_cast<std::size_t>(day)];
    out.sessions_per_day_by_source.push_back(
        {dates[static_cast<std::size_t>(day)], d.claude, d.codex});
  }

  // The top projects keep their own series; the rest share "Other".
  struct Series {
    std::optional<std::string> project_id;  // none for "Other"
    std::string name;
  };
  std::vector<Series> series;
  std::vector<std::size_t> series_of_project(read.project_ids.size(), SIZE_MAX);
  for (std::size_t i = 0; i < top.size(); ++i) {
    const auto project = static_cast<std::size_t>(top[i]);
    series_of_project[project] = series.size();
    series.push_back({read.project_ids[project], top_names[i]});
  }
  const std::size_t other = series.size();
  series.push_back({std::nullopt, "Other"});
  for (std::size_t& s : series_of_project) {
    if (s == SIZE_MAX) s = other;
  }

  // Within a day the series go by name, then id (the "Other" bucket's missing id first).
  std::vector<std::size_t> series_in_order(series.size());
  for (std::size_t i = 0; i < series_in_order.size(); ++i) series_in_order[i] = i;
  std::sort(series_in_order.begin(), series_in_order.end(), [&](std::size_t a, std::size_t b) {
    return std::tie(series[a].name, series[a].project_id) <
           std::tie(series[b].name, series[b].project_id);
  });

  struct Bucket {
    bool seen = false;
    std::int64_t tokens = 0;
  };
  std::vector<Bucket> buckets(read.per_day.size() * series.size());
  for (const ChartSessions::Session& session : read.sessions) {
    const std::size_t s = session.project < 0
                              ? other
                              : series_of_project[static_cast<std::size_t>(session.project)];
    Bucket& b = buckets[static_cast<std::size_t>(session.day) * series.size() + s];
    b.seen = true;
    add_tokens(b.tokens, session.tokens);
  }
  for (int day : days_in_order) {
    for (std::size_t s : series_in_order) {
      const Bucket& b = buckets[static_cast<std::size_t>(day) * series.size() + s];
      if (!b.seen) continue;
      out.tokens_per_day_by_project.push_back(
          {dates[static_cast<std::size_t>(day)], series[s].project_id, series[s].name, b.tokens});
    }
  }
  return out;
}

Result<GlobalChartDataDto> load_global_chart_data(store::Connection& conn,
                                                  const GlobalSessionFilters& filters) {
  KELPA_TRY(check_source(filters));
  // All four charts from one snapshot; an early return rolls the transaction back.
  KELPA_ASSIGN_OR_RETURN(store::Transaction tx, store::Transaction::begin(conn));
  KELPA_ASSIGN_OR_RETURN(std::string token_total, token_total_expression(conn));
  KELPA_ASSIGN_OR_RETURN(ChartSessions read, read_chart_sessions(conn, filters, token_total));
  const std::vector<int> top = top_projects(read);
  std::vector<std::string> top_ids;
  for (int project : top) top_ids.push_back(read.project_ids[static_cast<std::size_t>(project)]);
  KELPA_ASSIGN_OR_RETURN(std::vector<std::string> names, read_project_names(conn, top_ids));
  GlobalChartDataDto out = assemble_charts(read, top, names);
  KELPA_TRY(tx.commit());
  return out;
}

}  // namespace kelpa::queries::global
