#include "sessions/logs/log_scan.h"

#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "sessions/logs/claude.h"
#include "sessions/logs/codex.h"
#include "sessions/logs/number_range.h"

namespace kelpa::sessions {

namespace {

// Small enough that a block stays in a core's second-level cache between the read that copies
// it in and the parse that goes over it: a block of a megabyte or more is read back from memory
// and costs about a tenth more CPU time over a large log tree.
constexpr std::size_t BLOCK_SIZE = 1 << 18;
// A parser's buffers take about 14 bytes per byte of capacity; one grown past this by a huge
// line is dropped after the scan so that a single image-laden line does not pin its memory.
constexpr std::size_t KEPT_PARSER_CAPACITY = 1 << 20;
constexpr std::size_t KEPT_BUFFER_SIZE = 4 * BLOCK_SIZE;

struct FreeBytes {
  void operator()(char* p) const { std::free(p); }
};

struct ScanBuffers {
  std::unique_ptr<char[], FreeBytes> data;
  std::size_t size = 0;  // usable bytes; SIMDJSON_PADDING more are allocated behind them
  simdjson::dom::parser parser;

  // Grows the buffer, keeping its bytes. Through realloc, because a buffer this large lives in
  // a mapping of its own that the system can move to a larger place without copying it, and
  // the pages already touched stay touched: a line of many megabytes then costs one pass over
  // its bytes rather than one per doubling.
  void grow(std::size_t wanted) {
    if (wanted <= size) return;
    void* bigger = std::realloc(data.get(), wanted + simdjson::SIMDJSON_PADDING);
    if (!bigger) throw std::bad_alloc();
    (void)data.release();
    data.reset(static_cast<char*>(bigger));
    size = wanted;
  }
  void trim() {
    if (size > KEPT_BUFFER_SIZE) {
      data.reset();
      size = 0;
    }
    if (parser.capacity() > KEPT_PARSER_CAPACITY) parser = simdjson::dom::parser();
  }
};

// Buffers are lent per scan rather than kept per thread: scans run on any of the blocking
// pool's threads, and a parser per thread would pin its memory on every one of them.
class BufferShelf {
 public:
  // As many as files are read at once on two cores, so that an idle program keeps no more than
  // two; while a run that reads many logs at once holds the shelf, it keeps one per log read at
  // once. Made afresh per log, the sets' memory went back to the system and was faulted in
  // again log by log, every return of it flushing the other cores' address caches.
  static constexpr std::size_t KEPT = 2;

  std::unique_ptr<ScanBuffers> take() {
    std::lock_guard lock(mu_);
    if (shelf_.empty()) return std::make_unique<ScanBuffers>();
    auto b = std::move(shelf_.back());
    shelf_.pop_back();
    return b;
  }
  void give_back(std::unique_ptr<ScanBuffers> b) {
    b->trim();
    std::lock_guard lock(mu_);
    if (shelf_.size() < kept_locked()) shelf_.push_back(std::move(b));
  }
  void hold(std::size_t sets) {
    std::lock_guard lock(mu_);
    held_.push_back(sets);
  }
  void release(std::size_t sets) {
    std::vector<std::unique_ptr<ScanBuffers>> dropped;
    {
      std::lock_guard lock(mu_);
      held_.erase(std::find(held_.begin(), held_.end(), sets));
      while (shelf_.size() > kept_locked()) {
        dropped.push_back(std::move(shelf_.back()));
        shelf_.pop_back();
      }
    }
  }

 private:
  std::size_t kept_locked() const {
    std::size_t kept = KEPT;
    for (std::size_t sets : held_) kept = std::max(kept, sets);
    return kept;
  }

  std::mutex mu_;
  std::vector<std::unique_ptr<ScanBuffers>> shelf_;
  std::vector<std::size_t> held_;  // the sets each holding run keeps
};

BufferShelf& shelf() {
  static BufferShelf* s = new BufferShelf();  // outlives threads still scanning at exit
  return *s;
}

// Lends a buffer set for the length of one scan.
class LentBuffers {
 public:
  LentBuffers() : b_(shelf().take()) {}
  ~LentBuffers() { shelf().give_back(std::move(b_)); }
  ScanBuffers& operator*() { return *b_; }

 private:
  std::unique_ptr<ScanBuffers> b_;
};

}  // namespace

ScanBufferHold::ScanBufferHold(std::size_t sets) : sets_(sets) { shelf().hold(sets_); }
ScanBufferHold::~ScanBufferHold() { shelf().release(sets_); }

void fold_log_line(SessionSource source, simdjson::dom::parser& parser, const char* data, std::size_t len,
                   SessionParseAccumulator& acc) {
  // Parsed in place: the DOM parser validates the whole line, so a line that is not valid JSON
  // anywhere folds nothing, however little of it the readers look at.
  simdjson::dom::element record;
  auto error = parser.parse(data, len, false).get(record);
  if (error == simdjson::NUMBER_ERROR) {
    // A number the parser cannot hold need not cost the line its message: read it again with
    // such numbers at the edge of the range. Rare enough for a copy of the line.
    std::string saturated;
    if (logs::saturate_out_of_range_numbers(std::string_view(data, len), saturated)) {
      const simdjson::padded_string padded(saturated);
      error = parser.parse(padded).get(record);
    }
  }
  if (error) {
    acc.session.index_error = simdjson::error_message(error);
    return;
  }
  if (source == SessionSource::Claude) {
    claude::parse_claude_record(record, acc);
  } else {
    codex::parse_codex_record(record, acc);
  }
}

void fold_log_line(SessionSource source, std::string_view line, SessionParseAccumulator& acc) {
  simdjson::padded_string padded(line);
  LentBuffers lent;
  fold_log_line(source, (*lent).parser, padded.data(), padded.size(), acc);
}

Result<LogScanEnd> scan_log_lines(int fd, std::int64_t start_offset, SessionSource source,
                                  SessionParseAccumulator& acc) {
  LentBuffers lent;
  ScanBuffers& buf = *lent;
  buf.grow(BLOCK_SIZE);
  std::size_t begin = 0;       // first byte of the current line
  std::size_t end = 0;         // end of the bytes read so far
  std::size_t scanned = 0;     // bytes of the current line already searched for a line feed
  std::int64_t offset = start_offset;  // file offset of `begin`
  bool skipping = false;       // the current line is the rest of one that was too long
  LogScanEnd result;

  while (true) {
    char* line = buf.data.get() + begin;
    const char* nl = static_cast<const char*>(std::memchr(line + scanned, '\n', end - begin - scanned));
    if (nl) {
      const std::size_t n = static_cast<std::size_t>(nl - line) + 1;
      std::size_t len = n - 1;
      if (len > 0 && line[len - 1] == '\r') --len;
      if (len > 0 && !skipping) fold_log_line(source, buf.parser, line, len, acc);
      skipping = false;
      begin += n;
      scanned = 0;
      offset += static_cast<std::int64_t>(n);
      continue;
    }
    scanned = end - begin;
    if (scanned >= MAX_LOG_LINE_BYTES) {
      // Drop what the buffer holds of the line; the bytes up to its line end follow.
      if (!skipping) acc.session.index_error = "line longer than 64 MiB";
      skipping = true;
      offset += static_cast<std::int64_t>(scanned);
      begin = end = scanned = 0;
    }
    // Keep the unfinished line at the front and make room behind it.
    if (begin > 0) {
      std::memmove(buf.data.get(), buf.data.get() + begin, end - begin);
      end -= begin;
      begin = 0;
    }
    if (end == buf.size) buf.grow(buf.size * 2);
    ssize_t got = ::read(fd, buf.data.get() + end, buf.size - end);
    if (got < 0) {
      if (errno == EINTR) continue;
      return AppError::from_errno(errno);
    }
    if (got == 0) {
      // End of file. What is left has no line feed: a lone carriage return is skipped, any
      // other bytes are a line still being written.
      std::size_t len = end;
      if (len > 0 && buf.data[len - 1] == '\r') --len;
      if (len == 0 || skipping) {
        offset += static_cast<std::int64_t>(end);
      } else {
        result.live_partial = true;
      }
      result.offset = offset;
      return result;
    }
    end += static_cast<std::size_t>(got);
  }
}

}  // namespace kelpa::sessions
