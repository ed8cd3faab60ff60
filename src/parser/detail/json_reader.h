#pragma once

// A strict pull reader for the stored records and for config.json. Its messages and its
// acceptance rules follow the stored format: duplicate keys are refused before their second
// value is read, nesting is limited to 127 levels, and every failure carries the line and
// column at which the reader stood. The first failure sticks; later calls keep returning false.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "parser/json_error.h"

namespace kelpa::parser::detail {

class JsonReader {
 public:
  static constexpr int END = -1;
  // Arrays and objects nested this deep or deeper are refused, which also bounds the stack.
  static constexpr int MAX_DEPTH = 128;

  explicit JsonReader(std::string_view text) : text_(text) {}

  // Skips white space and returns the next byte without consuming it, or END.
  int peek_token();

  [[nodiscard]] bool failed() const { return error_.has_value(); }
  [[nodiscard]] JsonError error() const { return error_.value_or(JsonError{}); }

  // Records `message` at the current position; always returns false.
  bool fail(std::string_view message);
  // Reads the value that stands where `expected` was wanted, to name it in the message.
  bool fail_invalid_type(std::string_view expected);

  bool read_string(std::string& out);
  bool read_bool(bool& out);
  bool read_u8(std::uint8_t& out);
  bool read_u64(std::uint64_t& out);
  bool read_i64(std::int64_t& out);
  // Consumes a null if one comes next and says so in `was_null`.
  bool take_null(bool& was_null);
  bool skip_value();

  enum class Next { value, end, error };
  // Arrays: enter_array() at '[', next_element() before each element, end_array() after
  // next_element() said end (or to check that no element follows).
  bool enter_array();
  Next next_element(bool& first);
  bool end_array();
  // Objects: enter_object() at '{', next_key() before each member, then object_colon() and
  // the value; end_object() once next_key() said end.
  bool enter_object();
  Next next_key(bool& first, std::string& key);
  bool object_colon();
  bool end_object();

  // Succeeds when only white space is left.
  bool finish();

 private:
  struct Number {
    enum class Kind { unsigned_int, negative_int, floating } kind = Kind::unsigned_int;
    std::uint64_t u = 0;
    std::int64_t i = 0;
    double f = 0;
  };

  bool parse_ident(std::string_view rest);
  bool parse_number(Number& out);
  bool parse_string(std::string& out);
  bool parse_hex4(std::uint32_t& out);
  bool read_number(Number& out, std::string_view expected);
  static std::string describe(const Number& n);

  std::string_view text_;
  std::size_t pos_ = 0;
  int depth_ = 0;
  std::optional<JsonError> error_;
};

}  // namespace kelpa::parser::detail
