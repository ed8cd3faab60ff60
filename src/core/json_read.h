// The JSON reader's wording for refused values, shared by argument decoding and the record
// readers, so the user interface sees one style of message.
#pragma once

#include <string>
#include <vector>
#include <initializer_list>
#include <string_view>

#include "core/json.h"

namespace kelpa {

// "invalid type: floating point `1.5`, expected i64", naming what was found.
std::string invalid_type(const Json& found, std::string_view expected);

// "invalid value: integer `256`, expected u8".
std::string invalid_value(const Json& found, std::string_view expected);

// "missing field `name`".
std::string missing_field(std::string_view name);

// "unknown variant `x`, expected one of `a`, `b`".
std::string unknown_variant(std::string_view found, std::initializer_list<std::string_view> expected);

// Reads an array of strings; on failure returns false with the message in `error`.
bool read_string_array(const Json& value, std::vector<std::string>& out, std::string& error);

}  // namespace kelpa
