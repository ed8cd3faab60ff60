#include "queries/global.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <limits>
#include <map>
#include <string_view>
#include <tuple>
#include <unordered_map>

#include "commands/dispatcher.h"
#include "queries/paging.h"
#include "sessions/logs/accumulator.h"

namespace kelpa::queries::global {

namespace {

using store::int_column;
using store::optional_int_column;
using store::optional_text_column;
using store::text_column;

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

Result<void> check_source(const GlobalSessionFilters& filters) {
  if (filters.source && !is_session_source(*filters.source)) {
    return AppError::store("invalid session source");
  }
  return {};
}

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


int bind_params(store::Statement& st, const std::vector<SqlValue>& params) {
  int index = 0;
  for (const SqlValue& p : params) {
    ++index;
    std::visit([&](const auto& v) { st.bind(index, v); }, p);
  }
  return index;
}


Result<std::string> token_total_expression(store::Connection& conn) {
  KELPA_ASSIGN_OR_RETURN(bool full, has_cache_token_columns(conn));
  return std::string(full ? TOKEN_TOTAL_FULL : TOKEN_TOTAL_REDUCED);
}

Result<GlobalSessionRowDto> read_row(const store::Statement& st) {
  GlobalSessionRowDto row;
  KELPA_TRY(read_session_row(st, row, &row));
  return row;
}

// Token counts come from outside files: a sum past the 64-bit range stays at its limit, as
// each session's own total does.
void add_tokens(std::int64_t& total, std::int64_t value) {
  total = sessions::saturating_add(total, value);
}

struct LocalParts {
  int day;  // index into LocalClock::dates(), one per distinct local date text
  std::optional<int> hour;
  std::optional<int> weekday;  // 0 is Sunday
};

// Local calendar parts of a start time, as SQLite's 'localtime' modifier gives them. The
// zone offset holds for a whole UTC hour when the hour's two ends agree; an hour whose ends
// disagree (a daylight-saving change inside it) is converted second by second. Times outside the range
// where SQLite asks the C library directly are handed to SQLite itself.
class LocalClock {
 public:
  explicit LocalClock(store::Connection& conn) : conn_(conn) {}

  Result<LocalParts> parts(std::int64_t secs) {
    if (secs < MIN_DIRECT_SECS || secs >= MAX_DIRECT_SECS) return from_sqlite(secs);
    const std::int64_t local = secs + offset_for(secs);
    const std::int64_t day = local / 86'400;
    const std::int64_t in_day = local % 86'400;
    return LocalParts{day_index(day), static_cast<int>(in_day / 3600),
                      static_cast<int>((day + 4) % 7)};
  }

  // The local dates seen so far, "YYYY-MM-DD", by index.
  const std::vector<std::string>& dates() const { return dates_; }

 private:
  // 1970-01-02 to 2038-01-17 UTC: well inside the span SQLite converts without remapping.
  static constexpr std::int64_t MIN_DIRECT_SECS = 86'400;
  static constexpr std::int64_t MAX_DIRECT_SECS = 2'147'385'600 - 86'400;

  static long offset_of(std::int64_t secs) {
    const auto t = static_cast<std::time_t>(secs);
    std::tm tm{};
    localtime_r(&t, &tm);
    return tm.tm_gmtoff;
  }

  // The offset of the UTC hour holding `secs` when both its ends agree, else the offset of
  // `secs` itself. Each UTC day remembers which of its 25 hour boundaries share the offset
  // of its start, each boundary looked up once when first needed; an hour between two such
  // boundaries takes that offset, any other hour is worked out on its own.
  long offset_for(std::int64_t secs) {
    const std::int64_t day = secs / 86'400;
    DayOffsets& d = day_offsets_[static_cast<std::size_t>(day) % day_offsets_.size()];
    if (d.day != day) d = {day, offset_of(day * 86'400), 1u, 1u};
    const int hour_of_day = static_cast<int>((secs - day * 86'400) / 3600);
    for (int b = hour_of_day; b <= hour_of_day + 1; ++b) {
      if (d.known >> b & 1u) continue;
      d.known |= 1u << b;
      if (offset_of(day * 86'400 + b * 3600) == d.start) d.same |= 1u << b;
    }
    if ((d.same >> hour_of_day & 1u) && (d.same >> (hour_of_day + 1) & 1u)) return d.start;
    const std::int64_t hour = secs / 3600;
    const long start = offset_of(hour * 3600);
    return start == offset_of((hour + 1) * 3600) ? start : offset_of(secs);
  }

  int intern(std::string date) {
    auto [it, added] = index_of_date_.try_emplace(std::move(date), static_cast<int>(dates_.size()));
    if (added) dates_.push_back(it->first);
    return it->second;
  }

  int day_index(std::int64_t day) {
    DaySlot& slot = days_[static_cast<std::size_t>(day) % days_.size()];
    if (slot.day == day) return slot.index;
    auto [it, added] = index_of_day_.try_emplace(day, 0);
    if (added) {
      // Days since 1970-01-01 to a civil date (proleptic Gregorian).
      const std::int64_t z = day + 719'468;
      const std::int64_t era = z / 146'097;
      const std::int64_t doe = z - era * 146'097;
      const std::int64_t yoe = (doe - doe / 1460 + doe / 36'524 - doe / 146'096) / 365;
      const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
      const std::int64_t mp = (5 * doy + 2) / 153;
      const std::int64_t d = doy - (153 * mp + 2) / 5 + 1;
      const std::int64_t m = mp < 10 ? mp + 3 : mp - 9;
      const std::int64_t y = yoe + era * 400 + (m <= 2 ? 1 : 0);
      char buf[16];
      std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", static_cast<int>(y), static_cast<int>(m),
                    static_cast<int>(d));
      it->second = intern(buf);
    }
    slot = {day, it->second};
    return it->second;
  }

  Result<LocalParts> from_sqlite(std::int64_t secs) {
    KELPA_ASSIGN_OR_RETURN(
        store::Statement st,
        conn_.prepare("SELECT date(?1, 'unixepoch', 'localtime') "
                      "AS \"date(s.started_at / 1000, 'unixepoch', 'localtime')\", "
                      "CAST(strftime('%H', ?1, 'unixepoch', 'localtime') AS INTEGER), "
                      "CAST(strftime('%w', ?1, 'unixepoch', 'localtime') AS INTEGER)"));
    st.bind(1, secs);
    KELPA_ASSIGN_OR_RETURN(bool row, st.step());
    if (!row) return AppError::store("Query returned no rows");
    KELPA_ASSIGN_OR_RETURN(std::string date, text_column(st, 0));
    KELPA_ASSIGN_OR_RETURN(auto hour, optional_int_column(st, 1));
    KELPA_ASSIGN_OR_RETURN(auto weekday, optional_int_column(st, 2));
    LocalParts parts{intern(std::move(date)), std::nullopt, std::nullopt};
    if (hour && *hour >= 0 && *hour < 24) parts.hour = static_cast<int>(*hour);
    if (weekday && *weekday >= 0 && *weekday < 7) parts.weekday = static_cast<int>(*weekday);
    return parts;
  }

  // Direct-mapped caches in front of the zone lookups and the day map, small enough to stay
  // in the processor's cache: a chart reads its sessions in no particular order, and a
  // node-based map costs a cache miss per session. Days less than 5 years apart never share
  // a slot of the first table, 11 years of the second.
  struct DayOffsets {
    std::int64_t day = -1;
    long start = 0;           // the offset at the day's first second
    std::uint32_t known = 0;  // bit b: boundary b (b hours into the day) was looked up
    std::uint32_t same = 0;   // bit b: boundary b has the offset `start`
  };
  struct DaySlot {
    std::int64_t day = -1;
    int index = 0;
  };

  store::Connection& conn_;
  std::vector<DayOffsets> day_offsets_ = std::vector<DayOffsets>(1 << 11);
  std::vector<DaySlot> days_ = std::vector<DaySlot>(1 << 12);
  std::unordered_map<std::int64_t, int> index_of_day_;
  std::map<std::string, int> index_of_date_;
  std::vector<std::string> dates_;
};

// Numbers distinct texts densely in the order first seen. Open addressing over a flat table:
// the charts look up a project id per session, and a node-based map there costs a cache miss
// and a division each time.
class TextIndex {
 public:
  const std::vector<std::string>& texts() const { return texts_; }

  // The text's number, and whether it was new.
  std::pair<int, bool> insert(std::string_view text) {
    if ((texts_.size() + 1) * 2 > slots_.size()) grow();
    const std::size_t hash = std::hash<std::string_view>{}(text);
    for (std::size_t i = hash & (slots_.size() - 1);; i = (i + 1) & (slots_.size() - 1)) {
      Slot& slot = slots_[i];
      if (slot.index < 0) {
        slot = {hash, static_cast<int>(texts_.size())};
        texts_.emplace_back(text);
        return {slot.index, true};
      }
      if (slot.hash == hash && texts_[static_cast<std::size_t>(slot.index)] == text) {
        return {slot.index, false};
      }
    }
  }

 private:
  struct Slot {
    std::size_t hash = 0;
    int index = -1;
  };

  void grow() {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(std::max<std::size_t>(64, old.size() * 2), Slot{});
    for (const Slot& slot : old) {
      if (slot.index < 0) continue;
      std::size_t i = slot.hash & (slots_.size() - 1);
      while (slots_[i].index >= 0) i = (i + 1) & (slots_.size() - 1);
      slots_[i] = slot;
    }
  }

  std::vector<Slot> slots_;
  std::vector<std::string> texts_;
};

// The bytes of a text column, valid until the statement steps again.
std::string_view column_view(sqlite3_stmt* st, int col) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, col));
  return text ? std::string_view(text, static_cast<std::size_t>(sqlite3_column_bytes(st, col)))
              : std::string_view();
}

// Duration and token bounds can only be checked on the table row.
bool reads_table(const GlobalSessionFilters& f) {
  return f.duration_min_ms || f.duration_max_ms || f.tokens_min || f.tokens_max;
}

bool key_is_text(const std::optional<std::string>& sort) { return sort && *sort == "source"; }

// The table reference and conditions for a statement that reads a table row of every match.
// Looking rows up through an index only pays when it leaves few of them: a project does, a
// start range may (its share is counted on the start-time index alone), the source never
// does. Otherwise the table is read in storage order, which costs far less than one lookup
// per session.
Result<std::pair<std::string, std::string>> scan_clauses(store::Connection& conn,
                                                         const GlobalSessionFilters& filters,
                                                         const FilterSql& where) {
  std::string conditions = where.where_clause;
  static constexpr std::string_view SOURCE_TERM = "WHERE 1 = 1 AND s.source = ?";
  if (filters.source && conditions.starts_with(SOURCE_TERM)) {
    conditions.insert(std::string_view("WHERE 1 = 1 AND ").size(), "+");
  }
  if (filters.project_id) return std::pair{std::string("sessions s"), conditions};
  if (filters.started_after || filters.started_before) {
    KELPA_ASSIGN_OR_RETURN(
        store::Statement st,
        conn.prepare("SELECT (SELECT COUNT(*) FROM sessions WHERE started_at >= ?1 "
                     "AND started_at < ?2), (SELECT COUNT(*) FROM sessions)"));
    st.bind(1, filters.started_after.value_or(std::numeric_limits<std::int64_t>::min()));
    st.bind(2, filters.started_before.value_or(std::numeric_limits<std::int64_t>::max()));
    KELPA_ASSIGN_OR_RETURN(bool row, st.step());
    if (!row) return AppError::store("Query returned no rows");
    KELPA_ASSIGN_OR_RETURN(std::int64_t in_range, int_column(st, 0));
    KELPA_ASSIGN_OR_RETURN(std::int64_t all, int_column(st, 1));
    if (in_range <= all / 16) return std::pair{std::string("sessions s"), conditions};
  }
  return std::pair{std::string("sessions s NOT INDEXED"), conditions};
}

Result<std::vector<std::int64_t>> collect_rowids(store::Statement& st) {
  std::vector<std::int64_t> rowids;
  while (true) {
    KELPA_ASSIGN_OR_RETURN(bool more, st.step());
    if (!more) break;
    rowids.push_back(st.column_int64(0));
  }
  return rowids;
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
    KELPA_ASSIGN_OR_RETURN(early_count, single_int(st));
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

// One pass over the matches counts them and keeps the best offset + limit by (key, id) in a
// bounded heap, so neither a second pass for the total nor a sort of every match is needed.
Result<TopRows> scan_top_rows(store::Connection& conn, const GlobalSessionFilters& filters,
                              const FilterSql& where, const std::string& order, bool descending,
                              bool text_key, std::int64_t offset, std::int64_t limit) {
  struct Candidate {
    std::int64_t key = 0;
    std::string text;  // the key when it is text
    std::string id;
    std::int64_t rowid = 0;
  };
  // Whether a sorts before b: the key in the asked direction (SQLite's BINARY order for text),
  // then the id ascending.
  auto before = [descending](const Candidate& a, const Candidate& b) {
    const int c = a.key != b.key ? (a.key < b.key ? -1 : 1) : a.text.compare(b.text);
    if (c != 0) return descending ? c > 0 : c < 0;
    return a.id < b.id;
  };
  std::int64_t keep = 0;
  if (__builtin_add_overflow(offset, limit, &keep)) keep = 0;  // a page past any table

  KELPA_ASSIGN_OR_RETURN(auto clauses, scan_clauses(conn, filters, where));
  const auto& [from, conditions] = clauses;
  KELPA_ASSIGN_OR_RETURN(
      store::Statement st,
      conn.prepare("SELECT s.rowid, " + order + ", s.id FROM " + from + " " + conditions));
  bind_params(st, where.params);
  sqlite3_stmt* raw = st.raw();
  const int key_type = text_key ? SQLITE_TEXT : SQLITE_INTEGER;

  TopRows out;
  std::vector<Candidate> heap;  // worst kept candidate at the front
  Candidate next;
  while (true) {
    KELPA_ASSIGN_OR_RETURN(bool more, st.step());
    if (!more) break;
    ++out.total;
    if (keep == 0 || !out.exact) continue;
    if (sqlite3_column_type(raw, 1) != key_type || sqlite3_column_type(raw, 2) != SQLITE_TEXT) {
      out.exact = false;
      continue;
    }
    // Most rows lose to the worst kept one on the key alone; nothing of theirs is copied.
    const bool full = static_cast<std::int64_t>(heap.size()) == keep;
    if (text_key) {
      const std::string_view text(reinterpret_cast<const char*>(sqlite3_column_text(raw, 1)),
                                  static_cast<std::size_t>(sqlite3_column_bytes(raw, 1)));
      if (full) {
        const int c = text.compare(heap.front().text);
        if (descending ? c < 0 : c > 0) continue;
      }
      next.text.assign(text);
    } else {
      next.key = sqlite3_column_int64(raw, 1);
      if (full && (descending ? next.key < heap.front().key : next.key > heap.front().key)) {
        continue;
      }
    }
    next.id.assign(reinterpret_cast<const char*>(sqlite3_column_text(raw, 2)),
                   static_cast<std::size_t>(sqlite3_column_bytes(raw, 2)));
    next.rowid = sqlite3_column_int64(raw, 0);
    if (static_cast<std::int64_t>(heap.size()) < keep) {
      heap.push_back(std::move(next));
      std::push_heap(heap.begin(), heap.end(), before);
    } else if (before(next, heap.front())) {
      std::pop_heap(heap.begin(), heap.end(), before);
      std::swap(heap.back(), next);
      std::push_heap(heap.begin(), heap.end(), before);
    }
  }
  if (!out.exact) return out;
  std::sort_heap(heap.begin(), heap.end(), before);
  for (std::size_t i = static_cast<std::size_t>(std::min<std::int64_t>(offset, keep));
       i < heap.size(); ++i) {
    out.rowids.push_back(heap[i].rowid);
  }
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
    KELPA_ASSIGN_OR_RETURN(GlobalSessionRowDto row, read_row(st));
    rows.push_back(std::move(row));
  }
  return rows;
}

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
  while (true) {
    KELPA_ASSIGN_OR_RETURN(bool more, st.step());
    if (!more) break;
    KELPA_ASSIGN_OR_RETURN(std::string name, text_column(st, 1));
    if (name == "cache_read_tokens") read = true;
    if (name == "cache_creation_tokens") creation = true;
  }
  return read && creation;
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
    {
      // Without a WHERE clause SQLite counts the cells of an index's pages instead of
      // stepping through every entry.
      const bool everything = where.params.empty() && where.where_clause == "WHERE 1 = 1";
      KELPA_ASSIGN_OR_RETURN(
          store::Statement st,
          conn.prepare(everything ? std::string("SELECT COUNT(*) FROM sessions")
                                  : "SELECT COUNT(*) FROM " + where.from_clause + " " +
                                        where.where_clause));
      bind_params(st, where.params);
      KELPA_ASSIGN_OR_RETURN(result.total, single_int(st));
    }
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

Result<GlobalChartDataDto> load_global_chart_data(store::Connection& conn,
                                                  const GlobalSessionFilters& filters) {
  KELPA_TRY(check_source(filters));
  // All four charts from one snapshot; an early return rolls the transaction back.
  KELPA_ASSIGN_OR_RETURN(store::Transaction tx, store::Transaction::begin(conn));
  KELPA_ASSIGN_OR_RETURN(std::string token_total, token_total_expression(conn));
  const bool unmatched = filters.unmatched_only.value_or(false);
  GlobalChartDataDto out;

  // One pass over the matching sessions, bucketed by local day, hour and weekday here:
  // converting every start time with SQLite's 'localtime' modifier in four statements was
  // the slow part. Every match needs its token columns, so the table is read as a session
  // list scan reads it.
  FilterSql where = build_filter_sql(filters, filters.source, unmatched, token_total);
  KELPA_ASSIGN_OR_RETURN(auto clauses, scan_clauses(conn, filters, where));
  const auto& [from, conditions] = clauses;
  KELPA_ASSIGN_OR_RETURN(
      store::Statement st,
      conn.prepare("SELECT s.started_at, s.source, s.project_id, " + token_total + " FROM " +
                   from + " " + conditions + " AND s.started_at IS NOT NULL"));
  bind_params(st, where.params);
  sqlite3_stmt* raw = st.raw();

  struct ChartRow {
    int day;
    int project;  // index into the project ids, or -1 when unmatched
    std::int64_t tokens;
  };
  struct DaySources {
    std::int64_t claude = 0;
    std::int64_t codex = 0;
  };
  LocalClock clock(conn);
  std::vector<ChartRow> rows;
  std::vector<DaySources> per_day;  // by the clock's day index
  std::vector<std::int64_t> project_tokens;
  TextIndex projects;
  while (true) {
    KELPA_ASSIGN_OR_RETURN(bool more, st.step());
    if (!more) break;
    // The text columns are compared in place; a column of another type is refused with the
    // column reader's error.
    const auto text_or_null = [raw](int col) {
      const int type = sqlite3_column_type(raw, col);
      return type == SQLITE_TEXT || type == SQLITE_NULL;
    };
    if (sqlite3_column_type(raw, 0) != SQLITE_INTEGER || !text_or_null(1) || !text_or_null(2) ||
        sqlite3_column_type(raw, 3) != SQLITE_INTEGER) {
      KELPA_TRY(int_column(st, 0));
      KELPA_TRY(optional_text_column(st, 1));
      KELPA_TRY(optional_text_column(st, 2));
      KELPA_TRY(int_column(st, 3));
    }
    const std::int64_t started_at = sqlite3_column_int64(raw, 0);
    const std::int64_t tokens = sqlite3_column_int64(raw, 3);
    KELPA_ASSIGN_OR_RETURN(LocalParts local, clock.parts(started_at / 1000));
    if (local.hour) out.time_of_day[static_cast<std::size_t>(*local.hour)] += 1;
    if (local.weekday) out.day_of_week[static_cast<std::size_t>(*local.weekday)] += 1;
    if (static_cast<std::size_t>(local.day) >= per_day.size()) {
      per_day.resize(static_cast<std::size_t>(local.day) + 1);
    }
    const std::string_view source = column_view(raw, 1);
    if (source == "claude") per_day[static_cast<std::size_t>(local.day)].claude += 1;
    if (source == "codex") per_day[static_cast<std::size_t>(local.day)].codex += 1;
    int project = -1;
    if (sqlite3_column_type(raw, 2) != SQLITE_NULL) {
      const auto [index, added] = projects.insert(column_view(raw, 2));
      if (added) project_tokens.push_back(0);
      project = index;
      add_tokens(project_tokens[static_cast<std::size_t>(project)], tokens);
    }
    rows.push_back({local.day, project, tokens});
  }

  // Days in date-text order, which is the order of the days themselves.
  const std::vector<std::string>& dates = clock.dates();
  std::vector<int> days_in_order(per_day.size());
  for (std::size_t i = 0; i < days_in_order.size(); ++i) days_in_order[i] = static_cast<int>(i);
  std::sort(days_in_order.begin(), days_in_order.end(), [&](int a, int b) {
    return dates[static_cast<std::size_t>(a)] < dates[static_cast<std::size_t>(b)];
  });
  for (int day : days_in_order) {
    const DaySources& d = per_day[static_cast<std::size_t>(day)];
    out.sessions_per_day_by_source.push_back({dates[static_cast<std::size_t>(day)], d.claude, d.codex});
  }

  // The five projects with the most tokens keep their own series; the rest share "Other".
  const std::vector<std::string>& project_ids = projects.texts();
  std::vector<int> ranked(project_ids.size());
  for (std::size_t i = 0; i < ranked.size(); ++i) ranked[i] = static_cast<int>(i);
  std::sort(ranked.begin(), ranked.end(), [&](int a, int b) {
    const auto ua = static_cast<std::size_t>(a);
    const auto ub = static_cast<std::size_t>(b);
    if (project_tokens[ua] != project_tokens[ub]) return project_tokens[ua] > project_tokens[ub];
    return project_ids[ua] < project_ids[ub];
  });
  if (ranked.size() > 5) ranked.resize(5);
  struct Series {
    std::optional<std::string> project_id;  // none for "Other"
    std::string name;
  };
  std::vector<Series> series;
  // The series of each project, or the "Other" series, filled in below.
  std::vector<std::size_t> series_of_project(project_ids.size(), SIZE_MAX);
  for (int project : ranked) {
    const std::string& id = project_ids[static_cast<std::size_t>(project)];
    KELPA_ASSIGN_OR_RETURN(store::Statement name_st,
                           conn.prepare("SELECT COALESCE(name, ?1) FROM projects WHERE id = ?1"));
    name_st.bind(1, id);
    KELPA_ASSIGN_OR_RETURN(bool found, name_st.step());
    std::string name = id;
    if (found) {
      KELPA_ASSIGN_OR_RETURN(name, text_column(name_st, 0));
    }
    series_of_project[static_cast<std::size_t>(project)] = series.size();
    series.push_back({id, std::move(name)});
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
  std::vector<Bucket> buckets(per_day.size() * series.size());
  for (const ChartRow& row : rows) {
    const std::size_t s =
        row.project < 0 ? other : series_of_project[static_cast<std::size_t>(row.project)];
    Bucket& b = buckets[static_cast<std::size_t>(row.day) * series.size() + s];
    b.seen = true;
    add_tokens(b.tokens, row.tokens);
  }
  for (int day : days_in_order) {
    for (std::size_t s : series_in_order) {
      const Bucket& b = buckets[static_cast<std::size_t>(day) * series.size() + s];
      if (!b.seen) continue;
      out.tokens_per_day_by_project.push_back(
          {dates[static_cast<std::size_t>(day)], series[s].project_id, series[s].name, b.tokens});
    }
  }

  KELPA_TRY(tx.commit());
  return out;
}

}  // namespace kelpa::queries::global
