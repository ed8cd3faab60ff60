// The `sessions` and `session_index_state` tables. Functions take a borrowed connection and run
// on the calling thread (callers are inside a pooled-connection job on the blocking pool).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/error.h"
#include "sessions/records.h"
#include "store/db.h"

namespace kelpa::sessions {

// The fifteen record columns of `sessions`, in field order.
inline constexpr std::string_view SESSION_COLUMNS =
    "id, source, source_path, source_session_id, project_id, cwd, started_at, ended_at, "
    "duration_ms, message_count, tokens_in, tokens_out, model, attribution_method, index_error";

}  // namespace kelpa::sessions

namespace kelpa::sessions::repo {

// Maps a row whose first fifteen columns are SESSION_COLUMNS.
[[nodiscard]] Result<IndexedSession> read_indexed_session(const store::Statement& row);

// Gives each session without a project to the first root of `roots` (in list order) whose
// root path contains its working folder ("cwd") or, for Claude Code logs, whose encoded root
// names a folder of the log's path ("claude_path"). One transaction; rows attributed in the
// meantime by someone else are left alone. Returns the number of updates run. `now` is seconds.
[[nodiscard]] Result<std::uint64_t> rematch_unmatched_sessions_against_projects(
    store::Connection& conn, const std::vector<ProjectRoot>& roots, std::int64_t now);

[[nodiscard]] Result<std::optional<SessionIndexState>> load_index_state(store::Connection& conn,
                                                                        std::string_view source_path);
// Where the last read of a log stopped, and what the log looked like then.
struct StoredEnd {
  std::int64_t offset = 0;
  std::int64_t file_size = 0;
  FileIdentity identity;
};
StoredEnd stored_end(const SessionIndexState& state);
// StoredEnd of each stored log of one source, by the log's path.
using ParsedEnds = std::unordered_map<std::string, StoredEnd>;
[[nodiscard]] Result<ParsedEnds> load_parsed_ends(store::Connection& conn, SessionSource source);
[[nodiscard]] Result<std::optional<IndexedSession>> load_indexed_session(store::Connection& conn,
                                                                         std::string_view id);
// The stored session of one log file (the one with the smallest id should several exist).
[[nodiscard]] Result<std::optional<IndexedSession>> load_session_by_source_path(
    store::Connection& conn, std::string_view source_path);

// The paths of the stored logs other than `except` whose last read found the inode `inode` and
// that hold a session: where to look for another path of the same file.
[[nodiscard]] Result<std::vector<std::string>> load_session_paths_with_inode(store::Connection& conn,
                                                                             std::int64_t inode,
                                                                             std::string_view except);

// Inserts or replaces one row; `now` is whole seconds since the epoch.
[[nodiscard]] Result<void> upsert_indexed_session(store::Connection& conn, const IndexedSession& session,
                                                  std::int64_t now);

// The stored index state that a read of a log went on from (none: the log had no state). A
// read that went on from an offset folds its bytes into what was stored for the bytes before
// it, so its rows are only right while that state is still the stored one: another run or
// the watcher may have read and stored the same bytes in the meantime.
struct ReadBasis {
  std::optional<SessionIndexState> state;
};

// Stores one file's outcome in one transaction: the file's stored sessions go, the given ones
// (all of that file) and the new index state are written. Every log file keeps its own row:
// when a session id is already held by another file's session, the file whose name is the
// session id (the main log) keeps the plain id and any other file gets "<id>:<file stem>".
// The ids finally written are put back into `sessions`. Given `basis`, nothing is written
// unless the file's stored state is still `basis->state` when the transaction holds the write
// lock; returns whether the rows were written.
[[nodiscard]] Result<bool> persist_indexed_file_result(store::Connection& conn,
                                                       std::vector<IndexedSession>& sessions,
                                                       const SessionIndexState& state, std::int64_t now,
                                                       const ReadBasis* basis = nullptr);

// The rows of one log file's outcome.
struct IndexedFileWrite {
  std::vector<IndexedSession> sessions;
  SessionIndexState state;
  std::optional<ReadBasis> basis;  // as persist_indexed_file_result takes it
  bool applied = false;            // set by the write: false when the basis no longer held
};
// Stores several files' outcomes as persist_indexed_file_result stores one, all in one
// transaction; the ids finally written are put back into each file's `sessions`, and each
// file's `applied` tells whether its rows were written.
[[nodiscard]] Result<void> persist_indexed_file_results(store::Connection& conn,
                                                        std::vector<IndexedFileWrite>& files, std::int64_t now);

// Clean-ups of an index run; each returns the number of rows deleted.
[[nodiscard]] Result<std::uint64_t> prune_unmatched_sessions(store::Connection& conn);
[[nodiscard]] Result<std::uint64_t> prune_orphan_index_states(store::Connection& conn);
[[nodiscard]] Result<std::uint64_t> prune_tokenless_codex_index_states(store::Connection& conn);
// Deletes the sessions and index states of every file in or under `directory` in one
// transaction; returns the number of sessions deleted.
[[nodiscard]] Result<std::uint64_t> prune_indexed_paths_under(store::Connection& conn,
                                                              std::string_view directory);

struct SessionIndexClearSummary {
  std::uint64_t sessions_cleared = 0;
  std::uint64_t index_states_cleared = 0;
};

// Empties both tables inside the caller's open transaction; neither commits nor rolls back.
[[nodiscard]] Result<SessionIndexClearSummary> clear_session_index_in_transaction(store::Connection& conn);

// The file name without its last extension, as session ids use it ("" when the path has no
// name); the part before the last dot, a name whose only dot leads taken whole.
std::string_view file_stem_text(std::string_view path_text);

}  // namespace kelpa::sessions::repo
