/*
 * Appends JSON tokens to one string as the caller names them. need_comma_ is the only state
 * besides that string: before_value() turns it into a comma, while opening a container or writing
 * a key clears it. Nesting is not checked, so the caller must pair each begin with its end and
 * call key() before each member's value.
 */
#include "parser/detail/json_writer.h"

#include <charconv>

#include "parser/text.h"

namespace kelpa::parser::detail {

void JsonWriter::before_value() {
  if (need_comma_) out_.push_back(',');
  need_comma_ = true;
}

void JsonWriter::begin_object() {
  before_value();
  out_.push_back('{');
  need_comma_ = false;
}

void JsonWriter::end_object() {
  out_.push_back('}');
  // An empty container leaves the flag false, so it is set here for the next sibling.
  need_comma_ = true;
}

void JsonWriter::begin_array() {
  before_value();
  out_.push_back('[');
  need_comma_ = false;
}

void JsonWriter::end_array() {
  out_.push_back(']');
  need_comma_ = true;
}

// string() writes any comma before the key and sets the flag; clearing it keeps a comma from
// following the colon.
void JsonWriter::key(std::string_view name) {
  string(name);
  out_.push_back(':');
  need_comma_ = false;
}

void JsonWriter::string(std::string_view text) {
  before_value();
  // Records hold UTF-8, but paths reach them from the file system; writing invalid bytes
  // would produce a text that the reader refuses, so they are replaced instead.
  std::string repaired;
  if (text::utf8_error(text)) {
    repaired = text::lossy_utf8(text);
    // `text` now views `repaired`, which therefore has to live until the loop ends.
    text = repaired;
  }
  static constexpr char HEX[] = "0123456789abcdef";
  out_.push_back('"');
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out_ += "\\\""; break;
      case '\\': out_ += "\\\\"; break;
      case '\b': out_ += "\\b"; break;
      case '\t': out_ += "\\t"; break;
      case '\n': out_ += "\\n"; break;
      case '\f': out_ += "\\f"; break;
      case '\r': out_ += "\\r"; break;
      default:
        if (c < 0x20) {
          out_ += "\\u00";
          out_.push_back(HEX[c >> 4]);
          out_.push_back(HEX[c & 0xF]);
        } else {
          out_.push_back(ch);
        }
    }
  }
  out_.push_back('"');
}

void JsonWriter::boolean(bool value) {
  before_value();
  out_ += value ? "true" : "false";
}

void JsonWriter::null() {
  before_value();
  out_ += "null";
}

void JsonWriter::number(std::uint64_t value) {
  before_value();
  // The longest values, 18446744073709551615 and -9223372036854775808, take 20 characters, so the
  // conversion cannot run out of room.
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, value);
  out_.append(buf, res.ptr);
}

void JsonWriter::number(std::int64_t value) {
  before_value();
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, value);
  out_.append(buf, res.ptr);
}

}  // namespace kelpa::parser::detail
