/*
 * Opens several read connections and starts a transaction on each so that they share one snapshot
 * of the database. All slow set-up comes first; a loop then reads the probe's data version, begins
 * every reader, and reads the version again. Equal values hand the readers out with their
 * transactions open, while a change rolls them all back for another attempt.
 */
#include "store/one_state_readers.h"

#include <sqlite3.h>

#include <string>

#include "store/columns.h"
#include "store/pool.h"

namespace kelpa::store {

namespace {

Result<std::int64_t> pragma_value(Connection& conn, const char* pragma) {
  KELPA_ASSIGN_OR_RETURN(Statement st, conn.prepare(std::string("PRAGMA ") + pragma));
  return single_int(st);
}

// A deferred transaction takes its snapshot at its first read, not at BEGIN.
Result<void> begin_read(Connection& conn) {
  KELPA_TRY(conn.exec("BEGIN DEFERRED"));
  KELPA_ASSIGN_OR_RETURN(Statement st, conn.prepare("SELECT 1 FROM sqlite_schema LIMIT 1"));
  KELPA_ASSIGN_OR_RETURN(bool row, st.step());
  (void)row;
  return {};
}

}  // namespace

Result<std::vector<Connection>> open_readers_on_one_state(Connection& probe, std::size_t count) {
  // An open transaction would hold the probe on its old snapshot, so its data version could not
  // show commits by others.
  if (!probe.autocommit()) return AppError::store("the probe connection is inside a transaction");
  const char* file = sqlite3_db_filename(probe.raw(), "main");
  if (file == nullptr || *file == '\0' || count == 0) return std::vector<Connection>{};
  const std::string path = file;
  KELPA_ASSIGN_OR_RETURN(const std::int64_t mapped, pragma_value(probe, "mmap_size"));

  std::vector<Connection> readers;
  readers.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    KELPA_ASSIGN_OR_RETURN(Connection conn, Connection::open(path));
    KELPA_TRY(configure_connection(conn));
    if (mapped > 0) KELPA_TRY(conn.exec("PRAGMA mmap_size = " + std::to_string(mapped)));
    readers.push_back(std::move(conn));
  }
  // Opening (schema reads included) stays outside the spell, which keeps it short and a
  // commit landing in it rare.
  for (Connection& conn : readers) {
    KELPA_ASSIGN_OR_RETURN(Statement st, conn.prepare("SELECT 1 FROM sqlite_schema LIMIT 1"));
    KELPA_TRY(st.run());
  }
  for (int attempt = 0; attempt < ONE_STATE_ATTEMPTS; ++attempt) {
    // SQLite changes this value on the probe only for commits made by other connections. With 7
    // before and 8 after, some readers may have begun on either side of a commit, so all start
    // over.
    KELPA_ASSIGN_OR_RETURN(const std::int64_t before, pragma_value(probe, "data_version"));
    for (Connection& conn : readers) KELPA_TRY(begin_read(conn));
    KELPA_ASSIGN_OR_RETURN(const std::int64_t after, pragma_value(probe, "data_version"));
    if (before == after) return readers;
    for (Connection& conn : readers) KELPA_TRY(conn.exec("ROLLBACK"));
  }
  return std::vector<Connection>{};
}

}  // namespace kelpa::store
