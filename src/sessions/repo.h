// Session records and the `sessions` table. Functions take a borrowed connection and run on the
// calling thread (callers are inside a pooled-connection job on the blocking pool).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"
#include "sessions/matcher.h"
#include "store/db.h"

namespace kelpa::sessions {

// Which coding assistant wrote a log.
enum class SessionSource { Claude, Codex };

// "claude" or "codex".
std::string_view source_text(SessionSource source);
// Exact, case-sensitive; anything else is Store "unknown session source: {text}".
[[nodiscard]] Result<SessionSource> source_try_from(std::string_view text);

// One `sessions` row; fields in column order.
struct IndexedSession {
  std::string id;
  SessionSource source = SessionSource::Claude;
  std::string source_path;
  std::optional<std::string> source_session_id;
  std::optional<std::string> project_id;
  std::optional<std::string> cwd;
  std::optional<std::int64_t> started_at;   // ms
  std::optional<std::int64_t> ended_at;     // ms
  std::optional<std::int64_t> duration_ms;
  std::int64_t message_count = 0;
  std::optional<std::int64_t> tokens_in;
  std::optional<std::int64_t> tokens_out;
  std::optional<std::string> model;
  std::string attribution_method = "unmatched";
  std::optional<std::string> index_error;

  bool operator==(const IndexedSession&) const = default;
};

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

}  // namespace kelpa::sessions::repo
