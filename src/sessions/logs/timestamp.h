// Log timestamps to milliseconds since the Unix epoch, for both assistants' records.
#pragma once

#include <simdjson.h>

#include <cstdint>
#include <optional>
#include <string_view>

namespace kelpa::sessions {

// An integer above 10^10 is already milliseconds, any other integer is seconds; a string is an
// RFC 3339 date-time. Anything else, or a value that does not convert, gives none, and so does
// any time before 1970 or from 9999-12-31T00:00:00Z on.
std::optional<std::int64_t> parse_timestamp_ms(simdjson::dom::element value);

// RFC 3339 date-time ("2024-03-05T10:00:00.123Z", "...+01:00") to milliseconds, truncated
// toward zero, a leap second (:60) read as :59; none for any other text.
std::optional<std::int64_t> parse_rfc3339_ms(std::string_view text);

}  // namespace kelpa::sessions
