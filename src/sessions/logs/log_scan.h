// The hot loop of the session index: reads a log from a byte offset in large blocks, splits it
// into lines and folds every complete line into the session being built. Lines are parsed in
// place in the block buffer; the buffer and the parser are reused per thread.
#pragma once

#include <simdjson.h>

#include <cstdint>
#include <string_view>

#include "core/error.h"
#include "sessions/logs/accumulator.h"

namespace kelpa::sessions {

struct LogScanEnd {
  std::int64_t offset = 0;    // where the next read starts
  bool live_partial = false;  // stopped before an unterminated last line, at its start
};

// Reads `fd` from its current position, which is `start_offset`, until read() reports the end
// (so bytes appended meanwhile are read too). Blank lines are skipped; a malformed line sets
// the session's index_error and is skipped; an unterminated last line is left unread. A read
// error fails the whole scan with Io.
[[nodiscard]] Result<LogScanEnd> scan_log_lines(int fd, std::int64_t start_offset, SessionSource source,
                                                SessionParseAccumulator& acc);

// Parses one line (line end removed) and folds it. At least SIMDJSON_PADDING bytes must be
// readable behind the line; their content does not matter.
void fold_log_line(SessionSource source, simdjson::dom::parser& parser, const char* data, std::size_t len,
                   SessionParseAccumulator& acc);

// The same for a line held anywhere (copies it into a padded buffer first).
void fold_log_line(SessionSource source, std::string_view line, SessionParseAccumulator& acc);

}  // namespace kelpa::sessions
