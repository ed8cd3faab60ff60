/*
 * Reads the system clock anew on each call and returns the time since the epoch in the unit asked
 * for.
 */
#include "core/clock.h"

#include <chrono>

namespace kelpa {

namespace {

template <class Unit>
std::int64_t since_epoch() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  if (since.count() < 0) return 0;
  // The cast drops the fraction: 1999 ms gives 1 second.
  return static_cast<std::int64_t>(std::chrono::duration_cast<Unit>(since).count());
}

}  // namespace

std::int64_t unix_timestamp() { return since_epoch<std::chrono::seconds>(); }

std::int64_t unix_timestamp_ms() { return since_epoch<std::chrono::milliseconds>(); }

}  // namespace kelpa
