#include "sessions/file_indexer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <limits>

#include "core/clock.h"
#include "core/text.h"
#include "core/runtime.h"
#include "sessions/log_identity.h"
#include "sessions/logs/log_scan.h"
#include "sessions/matcher.h"
#include "store/project_repo.h"

namespace kelpa::sessions::file_indexer {

namespace {

// Closes the descriptor on every way out.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

std::optional<std::string> valid_utf8_stem(const std::filesystem::path& path) {
  const std::string name = path.filename().native();
  if (name.empty() || !text::is_valid_utf8(name)) return std::nullopt;
  return std::string(repo::file_stem_text(name));
}

std::optional<std::int64_t> min_present(std::optional<std::int64_t> a, std::optional<std::int64_t> b) {
  if (a && b) return std::min(*a, *b);
  return a ? a : b;
}

std::optional<std::int64_t> max_present(std::optional<std::int64_t> a, std::optional<std::int64_t> b) {
  if (a && b) return std::max(*a, *b);
  return a ? a : b;
}

std::optional<std::int64_t> sum_present(std::optional<std::int64_t> a, std::optional<std::int64_t> b) {
  if (a && b) return saturating_add(*a, *b);
  return a ? a : b;
}

Result<void> open_log(FileDescriptor& fd, struct stat& st, const std::filesystem::path& path) {
  if (fd.get() < 0) return AppError::from_errno(errno);
  if (::fstat(fd.get(), &st) != 0) return AppError::from_errno(errno);
  if (!S_ISREG(st.st_mode)) return AppError::io("Not a regular file: " + path_display(path));
  return {};
}

// Opened without waiting, so a FIFO named like a log cannot hold the reading thread; only a
// regular file is read (a device such as /dev/zero would never end).
int open_log_descriptor(const std::filesystem::path& path) {
  return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
}

// A time past the year 2262 saturates; it only has to compare equal to itself.
std::int64_t mtime_ns(const struct stat& st) {
  std::int64_t ns = 0;
  if (__builtin_mul_overflow(static_cast<std::int64_t>(st.st_mtim.tv_sec), std::int64_t{1'000'000'000}, &ns)) {
    return st.st_mtim.tv_sec > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
  }
  return saturating_add(ns, st.st_mtim.tv_nsec);
}

constexpr std::int64_t HASH_WINDOW = 1024;

// The hash FileIdentity::prefix_hash describes, of the bytes before `end`; none when they
// cannot be read. The standard library's hash is good enough here: should a new build hash
// differently, each grown log is only read once more from its start.
std::optional<std::int64_t> prefix_hash(int fd, std::int64_t end) {
  char buf[2 * HASH_WINDOW];
  std::size_t have = 0;
  auto read_at = [&](std::int64_t at, std::int64_t n) {
    while (n > 0) {
      const ssize_t got = ::pread(fd, buf + have, static_cast<std::size_t>(n), at);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return false;
      have += static_cast<std::size_t>(got);
      at += got;
      n -= got;
    }
    return true;
  };
  const bool read = end <= 2 * HASH_WINDOW ? read_at(0, end)
                                           : read_at(0, HASH_WINDOW) && read_at(end - HASH_WINDOW, HASH_WINDOW);
  if (!read) return std::nullopt;
  return static_cast<std::int64_t>(std::hash<std::string_view>{}(std::string_view(buf, have)));
}

// Another file under the log's name, or the same size with another modification time: the log
// was replaced or rewritten in place.
bool identity_changed(const struct stat& st, const repo::StoredEnd& end) {
  const FileIdentity& id = end.identity;
  if (id.inode && *id.inode != static_cast<std::int64_t>(st.st_ino)) return true;
  return id.mtime_ns && st.st_size == end.file_size && *id.mtime_ns != mtime_ns(st);
}

bool content_changed(int fd, const struct stat& st, const SessionIndexState& stored) {
  if (identity_changed(st, repo::stored_end(stored))) return true;
  const std::optional<std::int64_t> hash = stored.identity.prefix_hash;
  return hash && prefix_hash(fd, stored.last_parsed_byte_offset) != hash;
}

// A Claude Code session log is named after its session. A subagent's log (agent-*.jsonl beside
// the session's, or in its subagents folder) carries its parent's session id instead.
std::string claude_own_session_id(const std::filesystem::path& path) {
  const std::string name = path.filename().native();
  if (name.starts_with("agent-") || path.parent_path().filename() == "subagents") return {};
  return valid_utf8_stem(path).value_or("");
}

constexpr std::size_t HEAD_BYTES = 64 * 1024;

// The first timestamp among the lines of the log's first HEAD_BYTES, if any has one.
std::optional<std::int64_t> first_timestamp(SessionSource source, const std::filesystem::path& path) {
  FileDescriptor fd(open_log_descriptor(path));
  struct stat st {};
  if (!open_log(fd, st, path)) return std::nullopt;
  std::string head(HEAD_BYTES, '\0');
  ssize_t got = 0;
  do {
    got = ::pread(fd.get(), head.data(), head.size(), 0);
  } while (got < 0 && errno == EINTR);
  head.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  SessionParseAccumulator acc = SessionParseAccumulator::start(source, {});
  std::string_view rest = head;
  for (auto nl = rest.find('\n'); nl != std::string_view::npos && !acc.session.started_at; nl = rest.find('\n')) {
    if (nl > 0) fold_log_line(source, rest.substr(0, nl), acc);
    rest.remove_prefix(nl + 1);
  }
  return acc.session.started_at;
}

// Whether the lines of `session_id` in the log at `path` are counted by that session's own log
// beside it: a response belongs to the first log that holds it, and a resumed session's log
// begins with copies of the earlier session's lines. The id comes from the log: it must name a
// file in the same folder and nothing else.
bool counted_by_own_log(const std::filesystem::path& path, std::string_view session_id,
                        std::optional<std::int64_t> started_at) {
  if (session_id.empty() || session_id.front() == '.' || session_id.find_first_of(std::string_view("/\0", 2)) !=
                                                             std::string_view::npos) {
    return false;
  }
  const std::filesystem::path own = path.parent_path() / (std::string(session_id) + ".jsonl");
  struct stat st {};
  if (own == path || ::stat(own.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  const std::optional<std::int64_t> own_start = first_timestamp(SessionSource::Claude, own);
  return !own_start || !started_at || *own_start <= *started_at;
}

}  // namespace

void finalize_accumulator(SessionSource source, const std::filesystem::path& path, SessionParseAccumulator& acc,
                          std::optional<std::int64_t> file_started_at) {
  IndexedSession& s = acc.session;
  const std::optional<std::int64_t> started_at = min_present(file_started_at, s.started_at);
  acc.fold_response_usage(
      [&](std::string_view session_id) { return !counted_by_own_log(path, session_id, started_at); });
  if (!s.source_session_id) s.source_session_id = valid_utf8_stem(path);
  s.id = std::string(source_text(source)) + ":" + (s.source_session_id ? *s.source_session_id : stored_path_text(path));
}

Result<StreamedFile> stream_session_file(SessionSource source, const std::filesystem::path& path,
                                         const std::optional<SessionIndexState>& stored,
                                         const IndexedSession* stored_session) {
  FileDescriptor fd(open_log_descriptor(path));
  struct stat st {};
  KELPA_TRY(open_log(fd, st, path));
  const std::int64_t length_at_open = st.st_size;

  // A file now shorter than the stored offset, or whose bytes before it are not those read
  // last time, was replaced or rewritten: read it again from the start.
  std::int64_t start = 0;
  bool restarted = false;
  if (stored && stored->last_parsed_byte_offset > 0) {
    if (stored->last_parsed_byte_offset <= length_at_open && !content_changed(fd.get(), st, *stored)) {
      start = stored->last_parsed_byte_offset;
    } else {
      restarted = true;
    }
  }
  if (::lseek(fd.get(), start, SEEK_SET) < 0) return AppError::from_errno(errno);
  (void)::posix_fadvise(fd.get(), start, 0, POSIX_FADV_SEQUENTIAL);

  StreamedFile out;
  out.delta = SessionParseAccumulator::start(source, stored_path_text(path));
  SessionParseAccumulator& acc = out.delta;
  if (source == SessionSource::Claude) acc.own_session_id = claude_own_session_id(path);
  std::optional<std::int64_t> file_started_at;
  if (start > 0) {
    acc.carry = stored->carry;
    if (stored_session) {
      file_started_at = stored_session->started_at;
      if (source == SessionSource::Codex && stored_session->source_session_id) {
        acc.own_session_id = *stored_session->source_session_id;
      }
    }
  }
  KELPA_ASSIGN_OR_RETURN(LogScanEnd end, scan_log_lines(fd.get(), start, source, acc));
  finalize_accumulator(source, path, acc, file_started_at);
  out.status = {end.live_partial ? StreamFileStatus::Kind::LivePartial : StreamFileStatus::Kind::Complete, end.offset};
  out.restarted = restarted;
  out.prefix_hash = prefix_hash(fd.get(), end.offset);
  // The first line does not change while a log grows: a read that went on keeps what the read
  // from the start found, unless that line was still unfinished then.
  out.head_hash = start > 0 && stored->identity.head_hash ? stored->identity.head_hash
                                                          : log_identity::head_hash(fd.get());
  return out;
}

Result<SessionIndexState> build_index_state(SessionSource source, const std::filesystem::path& path,
                                            std::int64_t next_offset, bool live_partial,
                                            std::optional<std::string> last_error, ReadCarry carry,
                                            std::optional<std::int64_t> prefix_hash,
                                            std::optional<std::int64_t> head_hash) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return AppError::from_errno(errno);
  SessionIndexState state;
  state.source_path = stored_path_text(path);
  state.source = source;
  state.file_size = st.st_size;
  if (st.st_mtim.tv_sec >= 0) state.file_mtime = st.st_mtim.tv_sec;
  state.last_parsed_byte_offset = next_offset;
  state.live_partial = live_partial;
  state.last_error = std::move(last_error);
  state.identity = {static_cast<std::int64_t>(st.st_ino), mtime_ns(st), prefix_hash,
                    static_cast<std::int64_t>(st.st_dev), head_hash};
  state.carry = std::move(carry);
  return state;
}

Result<SessionDelta> read_session_delta(SessionSource source, const std::filesystem::path& path,
                                        const std::optional<SessionIndexState>& stored,
                                        const IndexedSession* stored_session) {
  KELPA_ASSIGN_OR_RETURN(StreamedFile read, stream_session_file(source, path, stored, stored_session));
  const bool live = read.status.kind == StreamFileStatus::Kind::LivePartial;
  KELPA_ASSIGN_OR_RETURN(SessionIndexState state,
                         build_index_state(source, path, read.status.offset, live, read.delta.session.index_error,
                                           read.delta.carry, read.prefix_hash, read.head_hash));
  return SessionDelta{std::move(read.delta), read.status, std::move(state), read.restarted};
}

IndexedSession merge_incremental_session(IndexedSession stored, IndexedSession delta) {
  IndexedSession merged = std::move(stored);
  merged.source = delta.source;
  merged.source_path = std::move(delta.source_path);
  merged.started_at = min_present(merged.started_at, delta.started_at);
  merged.ended_at = max_present(merged.ended_at, delta.ended_at);
  merged.duration_ms = merged.started_at && merged.ended_at
                           ? std::optional<std::int64_t>(saturating_sub(*merged.ended_at, *merged.started_at))
                           : std::nullopt;
  merged.message_count = saturating_add(merged.message_count, delta.message_count);
  merged.tokens_in = sum_present(merged.tokens_in, delta.tokens_in);
  merged.tokens_out = sum_present(merged.tokens_out, delta.tokens_out);
  if (!merged.source_session_id) merged.source_session_id = std::move(delta.source_session_id);
  if (delta.cwd) merged.cwd = std::move(delta.cwd);
  if (delta.model) merged.model = std::move(delta.model);
  if (delta.index_error) merged.index_error = std::move(delta.index_error);
  return merged;
}

Result<repo::ParsedEnds> load_parsed_ends(store::Pool& pool, SessionSource source) {
  return pool.with_connection([&](store::Connection& conn) { return repo::load_parsed_ends(conn, source); });
}

Result<std::optional<SessionIndexState>> load_previous_index_state(store::Pool& pool, std::string_view path_text) {
  return pool.with_connection([&](store::Connection& conn) { return repo::load_index_state(conn, path_text); });
}

Result<std::optional<IndexedSession>> load_previous_session(store::Pool& pool, std::string_view id) {
  return pool.with_connection([&](store::Connection& conn) { return repo::load_indexed_session(conn, id); });
}

Result<std::optional<IndexedSession>> load_previous_session_of_file(store::Pool& pool, std::string_view path_text) {
  return pool.with_connection(
      [&](store::Connection& conn) { return repo::load_session_by_source_path(conn, path_text); });
}

Result<std::vector<ProjectRoot>> load_known_project_roots(store::Pool& pool) {
  return pool.with_connection([](store::Connection& conn) -> Result<std::vector<ProjectRoot>> {
    KELPA_ASSIGN_OR_RETURN(auto projects, store::project_repo::list_projects_without_snapshot(conn));
    std::vector<ProjectRoot> roots;
    roots.reserve(projects.size());
    for (auto& p : projects) roots.push_back({std::move(p.id), std::move(p.root_path)});
    return roots;
  });
}

bool log_changed_since_read(const std::filesystem::path& path, const repo::StoredEnd& end) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  const FileIdentity& id = end.identity;
  return st.st_size != end.file_size || st.st_size != end.offset ||
         (id.inode && *id.inode != static_cast<std::int64_t>(st.st_ino)) || (id.mtime_ns && *id.mtime_ns != mtime_ns(st));
}

std::optional<std::int64_t> unread_log_bytes(const std::filesystem::path& path, const repo::StoredEnd& end) {
  if (end.offset < 0) return std::nullopt;
  FileDescriptor fd(open_log_descriptor(path));
  struct stat st {};
  if (!open_log(fd, st, path) || st.st_size < end.offset || identity_changed(st, end)) return std::nullopt;
  return st.st_size - end.offset;
}

namespace {

// Where the stored rows of a log come from: each from a connection of its own, or all from one.
struct StoredRows {
  std::function<Result<std::optional<SessionIndexState>>(std::string_view)> state;
  std::function<Result<std::optional<IndexedSession>>(std::string_view)> session;
  std::function<Result<std::vector<std::string>>(std::int64_t, std::string_view)> paths_with_inode;
};

// Another path of the same file that holds its session (a hard link), if there is one: the
// log is then read through that path, so that one file makes one session and is read once.
Result<std::optional<std::filesystem::path>> path_holding_file(const std::filesystem::path& path,
                                                               std::string_view path_text, const StoredRows& rows) {
  struct stat mine {};
  if (::stat(path.c_str(), &mine) != 0 || !S_ISREG(mine.st_mode)) return std::optional<std::filesystem::path>();
  KELPA_ASSIGN_OR_RETURN(std::vector<std::string> others,
                         rows.paths_with_inode(static_cast<std::int64_t>(mine.st_ino), path_text));
  for (const std::string& other : others) {
    std::filesystem::path candidate(other);
    struct stat theirs {};
    if (::stat(candidate.c_str(), &theirs) == 0 && theirs.st_dev == mine.st_dev && theirs.st_ino == mine.st_ino) {
      return std::optional(std::move(candidate));
    }
  }
  return std::optional<std::filesystem::path>();
}

Result<PreparedFile> prepare_indexed_file(SessionSource source, const std::filesystem::path& given,
                                          const std::vector<ProjectRoot>& roots, const StoredRows& rows) {
  PreparedFile out;
  out.path = given;
  out.source = source;
  std::filesystem::path path = given;
  std::string path_text = stored_path_text(path);
  KELPA_ASSIGN_OR_RETURN(std::optional<SessionIndexState> stored, rows.state(path_text));
  if (!stored) {
    KELPA_ASSIGN_OR_RETURN(auto holding, Runtime::instance().blocking([&] {
                             return path_holding_file(path, path_text, rows);
                           }));
    // A session this path holds already (stored before its twin was known, or by an older
    // build) is replaced only by reading the path itself.
    std::optional<IndexedSession> own;
    if (holding) {
      KELPA_ASSIGN_OR_RETURN(own, rows.session(path_text));
    }
    if (holding && !own) {
      path = std::move(*holding);
      path_text = stored_path_text(path);
      KELPA_ASSIGN_OR_RETURN(stored, rows.state(path_text));
    }
  }
  if (stored) {
    // The common case of logs that did not grow: a look at the size instead of a read.
    KELPA_ASSIGN_OR_RETURN(bool nothing_new, Runtime::instance().blocking([&]() -> Result<bool> {
                             return unread_log_bytes(path, repo::stored_end(*stored)) == 0;
                           }));
    if (nothing_new) return out;
  }
  const std::int64_t prev = stored ? stored->last_parsed_byte_offset : 0;
  // What this file stored before, for the bytes appended since to be folded into. Found by path,
  // because the new bytes may name another session id than the earlier ones did; read first,
  // because the reader goes on from what it says of the log's start.
  std::optional<IndexedSession> previous;
  if (prev > 0) {
    KELPA_ASSIGN_OR_RETURN(previous, rows.session(path_text));
  }

  KELPA_ASSIGN_OR_RETURN(SessionDelta read, Runtime::instance().blocking([&] {
                           return read_session_delta(source, path, stored, previous ? &*previous : nullptr);
                         }));

  std::vector<IndexedSession> to_write;
  const bool nothing_new = !read.restarted && read.state.last_parsed_byte_offset <= prev;
  if (!nothing_new) {
    IndexedSession candidate = std::move(read.delta.session);
    if (prev > 0 && !read.restarted) {
      if (previous) {
        candidate = merge_incremental_session(std::move(*previous), std::move(candidate));
      } else {
        // The earlier bytes were read while the session matched no project, so nothing of them
        // was kept: the appended bytes alone would make a session without its start.
        KELPA_ASSIGN_OR_RETURN(read, Runtime::instance().blocking(
                                         [&] { return read_session_delta(source, path, std::nullopt); }));
        candidate = std::move(read.delta.session);
      }
    }
    if (candidate.message_count > 0) {
      KELPA_ASSIGN_OR_RETURN(candidate, Runtime::instance().blocking([&]() -> Result<IndexedSession> {
        matcher::match_project(candidate, roots);
        return std::move(candidate);
      }));
      if (candidate.project_id) to_write.push_back(std::move(candidate));
    }
  }

  out.result.live_partial = read.state.live_partial;
  if (!read.restarted && read.state.last_parsed_byte_offset == prev && to_write.empty()) return out;
  out.write = true;
  out.rows.sessions = std::move(to_write);
  out.rows.state = std::move(read.state);
  out.rows.basis = repo::ReadBasis{std::move(stored)};
  return out;
}

// How often a log is read again when another writer stored it while this read was under way.
// Each retry means the other writer got its rows in, so runs make progress; the bound only
// keeps a log that never stops changing under a busy watcher from holding a run forever. Once
// it is reached the other writer's rows stand, and the next read goes on from them.
constexpr int READ_ATTEMPTS = 8;

// The result of a prepared log once its rows are written under the ids they got.
IndexedFileResult written(PreparedFile& prepared) {
  IndexedFileResult result = std::move(prepared.result);
  for (const IndexedSession& s : prepared.rows.sessions) result.changes.push_back({s.id, s.project_id});
  result.sessions_persisted = prepared.rows.sessions.size();
  return result;
}

// Each stored row of a log from a connection of its own, borrowed for that one read.
StoredRows rows_from(store::Pool& pool) {
  return {[&pool](std::string_view text) { return load_previous_index_state(pool, text); },
          [&pool](std::string_view text) { return load_previous_session_of_file(pool, text); },
          [&pool](std::int64_t inode, std::string_view text) {
            return pool.with_connection(
                [&](store::Connection& conn) { return repo::load_session_paths_with_inode(conn, inode, text); });
          }};
}

// Writes the prepared logs that have rows to write in one transaction on `conn`; when that
// fails for another reason than a busy cache, each in a transaction of its own, so that one
// log whose rows cannot be written holds back no other. Sets the result of every log it
// settles; a log whose stored state changed since its read is left unsettled, to be read again.
void write_prepared(store::Connection& conn, std::vector<PreparedFile*>& prepared,
                    std::vector<std::optional<Result<IndexedFileResult>>>& results) {
  std::vector<repo::IndexedFileWrite> writes;
  writes.reserve(prepared.size());
  for (PreparedFile* p : prepared) writes.push_back(std::move(p->rows));
  const std::int64_t now = unix_timestamp();
  std::vector<Result<void>> stored;
  auto together = repo::persist_indexed_file_results(conn, writes, now);
  if (together || store::is_busy_error(together.error()) || writes.size() == 1) {
    stored.assign(writes.size(), together);
  } else {
    for (auto& w : writes) {
      std::vector<repo::IndexedFileWrite> one(1);
      one[0] = std::move(w);
      stored.push_back(repo::persist_indexed_file_results(conn, one, now));
      w = std::move(one[0]);
    }
  }
  for (std::size_t k = 0; k < prepared.size(); ++k) {
    prepared[k]->rows = std::move(writes[k]);
    if (stored[k] && !prepared[k]->rows.applied) continue;
    if (stored[k]) {
      results[k] = written(*prepared[k]);
    } else {
      results[k] = stored[k].error();
    }
  }
}

}  // namespace

Result<PreparedFile> prepare_session_file(store::Pool& pool, SessionSource source, const std::filesystem::path& path,
                                          const std::vector<ProjectRoot>& roots, bool unstored) {
  StoredRows rows = rows_from(pool);
  if (unstored) {
    // Only the log's own state is known; a twin path found for it is looked up as ever.
    rows.state = [&pool, own = stored_path_text(path)](
                     std::string_view text) -> Result<std::optional<SessionIndexState>> {
      if (text == own) return std::optional<SessionIndexState>();
      return load_previous_index_state(pool, text);
    };
  }
  return prepare_indexed_file(source, path, roots, rows);
}

Result<IndexedFileResult> index_session_file(store::Pool& pool, SessionSource source,
                                             const std::filesystem::path& path,
                                             const std::vector<ProjectRoot>& roots) {
  const StoredRows rows = rows_from(pool);
  IndexedFileResult unwritten;
  for (int attempt = 0; attempt < READ_ATTEMPTS; ++attempt) {
    KELPA_ASSIGN_OR_RETURN(PreparedFile prepared, prepare_indexed_file(source, path, roots, rows));
    if (!prepared.write) return std::move(prepared.result);
    const std::int64_t now = unix_timestamp();
    KELPA_ASSIGN_OR_RETURN(bool stored, pool.with_connection([&](store::Connection& conn) {
      return repo::persist_indexed_file_result(conn, prepared.rows.sessions, prepared.rows.state, now,
                                               &*prepared.rows.basis);
    }));
    if (stored) return written(prepared);
    unwritten.live_partial = prepared.result.live_partial;
  }
  return unwritten;
}

std::vector<Result<IndexedFileResult>> write_prepared_files(store::Pool& pool, std::vector<PreparedFile>& prepared,
                                                            const std::vector<ProjectRoot>& roots) {
  std::vector<std::optional<Result<IndexedFileResult>>> settled(prepared.size());
  std::vector<PreparedFile*> writers;
  std::vector<std::size_t> writer_index;
  for (std::size_t i = 0; i < prepared.size(); ++i) {
    if (prepared[i].write) {
      writers.push_back(&prepared[i]);
      writer_index.push_back(i);
    } else {
      settled[i] = std::move(prepared[i].result);
    }
  }
  if (!writers.empty()) {
    std::vector<std::optional<Result<IndexedFileResult>>> written_now(writers.size());
    auto ran = pool.with_connection([&](store::Connection& conn) -> Result<void> {
      write_prepared(conn, writers, written_now);
      return {};
    });
    for (std::size_t k = 0; k < writers.size(); ++k) {
      if (!ran) {
        settled[writer_index[k]] = ran.error();
      } else if (written_now[k]) {
        settled[writer_index[k]] = std::move(*written_now[k]);
      }
    }
  }
  std::vector<Result<IndexedFileResult>> results;
  results.reserve(prepared.size());
  for (std::size_t i = 0; i < prepared.size(); ++i) {
    // Stored by another writer while this read was under way: read again from what it stored.
    if (!settled[i]) settled[i] = index_session_file(pool, prepared[i].source, prepared[i].path, roots);
    results.push_back(std::move(*settled[i]));
  }
  return results;
}

std::vector<Result<IndexedFileResult>> index_session_files(store::Pool& pool, const std::vector<LogFile>& files,
                                                           const std::vector<ProjectRoot>& roots) {
  std::vector<std::optional<Result<IndexedFileResult>>> settled(files.size());
  auto ran = pool.with_connection([&](store::Connection& conn) -> Result<void> {
    const StoredRows rows{[&](std::string_view text) { return repo::load_index_state(conn, text); },
                          [&](std::string_view text) { return repo::load_session_by_source_path(conn, text); },
                          [&](std::int64_t inode, std::string_view text) {
                            return repo::load_session_paths_with_inode(conn, inode, text);
                          }};
    std::vector<std::size_t> writer_index;
    std::vector<PreparedFile> prepared;
    for (std::size_t i = 0; i < files.size(); ++i) {
      auto file = prepare_indexed_file(files[i].source, files[i].path, roots, rows);
      if (!file) {
        settled[i] = std::move(file).error();
      } else if (!file->write) {
        settled[i] = std::move(file->result);
      } else {
        writer_index.push_back(i);
        prepared.push_back(std::move(*file));
      }
    }
    if (prepared.empty()) return {};
    std::vector<PreparedFile*> writers;
    for (PreparedFile& p : prepared) writers.push_back(&p);
    std::vector<std::optional<Result<IndexedFileResult>>> written_now(writers.size());
    write_prepared(conn, writers, written_now);
    for (std::size_t k = 0; k < writers.size(); ++k) settled[writer_index[k]] = std::move(written_now[k]);
    return {};
  });
  std::vector<Result<IndexedFileResult>> results;
  results.reserve(files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (!ran && !settled[i]) settled[i] = ran.error();
    // Logs that another writer stored while this pass read them: read again from what it stored.
    if (!settled[i]) settled[i] = index_session_file(pool, files[i].source, files[i].path, roots);
    results.push_back(std::move(*settled[i]));
  }
  return results;
}

}  // namespace kelpa::sessions::file_indexer
