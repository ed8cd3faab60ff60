// Typed column reads. A column whose storage class is not the one the statement expects is a
// Store error that names the index, the column and the type found, so a damaged cache row
// surfaces as an error instead of a silently coerced value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/error.h"
#include "store/db.h"

namespace kelpa::store {

Result<std::string> text_column(const Statement& st, int col);
Result<std::optional<std::string>> optional_text_column(const Statement& st, int col);
Result<std::int64_t> int_column(const Statement& st, int col);
Result<std::optional<std::int64_t>> optional_int_column(const Statement& st, int col);
// An integer value is accepted and widened.
Result<double> real_column(const Statement& st, int col);

}  // namespace kelpa::store
