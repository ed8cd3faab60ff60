#pragma once

// Compact JSON writer for the stored records: no white space between tokens, control
// characters escaped, everything else (non-ASCII included) written as UTF-8.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kelpa::parser::detail {

class JsonWriter {
 public:
  void begin_object();
  void end_object();
  void begin_array();
  void end_array();
  void key(std::string_view name);

  void string(std::string_view text);
  void boolean(bool value);
  void null();
  void number(std::uint64_t value);
  void number(std::int64_t value);

  [[nodiscard]] const std::string& text() const { return out_; }
  [[nodiscard]] std::string take() { return std::move(out_); }

 private:
  // A value or key opens with a comma unless it is the first in its container or follows a key.
  void before_value();

  std::string out_;
  bool need_comma_ = false;
};

}  // namespace kelpa::parser::detail
