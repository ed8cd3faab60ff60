#pragma once

// The error of the stored-record JSON reader and of the config.json reader: one message that
// ends with " at line L column C", the position at which the reader found the fault.

#include <string>

#include "parser/expected.h"

namespace kelpa::parser {

struct JsonError {
  std::string message;
  bool operator==(const JsonError&) const = default;
};

template <class T>
using JsonResult = Expected<T, JsonError>;

}  // namespace kelpa::parser
