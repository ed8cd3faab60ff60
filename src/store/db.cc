/*
 * Wraps SQLite's C handles in owning types whose fallible calls return a Result. A Connection
 * opens the database and prepares Statements, which are bound, stepped and read; a Transaction
 * borrows a Connection and rolls back unless it was committed. SQLite's result codes become
 * message text here, and database_fault_of later sorts errors by searching that text. Changing the
 * wording of a message can therefore change how callers classify the error.
 */
#include "store/db.h"

#include "store/backed_shm_vfs.h"

namespace kelpa::store {

namespace {

// SQLite's words alone ("database disk image is malformed", "disk I/O error") name neither the
// file nor a way out, and a damaged cache stays damaged whatever the program does next: the
// user is told which file it is and what to do.
AppError with_remedy(sqlite3* db, int rc, std::string msg) {
  const char* file = db ? sqlite3_db_filename(db, "main") : nullptr;
  // In-memory and temporary databases have an empty file name, so their message stays as it is.
  if (!file || !*file) return AppError::store(std::move(msg));
  // The low byte of an extended code is its primary code: SQLITE_IOERR_SHMLOCK is 5130, and 5130 &
  // 0xff is 10, SQLITE_IOERR.
  const int primary = rc & 0xff;
  if (primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB) {
    // SQLite's own words stay at the front, so database_fault_of still recognises the error.
    return AppError::store(msg + ": the cache file " + file + " is damaged. " + DAMAGED_CACHE_REMEDY);
  }
  if (primary == SQLITE_IOERR && shm_index_lost(file)) {
    return AppError::store(msg + ": " + file + "-shm, the cache's shared index, was deleted or replaced while " +
                           "KELPA Dashboard ran, and changes can no longer be saved safely. " + LOST_INDEX_REMEDY);
  }
  return AppError::store(std::move(msg));
}

}  // namespace

// The handle's message is kept if the extended codes match or just the low bytes do: rc 5 against
// a recorded 261 still counts as the same busy error. A null handle gets the general text for the
// code.
AppError sqlite_error(sqlite3* db, int rc) {
  const char* msg = db ? sqlite3_errmsg(db) : nullptr;
  // errmsg describes the most recent call; when it is unrelated fall back to the code's text.
  if (!msg || (db && sqlite3_extended_errcode(db) != rc && (sqlite3_errcode(db) & 0xff) != (rc & 0xff))) {
    msg = sqlite3_errstr(rc);
  }
  return with_remedy(db, rc, msg);
}

// The first match wins, so a text that fits several faults takes the earliest one below.
DatabaseFault database_fault_of(const AppError& error) {
  if (error.kind() != AppError::Kind::Store) return DatabaseFault::None;
  const std::string& text = error.message();
  auto says = [&](std::string_view words) { return text.find(words) != std::string::npos; };
  auto says_code = [&](int rc) { return says(sqlite3_errstr(rc)); };
  if (says_code(SQLITE_BUSY)) return DatabaseFault::Locked;
  if (says_code(SQLITE_FULL)) return DatabaseFault::Full;
  // A broken schema is reported in words of its own that hold neither standard text, hence the
  // third search.
  if (says_code(SQLITE_CORRUPT) || says_code(SQLITE_NOTADB) || says("malformed database schema")) {
    return DatabaseFault::Damaged;
  }
  if (says_code(SQLITE_READONLY)) return DatabaseFault::ReadOnly;
  if (says_code(SQLITE_CANTOPEN)) return DatabaseFault::CannotOpen;
  if (says_code(SQLITE_IOERR)) return DatabaseFault::IoError;
  return DatabaseFault::None;
}

// SQLITE_LOCKED reads "database table is locked", which the search for the busy text does not
// match, so it needs its own test.
bool is_busy_error(const AppError& error) {
  // SQLITE_BUSY and SQLITE_LOCKED, with or without an extended code.
  return database_fault_of(error) == DatabaseFault::Locked ||
         (error.kind() == AppError::Kind::Store && error.message().find(sqlite3_errstr(SQLITE_LOCKED)) != std::string::npos);
}

const char* column_type_name(ColumnType type) {
  switch (type) {
    case ColumnType::Integer: return "Integer";
    case ColumnType::Real: return "Real";
    case ColumnType::Text: return "Text";
    case ColumnType::Blob: return "Blob";
    case ColumnType::Null: return "Null";
  }
  return "Null";
}

// The old statement is finalized first or it would leak, and the source is left null so that its
// destructor does not finalize the moved one. A pending bind error moves along.
Statement& Statement::operator=(Statement&& o) noexcept {
  if (this != &o) {
    if (stmt_) sqlite3_finalize(stmt_);
    db_ = o.db_;
    stmt_ = std::exchange(o.stmt_, nullptr);
    bind_rc_ = o.bind_rc_;
  }
  return *this;
}

Statement::~Statement() {
  if (stmt_) sqlite3_finalize(stmt_);
}

// Each bind overload keeps only the first failure and returns the statement, so calls can be
// chained; step reports the failure.
Statement& Statement::bind(int index, std::int64_t value) {
  int rc = sqlite3_bind_int64(stmt_, index, value);
  if (rc != SQLITE_OK && bind_rc_ == SQLITE_OK) bind_rc_ = rc;
  return *this;
}

Statement& Statement::bind(int index, double value) {
  int rc = sqlite3_bind_double(stmt_, index, value);
  if (rc != SQLITE_OK && bind_rc_ == SQLITE_OK) bind_rc_ = rc;
  return *this;
}

Statement& Statement::bind(int index, std::string_view value) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so the caller's buffer may go
  // away afterwards. Blobs are bound the same way.
  int rc = sqlite3_bind_text64(stmt_, index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  if (rc != SQLITE_OK && bind_rc_ == SQLITE_OK) bind_rc_ = rc;
  return *this;
}

Statement& Statement::bind_blob(int index, std::string_view bytes) {
  int rc = sqlite3_bind_blob64(stmt_, index, bytes.data(), bytes.size(), SQLITE_TRANSIENT);
  if (rc != SQLITE_OK && bind_rc_ == SQLITE_OK) bind_rc_ = rc;
  return *this;
}

Statement& Statement::bind(int index, std::nullptr_t) {
  int rc = sqlite3_bind_null(stmt_, index);
  if (rc != SQLITE_OK && bind_rc_ == SQLITE_OK) bind_rc_ = rc;
  return *this;
}

Result<bool> Statement::step() {
  // A failed bind stops the statement before it runs, since SQLite would treat the unbound
  // parameter as NULL. The code's general text is used because later calls may have replaced the
  // handle's message.
  if (bind_rc_ != SQLITE_OK) return AppError::store(sqlite3_errstr(bind_rc_));
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return sqlite_error(db_, rc);
}

Result<void> Statement::run() {
  while (true) {
    KELPA_ASSIGN_OR_RETURN(bool row, step());
    if (!row) return {};
  }
}

// Clearing the bindings keeps old values out of the next run, and clearing bind_rc_ lets step work
// again after a failed bind. The result of sqlite3_reset only repeats the last step's error, so it
// is ignored.
void Statement::reset() {
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
  bind_rc_ = SQLITE_OK;
}

// Ask for the type before reading the value: once SQLite has converted a column, its reported type
// is undefined.
ColumnType Statement::column_type(int col) const {
  switch (sqlite3_column_type(stmt_, col)) {
    case SQLITE_INTEGER: return ColumnType::Integer;
    case SQLITE_FLOAT: return ColumnType::Real;
    case SQLITE_TEXT: return ColumnType::Text;
    case SQLITE_BLOB: return ColumnType::Blob;
    default: return ColumnType::Null;
  }
}

std::string_view Statement::column_name(int col) const {
  const char* name = sqlite3_column_name(stmt_, col);
  return name ? std::string_view(name) : std::string_view();
}

// The view points into SQLite's memory and ends with the next step, reset or finalize. NULL and
// empty text both give an empty view; is_null tells them apart.
std::string_view Statement::column_view(int col) const {
  // The pointer first: converting the value to text may change the byte count.
  const unsigned char* text = sqlite3_column_text(stmt_, col);
  const int n = sqlite3_column_bytes(stmt_, col);
  return text ? std::string_view(reinterpret_cast<const char*>(text), static_cast<std::size_t>(n))
              : std::string_view();
}

std::span<const std::byte> Statement::column_blob_view(int col) const {
  const void* bytes = sqlite3_column_blob(stmt_, col);
  const int n = sqlite3_column_bytes(stmt_, col);
  return bytes ? std::span<const std::byte>(static_cast<const std::byte*>(bytes),
                                            static_cast<std::size_t>(n))
               : std::span<const std::byte>();
}

std::string Statement::column_text(int col) const { return std::string(column_view(col)); }

// The null test comes first in these optional readers because SQLite would otherwise hand back an
// empty text or zero for NULL.
std::optional<std::string> Statement::column_optional_text(int col) const {
  if (is_null(col)) return std::nullopt;
  return column_text(col);
}

std::optional<std::int64_t> Statement::column_optional_int64(int col) const {
  if (is_null(col)) return std::nullopt;
  return column_int64(col);
}

std::optional<double> Statement::column_optional_double(int col) const {
  if (is_null(col)) return std::nullopt;
  return column_double(col);
}

void Connection::close() {
  // Cached statements are finalized before the handle closes; with any left, sqlite3_close_v2
  // would keep the database open until the last one is gone.
  cache_.reset();
  if (db_) sqlite3_close_v2(db_);
  db_ = nullptr;
}

Connection& Connection::operator=(Connection&& o) noexcept {
  if (this != &o) {
    close();
    db_ = std::exchange(o.db_, nullptr);
    // The map itself stays where it is on the heap, so pointers from prepare_cached remain valid
    // after the move.
    cache_ = std::move(o.cache_);
  }
  return *this;
}

Connection::~Connection() { close(); }

Result<Connection> Connection::open(const std::filesystem::path& path) {
  sqlite3* db = nullptr;
  // SQLITE_OPEN_NOMUTEX drops SQLite's lock on the connection, so two threads must not use one
  // connection at the same time.
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
  int rc = sqlite3_open_v2(path.c_str(), &db, flags, backed_shm_vfs_name());
  if (rc != SQLITE_OK) {
    // SQLite usually returns a handle even when opening fails. The error is built first because
    // its text comes from that handle, which then still has to be closed.
    AppError err = sqlite_error(db, rc);
    sqlite3_close_v2(db);
    return err;
  }
  sqlite3_extended_result_codes(db, 1);
  return Connection(db);
}

Result<void> Connection::exec(std::string_view sql) {
  // sqlite3_exec needs a terminating zero, which a string_view does not promise.
  std::string owned(sql);
  char* err = nullptr;
  int rc = sqlite3_exec(db_, owned.c_str(), nullptr, nullptr, &err);
  if (rc != SQLITE_OK) {
    std::string msg = err ? err : sqlite3_errstr(rc);
    sqlite3_free(err);
    return with_remedy(db_, sqlite3_extended_errcode(db_), std::move(msg));
  }
  return {};
}

Result<Statement> Connection::prepare(std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  // The length is passed, so no terminator is needed. The tail is ignored: only the first
  // statement in sql is compiled.
  int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
  if (rc != SQLITE_OK) return sqlite_error(db_, rc);
  return Statement(db_, stmt);
}

// Map nodes do not move when the map grows, so the pointer lasts until the connection is closed or
// assigned over. The statement comes back as its last user left it, so it needs a reset between
// uses. A failed prepare caches nothing.
Result<Statement*> Connection::prepare_cached(std::string_view sql) {
  if (!cache_) cache_ = std::make_unique<std::unordered_map<std::string, Statement>>();
  std::string key(sql);
  if (auto it = cache_->find(key); it != cache_->end()) return &it->second;
  KELPA_ASSIGN_OR_RETURN(Statement st, prepare(sql));
  return &cache_->emplace(std::move(key), std::move(st)).first->second;
}

Result<Transaction> Transaction::begin(Connection& conn) {
  // A deferred transaction takes no lock yet, so a busy error shows up at a later statement.
  KELPA_TRY(conn.exec("BEGIN DEFERRED"));
  return Transaction(&conn);
}

Transaction::~Transaction() {
  // A destructor cannot report a failure, so the result is dropped. The Connection must outlive
  // the transaction and stay at the same address.
  if (conn_) (void)conn_->exec("ROLLBACK");
}

Result<void> Transaction::commit() {
  // Taking the pointer first keeps the destructor from rolling back again, and means commit may be
  // called only once.
  Connection* conn = std::exchange(conn_, nullptr);
  auto r = conn->exec("COMMIT");
  // A COMMIT refused as busy leaves the transaction open, so it is ended here, and the caller gets
  // the COMMIT's error.
  if (!r) (void)conn->exec("ROLLBACK");
  return r;
}

}  // namespace kelpa::store
