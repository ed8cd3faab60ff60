#include "queries/global_charts.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <tuple>

#include "core/runtime.h"
#include "core/text_index.h"
#include "queries/local_clock.h"
#include "queries/session_rows.h"
#include "sessions/logs/accumulator.h"
#include "store/columns.h"
#include "store/one_state_readers.h"

namespace kelpa::queries::global {

namespace {

// Token counts come from outside files: a sum past the 64-bit range stays at its limit, as
// each session's own total does.
void add_tokens(std::int64_t& total, std::int64_t value) {
  total = sessions::saturating_add(total, value);
}

// The tokens of one day and series (a top project, or the rest), and whether any session
// fell into it: a series with no session that day has no point on the chart.
struct Bucket {
  bool seen = false;
  std::int64_t tokens = 0;
};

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

// What one pass gathered, and whether its token sums come out the same in any order.
struct Pass {
  ChartSessions read;
  std::int64_t grand_total = 0;
  bool any_order = true;
};

// One pass over the matching sessions, bucketed by local day, hour and weekday here:
// converting every start time with SQLite's 'localtime' modifier in four statements was the
// slow part. The pass reads the index range that leaves the fewest entries; the browse
// indexes hold every column it needs. `order` is appended to the statement.
Result<Pass> read_pass(store::Connection& conn, const Access& access, bool unmatched,
                       const std::string& token_total, const char* order) {
  // Every match of the unmatched view has no project, and the index of that view does not
  // hold the column.
  KELPA_ASSIGN_OR_RETURN(
      store::Statement st,
      conn.prepare("SELECT s.started_at, s.source, " +
                   std::string(unmatched ? "NULL" : "s.project_id") + ", " + token_total +
                   " FROM " + access.from + " " + access.conditions +
                   " AND s.started_at IS NOT NULL" + order));
  bind_params(st, access.params);

  Pass pass;
  ChartSessions& out = pass.read;
  // The range's size bounds the matches: room for them at once, rather than growing the list
  // (copied and its fresh pages faulted in at each doubling) a hundred thousand rows long.
  if (access.size > 0) out.sessions.reserve(static_cast<std::size_t>(access.size));
  LocalClock clock(conn);
  TextIndex projects;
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
    if (r.tokens < 0 || __builtin_add_overflow(pass.grand_total, r.tokens, &pass.grand_total)) {
      pass.any_order = false;
    }
    out.sessions.push_back({local.day, project, r.tokens});
  }
  out.dates = clock.dates();
  out.project_ids = projects.texts();
  return pass;
}

// Sums held at the 64-bit limits depend on the order of their terms. Counts that are all
// non-negative and add up without overflow give the same sums in any order; otherwise the
// pass is read again in table order.
Result<ChartSessions> read_in_table_order(store::Connection& conn, const Access& access,
                                          bool unmatched, const std::string& token_total,
                                          std::optional<Pass> first) {
  if (!first) {
    KELPA_ASSIGN_OR_RETURN(first, read_pass(conn, access, unmatched, token_total, ""));
  }
  if (first->any_order) return std::move(first->read);
  KELPA_ASSIGN_OR_RETURN(Pass ordered,
                         read_pass(conn, access, unmatched, token_total, " ORDER BY s.rowid"));
  return std::move(ordered.read);
}

// Rows of the table looked at to learn whether a pass is worth cutting, and then where to cut
// it: the first look costs well under a millisecond, the second a few, and leaves the parts
// within about a tenth of one another.
constexpr std::int64_t FIRST_LOOK_PROBES = 256;
constexpr std::int64_t SPLIT_PROBES = 2048;

// The split key's values at the matches among `probes` rows of the table, one taken at a
// fixed pseudo-random place in each of as many equal stretches (evenly spaced rows would
// meet rows written in a repeating order, say every third a Codex session, always at the
// same place in the cycle), sorted in SQLite's own order of the key, and the rows each probe
// stands for. None when a value has a type the key cannot have (a damaged row, which the pass
// itself reports).
struct KeySample {
  std::vector<SqlValue> values;
  std::int64_t rows_per_probe = 1;
};
Result<std::optional<KeySample>> sample_keys(store::Connection& conn, const Access& access,
                                             std::int64_t first, std::int64_t span,
                                             std::int64_t probes) {
  KeySample sample;
  const std::int64_t count = std::min(probes, span);
  sample.rows_per_probe = span / count;
  KELPA_ASSIGN_OR_RETURN(
      store::Statement st,
      conn.prepare("WITH RECURSIVE probe(k) AS (SELECT 0 UNION ALL SELECT k + 1 FROM probe "
                   "WHERE k + 1 < ?1) SELECT " + access.split_key +
                   " FROM probe CROSS JOIN sessions s ON s.rowid = ?2 + k * ?3 + "
                   "(k * 1103515245 + 12345) % ?3 " + access.conditions +
                   " AND s.started_at IS NOT NULL ORDER BY 1"));
  // The filter's own placeholders are numbered on from the three above.
  std::vector<SqlValue> params = {count, first, sample.rows_per_probe};
  params.insert(params.end(), access.params.begin(), access.params.end());
  bind_params(st, params);
  while (true) {
    KELPA_ASSIGN_OR_RETURN(const bool more, st.step());
    if (!more) break;
    switch (st.column_type(0)) {
      case store::ColumnType::Integer:
        sample.values.emplace_back(st.column_int64(0));
        break;
      case store::ColumnType::Text:
        sample.values.emplace_back(std::string(st.column_view(0)));
        break;
      default:
        return std::optional<KeySample>{};
    }
  }
  return std::optional<KeySample>{std::move(sample)};
}

// Values of the access's split key that cut its matches into parts of about equal size, in
// SQLite's own order of the key; none when the matches look too few to be worth cutting.
// Taken from a sample sorted by SQLite: each cut then falls where SQLite's comparison puts
// it, so every match lands in exactly one part.
Result<std::vector<SqlValue>> split_bounds(store::Connection& conn, const Access& access,
                                           const ChartSplit& split) {
  std::vector<SqlValue> bounds;
  if (access.split_key.empty() || split.max_parts < 2) return bounds;
  const std::int64_t per_part = split.min_matches_per_part;
  // A range already counted, and too small for two parts, needs no look at the table.
  if (access.exact && per_part > 0 && access.size < 2 * per_part) return bounds;
  std::int64_t first = 0;
  std::int64_t last = 0;
  {
    KELPA_ASSIGN_OR_RETURN(store::Statement st,
                           // Apart, each is one step to an end of the table; together
                           // they are a scan of it.
                           conn.prepare("SELECT (SELECT min(rowid) FROM sessions), "
                                        "(SELECT max(rowid) FROM sessions)"));
    KELPA_ASSIGN_OR_RETURN(bool row, st.step());
    if (!row || st.column_type(0) != store::ColumnType::Integer) return bounds;
    first = st.column_int64(0);
    last = st.column_int64(1);
  }
  std::int64_t span = 0;
  if (__builtin_sub_overflow(last, first, &span) || span == INT64_MAX) return bounds;
  span += 1;
  auto parts_for = [&](const KeySample& sample) -> std::size_t {
    const auto matches = static_cast<std::int64_t>(sample.values.size()) * sample.rows_per_probe;
    const std::int64_t wanted =
        per_part > 0 ? matches / per_part : static_cast<std::int64_t>(split.max_parts);
    const auto parts = static_cast<std::size_t>(
        std::min<std::int64_t>(static_cast<std::int64_t>(split.max_parts), wanted));
    return sample.values.size() < parts ? 0 : parts;
  };
  KELPA_ASSIGN_OR_RETURN(std::optional<KeySample> look,
                         sample_keys(conn, access, first, span, FIRST_LOOK_PROBES));
  if (!look || parts_for(*look) < 2) return bounds;
  if (span > FIRST_LOOK_PROBES) {
    KELPA_ASSIGN_OR_RETURN(look, sample_keys(conn, access, first, span, SPLIT_PROBES));
    if (!look) return bounds;
  }
  const std::size_t parts = parts_for(*look);
  if (parts < 2) return bounds;
  const std::vector<SqlValue>& values = look->values;
  for (std::size_t i = 1; i < parts; ++i) {
    const SqlValue& cut = values[i * values.size() / parts];
    if (bounds.empty() || bounds.back() != cut) bounds.push_back(cut);
  }
  return bounds;
}

// Part `i` of the access cut at `bounds`: its matches with the key from bound i - 1 up to
// bound i.
Access access_part(const Access& access, const std::vector<SqlValue>& bounds, std::size_t i) {
  Access part = access;
  if (i > 0) {
    part.conditions += " AND " + access.split_key + " >= ?";
    part.params.push_back(bounds[i - 1]);
  }
  if (i < bounds.size()) {
    part.conditions += " AND " + access.split_key + " < ?";
    part.params.push_back(bounds[i]);
  }
  part.size = access.size / static_cast<std::int64_t>(bounds.size() + 1);
  return part;
}

// The passes of the parts as one pass: days and projects renumbered by their texts. Its
// sessions are the parts' sessions summed per day and series (a top project, or the rest),
// which the assembly turns into the same charts as every session would, at a fraction of the
// copying; the top projects come from the merged totals first. Sums that depend on their
// order leave the sessions out: that pass is read again in table order.
Pass merge_passes(std::vector<Pass>& parts) {
  Pass merged;
  ChartSessions& out = merged.read;
  TextIndex dates;
  TextIndex projects;
  std::vector<std::vector<int>> day_of(parts.size());
  std::vector<std::vector<int>> project_of(parts.size());
  for (std::size_t k = 0; k < parts.size(); ++k) {
    const ChartSessions& in = parts[k].read;
    day_of[k].resize(in.dates.size());
    for (std::size_t d = 0; d < in.dates.size(); ++d) {
      const int day = dates.insert(in.dates[d]).first;
      day_of[k][d] = day;
      if (static_cast<std::size_t>(day) >= out.per_day.size()) {
        out.per_day.resize(static_cast<std::size_t>(day) + 1);
      }
      if (d < in.per_day.size()) {
        out.per_day[static_cast<std::size_t>(day)].claude += in.per_day[d].claude;
        out.per_day[static_cast<std::size_t>(day)].codex += in.per_day[d].codex;
      }
    }
    project_of[k].resize(in.project_ids.size());
    for (std::size_t p = 0; p < in.project_ids.size(); ++p) {
      const auto [index, added] = projects.insert(in.project_ids[p]);
      if (added) out.project_tokens.push_back(0);
      project_of[k][p] = index;
      add_tokens(out.project_tokens[static_cast<std::size_t>(index)], in.project_tokens[p]);
    }
    for (std::size_t h = 0; h < out.time_of_day.size(); ++h) out.time_of_day[h] += in.time_of_day[h];
    for (std::size_t d = 0; d < out.day_of_week.size(); ++d) out.day_of_week[d] += in.day_of_week[d];
    if (!parts[k].any_order ||
        __builtin_add_overflow(merged.grand_total, parts[k].grand_total, &merged.grand_total)) {
      merged.any_order = false;
    }
  }
  out.dates = dates.texts();
  out.project_ids = projects.texts();
  if (!merged.any_order) return merged;

  const std::vector<int> top = top_projects(out);
  const std::size_t series = top.size() + 1;  // the last is the rest
  std::vector<std::size_t> series_of_project(out.project_ids.size(), top.size());
  for (std::size_t i = 0; i < top.size(); ++i) series_of_project[static_cast<std::size_t>(top[i])] = i;
  // Each part into buckets of its own, all at once; no sum overflows (any_order).
  const std::size_t days = out.per_day.size();
  std::vector<std::vector<Bucket>> buckets(parts.size());
  std::vector<std::function<void()>> jobs;
  for (std::size_t k = 0; k < parts.size(); ++k) {
    jobs.emplace_back([&, k] {
      std::vector<Bucket>& mine = buckets[k];
      mine.assign(days * series, Bucket{});
      for (const ChartSessions::Session& session : parts[k].read.sessions) {
        const std::size_t s =
            session.project < 0
                ? top.size()
                : series_of_project[static_cast<std::size_t>(
                      project_of[k][static_cast<std::size_t>(session.project)])];
        Bucket& b = mine[static_cast<std::size_t>(day_of[k][static_cast<std::size_t>(session.day)]) * series + s];
        b.seen = true;
        b.tokens += session.tokens;
      }
      parts[k].read.sessions = {};
    });
  }
  Runtime::instance().run_together(jobs);
  for (std::size_t day = 0; day < days; ++day) {
    for (std::size_t s = 0; s < series; ++s) {
      Bucket sum;
      for (const std::vector<Bucket>& mine : buckets) {
        sum.seen = sum.seen || mine[day * series + s].seen;
        sum.tokens += mine[day * series + s].tokens;
      }
      if (!sum.seen) continue;
      out.sessions.push_back({static_cast<int>(day), s < top.size() ? top[s] : -1, sum.tokens});
    }
  }
  return merged;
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

namespace {

// The charts from what was read, with the top projects' names read on `conn`.
Result<GlobalChartDataDto> charts_from(store::Connection& conn, const ChartSessions& read) {
  const std::vector<int> top = top_projects(read);
  std::vector<std::string> top_ids;
  for (int project : top) top_ids.push_back(read.project_ids[static_cast<std::size_t>(project)]);
  KELPA_ASSIGN_OR_RETURN(std::vector<std::string> names, read_project_names(conn, top_ids));
  return assemble_charts(read, top, names);
}

// The parts read at once, each on a reader of its own, all readers on one state of the cache.
Result<GlobalChartDataDto> charts_in_parts(std::vector<store::Connection>& readers,
                                           const Access& access, const std::vector<SqlValue>& bounds,
                                           bool unmatched, const std::string& token_total) {
  std::vector<std::optional<Result<Pass>>> passes(readers.size());
  std::vector<std::function<void()>> jobs;
  for (std::size_t i = 0; i < readers.size(); ++i) {
    jobs.emplace_back([&, i] {
      try {
        passes[i].emplace(read_pass(readers[i], access_part(access, bounds, i), unmatched, token_total, ""));
      } catch (const std::exception& e) {
        passes[i].emplace(AppError::io(e.what()));
      }
    });
  }
  Runtime::instance().run_together(jobs);
  std::vector<Pass> parts;
  for (auto& pass : passes) {
    if (!pass) return AppError::io("a part of the chart pass did not finish");
    if (!*pass) return std::move(*pass).error();
    parts.push_back(std::move(**pass));
  }
  // A pass in table order does not split: it is read again whole, on one state still.
  KELPA_ASSIGN_OR_RETURN(ChartSessions read,
                         read_in_table_order(readers.front(), access, unmatched, token_total,
                                             merge_passes(parts)));
  return charts_from(readers.front(), read);
}

}  // namespace

ChartSplit default_chart_split() {
  return {std::min<std::size_t>(Runtime::instance().core_count(), MAX_CHART_PARTS),
          MIN_MATCHES_PER_CHART_PART};
}

Result<GlobalChartDataDto> load_global_chart_data(store::Connection& conn,
                                                  const GlobalSessionFilters& filters) {
  return load_global_chart_data(conn, filters, default_chart_split());
}

namespace {

// What the chart pass over the filters reads, and where it is cut, learnt in a transaction
// of its own: they only steer the reading, which takes its own snapshot.
struct ChartPlan {
  std::string token_total;
  Access access;
  std::vector<SqlValue> bounds;  // empty: one pass
};

Result<ChartPlan> plan_chart_pass(store::Connection& conn, const GlobalSessionFilters& filters,
                                  const ChartSplit& split) {
  const bool unmatched = filters.unmatched_only.value_or(false);
  ChartPlan plan;
  KELPA_ASSIGN_OR_RETURN(plan.token_total, token_total_expression(conn));
  FilterSql where = build_filter_sql(filters, filters.source, unmatched, plan.token_total);
  KELPA_ASSIGN_OR_RETURN(BrowseIndexes indexes, browse_indexes(conn));
  KELPA_ASSIGN_OR_RETURN(AccessPlan access,
                         plan_access(conn, filters, where, plan.token_total, indexes));
  plan.access = std::move(access.access);
  KELPA_ASSIGN_OR_RETURN(plan.bounds, split_bounds(conn, plan.access, split));
  return plan;
}

Result<GlobalChartDataDto> charts_in_one_pass(store::Connection& conn, const ChartPlan& plan,
                                              bool unmatched) {
  KELPA_ASSIGN_OR_RETURN(ChartSessions read, read_in_table_order(conn, plan.access, unmatched,
                                                                 plan.token_total, std::nullopt));
  return charts_from(conn, read);
}

}  // namespace

Result<std::size_t> chart_pass_parts(store::Connection& conn, const GlobalSessionFilters& filters,
                                     const ChartSplit& split) {
  KELPA_TRY(check_source(filters));
  KELPA_ASSIGN_OR_RETURN(store::Transaction tx, store::Transaction::begin(conn));
  KELPA_ASSIGN_OR_RETURN(ChartPlan plan, plan_chart_pass(conn, filters, split));
  KELPA_TRY(tx.commit());
  return plan.bounds.size() + 1;
}

Result<GlobalChartDataDto> load_global_chart_data(store::Connection& conn,
                                                  const GlobalSessionFilters& filters,
                                                  const ChartSplit& split) {
  KELPA_TRY(check_source(filters));
  const bool unmatched = filters.unmatched_only.value_or(false);
  ChartPlan plan;
  {
    // An early return rolls the transaction back.
    KELPA_ASSIGN_OR_RETURN(store::Transaction tx, store::Transaction::begin(conn));
    KELPA_ASSIGN_OR_RETURN(plan, plan_chart_pass(conn, filters, split));
    if (plan.bounds.empty()) {
      KELPA_ASSIGN_OR_RETURN(GlobalChartDataDto out, charts_in_one_pass(conn, plan, unmatched));
      KELPA_TRY(tx.commit());
      return out;
    }
    KELPA_TRY(tx.commit());
  }
  KELPA_ASSIGN_OR_RETURN(std::vector<store::Connection> readers,
                         store::open_readers_on_one_state(conn, plan.bounds.size() + 1));
  if (!readers.empty()) {
    return charts_in_parts(readers, plan.access, plan.bounds, unmatched, plan.token_total);
  }
  // Other connections kept committing: one pass on one connection, as for a small range.
  KELPA_ASSIGN_OR_RETURN(store::Transaction tx, store::Transaction::begin(conn));
  KELPA_ASSIGN_OR_RETURN(GlobalChartDataDto out, charts_in_one_pass(conn, plan, unmatched));
  KELPA_TRY(tx.commit());
  return out;
}

}  // namespace kelpa::queries::global
