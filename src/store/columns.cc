/*
 * Reads typed values from the current row of a Statement. Each getter compares the storage class
 * SQLite reports with the expected one before reading, because SQLite's own column calls convert a
 * mismatch silently. The optional getters map NULL to an empty optional, while the plain ones
 * refuse it. Only single_int moves the statement, stepping it through single_row.
 */
#include "store/columns.h"

namespace kelpa::store {

// A text value in column 2 named size gives "Invalid column type Text at index: 2, name: size".
AppError wrong_column_type(const Statement& st, int col) {
  return AppError::store(std::string("Invalid column type ") +
                         column_type_name(st.column_type(col)) + " at index: " +
                         std::to_string(col) + ", name: " + std::string(st.column_name(col)));
}

namespace detail {
AppError no_row() { return AppError::store("Query returned no rows"); }
AppError extra_row() { return AppError::store("Query returned more than one row"); }
}  // namespace detail

Result<std::string> text_column(const Statement& st, int col) {
  if (st.column_type(col) != ColumnType::Text) return wrong_column_type(st, col);
  return st.column_text(col);
}

Result<std::optional<std::string>> optional_text_column(const Statement& st, int col) {
  const ColumnType type = st.column_type(col);
  // NULL has to be tested first, since the check for Text below would refuse it.
  if (type == ColumnType::Null) return std::optional<std::string>();
  if (type != ColumnType::Text) return wrong_column_type(st, col);
  return std::optional<std::string>(st.column_text(col));
}

Result<std::string_view> text_view_column(const Statement& st, int col) {
  if (st.column_type(col) != ColumnType::Text) return wrong_column_type(st, col);
  return st.column_view(col);
}

Result<std::optional<std::string_view>> optional_text_view_column(const Statement& st, int col) {
  const ColumnType type = st.column_type(col);
  if (type == ColumnType::Null) return std::optional<std::string_view>();
  if (type != ColumnType::Text) return wrong_column_type(st, col);
  return std::optional<std::string_view>(st.column_view(col));
}

Result<std::int64_t> int_column(const Statement& st, int col) {
  if (st.column_type(col) != ColumnType::Integer) return wrong_column_type(st, col);
  return st.column_int64(col);
}

Result<std::optional<std::int64_t>> optional_int_column(const Statement& st, int col) {
  const ColumnType type = st.column_type(col);
  if (type == ColumnType::Null) return std::optional<std::int64_t>();
  if (type != ColumnType::Integer) return wrong_column_type(st, col);
  return std::optional<std::int64_t>(st.column_int64(col));
}

Result<double> real_column(const Statement& st, int col) {
  const ColumnType type = st.column_type(col);
  if (type == ColumnType::Real) return st.column_double(col);
  // Widening is exact up to 2^53; beyond that low digits can round, as 9007199254740993 becomes
  // 9007199254740992.
  if (type == ColumnType::Integer) return static_cast<double>(st.column_int64(col));
  return wrong_column_type(st, col);
}

Result<std::int64_t> single_int(Statement& st) {
  // int_column returns a plain number, so the value survives the second step single_row makes.
  return single_row(st, [](const Statement& row) { return int_column(row, 0); });
}

}  // namespace kelpa::store
