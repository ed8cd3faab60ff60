/*
 * Builds the messages for refused JSON values; describe supplies the wording of the value found,
 * and read_string_array reports through invalid_type.
 */
#include "core/json_read.h"

namespace kelpa {

namespace {

// Scalars are shown with their value, arrays and objects by kind only, which keeps messages short.
// Strings are dumped quoted and escaped, with invalid UTF-8 replaced so that building an error
// cannot itself throw.
std::string describe(const Json& found) {
  switch (found.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return std::string("boolean `") + (found.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return "integer `" + found.dump() + "`";
    case Json::value_t::number_float: return "floating point `" + found.dump() + "`";
    case Json::value_t::string: return "string " + found.dump(-1, ' ', false, Json::error_handler_t::replace);
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    default: return "value";
  }
}

}  // namespace

std::string invalid_type(const Json& found, std::string_view expected) {
  return "invalid type: " + describe(found) + ", expected " + std::string(expected);
}

std::string invalid_value(const Json& found, std::string_view expected) {
  return "invalid value: " + describe(found) + ", expected " + std::string(expected);
}

std::string missing_field(std::string_view name) { return "missing field `" + std::string(name) + "`"; }

// Names are listed in the order given, separated by commas.
std::string unknown_variant(std::string_view found, std::initializer_list<std::string_view> expected) {
  std::string out = "unknown variant `" + std::string(found) + "`, expected one of ";
  bool first = true;
  for (auto e : expected) {
    if (!first) out += ", ";
    out += "`" + std::string(e) + "`";
    first = false;
  }
  return out;
}

// A value that is not an array leaves `out` untouched. A bad item stops the loop with the earlier
// ones kept: ["a", 1] leaves "a" in `out` and reports "invalid type: integer `1`, expected a
// string".
bool read_string_array(const Json& value, std::vector<std::string>& out, std::string& error) {
  if (!value.is_array()) {
    error = invalid_type(value, "a sequence");
    return false;
  }
  out.clear();
  out.reserve(value.size());
  for (const Json& item : value) {
    if (!item.is_string()) {
      error = invalid_type(item, "a string");
      return false;
    }
    out.push_back(item.get<std::string>());
  }
  return true;
}

}  // namespace kelpa
