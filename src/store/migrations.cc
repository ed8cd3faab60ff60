#include "store/migrations.h"

#include <array>
#include <string>

#include "store/pool.h"

namespace kelpa::store {

namespace {

constexpr std::string_view MIGRATION_1 = R"sql(
CREATE TABLE IF NOT EXISTS settings (
  id INTEGER PRIMARY KEY CHECK (id = 1),
  scan_roots_json TEXT NOT NULL,
  hidden_project_ids_json TEXT NOT NULL,
  autostart_enabled INTEGER NOT NULL DEFAULT 0,
  tray_bar_max_projects INTEGER NOT NULL DEFAULT 8,
  tray_bar_sort TEXT NOT NULL DEFAULT 'recent_activity',
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL
);
)sql";

constexpr std::string_view MIGRATION_2 = R"sql(
CREATE TABLE IF NOT EXISTS projects (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  root_path TEXT NOT NULL UNIQUE,
  planning_path TEXT NOT NULL,
  current_milestone_name TEXT,
  current_milestone_index INTEGER,
  current_phase_number TEXT,
  current_phase_name TEXT,
  milestone_progress_pct REAL NOT NULL DEFAULT 0,
  next_command TEXT NOT NULL DEFAULT '/kelpa-next',
  parsed_blob TEXT NOT NULL,
  parse_error TEXT,
  last_activity_at INTEGER,
  last_scanned_at INTEGER NOT NULL,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL
);

CREATE TABLE IF NOT EXISTS phase_plans (
  project_id TEXT NOT NULL,
  phase_number TEXT NOT NULL,
  phase_name TEXT,
  plan_number TEXT,
  plan_path TEXT NOT NULL,
  checklist_json TEXT NOT NULL,
  updated_at INTEGER NOT NULL,
  FOREIGN KEY (project_id) REFERENCES projects(id) ON DELETE CASCADE,
  UNIQUE (project_id, plan_path)
);

CREATE INDEX IF NOT EXISTS idx_phase_plans_project_id ON phase_plans(project_id);

CREATE TABLE IF NOT EXISTS scan_log (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  project_id TEXT,
  root_path TEXT,
  planning_path TEXT,
  file_path TEXT,
  status TEXT NOT NULL,
  message TEXT,
  errors_json TEXT NOT NULL DEFAULT '[]',
  created_at INTEGER NOT NULL,
  FOREIGN KEY (project_id) REFERENCES projects(id) ON DELETE SET NULL
);

CREATE INDEX IF NOT EXISTS idx_scan_log_project_id_created_at ON scan_log(project_id, created_at);
CREATE INDEX IF NOT EXISTS idx_scan_log_root_path_created_at ON scan_log(root_path, created_at);
)sql";

constexpr std::string_view MIGRATION_3 = R"sql(
CREATE TABLE IF NOT EXISTS sessions (
  id TEXT PRIMARY KEY,
  source TEXT NOT NULL CHECK (source IN ('claude', 'codex')),
  source_path TEXT NOT NULL,
  source_session_id TEXT,
  project_id TEXT REFERENCES projects(id) ON DELETE SET NULL,
  cwd TEXT,
  started_at INTEGER,
  ended_at INTEGER,
  duration_ms INTEGER,
  message_count INTEGER NOT NULL DEFAULT 0,
  tokens_in INTEGER,
  tokens_out INTEGER,
  model TEXT,
  attribution_method TEXT NOT NULL DEFAULT 'unmatched',
  index_error TEXT,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL
);

CREATE TABLE IF NOT EXISTS session_index_state (
  source_path TEXT PRIMARY KEY,
  source TEXT NOT NULL CHECK (source IN ('claude', 'codex')),
  file_size INTEGER NOT NULL DEFAULT 0,
  file_mtime INTEGER,
  last_parsed_byte_offset INTEGER NOT NULL DEFAULT 0,
  live_partial INTEGER NOT NULL DEFAULT 0,
  last_error TEXT,
  updated_at INTEGER NOT NULL
);

CREATE INDEX IF NOT EXISTS idx_sessions_project_started ON sessions(project_id, started_at);
CREATE INDEX IF NOT EXISTS idx_sessions_source_started ON sessions(source, started_at);
CREATE INDEX IF NOT EXISTS idx_sessions_unmatched_started ON sessions(started_at) WHERE project_id IS NULL;
CREATE INDEX IF NOT EXISTS idx_sessions_started ON sessions(started_at);
)sql";

constexpr std::string_view MIGRATION_4 = R"sql(
ALTER TABLE phase_plans ADD COLUMN completed_at INTEGER;
ALTER TABLE sessions ADD COLUMN cache_read_tokens INTEGER NOT NULL DEFAULT 0;
ALTER TABLE sessions ADD COLUMN cache_creation_tokens INTEGER NOT NULL DEFAULT 0;

CREATE TABLE IF NOT EXISTS plan_items (
  project_id TEXT NOT NULL,
  plan_path TEXT NOT NULL,
  ord INTEGER NOT NULL,
  text TEXT NOT NULL,
  checked INTEGER NOT NULL CHECK (checked IN (0, 1)),
  line_no INTEGER NOT NULL,
  PRIMARY KEY (project_id, plan_path, ord),
  FOREIGN KEY (project_id, plan_path) REFERENCES phase_plans(project_id, plan_path) ON DELETE CASCADE
);
)sql";

constexpr std::string_view MIGRATION_5 = R"sql(
CREATE TABLE IF NOT EXISTS daily_activity (
  date TEXT PRIMARY KEY,
  session_count INTEGER NOT NULL DEFAULT 0,
  token_total INTEGER NOT NULL DEFAULT 0,
  top_project_id TEXT,
  updated_at INTEGER NOT NULL,
  FOREIGN KEY (top_project_id) REFERENCES projects(id) ON DELETE SET NULL
);
)sql";

constexpr std::string_view MIGRATION_6 = R"sql(
ALTER TABLE settings ADD COLUMN global_sessions_default_range TEXT NOT NULL DEFAULT '7d';
)sql";

constexpr std::string_view MIGRATION_7 = R"sql(
ALTER TABLE settings ADD COLUMN tray_hidden_project_ids_json TEXT NOT NULL DEFAULT '[]';
)sql";

// The session browser sorts by seven keys under any mix of filters, and the cache never holds
// statistics. Each sort key gets an index in its order (ties by id, descending as the default
// direction reads them) that also holds the key's own columns. The keys that are also filters
// (start, duration, token total, source), and the sessions without a project, get indexes that
// carry every filter and sort column, so a count or a walk over one of their ranges never reads
// a table row. A log's rewrite replaces its sessions by source path, which without an index
// reads every stored session for each log written.
constexpr std::string_view MIGRATION_8 = R"sql(
CREATE INDEX IF NOT EXISTS idx_sessions_source_path ON sessions(source_path);
CREATE INDEX IF NOT EXISTS idx_sessions_browse_started ON sessions(started_at, id DESC, source, project_id, duration_ms, CAST(COALESCE(tokens_in, 0) + COALESCE(tokens_out, 0) + COALESCE(cache_read_tokens, 0) + COALESCE(cache_creation_tokens, 0) AS INTEGER), message_count, tokens_in, tokens_out, cache_read_tokens, cache_creation_tokens);
CREATE INDEX IF NOT EXISTS idx_sessions_browse_duration ON sessions(COALESCE(duration_ms, 0), id DESC, source, project_id, started_at, duration_ms, CAST(COALESCE(tokens_in, 0) + COALESCE(tokens_out, 0) + COALESCE(cache_read_tokens, 0) + COALESCE(cache_creation_tokens, 0) AS INTEGER), message_count, tokens_in, tokens_out, cache_read_tokens, cache_creation_tokens);
CREATE INDEX IF NOT EXISTS idx_sessions_browse_tokens ON sessions(CAST(COALESCE(tokens_in, 0) + COALESCE(tokens_out, 0) + COALESCE(cache_read_tokens, 0) + COALESCE(cache_creation_tokens, 0) AS INTEGER), id DESC, source, project_id, started_at, duration_ms, message_count, tokens_in, tokens_out, cache_read_tokens, cache_creation_tokens);
CREATE INDEX IF NOT EXISTS idx_sessions_browse_source ON sessions(source, id, project_id, started_at, duration_ms, CAST(COALESCE(tokens_in, 0) + COALESCE(tokens_out, 0) + COALESCE(cache_read_tokens, 0) + COALESCE(cache_creation_tokens, 0) AS INTEGER), message_count, tokens_in, tokens_out, cache_read_tokens, cache_creation_tokens);
CREATE INDEX IF NOT EXISTS idx_sessions_browse_unmatched ON sessions(source, started_at, id, project_id, duration_ms, CAST(COALESCE(tokens_in, 0) + COALESCE(tokens_out, 0) + COALESCE(cache_read_tokens, 0) + COALESCE(cache_creation_tokens, 0) AS INTEGER), message_count, tokens_in, tokens_out, cache_read_tokens, cache_creation_tokens) WHERE project_id IS NULL;
CREATE INDEX IF NOT EXISTS idx_sessions_sort_tokens_in ON sessions(COALESCE(tokens_in, 0), id DESC, tokens_in);
CREATE INDEX IF NOT EXISTS idx_sessions_sort_tokens_out ON sessions(COALESCE(tokens_out, 0), id DESC, tokens_out);
CREATE INDEX IF NOT EXISTS idx_sessions_sort_messages ON sessions(COALESCE(message_count, 0), id DESC, message_count);
)sql";

// What one read of a log leaves for the next besides the offset: the identity of the bytes read
// (to tell a log rewritten in place from one that grew) and the reader's state inside an open
// response or a running total. Earlier builds counted a response again when a read ended inside
// it and never noticed a rewritten log, so every log is read once more from its start, which
// replaces the figures stored for it.
constexpr std::string_view MIGRATION_9 = R"sql(
ALTER TABLE session_index_state ADD COLUMN file_inode INTEGER;
ALTER TABLE session_index_state ADD COLUMN file_mtime_ns INTEGER;
ALTER TABLE session_index_state ADD COLUMN prefix_hash INTEGER;
ALTER TABLE session_index_state ADD COLUMN carry_response TEXT;
ALTER TABLE session_index_state ADD COLUMN carry_tokens_in INTEGER;
ALTER TABLE session_index_state ADD COLUMN carry_tokens_out INTEGER;
ALTER TABLE session_index_state ADD COLUMN carry_flags INTEGER NOT NULL DEFAULT 0;
ALTER TABLE session_index_state ADD COLUMN carry_since INTEGER;
DELETE FROM session_index_state;
)sql";

// One log reached through two paths (a hard link, a log moved to another folder, a copied
// home) is one session: the device beside the inode names the file whatever path leads to it,
// and the hash of its first line tells a copy. Earlier builds stored such a log twice, under
// "<id>" and "<id>:<id>", so every log is read once more from its start, which settles each
// session under one id again. Those builds also keyed a log by its path with every byte that is
// not UTF-8 shown as U+FFFD, so two logs whose names differ only in such bytes shared one row;
// their rows go, and each such log is stored again under a key of its own.
constexpr std::string_view MIGRATION_10 = R"sql(
ALTER TABLE session_index_state ADD COLUMN file_device INTEGER;
ALTER TABLE session_index_state ADD COLUMN head_hash INTEGER;
CREATE INDEX IF NOT EXISTS idx_session_index_state_inode ON session_index_state(file_inode);
DELETE FROM session_index_state;
DELETE FROM sessions WHERE instr(source_path, char(65533)) > 0;
)sql";

// What each project's planning folder looked like when it was last read, so that a scan reads
// again only the folders that changed since. `stamped_plans` holds the paths (each ended by a
// NUL byte) of the plans whose completion a store takes from its own time, which a scan that
// skips the read writes again.
constexpr std::string_view MIGRATION_11 = R"sql(
CREATE TABLE planning_signatures (
  project_id TEXT PRIMARY KEY NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
  signature BLOB NOT NULL,
  stamped_plans BLOB NOT NULL DEFAULT x''
);
)sql";

constexpr std::array<std::string_view, 11> SCRIPTS = {
    MIGRATION_1, MIGRATION_2, MIGRATION_3, MIGRATION_4, MIGRATION_5,
    MIGRATION_6, MIGRATION_7, MIGRATION_8, MIGRATION_9, MIGRATION_10, MIGRATION_11,
};
static_assert(SCRIPTS.size() == migrations::LATEST_VERSION);

Result<std::int64_t> read_user_version(Connection& conn) {
  KELPA_ASSIGN_OR_RETURN(Statement st, conn.prepare("PRAGMA user_version"));
  KELPA_ASSIGN_OR_RETURN(bool row, st.step());
  if (!row) return AppError::store("PRAGMA user_version returned no row");
  return st.column_int64(0);
}

// The texts below keep the wording a migrator of this kind uses, so that start-up can tell a
// newer database apart from every other migration failure.
constexpr std::string_view MIGRATION_ERROR_PREFIX = "Migration error: ";

}  // namespace

namespace migrations {

std::span<const std::string_view> scripts() { return SCRIPTS; }

Result<void> run(Connection& conn) {
  auto version = read_user_version(conn);
  if (!version) return AppError::store(std::string(MIGRATION_ERROR_PREFIX) + version.error().message());
  const std::int64_t current = *version;
  if (current < 0) {
    return AppError::store(std::string(MIGRATION_ERROR_PREFIX) +
                           "Invalid user_version value in the database: " + std::to_string(current));
  }
  if (current == LATEST_VERSION) return {};
  if (current > LATEST_VERSION) {
    return AppError::store(std::string(MIGRATION_ERROR_PREFIX) +
                           "Attempt to migrate a database with a migration number that is too high "
                           "(database version " + std::to_string(current) + ", latest known " +
                           std::to_string(LATEST_VERSION) + ")");
  }

  // Another process may be migrating the same file right now. Taking the write lock up front
  // (waiting through the busy timeout) and reading the version again under it makes the
  // second one find the work done instead of failing on a stale read.
  if (auto r = conn.exec("BEGIN IMMEDIATE"); !r) {
    return AppError::store(std::string(MIGRATION_ERROR_PREFIX) + r.error().message());
  }
  auto tx = Transaction::adopt(conn);
  auto locked_version = read_user_version(conn);
  if (!locked_version) {
    return AppError::store(std::string(MIGRATION_ERROR_PREFIX) + locked_version.error().message());
  }
  if (*locked_version == LATEST_VERSION) return tx.commit();
  if (*locked_version != current) {
    { Transaction undo = std::move(tx); }  // rolled back here, before the new version is judged
    return run(conn);
  }
  for (std::int64_t n = current + 1; n <= LATEST_VERSION; ++n) {
    std::string_view script = SCRIPTS[static_cast<std::size_t>(n - 1)];
    if (auto r = conn.exec(script); !r) {
      // The transaction's destructor rolls back every script of this run.
      return AppError::store(std::string(MIGRATION_ERROR_PREFIX) + "migration " + std::to_string(n) +
                             " failed: " + r.error().message() + "; script: " + std::string(script));
    }
  }
  if (auto r = conn.exec("PRAGMA user_version = " + std::to_string(LATEST_VERSION)); !r) {
    return AppError::store(std::string(MIGRATION_ERROR_PREFIX) + r.error().message());
  }
  if (auto r = tx.commit(); !r) {
    return AppError::store(std::string(MIGRATION_ERROR_PREFIX) + r.error().message());
  }
  return {};
}

}  // namespace migrations

Result<void> run_migrations(Pool& pool) {
  return pool.with_connection([](Connection& conn) { return migrations::run(conn); });
}

Result<bool> wal_enabled(Pool& pool) {
  return pool.with_connection([](Connection& conn) -> Result<bool> {
    KELPA_ASSIGN_OR_RETURN(Statement st, conn.prepare("PRAGMA journal_mode"));
    KELPA_ASSIGN_OR_RETURN(bool row, st.step());
    if (!row) return AppError::store("PRAGMA journal_mode returned no row");
    std::string mode = st.column_text(0);
    for (char& c : mode) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return mode == "wal";
  });
}

Result<std::uint32_t> schema_version(Pool& pool) {
  return pool.with_connection([](Connection& conn) -> Result<std::uint32_t> {
    KELPA_ASSIGN_OR_RETURN(std::int64_t v, read_user_version(conn));
    if (v < 0 || v > static_cast<std::int64_t>(UINT32_MAX)) {
      return AppError::store("user_version out of range: " + std::to_string(v));
    }
    return static_cast<std::uint32_t>(v);
  });
}

}  // namespace kelpa::store
