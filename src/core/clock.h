// The wall clock as the program stores it: whole seconds or milliseconds since the Unix
// epoch, 0 for a clock set before 1970.
#pragma once

#include <cstdint>

namespace kelpa {

[[nodiscard]] std::int64_t unix_timestamp();
[[nodiscard]] std::int64_t unix_timestamp_ms();

}  // namespace kelpa
