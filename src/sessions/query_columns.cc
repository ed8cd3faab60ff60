/*
 * Reads SQLite result columns strictly: the storage class is checked before the value is fetched,
 * so a mismatch becomes a store error instead of SQLite's silent conversion. The optional readers
 * map NULL to an empty optional, while the plain ones reject it. The statement must already stand
 * on a row, except for single_int, which steps it itself.
 */
#include "sessions/query_columns.h"

#include <limits>

namespace kelpa::sessions::detail {

namespace {

const char* type_name(int type) {
  switch (type) {
    case SQLITE_INTEGER: return "Integer";
    case SQLITE_FLOAT: return "Real";
    case SQLITE_TEXT: return "Text";
    case SQLITE_BLOB: return "Blob";
    default: return "Null";
  }
}

AppError wrong_type(const store::Statement& st, int col) {
  // Null when SQLite runs out of memory.
  const char* name = sqlite3_column_name(st.raw(), col);
  return AppError::store(std::string("Invalid column type ") +
                         type_name(sqlite3_column_type(st.raw(), col)) + " at index: " +
                         std::to_string(col) + ", name: " + (name ? name : ""));
}

int type_of(const store::Statement& st, int col) { return sqlite3_column_type(st.raw(), col); }

}  // namespace

Result<std::string> text_column(const store::Statement& st, int col) {
  if (type_of(st, col) != SQLITE_TEXT) return wrong_type(st, col);
  return st.column_text(col);
}

Result<std::optional<std::string>> optional_text_column(const store::Statement& st, int col) {
  int type = type_of(st, col);
  if (type == SQLITE_NULL) return std::optional<std::string>();
  if (type != SQLITE_TEXT) return wrong_type(st, col);
  return std::optional<std::string>(st.column_text(col));
}

Result<std::int64_t> int_column(const store::Statement& st, int col) {
  if (type_of(st, col) != SQLITE_INTEGER) return wrong_type(st, col);
  return st.column_int64(col);
}

Result<std::optional<std::int64_t>> optional_int_column(const store::Statement& st, int col) {
  int type = type_of(st, col);
  if (type == SQLITE_NULL) return std::optional<std::int64_t>();
  if (type != SQLITE_INTEGER) return wrong_type(st, col);
  return std::optional<std::int64_t>(st.column_int64(col));
}

Result<double> real_column(const store::Statement& st, int col) {
  int type = type_of(st, col);
  if (type == SQLITE_FLOAT) return st.column_double(col);
  // Integers are widened rather than refused; beyond 2^53 the double can lose the last digits.
  if (type == SQLITE_INTEGER) return static_cast<double>(st.column_int64(col));
  return wrong_type(st, col);
}

// Reads column 0 of the next row and ignores later ones; a NULL there, as SUM gives over no rows,
// is a type error.
Result<std::int64_t> single_int(store::Statement& st) {
  KELPA_ASSIGN_OR_RETURN(bool row, st.step());
  if (!row) return AppError::store("Query returned no rows");
  return int_column(st, 0);
}

std::int64_t page_offset(std::int64_t page, std::int64_t page_size) {
  std::int64_t offset = 0;
  // Pages count from 1, so page 3 of 50 starts at 100. An overflowing product becomes the maximum,
  // because SQLite would read a wrapped negative OFFSET as 0.
  if (__builtin_mul_overflow(page - 1, page_size, &offset)) {
    return std::numeric_limits<std::int64_t>::max();
  }
  return offset;
}

}  // namespace kelpa::sessions::detail
