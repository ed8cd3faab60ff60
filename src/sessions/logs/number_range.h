// Numbers of a log line that the JSON parser cannot hold, brought into its range. A usage
// figure of 2^64 or 1e400 written by a buggy tool would otherwise make the whole line
// malformed, and with it the message it records.
#pragma once

#include <string>
#include <string_view>

namespace kelpa::sessions::logs {

// Copies `text` into `out` with every number outside the parser's range replaced by the
// nearest one inside it: an integer above 2^64 - 1 by 18446744073709551615, one below -2^63 by
// -9223372036854775808, a number beyond the largest double by ±1.7976931348623157e308. Strings
// and everything else are copied as they are. Returns whether any number was replaced.
bool saturate_out_of_range_numbers(std::string_view text, std::string& out);

}  // namespace kelpa::sessions::logs
