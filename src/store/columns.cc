#include "store/columns.h"

namespace kelpa::store {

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

AppError wrong_type(const Statement& st, int col) {
  const char* name = sqlite3_column_name(st.raw(), col);
  return AppError::store(std::string("Invalid column type ") +
                         type_name(sqlite3_column_type(st.raw(), col)) + " at index: " +
                         std::to_string(col) + ", name: " + (name ? name : ""));
}

int type_of(const Statement& st, int col) { return sqlite3_column_type(st.raw(), col); }

}  // namespace

Result<std::string> text_column(const Statement& st, int col) {
  if (type_of(st, col) != SQLITE_TEXT) return wrong_type(st, col);
  return st.column_text(col);
}

Result<std::optional<std::string>> optional_text_column(const Statement& st, int col) {
  int type = type_of(st, col);
  if (type == SQLITE_NULL) return std::optional<std::string>();
  if (type != SQLITE_TEXT) return wrong_type(st, col);
  return std::optional<std::string>(st.column_text(col));
}

Result<std::int64_t> int_column(const Statement& st, int col) {
  if (type_of(st, col) != SQLITE_INTEGER) return wrong_type(st, col);
  return st.column_int64(col);
}

Result<std::optional<std::int64_t>> optional_int_column(const Statement& st, int col) {
  int type = type_of(st, col);
  if (type == SQLITE_NULL) return std::optional<std::int64_t>();
  if (type != SQLITE_INTEGER) return wrong_type(st, col);
  return std::optional<std::int64_t>(st.column_int64(col));
}

Result<double> real_column(const Statement& st, int col) {
  int type = type_of(st, col);
  if (type == SQLITE_FLOAT) return st.column_double(col);
  if (type == SQLITE_INTEGER) return static_cast<double>(st.column_int64(col));
  return wrong_type(st, col);
}

}  // namespace kelpa::store
