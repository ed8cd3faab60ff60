#include "sessions/repo.h"

#include <filesystem>
#include <mutex>
#include <utility>

#include "sessions/log_identity.h"
#include "sessions/matcher.h"
#include "store/columns.h"

namespace kelpa::sessions::repo {

namespace {

using store::int_column;
using store::optional_int_column;
using store::optional_text_column;
using store::text_column;

// The root with every trailing "/" removed, for the working-folder test.
std::string_view trim_trailing_slashes(std::string_view root) {
  while (!root.empty() && root.back() == '/') root.remove_suffix(1);
  return root;
}

bool cwd_matches(const std::optional<std::string>& cwd, std::string_view root_path) {
  if (!cwd) return false;
  std::string_view trimmed = trim_trailing_slashes(root_path);
  // "." and ".." resolved first, or /w/app/../../etc would pass as a folder below /w/app.
  const std::string normal = cwd->find("/.") != std::string::npos || cwd->starts_with(".")
                                 ? matcher::lexically_normal(*cwd)
                                 : *cwd;
  std::string_view c = normal;
  if (c == trimmed) return true;
  return c.size() > trimmed.size() && c.substr(0, trimmed.size()) == trimmed && c[trimmed.size()] == '/';
}

bool log_folder_matches(std::string_view source_path, std::string_view root_path) {
  const std::string encoded = matcher::encode_project_folder(root_path);
  std::size_t start = 0;
  while (true) {
    std::size_t slash = source_path.find('/', start);
    std::string_view part = source_path.substr(
        start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (part == encoded) return true;
    if (slash == std::string_view::npos) return false;
    start = slash + 1;
  }
}

}  // namespace

Result<IndexedSession> read_indexed_session(const store::Statement& row) {
  IndexedSession s;
  KELPA_ASSIGN_OR_RETURN(s.id, text_column(row, 0));
  KELPA_ASSIGN_OR_RETURN(std::string source, text_column(row, 1));
  KELPA_ASSIGN_OR_RETURN(s.source, source_try_from(source));
  KELPA_ASSIGN_OR_RETURN(s.source_path, text_column(row, 2));
  KELPA_ASSIGN_OR_RETURN(s.source_session_id, optional_text_column(row, 3));
  KELPA_ASSIGN_OR_RETURN(s.project_id, optional_text_column(row, 4));
  KELPA_ASSIGN_OR_RETURN(s.cwd, optional_text_column(row, 5));
  KELPA_ASSIGN_OR_RETURN(s.started_at, optional_int_column(row, 6));
  KELPA_ASSIGN_OR_RETURN(s.ended_at, optional_int_column(row, 7));
  KELPA_ASSIGN_OR_RETURN(s.duration_ms, optional_int_column(row, 8));
  KELPA_ASSIGN_OR_RETURN(s.message_count, int_column(row, 9));
  KELPA_ASSIGN_OR_RETURN(s.tokens_in, optional_int_column(row, 10));
  KELPA_ASSIGN_OR_RETURN(s.tokens_out, optional_int_column(row, 11));
  KELPA_ASSIGN_OR_RETURN(s.model, optional_text_column(row, 12));
  KELPA_ASSIGN_OR_RETURN(s.attribution_method, text_column(row, 13));
  KELPA_ASSIGN_OR_RETURN(s.index_error, optional_text_column(row, 14));
  return s;
}

Result<std::uint64_t> rematch_unmatched_sessions_against_projects(
    store::Connection& conn, const std::vector<ProjectRoot>& roots, std::int64_t now) {
  std::vector<IndexedSession> unmatched;
  {
    KELPA_ASSIGN_OR_RETURN(store::Statement st,
                           conn.prepare("SELECT " + std::string(SESSION_COLUMNS) +
                                        " FROM sessions WHERE project_id IS NULL"));
    KELPA_TRY(st.for_each_row([&](const store::Statement& row) -> Result<void> {
      KELPA_ASSIGN_OR_RETURN(IndexedSession s, read_indexed_session(row));
      unmatched.push_back(std::move(s));
      return {};
    }));
  }
  KELPA_ASSIGN_OR_RETURN(store::Transaction tx, store::Transaction::begin(conn));
  std::uint64_t count = 0;
  if (!unmatched.empty() && !roots.empty()) {
    KELPA_ASSIGN_OR_RETURN(
        store::Statement update,
        conn.prepare("UPDATE sessions SET project_id = ?1, attribution_method = ?2, "
                     "updated_at = ?3 WHERE id = ?4 AND project_id IS NULL"));
    for (const IndexedSession& session : unmatched) {
      const ProjectRoot* winner = nullptr;
      const char* method = nullptr;
      for (const ProjectRoot& root : roots) {
        if (cwd_matches(session.cwd, root.root_path)) {
          winner = &root;
          method = "cwd";
          break;
        }
        if (session.source == SessionSource::Claude &&
            log_folder_matches(session.source_path, root.root_path)) {
          winner = &root;
          method = "claude_path";
          break;
        }
      }
      if (!winner) continue;
      update.reset();
      update.bind_all(winner->project_id, method, now, session.id);
      KELPA_TRY(update.run());
      ++count;
    }
  }
  KELPA_TRY(tx.commit());
  return count;
}

}  // namespace kelpa::sessions::repo

namespace kelpa::sessions::repo {

namespace {

Result<SessionSource> source_at(const store::Statement& row, int col) {
  KELPA_ASSIGN_OR_RETURN(std::string text, text_column(row, col));
  return source_try_from(text);
}

// IDENTITY_COLUMNS from column `col` on.
constexpr std::string_view IDENTITY_COLUMNS = "file_inode, file_mtime_ns, prefix_hash, file_device, head_hash";
Result<FileIdentity> identity_at(const store::Statement& row, int col) {
  FileIdentity id;
  KELPA_ASSIGN_OR_RETURN(id.inode, optional_int_column(row, col));
  KELPA_ASSIGN_OR_RETURN(id.mtime_ns, optional_int_column(row, col + 1));
  KELPA_ASSIGN_OR_RETURN(id.prefix_hash, optional_int_column(row, col + 2));
  KELPA_ASSIGN_OR_RETURN(id.device, optional_int_column(row, col + 3));
  KELPA_ASSIGN_OR_RETURN(id.head_hash, optional_int_column(row, col + 4));
  return id;
}

Result<std::uint64_t> run_delete(store::Connection& conn, std::string_view sql) {
  KELPA_ASSIGN_OR_RETURN(std::int64_t n, conn.execute(sql));
  return static_cast<std::uint64_t>(n);
}

// The per-file statements run once per log file of an index run: each is prepared once per
// connection and lent for one use.
using store::ReusedStatement;

// Which path holds a session id right now, if any.
Result<std::optional<std::string>> holder_of(store::Connection& conn, std::string_view id) {
  KELPA_ASSIGN_OR_RETURN(ReusedStatement st,
                         ReusedStatement::prepare(conn, "SELECT source_path FROM sessions WHERE id = ?1"));
  st->bind(1, id);
  KELPA_ASSIGN_OR_RETURN(bool row, st->step());
  if (!row) return std::optional<std::string>();
  return std::optional<std::string>(st->column_text(0));
}

// What a log being written is: its path and the identity its read found.
struct WrittenLog {
  std::string_view path;
  const FileIdentity& identity;
};

// Whether the log that holds a session id (which the written log's session has too) is the
// written log reached through another path: the same file (a hard link, or a log moved since
// it was read), or a copy of it, which keeps its name and first line. A resumed session's log
// begins with the earlier session's lines under a name of its own, and stays apart. Looked at
// as stored, and on disk for what the holder's stored state does not tell.
Result<bool> holder_is_same_log(store::Connection& conn, std::string_view holder, const WrittenLog& mine) {
  const bool same_name =
      std::filesystem::path(std::string(holder)).filename() == std::filesystem::path(std::string(mine.path)).filename();
  auto same = [&](const FileIdentity& theirs) {
    return log_identity::same_file(mine.identity, theirs) ||
           (same_name && log_identity::same_first_line(mine.identity, theirs));
  };
  KELPA_ASSIGN_OR_RETURN(std::optional<SessionIndexState> stored, load_index_state(conn, holder));
  if (stored && same(stored->identity)) return true;
  return same(log_identity::live(std::filesystem::path(std::string(holder))));
}

// The id a file's session takes when another file holds its plain id: "<id>:<file stem>", or
// "<id>:<path>" in the unlikely case that a same-named file elsewhere holds that one too.
Result<std::string> suffixed_id(store::Connection& conn, std::string_view plain, std::string_view path,
                                const WrittenLog* mine) {
  std::string id = std::string(plain) + ":" + std::string(file_stem_text(path));
  KELPA_ASSIGN_OR_RETURN(auto holder, holder_of(conn, id));
  if (!holder || *holder == path) return id;
  if (mine) {
    KELPA_ASSIGN_OR_RETURN(bool same, holder_is_same_log(conn, *holder, *mine));
    if (same) return id;
  }
  return std::string(plain) + ":" + std::string(path);
}

bool is_main_log(std::string_view path, const std::optional<std::string>& session_id) {
  return session_id && file_stem_text(path) == *session_id;
}

// Settles the id of a session about to be written. Subagent logs repeat their parent's session
// id; without this the files would take one row from each other on every write. One log
// reached through another path takes the row over instead: it is the same session.
Result<void> settle_session_id(store::Connection& conn, IndexedSession& session, const FileIdentity& identity) {
  const WrittenLog mine{session.source_path, identity};
  // From the plain id each time, so that a row once suffixed against a log that turns out to
  // be this one settles back.
  if (session.source_session_id) session.id = std::string(source_text(session.source)) + ":" + *session.source_session_id;
  KELPA_ASSIGN_OR_RETURN(auto holder, holder_of(conn, session.id));
  if (!holder || *holder == session.source_path || !session.source_session_id) return {};
  KELPA_ASSIGN_OR_RETURN(bool same, holder_is_same_log(conn, *holder, mine));
  if (same) return {};
  if (is_main_log(session.source_path, session.source_session_id) &&
      !is_main_log(*holder, session.source_session_id)) {
    KELPA_ASSIGN_OR_RETURN(std::string moved, suffixed_id(conn, session.id, *holder, nullptr));
    KELPA_ASSIGN_OR_RETURN(store::Statement st, conn.prepare("UPDATE sessions SET id = ?1 WHERE id = ?2"));
    st.bind_all(moved, session.id);
    return st.run();
  }
  KELPA_ASSIGN_OR_RETURN(session.id, suffixed_id(conn, session.id, session.source_path, &mine));
  return {};
}

Result<std::optional<IndexedSession>> load_one_session(store::Connection& conn, std::string_view where,
                                                        std::string_view value) {
  std::string sql = "SELECT " + std::string(SESSION_COLUMNS) + " FROM sessions WHERE " + std::string(where);
  KELPA_ASSIGN_OR_RETURN(store::Statement st, conn.prepare(sql));
  st.bind(1, value);
  KELPA_ASSIGN_OR_RETURN(bool row, st.step());
  if (!row) return std::optional<IndexedSession>();
  KELPA_ASSIGN_OR_RETURN(IndexedSession session, read_indexed_session(st));
  return std::optional<IndexedSession>(std::move(session));
}

}  // namespace

std::string_view file_stem_text(std::string_view path_text) {
  auto slash = path_text.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path_text : path_text.substr(slash + 1);
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return name;
  return name.substr(0, dot);
}

Result<std::optional<SessionIndexState>> load_index_state(store::Connection& conn, std::string_view source_path) {
  static const std::string LOAD_STATE_SQL =
      "SELECT source_path, source, file_size, file_mtime, last_parsed_byte_offset, live_partial, last_error, "
      "carry_response, carry_tokens_in, carry_tokens_out, carry_flags, carry_since, " +
      std::string(IDENTITY_COLUMNS) + " FROM session_index_state WHERE source_path = ?1";
  // Run once per log file of an index run: prepared once per connection, one primary-key read.
  KELPA_ASSIGN_OR_RETURN(
      ReusedStatement reused,
      ReusedStatement::prepare(conn, LOAD_STATE_SQL));
  store::Statement& st = *reused;
  st.bind(1, source_path);
  KELPA_ASSIGN_OR_RETURN(bool row, st.step());
  if (!row) return std::optional<SessionIndexState>();
  SessionIndexState s;
  KELPA_ASSIGN_OR_RETURN(s.source_path, text_column(st, 0));
  KELPA_ASSIGN_OR_RETURN(s.source, source_at(st, 1));
  KELPA_ASSIGN_OR_RETURN(s.file_size, int_column(st, 2));
  KELPA_ASSIGN_OR_RETURN(s.file_mtime, optional_int_column(st, 3));
  KELPA_ASSIGN_OR_RETURN(s.last_parsed_byte_offset, int_column(st, 4));
  KELPA_ASSIGN_OR_RETURN(std::int64_t live, int_column(st, 5));
  s.live_partial = live != 0;
  KELPA_ASSIGN_OR_RETURN(s.last_error, optional_text_column(st, 6));
  KELPA_ASSIGN_OR_RETURN(s.carry.response, optional_text_column(st, 7));
  KELPA_ASSIGN_OR_RETURN(s.carry.tokens_in, optional_int_column(st, 8));
  KELPA_ASSIGN_OR_RETURN(s.carry.tokens_out, optional_int_column(st, 9));
  KELPA_ASSIGN_OR_RETURN(s.carry.flags, int_column(st, 10));
  KELPA_ASSIGN_OR_RETURN(s.carry.since, optional_int_column(st, 11));
  KELPA_ASSIGN_OR_RETURN(s.identity, identity_at(st, 12));
  return std::optional<SessionIndexState>(std::move(s));
}

StoredEnd stored_end(const SessionIndexState& state) {
  return {state.last_parsed_byte_offset, state.file_size, state.identity};
}

Result<ParsedEnds> load_parsed_ends(store::Connection& conn, SessionSource source) {
  KELPA_ASSIGN_OR_RETURN(
      store::Statement st,
      conn.prepare("SELECT source_path, last_parsed_byte_offset, file_size, " + std::string(IDENTITY_COLUMNS) +
                   " FROM session_index_state WHERE source = ?1"));
  st.bind(1, source_text(source));
  ParsedEnds ends;
  KELPA_TRY(st.for_each_row([&](const store::Statement& row) -> Result<void> {
    KELPA_ASSIGN_OR_RETURN(std::string path, text_column(row, 0));
    StoredEnd end;
    KELPA_ASSIGN_OR_RETURN(end.offset, int_column(row, 1));
    KELPA_ASSIGN_OR_RETURN(end.file_size, int_column(row, 2));
    KELPA_ASSIGN_OR_RETURN(end.identity, identity_at(row, 3));
    ends.emplace(std::move(path), end);
    return {};
  }));
  return ends;
}

Result<std::optional<IndexedSession>> load_indexed_session(store::Connection& conn, std::string_view id) {
  return load_one_session(conn, "id = ?1", id);
}

Result<std::optional<IndexedSession>> load_session_by_source_path(store::Connection& conn,
                                                                  std::string_view source_path) {
  return load_one_session(conn, "source_path = ?1 ORDER BY id LIMIT 1", source_path);
}

Result<std::vector<std::string>> load_session_paths_with_inode(store::Connection& conn, std::int64_t inode,
                                                               std::string_view except) {
  KELPA_ASSIGN_OR_RETURN(
      ReusedStatement st,
      ReusedStatement::prepare(conn, "SELECT st.source_path FROM session_index_state st "
                                     "WHERE st.file_inode = ?1 AND st.source_path <> ?2 AND EXISTS "
                                     "(SELECT 1 FROM sessions s WHERE s.source_path = st.source_path)"));
  st->bind_all(inode, except);
  std::vector<std::string> paths;
  KELPA_TRY(st->for_each_row([&](const store::Statement& row) -> Result<void> {
    KELPA_ASSIGN_OR_RETURN(std::string path, text_column(row, 0));
    paths.push_back(std::move(path));
    return {};
  }));
  return paths;
}

Result<void> upsert_indexed_session(store::Connection& conn, const IndexedSession& s, std::int64_t now) {
  KELPA_ASSIGN_OR_RETURN(
      ReusedStatement st,
      ReusedStatement::prepare(conn, "INSERT INTO sessions (id, source, source_path, source_session_id, project_id, cwd, "
                   "started_at, ended_at, duration_ms, message_count, tokens_in, tokens_out, model, "
                   "attribution_method, index_error, created_at, updated_at) "
                   "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?16) "
                   "ON CONFLICT(id) DO UPDATE SET source = excluded.source, "
                   "source_path = excluded.source_path, source_session_id = excluded.source_session_id, "
                   "project_id = excluded.project_id, cwd = excluded.cwd, started_at = excluded.started_at, "
                   "ended_at = excluded.ended_at, duration_ms = excluded.duration_ms, "
                   "message_count = excluded.message_count, tokens_in = excluded.tokens_in, "
                   "tokens_out = excluded.tokens_out, model = excluded.model, "
                   "attribution_method = excluded.attribution_method, index_error = excluded.index_error, "
                   "updated_at = excluded.updated_at"));
  st->bind_all(s.id, source_text(s.source), s.source_path, s.source_session_id, s.project_id, s.cwd, s.started_at,
               s.ended_at, s.duration_ms, s.message_count, s.tokens_in, s.tokens_out, s.model,
               s.attribution_method, s.index_error, now);
  return st->run();
}

namespace {

// One file's rows, inside the caller's transaction, which holds the write lock. Nothing is
// written when the stored state is no longer the one the read went on from.
Result<bool> write_indexed_file_result(store::Connection& conn, std::vector<IndexedSession>& sessions,
                                       const SessionIndexState& state, std::int64_t now, const ReadBasis* basis) {
  if (basis) {
    KELPA_ASSIGN_OR_RETURN(std::optional<SessionIndexState> stored, load_index_state(conn, state.source_path));
    if (stored != basis->state) return false;
  }
  {
    KELPA_ASSIGN_OR_RETURN(ReusedStatement del,
                           ReusedStatement::prepare(conn, "DELETE FROM sessions WHERE source_path = ?1"));
    del->bind(1, state.source_path);
    KELPA_TRY(del->run());
  }
  // The delete above took the write lock, so the ids settled here cannot be raced.
  for (IndexedSession& session : sessions) {
    KELPA_TRY(settle_session_id(conn, session, state.identity));
    KELPA_TRY(upsert_indexed_session(conn, session, now));
  }
  KELPA_ASSIGN_OR_RETURN(
      ReusedStatement st,
      ReusedStatement::prepare(conn, "INSERT INTO session_index_state (source_path, source, file_size, file_mtime, "
                   "last_parsed_byte_offset, live_partial, last_error, updated_at, file_inode, file_mtime_ns, "
                   "prefix_hash, carry_response, carry_tokens_in, carry_tokens_out, carry_flags, carry_since, "
                   "file_device, head_hash) "
                   "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18) "
                   "ON CONFLICT(source_path) DO UPDATE SET source = excluded.source, "
                   "file_size = excluded.file_size, file_mtime = excluded.file_mtime, "
                   "last_parsed_byte_offset = excluded.last_parsed_byte_offset, "
                   "live_partial = excluded.live_partial, last_error = excluded.last_error, "
                   "updated_at = excluded.updated_at, file_inode = excluded.file_inode, "
                   "file_mtime_ns = excluded.file_mtime_ns, prefix_hash = excluded.prefix_hash, "
                   "carry_response = excluded.carry_response, carry_tokens_in = excluded.carry_tokens_in, "
                   "carry_tokens_out = excluded.carry_tokens_out, carry_flags = excluded.carry_flags, "
                   "carry_since = excluded.carry_since, file_device = excluded.file_device, "
                   "head_hash = excluded.head_hash"));
  const FileIdentity& id = state.identity;
  const ReadCarry& carry = state.carry;
  st->bind_all(state.source_path, source_text(state.source), state.file_size, state.file_mtime,
               state.last_parsed_byte_offset, static_cast<std::int64_t>(state.live_partial ? 1 : 0),
               state.last_error, now, id.inode, id.mtime_ns, id.prefix_hash, carry.response, carry.tokens_in,
               carry.tokens_out, carry.flags, carry.since, id.device, id.head_hash);
  KELPA_TRY(st->run());
  return true;
}

// Taken with the write lock at once: the check of the stored state and the writes after it must
// see the same database, which a deferred transaction that starts with a read does not promise
// once another connection commits in between.
Result<store::Transaction> begin_write(store::Connection& conn) {
  // Each session row goes into a dozen indexes, and once a transaction has written a few logs
  // every such insert saves the pages it changes to a statement journal, which past 64 KiB
  // went through a temporary file of its own: most of a batch's write time. The journal holds
  // no durable data, so it stays in memory; set before the transaction, where it may be.
  KELPA_TRY(conn.exec("PRAGMA temp_store = MEMORY"));
  KELPA_TRY(conn.exec("BEGIN IMMEDIATE"));
  return store::Transaction::adopt(conn);
}

// Writers of this process take turns here rather than at SQLite's write lock, whose busy wait
// sleeps for a millisecond or more at a time: with two files in flight, those sleeps took a
// good part of an index run's wall time.
std::mutex& writer_turn() {
  static std::mutex writer;
  return writer;
}

}  // namespace

Result<bool> persist_indexed_file_result(store::Connection& conn, std::vector<IndexedSession>& sessions,
                                         const SessionIndexState& state, std::int64_t now, const ReadBasis* basis) {
  std::lock_guard turn(writer_turn());
  KELPA_ASSIGN_OR_RETURN(store::Transaction tx, begin_write(conn));
  KELPA_ASSIGN_OR_RETURN(bool written, write_indexed_file_result(conn, sessions, state, now, basis));
  if (!written) return false;
  KELPA_TRY(tx.commit());
  return true;
}

Result<void> persist_indexed_file_results(store::Connection& conn, std::vector<IndexedFileWrite>& files,
                                          std::int64_t now) {
  std::lock_guard turn(writer_turn());
  KELPA_ASSIGN_OR_RETURN(store::Transaction tx, begin_write(conn));
  for (IndexedFileWrite& file : files) {
    const ReadBasis* basis = file.basis ? &*file.basis : nullptr;
    KELPA_ASSIGN_OR_RETURN(file.applied, write_indexed_file_result(conn, file.sessions, file.state, now, basis));
  }
  KELPA_TRY(tx.commit());
  return {};
}

Result<std::uint64_t> prune_unmatched_sessions(store::Connection& conn) {
  return run_delete(conn, "DELETE FROM sessions WHERE project_id IS NULL");
}

// sessions.source_path has no index of its own: both prunes compare against the set of paths,
// which SQLite builds once, instead of searching the sessions once per index state. The paths
// of sessions are never null, so "not in" keeps the meaning of "no session has this path".
Result<std::uint64_t> prune_orphan_index_states(store::Connection& conn) {
  return run_delete(conn, R"(DELETE FROM session_index_state
             WHERE source_path IS NULL
                OR source_path NOT IN (SELECT source_path FROM sessions))");
}

Result<std::uint64_t> prune_tokenless_codex_index_states(store::Connection& conn) {
  return run_delete(conn, R"(DELETE FROM session_index_state
             WHERE source = 'codex'
                AND source_path IN (
                    SELECT source_path
                    FROM sessions
                    WHERE sessions.source = 'codex'
                        AND sessions.message_count > 0
                        AND COALESCE(sessions.tokens_in, 0) = 0
                        AND COALESCE(sessions.tokens_out, 0) = 0
                ))");
}

namespace {
// substr() counts characters (code points), not bytes.
std::int64_t code_points(std::string_view text) {
  std::int64_t n = 0;
  for (const char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}
}  // namespace

Result<std::uint64_t> prune_indexed_paths_under(store::Connection& conn, std::string_view directory) {
  KELPA_ASSIGN_OR_RETURN(store::Transaction tx, store::Transaction::begin(conn));
  std::string prefix(directory);
  while (!prefix.empty() && prefix.back() == '/') prefix.pop_back();
  prefix.push_back('/');
  const std::int64_t prefix_len = code_points(prefix);
  std::int64_t sessions_deleted = 0;
  KELPA_ASSIGN_OR_RETURN(sessions_deleted,
                         conn.execute("DELETE FROM sessions WHERE source_path = ?1 OR substr(source_path, 1, ?2) = ?3",
                                      directory, prefix_len, prefix));
  KELPA_TRY(conn.execute(
      "DELETE FROM session_index_state WHERE source_path = ?1 OR substr(source_path, 1, ?2) = ?3", directory,
      prefix_len, prefix));
  KELPA_TRY(tx.commit());
  return static_cast<std::uint64_t>(sessions_deleted);
}

Result<SessionIndexClearSummary> clear_session_index_in_transaction(store::Connection& conn) {
  SessionIndexClearSummary summary;
  KELPA_ASSIGN_OR_RETURN(summary.sessions_cleared, run_delete(conn, "DELETE FROM sessions"));
  KELPA_ASSIGN_OR_RETURN(summary.index_states_cleared, run_delete(conn, "DELETE FROM session_index_state"));
  return summary;
}

}  // namespace kelpa::sessions::repo
