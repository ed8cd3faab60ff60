// The session records: what the log readers produce, the index keeps and the matcher
// attributes. Types only, free of the database, so the log-reading hot loop needs nothing else.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"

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
  std::string source_path;  // the log file's path as stored_path_text writes it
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

// What a read of a log leaves for the next read of the same log besides the offset: the state
// of a response or of a running total that the bytes before the offset began. What each field
// holds depends on the source.
struct ReadCarry {
  // Claude Code: the key of the response still open when the read ended. Codex: the response id
  // of the last usage record counted.
  std::optional<std::string> response;
  // Claude Code: the tokens counted for that response. Codex: the last cumulative totals seen.
  std::optional<std::int64_t> tokens_in;
  std::optional<std::int64_t> tokens_out;
  // Codex: where the log stands towards its own first turn, and when its session was forked (ms).
  std::int64_t flags = 0;
  std::optional<std::int64_t> since;

  bool operator==(const ReadCarry&) const = default;
};

// What tells a log rewritten in place from one that only grew; each field is absent when it
// was not known (rows written by older builds).
struct FileIdentity {
  std::optional<std::int64_t> inode;
  std::optional<std::int64_t> mtime_ns;
  // A hash of the bytes before the stored offset: all of them up to 2 KiB, else the first and
  // the last KiB.
  std::optional<std::int64_t> prefix_hash;
  // The file system the inode belongs to: with it, the inode names one file whatever path leads
  // to it.
  std::optional<std::int64_t> device;
  // A hash of the log's first line (at most its first 4 KiB), which a copy of the log shares.
  std::optional<std::int64_t> head_hash;

  bool operator==(const FileIdentity&) const = default;
};

// One `session_index_state` row: how far one log file has been read.
struct SessionIndexState {
  std::string source_path;  // the log file's path as stored_path_text writes it; primary key
  SessionSource source = SessionSource::Claude;
  std::int64_t file_size = 0;
  std::optional<std::int64_t> file_mtime;    // whole seconds; absent before the epoch
  std::int64_t last_parsed_byte_offset = 0;  // where the next read starts
  bool live_partial = false;  // the last read stopped before an unterminated last line
  std::optional<std::string> last_error;
  FileIdentity identity;
  ReadCarry carry;

  bool operator==(const SessionIndexState&) const = default;
};

// A root's path as the file system resolves it, links followed; none when it does not resolve.
struct ResolvedRootPath {
  std::once_flag once;
  std::optional<std::string> path;
};

// One stored project as the matcher sees it; the list order breaks ties.
struct ProjectRoot {
  std::string project_id;
  std::string root_path;
  // Shared by the copies of one loaded root: a run that matches many sessions against the same
  // roots resolves each root once, not once per session, at a system call per component. A
  // list loaded afresh resolves afresh.
  std::shared_ptr<ResolvedRootPath> resolved = std::make_shared<ResolvedRootPath>();

  bool operator==(const ProjectRoot& o) const { return project_id == o.project_id && root_path == o.root_path; }
};

}  // namespace kelpa::sessions
