#include "sessions/file_indexer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "core/clock.h"
#include "core/text.h"
#include "core/runtime.h"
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

}  // namespace

void finalize_accumulator(SessionSource source, const std::filesystem::path& path, SessionParseAccumulator& acc) {
  acc.fold_response_usage();
  IndexedSession& s = acc.session;
  if (!s.source_session_id) s.source_session_id = valid_utf8_stem(path);
  s.id = std::string(source_text(source)) + ":" + (s.source_session_id ? *s.source_session_id : path_display(path));
}

Result<StreamedFile> stream_session_file(SessionSource source, const std::filesystem::path& path,
                                         const std::optional<SessionIndexState>& stored) {
  // Opened without waiting, so a FIFO named like a log cannot hold the reading thread; only a
  // regular file is read (a device such as /dev/zero would never end).
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (fd.get() < 0) return AppError::from_errno(errno);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return AppError::from_errno(errno);
  if (!S_ISREG(st.st_mode)) return AppError::io("Not a regular file: " + path_display(path));
  const std::int64_t length_at_open = st.st_size;

  // A file now shorter than the stored offset was replaced or truncated: read it again.
  std::int64_t start = 0;
  if (stored && stored->last_parsed_byte_offset >= 0 && stored->last_parsed_byte_offset <= length_at_open) {
    start = stored->last_parsed_byte_offset;
  }
  if (::lseek(fd.get(), start, SEEK_SET) < 0) return AppError::from_errno(errno);
  (void)::posix_fadvise(fd.get(), start, 0, POSIX_FADV_SEQUENTIAL);

  StreamedFile out{SessionParseAccumulator::start(source, path_display(path)), {}};
  KELPA_ASSIGN_OR_RETURN(LogScanEnd end, scan_log_lines(fd.get(), start, source, out.delta));
  finalize_accumulator(source, path, out.delta);
  out.status = {end.live_partial ? StreamFileStatus::Kind::LivePartial : StreamFileStatus::Kind::Complete, end.offset};
  return out;
}

Result<SessionIndexState> build_index_state(SessionSource source, const std::filesystem::path& path,
                                            std::int64_t next_offset, bool live_partial,
                                            std::optional<std::string> last_error) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return AppError::from_errno(errno);
  SessionIndexState state;
  state.source_path = path_display(path);
  state.source = source;
  state.file_size = st.st_size;
  if (st.st_mtim.tv_sec >= 0) state.file_mtime = st.st_mtim.tv_sec;
  state.last_parsed_byte_offset = next_offset;
  state.live_partial = live_partial;
  state.last_error = std::move(last_error);
  return state;
}

Result<SessionDelta> read_session_delta(SessionSource source, const std::filesystem::path& path,
                                        const std::optional<SessionIndexState>& stored) {
  KELPA_ASSIGN_OR_RETURN(StreamedFile read, stream_session_file(source, path, stored));
  const bool live = read.status.kind == StreamFileStatus::Kind::LivePartial;
  KELPA_ASSIGN_OR_RETURN(SessionIndexState state,
                         build_index_state(source, path, read.status.offset, live, read.delta.session.index_error));
  return SessionDelta{std::move(read.delta), read.status, std::move(state)};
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
    KELPA_ASSIGN_OR_RETURN(auto projects, store::project_repo::list_project_snapshots(conn));
    std::vector<ProjectRoot> roots;
    roots.reserve(projects.size());
    for (auto& p : projects) roots.push_back({std::move(p.id), std::move(p.root_path)});
    return roots;
  });
}

std::optional<std::int64_t> unread_log_bytes(const std::filesystem::path& path, std::int64_t offset) {
  if (offset < 0) return std::nullopt;
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (fd.get() < 0) return std::nullopt;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < offset) return std::nullopt;
  return st.st_size - offset;
}

Result<IndexStateCheck> check_index_state(store::Pool& pool, const std::filesystem::path& path) {
  IndexStateCheck check;
  KELPA_ASSIGN_OR_RETURN(check.stored, load_previous_index_state(pool, path_display(path)));
  if (check.stored) {
    KELPA_ASSIGN_OR_RETURN(check.nothing_new, Runtime::instance().blocking(
                                                  [&]() -> Result<bool> {
                                                    return unread_log_bytes(path, check.stored->last_parsed_byte_offset) == 0;
                                                  }));
  }
  return check;
}

Result<IndexedFileResult> index_session_file(store::Pool& pool, SessionSource source,
                                             const std::filesystem::path& path,
                                             const std::vector<ProjectRoot>& roots) {
  KELPA_ASSIGN_OR_RETURN(IndexStateCheck check, check_index_state(pool, path));
  // The common case of a run over logs that did not grow: a look at the size instead of a read.
  if (check.nothing_new) return IndexedFileResult{};
  const std::string path_text = path_display(path);
  const std::optional<SessionIndexState>& stored = check.stored;
  const std::int64_t prev = stored ? stored->last_parsed_byte_offset : 0;

  KELPA_ASSIGN_OR_RETURN(SessionDelta read,
                         Runtime::instance().blocking([&] { return read_session_delta(source, path, stored); }));
  const std::int64_t size = read.state.file_size;

  std::vector<IndexedSession> to_write;
  const bool nothing_new = read.state.last_parsed_byte_offset <= prev && prev <= size;
  if (!nothing_new) {
    IndexedSession candidate = std::move(read.delta.session);
    if (prev > 0 && prev <= size) {
      // Appended bytes: fold them into what this file stored before. Found by path, because the
      // new bytes may name another session id than the earlier ones did.
      KELPA_ASSIGN_OR_RETURN(std::optional<IndexedSession> previous, load_previous_session_of_file(pool, path_text));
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

  IndexedFileResult result;
  result.live_partial = read.state.live_partial;
  if (read.state.last_parsed_byte_offset == prev && to_write.empty()) return result;

  const std::int64_t now = unix_timestamp();
  KELPA_TRY(pool.with_connection([&](store::Connection& conn) {
    return repo::persist_indexed_file_result(conn, to_write, read.state, now);
  }));
  for (const IndexedSession& s : to_write) result.changes.push_back({s.id, s.project_id});
  result.sessions_persisted = to_write.size();
  return result;
}

}  // namespace kelpa::sessions::file_indexer
