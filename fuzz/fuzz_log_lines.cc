// Session-log bytes: the scan from a fuzzed offset never fails on content, never reads past the
// file, and ends at a line boundary within it.

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

#include "sessions/logs/accumulator.h"
#include "sessions/logs/log_scan.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kelpa::sessions;
  if (size < 1) return 0;
  const SessionSource source = data[0] & 1 ? SessionSource::Codex : SessionSource::Claude;
  const std::size_t start = size > 1 ? data[1] % size : 0;
  int fd = ::memfd_create("log", 0);
  if (fd < 0) return 0;
  if (::write(fd, data, size) != static_cast<ssize_t>(size) || ::lseek(fd, static_cast<off_t>(start), SEEK_SET) < 0) {
    ::close(fd);
    return 0;
  }
  auto acc = SessionParseAccumulator::start(source, "/logs/f.jsonl");
  auto end = scan_log_lines(fd, static_cast<std::int64_t>(start), source, acc);
  ::close(fd);
  if (!end.ok()) std::abort();
  const std::int64_t offset = end->offset;
  if (offset < static_cast<std::int64_t>(start) || offset > static_cast<std::int64_t>(size)) std::abort();
  // Every read ends after a line feed, after a final lone carriage return, or at the start.
  if (offset > static_cast<std::int64_t>(start) && data[offset - 1] != '\n' &&
      !(offset == static_cast<std::int64_t>(size) && data[offset - 1] == '\r')) {
    std::abort();
  }
  if (end->live_partial == (offset == static_cast<std::int64_t>(size))) std::abort();
  acc.fold_response_usage();
  if (acc.session.message_count < 0) std::abort();
  return 0;
}
