// Typed column reads. A column whose storage class is not the one the statement expects is a
// Store error that names the index, the column and the type found, so a damaged cache row
// surfaces as an error instead of a silently coerced value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "core/error.h"
#include "store/db.h"

namespace kelpa::store {

Result<std::string> text_column(const Statement& st, int col);
Result<std::optional<std::string>> optional_text_column(const Statement& st, int col);
// The text in place, valid as long as Statement::column_view's is.
Result<std::string_view> text_view_column(const Statement& st, int col);
Result<std::optional<std::string_view>> optional_text_view_column(const Statement& st, int col);
Result<std::int64_t> int_column(const Statement& st, int col);
Result<std::optional<std::int64_t>> optional_int_column(const Statement& st, int col);
// An integer value is accepted and widened.
Result<double> real_column(const Statement& st, int col);

// The error a type check reports for the value at `col` of the current row.
AppError wrong_column_type(const Statement& st, int col);

namespace detail {
AppError no_row();
AppError extra_row();
}  // namespace detail

// Reads the one row of a statement that yields exactly one (an aggregate, a lookup that must
// hit): `read(const Statement&)` returns a Result<T> that owns its values, since the
// statement steps once more to make sure no second row follows. No row, or a second row,
// is a Store error.
template <class F>
auto single_row(Statement& st, F&& read) -> std::invoke_result_t<F&, const Statement&> {
  KELPA_ASSIGN_OR_RETURN(bool row, st.step());
  if (!row) return detail::no_row();
  auto value = read(std::as_const(st));
  if (!value) return value;
  KELPA_ASSIGN_OR_RETURN(bool another, st.step());
  if (another) return detail::extra_row();
  return value;
}

// The one row of an aggregate statement such as SELECT COUNT(*): column 0 as an integer.
Result<std::int64_t> single_int(Statement& st);

}  // namespace kelpa::store
