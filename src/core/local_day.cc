#include "core/local_day.h"

#include <cstdlib>
#include <ctime>

namespace kelpa::local_day {

namespace {

constexpr std::int64_t DAY_SECS = 86'400;
// No zone is this far from UTC; an offset past it is the C library failing.
constexpr long MAX_OFFSET_SECS = 26 * 3600;

std::int64_t floor_div(std::int64_t a, std::int64_t b) { return a / b - (a % b < 0 ? 1 : 0); }

long offset_of(std::int64_t secs) {
  const auto t = static_cast<std::time_t>(secs);
  std::tm tm{};
  if (::localtime_r(&t, &tm) == nullptr || std::labs(tm.tm_gmtoff) >= MAX_OFFSET_SECS) return 0;
  return tm.tm_gmtoff;
}

}  // namespace

std::int64_t day_of(std::int64_t secs) { return floor_div(secs + offset_of(secs), DAY_SECS); }

// Every offset is under 26 hours, so 27 hours before the UTC midnight of `day` is still an
// earlier local day and 27 hours after it is `day` or later; the boundary lies between.
std::int64_t start_of(std::int64_t day) {
  std::int64_t before = day * DAY_SECS - 27 * 3600;
  std::int64_t at_or_after = day * DAY_SECS + 27 * 3600;
  while (at_or_after - before > 1) {
    const std::int64_t mid = before + (at_or_after - before) / 2;
    (day_of(mid) < day ? before : at_or_after) = mid;
  }
  return at_or_after;
}

}  // namespace kelpa::local_day
