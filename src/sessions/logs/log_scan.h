// The hot loop of the session index: reads a log from a byte offset in large blocks, splits it
// into lines and folds every complete line into the session being built. Lines are parsed in
// place in the block buffer; the buffer and the parser are reused per thread.
#pragma once

#include <simdjson.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/error.h"
#include "sessions/logs/accumulator.h"

namespace kelpa::sessions {

struct LogScanEnd {
  std::int64_t offset = 0;    // where the next read starts
  bool live_partial = false;  // stopped before an unterminated last line, at its start
};

// A line that reaches this length is no record of a log: it is skipped as malformed without
// being held whole, so a file without line ends cannot grow the buffer without bound.
inline constexpr std::size_t MAX_LOG_LINE_BYTES = std::size_t{64} << 20;

// Held by a run that reads up to `sets` logs at once, for its length: each scan's buffers are
// then kept for the next one rather than given back to the system, and what the run kept past
// an idle program's share is freed when the last hold ends.
class ScanBufferHold {
 public:
  explicit ScanBufferHold(std::size_t sets);
  ScanBufferHold(const ScanBufferHold&) = delete;
  ScanBufferHold& operator=(const ScanBufferHold&) = delete;
  ~ScanBufferHold();

 private:
  std::size_t sets_;
};

// Reads `fd` from its current position, which is `start_offset`, until read() reports the end
// (so bytes appended meanwhile are read too). Blank lines are skipped; a malformed line sets
// the session's index_error and is skipped; an unterminated last line is left unread, unless it
// already reaches MAX_LOG_LINE_BYTES: then it is skipped up to the end of the file, and what
// is appended to it later is skipped as a malformed line of its own. A read error fails the
// whole scan with Io.
[[nodiscard]] Result<LogScanEnd> scan_log_lines(int fd, std::int64_t start_offset, SessionSource source,
                                                SessionParseAccumulator& acc);

// Parses one line (line end removed) and folds it. At least SIMDJSON_PADDING bytes must be
// readable behind the line; their content does not matter.
void fold_log_line(SessionSource source, simdjson::dom::parser& parser, const char* data, std::size_t len,
                   SessionParseAccumulator& acc);

// The same for a line held anywhere (copies it into a padded buffer first).
void fold_log_line(SessionSource source, std::string_view line, SessionParseAccumulator& acc);

}  // namespace kelpa::sessions
