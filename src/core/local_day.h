// Local calendar days as the machine's time zone gives them, counted like calendar.h's days
// since 1970-01-01: the one notion of "a day" behind today's figures, the sparklines, the
// heatmap and the charts' windows.
#pragma once

#include <cstdint>

namespace kelpa::local_day {

// The local calendar day that holds the instant `secs` (seconds since the epoch). Where the
// C library gives no usable offset for it, the UTC day.
[[nodiscard]] std::int64_t day_of(std::int64_t secs);

// The first second whose local day is `day` or later: the local midnight, or the first
// instant after it when a zone change skips that midnight.
[[nodiscard]] std::int64_t start_of(std::int64_t day);

// Milliseconds since the epoch to whole seconds, rounding toward the past.
[[nodiscard]] constexpr std::int64_t seconds_of_ms(std::int64_t ms) { return ms / 1000 - (ms % 1000 < 0 ? 1 : 0); }

}  // namespace kelpa::local_day
