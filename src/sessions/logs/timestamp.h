// Log timestamps to milliseconds since the Unix epoch, for both assistants' records.
#pragma once

#include <simdjson.h>

#include <cstdint>
#include <optional>
#include <string_view>

namespace kelpa::sessions {

// An integer above 10^10 is already milliseconds, any other integer is seconds; a string is an
// RFC 3339 date-time. Anything else, or a value that does not convert, gives none, and so does
// a number before 1970 or any time from 9999-12-31T00:00:00Z on.
std::optional<std::int64_t> parse_timestamp_ms(simdjson::dom::element value);

// RFC 3339 date-time ("2024-03-05T10:00:00.123Z", "...+01:00") to milliseconds, truncated
// toward zero; none for any other text.
std::optional<std::int64_t> parse_rfc3339_ms(std::string_view text);

// Days since 1970-01-01 of a proleptic Gregorian date.
constexpr std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

constexpr bool is_leap_year(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

constexpr unsigned days_in_month(std::int64_t y, unsigned m) {
  constexpr unsigned days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && is_leap_year(y) ? 29 : days[m - 1];
}

}  // namespace kelpa::sessions
