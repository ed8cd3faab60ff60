#include "sessions/logs/timestamp.h"

#include "core/calendar.h"

namespace kelpa::sessions {

namespace {

constexpr std::int64_t MILLIS_THRESHOLD = 10'000'000'000;

// 9999-12-31T00:00:00Z. The charts turn a start time into a local day with the database's
// date functions, which give no day past the year 9999; a day's margin keeps every zone
// (up to 14 hours ahead of UTC) inside it.
constexpr std::int64_t LATEST_MS = 253'402'214'400'000;

bool digits(std::string_view s, std::size_t pos, std::size_t count, int& out) {
  if (pos + count > s.size()) return false;
  int v = 0;
  for (std::size_t i = pos; i < pos + count; ++i) {
    char c = s[i];
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  out = v;
  return true;
}

}  // namespace

std::optional<std::int64_t> parse_rfc3339_ms(std::string_view s) {
  int year, month, day, hour, minute, second;
  if (!digits(s, 0, 4, year) || s.size() < 19 || s[4] != '-' || !digits(s, 5, 2, month) || s[7] != '-' ||
      !digits(s, 8, 2, day)) {
    return std::nullopt;
  }
  if (s[10] != 'T' && s[10] != 't' && s[10] != ' ') return std::nullopt;
  if (!digits(s, 11, 2, hour) || s[13] != ':' || !digits(s, 14, 2, minute) || s[16] != ':' ||
      !digits(s, 17, 2, second)) {
    return std::nullopt;
  }
  if (month < 1 || month > 12 || day < 1 || day > static_cast<int>(calendar::days_in_month(year, static_cast<unsigned>(month))) || hour > 23 ||
      minute > 59 || second > 60) {
    return std::nullopt;
  }
  // A leap second is read as the second before it: as the next minute's first second it would
  // come after the times written just after it.
  if (second == 60) second = 59;
  std::size_t pos = 19;
  std::int64_t nanos = 0;
  if (pos < s.size() && s[pos] == '.') {
    ++pos;
    std::size_t start = pos;
    std::int64_t scale = 100'000'000;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
      nanos += (s[pos] - '0') * scale;
      scale /= 10;
      ++pos;
    }
    if (pos == start) return std::nullopt;
  }
  if (pos >= s.size()) return std::nullopt;  // the offset is required
  std::int64_t offset_seconds = 0;
  if (s[pos] == 'Z' || s[pos] == 'z') {
    ++pos;
  } else if (s[pos] == '+' || s[pos] == '-') {
    int oh, om;
    if (!digits(s, pos + 1, 2, oh) || pos + 3 >= s.size() || s[pos + 3] != ':' || !digits(s, pos + 4, 2, om) ||
        oh > 23 || om > 59) {
      return std::nullopt;
    }
    offset_seconds = (oh * 3600 + om * 60) * (s[pos] == '-' ? -1 : 1);
    pos += 6;
  } else {
    return std::nullopt;
  }
  if (pos != s.size()) return std::nullopt;

  const std::int64_t seconds = calendar::days_from_civil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400 +
                               hour * 3600 + minute * 60 + second - offset_seconds;
  // Nanoseconds first, then milliseconds truncated toward zero, as for instants before 1970.
  const __int128 total_nanos = static_cast<__int128>(seconds) * 1'000'000'000 + nanos;
  return static_cast<std::int64_t>(total_nanos / 1'000'000);
}

std::optional<std::int64_t> parse_timestamp_ms(simdjson::dom::element value) {
  switch (value.type()) {
    case simdjson::dom::element_type::INT64: {
      // A number before 1970 or past the year 9999 is no time a log was written at.
      std::int64_t n = value.get_int64().value_unsafe();
      std::int64_t ms = n;
      if (n <= MILLIS_THRESHOLD && __builtin_mul_overflow(n, 1000, &ms)) return std::nullopt;
      if (ms < 0 || ms >= LATEST_MS) return std::nullopt;
      return ms;
    }
    case simdjson::dom::element_type::STRING: {
      // The same bounds as for numbers: a date such as 0000-01-01 is no time a log was
      // written at, and would stretch its session over two thousand years.
      auto ms = parse_rfc3339_ms(value.get_string().value_unsafe());
      if (ms && (*ms < 0 || *ms >= LATEST_MS)) return std::nullopt;
      return ms;
    }
    default:
      return std::nullopt;
  }
}

}  // namespace kelpa::sessions
