// A small RAII layer over SQLite's C interface: connections, prepared statements and
// transactions. Every failure comes back as AppError::store with SQLite's own text.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>

#include "core/error.h"

namespace kelpa::store {

// The way out named in the error of a call that found the cache damaged.
inline constexpr const char* DAMAGED_CACHE_REMEDY =
    "With KELPA Dashboard closed, move that file and the -wal and -shm files beside it away; the next start "
    "builds a new cache, with default settings.";
// The way out named in the error of a call refused because the cache's shared index was lost.
inline constexpr const char* LOST_INDEX_REMEDY = "Quit KELPA Dashboard and start it again.";

// Builds the Store error for a failed SQLite call on `db` (its current error message). A
// database SQLite finds damaged, or whose shared index was lost (backed_shm_vfs.h), gets the
// file's path and the way out after SQLite's words.
AppError sqlite_error(sqlite3* db, int rc);

// What a failed database call says about the database file itself.
enum class DatabaseFault {
  None,        // nothing about the file (or not a database error at all)
  Locked,      // another connection holds a lock past the busy timeout
  Full,        // the file system has no room left
  ReadOnly,    // the file, or a file beside it, cannot be written
  CannotOpen,  // the file, or a file beside it, cannot be opened or created
  IoError,     // the system refused a read or write
  Damaged,     // corrupt, or not a database at all
};

// Reads the fault from a Store error's text, which carries SQLite's own words for its result
// code whatever the layers above put around them.
DatabaseFault database_fault_of(const AppError& error);

// Whether an error is SQLite's for a cache that another connection kept locked past the busy
// timeout: worth trying again later, unlike most store errors.
bool is_busy_error(const AppError& error);

// The storage class of one value of a result row.
enum class ColumnType { Integer, Real, Text, Blob, Null };

// "Integer", "Real", "Text", "Blob" or "Null".
const char* column_type_name(ColumnType type);

class Statement {
 public:
  Statement() = default;
  Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  Statement(Statement&& o) noexcept : db_(o.db_), stmt_(std::exchange(o.stmt_, nullptr)) {}
  Statement& operator=(Statement&& o) noexcept;
  ~Statement();

  // Parameters are 1-based, as in SQLite. Binding copies text (SQLITE_TRANSIENT).
  Statement& bind(int index, std::int64_t value);
  Statement& bind(int index, int value) { return bind(index, static_cast<std::int64_t>(value)); }
  Statement& bind(int index, double value);
  Statement& bind(int index, std::string_view value);
  Statement& bind(int index, const char* value) { return bind(index, std::string_view(value)); }
  Statement& bind(int index, const std::string& value) { return bind(index, std::string_view(value)); }
  Statement& bind(int index, std::nullptr_t);
  // The bytes as a blob: any bytes, NUL included, compared as bytes.
  Statement& bind_blob(int index, std::string_view bytes);
  template <class T>
  Statement& bind(int index, const std::optional<T>& value) {
    return value ? bind(index, *value) : bind(index, nullptr);
  }
  // Binds every argument in order from parameter 1.
  template <class... Ts>
  Statement& bind_all(const Ts&... values) {
    int i = 0;
    (bind(++i, values), ...);
    return *this;
  }

  // Steps once: true when a row is ready, false when done. A bind failure surfaces here.
  Result<bool> step();
  // Steps to completion, ignoring rows.
  Result<void> run();
  void reset();

  // Steps through every row and hands each to `on_row(const Statement&)`, which returns
  // nothing or a Result<void>; its first error ends the loop and is returned.
  template <class F>
  Result<void> for_each_row(F&& on_row) {
    while (true) {
      KELPA_ASSIGN_OR_RETURN(bool more, step());
      if (!more) return {};
      if constexpr (std::is_void_v<std::invoke_result_t<F&, const Statement&>>) {
        on_row(std::as_const(*this));
      } else {
        KELPA_TRY(on_row(std::as_const(*this)));
      }
    }
  }

  // The reads below take the current row. A view is valid until the statement steps, resets
  // or is destroyed, and until another read of the same column in a different form.
  int column_count() const { return sqlite3_column_count(stmt_); }
  ColumnType column_type(int col) const;
  // The name the statement gives the column ("" when it has none).
  std::string_view column_name(int col) const;
  bool is_null(int col) const { return sqlite3_column_type(stmt_, col) == SQLITE_NULL; }
  // The text of the column (a number is converted to its text, as SQLite does); NULL is "".
  std::string_view column_view(int col) const;
  // The bytes of the column (a text's own bytes); NULL and an empty blob are empty.
  std::span<const std::byte> column_blob_view(int col) const;
  std::int64_t column_int64(int col) const { return sqlite3_column_int64(stmt_, col); }
  double column_double(int col) const { return sqlite3_column_double(stmt_, col); }
  std::string column_text(int col) const;
  std::optional<std::string> column_optional_text(int col) const;
  std::optional<std::int64_t> column_optional_int64(int col) const;
  std::optional<double> column_optional_double(int col) const;

  sqlite3_stmt* raw() const { return stmt_; }

 private:
  sqlite3* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
  int bind_rc_ = SQLITE_OK;
};

class Connection {
 public:
  Connection() = default;
  explicit Connection(sqlite3* db) : db_(db) {}
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  Connection(Connection&& o) noexcept
      : db_(std::exchange(o.db_, nullptr)), cache_(std::move(o.cache_)) {}
  Connection& operator=(Connection&& o) noexcept;
  ~Connection();

  // Opens read-write, creating the file, URI names allowed, without SQLite's own mutex
  // (a connection is used by one job at a time), through the layer of backed_shm_vfs.h.
  static Result<Connection> open(const std::filesystem::path& path);

  // Runs one or more statements separated by semicolons.
  Result<void> exec(std::string_view sql);
  Result<Statement> prepare(std::string_view sql);
  // A statement prepared once and kept for the life of the connection, for the writes that
  // run the same SQL many times (one project after another). The caller resets it before use
  // and leaves it reset or run to completion, so that it holds no read lock while cached.
  Result<Statement*> prepare_cached(std::string_view sql);
  // Prepares, binds and runs one statement; returns the number of changed rows.
  template <class... Ts>
  Result<std::int64_t> execute(std::string_view sql, const Ts&... values) {
    KELPA_ASSIGN_OR_RETURN(Statement st, prepare(sql));
    st.bind_all(values...);
    KELPA_TRY(st.run());
    return static_cast<std::int64_t>(sqlite3_changes64(db_));
  }

  // False while a transaction is open on the connection.
  bool autocommit() const { return sqlite3_get_autocommit(db_) != 0; }
  std::int64_t changes() const { return sqlite3_changes64(db_); }
  std::int64_t last_insert_rowid() const { return sqlite3_last_insert_rowid(db_); }
  sqlite3* raw() const { return db_; }

 private:
  void close();

  sqlite3* db_ = nullptr;
  // Finalized before the connection closes.
  std::unique_ptr<std::unordered_map<std::string, Statement>> cache_;
};

// A cached statement of the connection (prepare_cached) lent for one use: reset when taken and
// again when given back on any way out, so that between uses it holds no lock.
class ReusedStatement {
 public:
  static Result<ReusedStatement> prepare(Connection& conn, std::string_view sql) {
    KELPA_ASSIGN_OR_RETURN(Statement * st, conn.prepare_cached(sql));
    st->reset();
    return ReusedStatement(st);
  }
  ReusedStatement(ReusedStatement&& o) noexcept : st_(std::exchange(o.st_, nullptr)) {}
  ReusedStatement(const ReusedStatement&) = delete;
  ReusedStatement& operator=(const ReusedStatement&) = delete;
  ReusedStatement& operator=(ReusedStatement&&) = delete;
  ~ReusedStatement() {
    if (st_) st_->reset();
  }
  Statement* operator->() { return st_; }
  Statement& operator*() { return *st_; }

 private:
  explicit ReusedStatement(Statement* st) : st_(st) {}
  Statement* st_;
};

// "BEGIN DEFERRED" on construction through begin(); "COMMIT" on commit(); "ROLLBACK" when
// destroyed without a commit, so an early error return undoes the statements before it.
class Transaction {
 public:
  static Result<Transaction> begin(Connection& conn);
  // Takes over a transaction the caller has just begun in another mode (for example
  // "BEGIN IMMEDIATE").
  static Transaction adopt(Connection& conn) { return Transaction(&conn); }
  Transaction(Transaction&& o) noexcept : conn_(std::exchange(o.conn_, nullptr)) {}
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  Transaction& operator=(Transaction&&) = delete;
  ~Transaction();
  Result<void> commit();

 private:
  explicit Transaction(Connection* conn) : conn_(conn) {}
  Connection* conn_;
};

}  // namespace kelpa::store
