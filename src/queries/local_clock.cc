#include "queries/local_clock.h"

#include <cstdio>
#include <ctime>

#include "core/calendar.h"
#include "store/columns.h"

namespace kelpa::queries::global {

namespace {

long offset_of(std::int64_t secs) {
  const auto t = static_cast<std::time_t>(secs);
  std::tm tm{};
  localtime_r(&t, &tm);
  return tm.tm_gmtoff;
}

}  // namespace

Result<LocalParts> LocalClock::parts(std::int64_t secs) {
  if (secs < MIN_DIRECT_SECS || secs >= MAX_DIRECT_SECS) return from_sqlite(secs);
  const std::int64_t local = secs + offset_for(secs);
  const std::int64_t day = local / 86'400;
  const std::int64_t in_day = local % 86'400;
  return LocalParts{day_index(day), static_cast<int>(in_day / 3600),
                    static_cast<int>((day + 4) % 7)};
}

// The offset of the UTC hour holding `secs` when both its ends agree, else the offset of
// `secs` itself. Each UTC day remembers which of its 25 hour boundaries share the offset
// of its start, each boundary looked up once when first needed; an hour between two such
// boundaries takes that offset, any other hour is worked out on its own.
long LocalClock::offset_for(std::int64_t secs) {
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

int LocalClock::intern(std::string date) {
  auto [it, added] = index_of_date_.try_emplace(std::move(date), static_cast<int>(dates_.size()));
  if (added) dates_.push_back(it->first);
  return it->second;
}

int LocalClock::day_index(std::int64_t day) {
  DaySlot& slot = days_[static_cast<std::size_t>(day) % days_.size()];
  if (slot.day == day) return slot.index;
  auto [it, added] = index_of_day_.try_emplace(day, 0);
  if (added) {
    const calendar::CivilDate date = calendar::civil_from_days(day);
    char buf[40];  // room for any int, so the compiler sees no truncation
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(date.year), date.month, date.day);
    it->second = intern(buf);
  }
  slot = {day, it->second};
  return it->second;
}

Result<LocalParts> LocalClock::from_sqlite(std::int64_t secs) {
  KELPA_ASSIGN_OR_RETURN(
      store::Statement st,
      conn_.prepare("SELECT date(?1, 'unixepoch', 'localtime') "
                    "AS \"date(s.started_at / 1000, 'unixepoch', 'localtime')\", "
                    "CAST(strftime('%H', ?1, 'unixepoch', 'localtime') AS INTEGER), "
                    "CAST(strftime('%w', ?1, 'unixepoch', 'localtime') AS INTEGER)"));
  st.bind(1, secs);
  struct Read {
    std::string date;
    std::optional<std::int64_t> hour;
    std::optional<std::int64_t> weekday;
  };
  KELPA_ASSIGN_OR_RETURN(
      Read read, store::single_row(st, [](const store::Statement& row) -> Result<Read> {
        Read r;
        KELPA_ASSIGN_OR_RETURN(r.date, store::text_column(row, 0));
        KELPA_ASSIGN_OR_RETURN(r.hour, store::optional_int_column(row, 1));
        KELPA_ASSIGN_OR_RETURN(r.weekday, store::optional_int_column(row, 2));
        return r;
      }));
  LocalParts parts{intern(std::move(read.date)), std::nullopt, std::nullopt};
  if (read.hour && *read.hour >= 0 && *read.hour < 24) parts.hour = static_cast<int>(*read.hour);
  if (read.weekday && *read.weekday >= 0 && *read.weekday < 7) {
    parts.weekday = static_cast<int>(*read.weekday);
  }
  return parts;
}

}  // namespace kelpa::queries::global
