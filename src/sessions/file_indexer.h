// Indexing one session log: read the bytes added since the stored offset, fold them into one
// session, merge it with the file's stored session, attribute it to a project and store it
// with the file's new index state in one transaction. The bulk index run and the watcher's
// single-file refresh both go through index_session_file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "sessions/logs/accumulator.h"
#include "sessions/matcher.h"
#include "sessions/repo.h"
#include "store/pool.h"

namespace kelpa::sessions {

// How a read of one log ended.
struct StreamFileStatus {
  enum class Kind {
    Complete,     // reached the end of the file; `offset` is the end
    LivePartial,  // stopped at an unterminated last line; `offset` is that line's start
  };
  Kind kind = Kind::Complete;
  std::int64_t offset = 0;

  bool operator==(const StreamFileStatus&) const = default;
};

// One session written for a file.
struct IndexedSessionChange {
  std::string id;
  std::optional<std::string> project_id;

  bool operator==(const IndexedSessionChange&) const = default;
};

// What indexing one file achieved.
struct IndexedFileResult {
  std::vector<IndexedSessionChange> changes;  // in the order written
  std::uint64_t sessions_persisted = 0;       // 0 or 1
  bool live_partial = false;                  // the new index state's flag
};

// The report of one per-file task: the path it was given and its result.
struct SessionFileIndexOutcome {
  std::filesystem::path source_path;
  Result<IndexedFileResult> result;
};

}  // namespace kelpa::sessions

namespace kelpa::sessions::file_indexer {

struct StreamedFile {
  SessionParseAccumulator delta;
  StreamFileStatus status;
  bool restarted = false;  // read from the start although the stored state had an offset
  std::optional<std::int64_t> prefix_hash;  // of the bytes before status.offset
  std::optional<std::int64_t> head_hash;    // of the log's first line (log_identity)
};

// The read step's result: the delta, how the read ended and the file's new index state.
struct SessionDelta {
  SessionParseAccumulator delta;
  StreamFileStatus status;
  SessionIndexState state;
  bool restarted = false;
};

// Reads the file from the stored offset and names the delta. From 0 instead without a state,
// with an offset of 0 or less, and when the file was replaced or rewritten: it is now shorter
// than the offset, or another file, or the same size with another modification time, or its
// bytes before the offset hash differently. Going on from the offset, the reader takes up what
// the stored state carries; `stored_session`, the file's stored session, tells it the log's
// first time and the session's own id. Blocking.
[[nodiscard]] Result<StreamedFile> stream_session_file(SessionSource source, const std::filesystem::path& path,
                                                       const std::optional<SessionIndexState>& stored,
                                                       const IndexedSession* stored_session = nullptr);

// Gives the delta its session id (the file name without its extension when no record named
// one) and its `id`; adds in the usage of streamed responses, except what lines copied from an
// earlier session carry when that session's own log beside this one holds them. `file_started_at`
// is the log's first time when the read began after it.
void finalize_accumulator(SessionSource source, const std::filesystem::path& path, SessionParseAccumulator& acc,
                          std::optional<std::int64_t> file_started_at = std::nullopt);

// The file's state after a read, with its size, modification time and inode looked up again.
[[nodiscard]] Result<SessionIndexState> build_index_state(SessionSource source, const std::filesystem::path& path,
                                                          std::int64_t next_offset, bool live_partial,
                                                          std::optional<std::string> last_error,
                                                          ReadCarry carry = {},
                                                          std::optional<std::int64_t> prefix_hash = std::nullopt,
                                                          std::optional<std::int64_t> head_hash = std::nullopt);

// stream_session_file, then build_index_state. Blocking; run it on the blocking pool.
[[nodiscard]] Result<SessionDelta> read_session_delta(SessionSource source, const std::filesystem::path& path,
                                                      const std::optional<SessionIndexState>& stored,
                                                      const IndexedSession* stored_session = nullptr);

// The stored session with the bytes read since folded in. The stored session keeps its id and
// session id, so appended records that name another session (or none) cannot split the file.
IndexedSession merge_incremental_session(IndexedSession stored, IndexedSession delta);

[[nodiscard]] Result<std::optional<SessionIndexState>> load_previous_index_state(store::Pool& pool,
                                                                                 std::string_view path_text);
[[nodiscard]] Result<std::optional<IndexedSession>> load_previous_session(store::Pool& pool, std::string_view id);
[[nodiscard]] Result<repo::ParsedEnds> load_parsed_ends(store::Pool& pool, SessionSource source);
// The session stored for one log file, found by its path.
[[nodiscard]] Result<std::optional<IndexedSession>> load_previous_session_of_file(store::Pool& pool,
                                                                                  std::string_view path_text);

// Every stored project as a match target, in the stored-project order.
[[nodiscard]] Result<std::vector<ProjectRoot>> load_known_project_roots(store::Pool& pool);

// How many bytes the log holds past the offset where a last read stopped, looked at as the read
// opens the file: none for a negative offset, a log now shorter than it, another file or one
// rewritten in place (FileIdentity), or a file the read would refuse (unreadable, not a regular
// file), so that such a file always goes the whole way. A log with none unread has nothing
// new. Blocking.
std::optional<std::int64_t> unread_log_bytes(const std::filesystem::path& path, const repo::StoredEnd& end);

// Whether a log is not as its stored end says: another size, modification time or file, or
// bytes past where the last read stopped (an unfinished last line included). One stat; a log
// that is gone, or is no regular file, has nothing to read. Blocking.
bool log_changed_since_read(const std::filesystem::path& path, const repo::StoredEnd& end);

// Indexes one log file from disk to the database. Any thread; file and match work run on the
// blocking pool, each database step on its own borrowed connection. A failure stores nothing.
[[nodiscard]] Result<IndexedFileResult> index_session_file(store::Pool& pool, SessionSource source,
                                                           const std::filesystem::path& path,
                                                           const std::vector<ProjectRoot>& roots);

struct LogFile {
  std::filesystem::path path;
  SessionSource source;
};

// One log read and attributed as index_session_file reads it, its rows not written yet.
struct PreparedFile {
  std::filesystem::path path;  // as given to the read
  SessionSource source = SessionSource::Claude;
  IndexedFileResult result;  // without the changes, known once the sessions are written
  bool write = false;        // false: nothing new, nothing to write
  repo::IndexedFileWrite rows;
};

// The reading half of index_session_file: each stored row from a connection of its own, the
// read and the match on the blocking pool; writes nothing. Any thread.
// `unstored`: the caller knows the log had no stored state a moment ago (a bulk run that loaded
// every state of the source before it began), so it is not read again. Should another writer
// store the log meanwhile, the write sees that its read went from no state and reads it again.
[[nodiscard]] Result<PreparedFile> prepare_session_file(store::Pool& pool, SessionSource source,
                                                        const std::filesystem::path& path,
                                                        const std::vector<ProjectRoot>& roots,
                                                        bool unstored = false);

// The writing half, for several prepared logs at once: their rows in one transaction on one
// borrowed connection, so that a run of many logs commits once per batch instead of once per
// log. Failures are handled as index_session_files handles them, and a log whose stored state
// another writer changed since its read is read and written again on its own. One result per
// log, in the given order. Any thread.
[[nodiscard]] std::vector<Result<IndexedFileResult>> write_prepared_files(store::Pool& pool,
                                                                          std::vector<PreparedFile>& prepared,
                                                                          const std::vector<ProjectRoot>& roots);

// Indexes several logs as index_session_file indexes each, in one pass on one borrowed
// connection, and writes the rows of all of them in one transaction: a burst of appended lines
// costs one write instead of one per log. A log that cannot be read fails alone; when the
// transaction fails for another reason than a busy cache, each log is written on its own, so
// that one log whose rows cannot be written holds back no other. One result per log, in the
// given order. Any thread.
[[nodiscard]] std::vector<Result<IndexedFileResult>> index_session_files(store::Pool& pool,
                                                                         const std::vector<LogFile>& files,
                                                                         const std::vector<ProjectRoot>& roots);

}  // namespace kelpa::sessions::file_indexer
