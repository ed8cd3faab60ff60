/*
 * Walks forward through a JSON text and hands the caller the values it asks for, without building
 * a tree. The read_ methods look at the next byte through peek_token() and let a parse_ method
 * consume the token; on a mismatch fail_invalid_type() reads what stands there so that the message
 * can name it. They share pos_, the next unread byte, depth_, the number of open containers, and
 * error_, which fail() sets once. The caller drives each container: enter it, call next_element()
 * or next_key() with the same `first` flag until it says end, then close it. The text is only
 * viewed, so its bytes must outlive the reader.
 */
#include "parser/detail/json_reader.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "parser/text.h"

namespace kelpa::parser::detail {

namespace {

// JSON allows just these four as white space; std::isspace would also let form feed and vertical
// tab through.
bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The found-string text of a type error: the text in quotation marks with the usual escapes.
std::string quoted_for_message(std::string_view s) {
  static constexpr char HEX[] = "0123456789abcdef";
  std::string out = "\"";
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          out += "\\u{";
          if (c >> 4) out.push_back(HEX[c >> 4]);
          out.push_back(HEX[c & 0xF]);
          out.push_back('}');
        } else {
          out.push_back(ch);
        }
    }
  }
  out.push_back('"');
  return out;
}

// Prints the fewest digits that read back as the same double, then makes sure the text still looks
// like a float: 1.5 stays 1.5, 2 becomes 2.0 and 100000, which to_chars writes as 1e+05, becomes
// 1e5.
std::string shortest_float(double f) {
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, f);
  std::string s(buf, res.ptr);
  if (const auto e = s.find('e'); e != std::string::npos) {
    // 1e+20 -> 1e20, 1e-07 -> 1e-7
    std::string mantissa = s.substr(0, e);
    std::string exponent = s.substr(e + 1);
    bool negative = false;
    if (!exponent.empty() && (exponent[0] == '+' || exponent[0] == '-')) {
      negative = exponent[0] == '-';
      exponent.erase(0, 1);
    }
    while (exponent.size() > 1 && exponent[0] == '0') exponent.erase(0, 1);
    return mantissa + "e" + (negative ? "-" : "") + exponent;
  }
  if (s.find('.') == std::string::npos) s += ".0";
  return s;
}

}  // namespace

int JsonReader::peek_token() {
  while (pos_ < text_.size() && is_json_space(text_[pos_])) ++pos_;
  // The cast keeps byte 0xFF at 255; as a signed char it would be -1 and pass for END.
  return pos_ < text_.size() ? static_cast<unsigned char>(text_[pos_]) : END;
}

// Keeps the first error, since later ones are mostly consequences of it. The constant false lets
// callers write `return fail(...)`.
bool JsonReader::fail(std::string_view message) {
  if (error_) return false;
  // The column of the byte the reader was looking at, or of the last byte at the end.
  const std::size_t at = std::min(pos_ + 1, text_.size());
  std::size_t line = 1;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < at && i < pos_; ++i) {
    if (text_[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  const std::size_t column = at - line_start;
  error_ = JsonError{std::string(message) + " at line " + std::to_string(line) + " column " +
                     std::to_string(column)};
  return false;
}

// Scalars are consumed before the error is recorded, so its column lies past them; for an array or
// object the reader stays at the bracket. If the value is itself malformed, that error is reported
// instead of the type mismatch.
bool JsonReader::fail_invalid_type(std::string_view expected) {
  std::string found;
  switch (peek_token()) {
    case 'n':
      if (!parse_ident("null")) return false;
      found = "null";
      break;
    case 't':
      if (!parse_ident("true")) return false;
      found = "boolean `true`";
      break;
    case 'f':
      if (!parse_ident("false")) return false;
      found = "boolean `false`";
      break;
    case '"': {
      std::string s;
      if (!parse_string(s)) return false;
      found = "string " + quoted_for_message(s);
      break;
    }
    case '[': found = "sequence"; break;
    case '{': found = "map"; break;
    default: {
      const int c = peek_token();
      if (c == '-' || (c >= '0' && c <= '9')) {
        Number n;
        if (!parse_number(n)) return false;
        found = describe(n);
        break;
      }
      if (c == END) return fail("EOF while parsing a value");
      return fail("expected value");
    }
  }
  return fail("invalid type: " + found + ", expected " + std::string(expected));
}

// Matches the whole word from pos_, first letter included, and stops at the first byte that
// differs, so the column points there. What follows the word is left to the next call: in "nullx"
// the x is still unread.
bool JsonReader::parse_ident(std::string_view word) {
  for (const char expected : word) {
    if (pos_ >= text_.size()) return fail("EOF while parsing a value");
    if (text_[pos_] != expected) return fail("expected ident");
    ++pos_;
  }
  return true;
}

std::string JsonReader::describe(const Number& n) {
  switch (n.kind) {
    case Number::Kind::unsigned_int: return "integer `" + std::to_string(n.u) + "`";
    case Number::Kind::negative_int: return "integer `" + std::to_string(n.i) + "`";
    case Number::Kind::floating: return "floating point `" + shortest_float(n.f) + "`";
  }
  return {};
}

// Expects pos_ at a minus sign or a digit. It first checks the JSON grammar while moving pos_ over
// the number, then converts: to an integer where there is no fraction or exponent and the value
// fits, otherwise to a double. `out` is written only on success.
bool JsonReader::parse_number(Number& out) {
  const std::size_t start = pos_;
  const bool negative = text_[pos_] == '-';
  if (negative) ++pos_;
  if (pos_ >= text_.size()) return fail("EOF while parsing a value");
  if (!text::is_ascii_digit(text_[pos_])) return fail("invalid number");
  if (text_[pos_] == '0') {
    ++pos_;
    // A leading zero must stand alone: 0 and 0.5 pass, 01 is refused at the 1.
    if (pos_ < text_.size() && text::is_ascii_digit(text_[pos_])) return fail("invalid number");
  } else {
    while (pos_ < text_.size() && text::is_ascii_digit(text_[pos_])) ++pos_;
  }
  const std::size_t int_end = pos_;
  bool is_float = false;
  if (pos_ < text_.size() && text_[pos_] == '.') {
    is_float = true;
    ++pos_;
    if (pos_ >= text_.size()) return fail("EOF while parsing a value");
    if (!text::is_ascii_digit(text_[pos_])) return fail("invalid number");
    while (pos_ < text_.size() && text::is_ascii_digit(text_[pos_])) ++pos_;
  }
  bool negative_exponent = false;
  if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
    is_float = true;
    ++pos_;
    if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) {
      negative_exponent = text_[pos_] == '-';
      ++pos_;
    }
    if (pos_ >= text_.size()) return fail("EOF while parsing a value");
    if (!text::is_ascii_digit(text_[pos_])) return fail("invalid number");
    while (pos_ < text_.size() && text::is_ascii_digit(text_[pos_])) ++pos_;
  }
  // The integer digits without the sign, because from_chars does not accept a minus for an
  // unsigned type.
  const std::string_view digits = text_.substr(start + (negative ? 1 : 0), int_end - start - (negative ? 1 : 0));
  if (!is_float) {
    std::uint64_t magnitude = 0;
    const auto res = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
    const bool fits = res.ec == std::errc{};
    if (fits && !negative) {
      out = {Number::Kind::unsigned_int, magnitude, 0, 0};
      return true;
    }
    constexpr std::uint64_t MIN_MAGNITUDE = std::uint64_t{1} << 63;
    // The magnitude 2^63 has no positive int64_t counterpart, so negating it after a cast would
    // not work; it is mapped straight to the minimum. -5 has magnitude 5 and takes the ordinary
    // negation. Zero is left out because an integer cannot keep the sign of -0.
    if (fits && negative && magnitude != 0 && magnitude <= MIN_MAGNITUDE) {
      const std::int64_t value =
          magnitude == MIN_MAGNITUDE ? std::numeric_limits<std::int64_t>::min() : -static_cast<std::int64_t>(magnitude);
      out = {Number::Kind::negative_int, 0, value, 0};
      return true;
    }
    // Minus zero and integers beyond 64 bits are read as floating point.
  }
  const std::string_view lexeme = text_.substr(start, pos_ - start);
  double value = 0;
  const auto res = std::from_chars(lexeme.data(), lexeme.data() + lexeme.size(), value);
  // from_chars reports too large and too small with the same code and leaves `value` unset, so the
  // exponent's sign decides: 1e400 fails, 1e-400 becomes 0.0 and -1e-400 becomes -0.0.
  if (res.ec == std::errc::result_out_of_range) {
    if (!negative_exponent) return fail("number out of range");
    value = negative ? -0.0 : 0.0;
  } else if (res.ec != std::errc{} || !std::isfinite(value)) {
    return fail("number out of range");
  }
  out = {Number::Kind::floating, 0, 0, value};
  return true;
}

// Reads exactly four hex digits of either case, shifting the earlier ones up by 16 each time: 00e9
// gives 0xE9. On a bad digit pos_ stays on it for the error's column.
bool JsonReader::parse_hex4(std::uint32_t& out) {
  out = 0;
  for (int k = 0; k < 4; ++k) {
    if (pos_ >= text_.size()) return fail("EOF while parsing a string");
    const char c = text_[pos_];
    std::uint32_t digit = 0;
    if (c >= '0' && c <= '9') digit = static_cast<std::uint32_t>(c - '0');
    else if (c >= 'a' && c <= 'f') digit = static_cast<std::uint32_t>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F') digit = static_cast<std::uint32_t>(c - 'A' + 10);
    else return fail("invalid escape");
    out = out * 16 + digit;
    ++pos_;
  }
  return true;
}

// Expects pos_ at the opening quotation mark. Stretches without escapes are copied in one piece
// from raw_start; each escape ends a stretch, appends its decoded character and starts the next
// one. On failure `out` may hold part of the string.
bool JsonReader::parse_string(std::string& out) {
  out.clear();
  ++pos_;  // the opening quotation mark
  std::size_t raw_start = pos_;
  bool has_non_ascii = false;
  for (;;) {
    if (pos_ >= text_.size()) return fail("EOF while parsing a string");
    const auto c = static_cast<unsigned char>(text_[pos_]);
    if (c == '"' || c == '\\') {
      out.append(text_.substr(raw_start, pos_ - raw_start));
      ++pos_;
      if (c == '"') break;
      if (pos_ >= text_.size()) return fail("EOF while parsing a string");
      const char e = text_[pos_++];
      switch (e) {
        case '"': out.push_back('"'); break;
        case '\\': out.push_back('\\'); break;
        case '/': out.push_back('/'); break;
        case 'b': out.push_back('\b'); break;
        case 'f': out.push_back('\f'); break;
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        case 'u': {
          std::uint32_t cp = 0;
          if (!parse_hex4(cp)) return false;
          if (cp >= 0xDC00 && cp <= 0xDFFF) return fail("lone leading surrogate in hex escape");
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (pos_ >= text_.size()) return fail("EOF while parsing a string");
            if (text_[pos_] != '\\') return fail("unexpected end of hex escape");
            if (pos_ + 1 >= text_.size()) return fail("EOF while parsing a string");
            if (text_[pos_ + 1] != 'u') return fail("unexpected end of hex escape");
            pos_ += 2;
            std::uint32_t low = 0;
            if (!parse_hex4(low)) return false;
            if (low < 0xDC00 || low > 0xDFFF) return fail("lone leading surrogate in hex escape");
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          }
          kelpa::text::append_utf8(out, cp);
          break;
        }
        // The letter was already consumed; stepping back puts the error's column on it.
        default: --pos_; return fail("invalid escape");
      }
      raw_start = pos_;
      continue;
    }
    // Raw control characters must be escaped in JSON, so even a plain line feed or tab inside a
    // string is refused.
    if (c < 0x20) return fail("control character (\\u0000-\\u001F) found while parsing a string");
    if (c >= 0x80) has_non_ascii = true;
    ++pos_;
  }
  // The check runs on the finished string, and only if raw bytes from 0x80 up were seen; pure
  // ASCII text and escapes skip it.
  if (has_non_ascii && text::utf8_error(out)) return fail("invalid unicode code point");
  return true;
}

bool JsonReader::read_string(std::string& out) {
  const int c = peek_token();
  if (c == END) return fail("EOF while parsing a value");
  if (c != '"') return fail_invalid_type("a string");
  return parse_string(out);
}

// `out` is set from the first letter, before the rest of the word is checked, so it counts only
// when the call returns true.
bool JsonReader::read_bool(bool& out) {
  const int c = peek_token();
  if (c == END) return fail("EOF while parsing a value");
  if (c == 't') {
    out = true;
    return parse_ident("true");
  }
  if (c == 'f') {
    out = false;
    return parse_ident("false");
  }
  return fail_invalid_type("a boolean");
}

// True with `was_null` false means that no null came and at most white space was consumed, so the
// caller can go on to read the value. At the end of the text it also returns true, and the next
// read reports the missing value.
bool JsonReader::take_null(bool& was_null) {
  was_null = peek_token() == 'n';
  return !was_null || parse_ident("null");
}

// Leaves an unsigned_int or negative_int in `out` on success. Anything parsed as floating is a
// type error, so 1.0 and -0 are refused like 1.5; the callers then check only the range.
bool JsonReader::read_number(Number& out, std::string_view expected) {
  const int c = peek_token();
  if (c == END) return fail("EOF while parsing a value");
  if (c != '-' && !(c >= '0' && c <= '9')) return fail_invalid_type(expected);
  if (!parse_number(out)) return false;
  if (out.kind == Number::Kind::floating) {
    return fail("invalid type: " + describe(out) + ", expected " + std::string(expected));
  }
  return true;
}

bool JsonReader::read_u8(std::uint8_t& out) {
  Number n;
  if (!read_number(n, "u8")) return false;
  // Both 256 and -1 are integers outside the range, hence "invalid value" and not "invalid type".
  if (n.kind != Number::Kind::unsigned_int || n.u > 255) return fail("invalid value: " + describe(n) + ", expected u8");
  out = static_cast<std::uint8_t>(n.u);
  return true;
}

bool JsonReader::read_u64(std::uint64_t& out) {
  Number n;
  if (!read_number(n, "usize")) return false;
  if (n.kind != Number::Kind::unsigned_int) return fail("invalid value: " + describe(n) + ", expected usize");
  out = n.u;
  return true;
}

bool JsonReader::read_i64(std::int64_t& out) {
  Number n;
  if (!read_number(n, "i64")) return false;
  if (n.kind == Number::Kind::unsigned_int) {
    // Non-negative numbers arrive as unsigned, so 9223372036854775807 passes and
    // 9223372036854775808 is refused before the cast.
    if (n.u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return fail("invalid value: " + describe(n) + ", expected i64");
    }
    out = static_cast<std::int64_t>(n.u);
    return true;
  }
  out = n.i;
  return true;
}

// Expects the reader at '[', which it skips unchecked, so the caller peeks first. With MAX_DEPTH
// 128 the 127th open container passes and the 128th fails. end_array() and end_object() lower
// depth_ again, so siblings do not add up.
bool JsonReader::enter_array() {
  if (++depth_ >= MAX_DEPTH) return fail("recursion limit exceeded");
  ++pos_;
  return true;
}

// `first` must start as true and be handed back unchanged for the same array. The comma is
// consumed here, the closing bracket is left for end_array(). For "[1, 2]" the calls return value,
// value, end; "[1 2]" fails at the 2, and "[1,]" fails as a trailing comma. A comma straight after
// '[' comes back as a value, and reading that value then fails.
JsonReader::Next JsonReader::next_element(bool& first) {
  if (failed()) return Next::error;
  int c = peek_token();
  if (c == ']') return Next::end;
  if (c == ',' && !first) {
    ++pos_;
    c = peek_token();
  } else if (c == END) {
    fail("EOF while parsing a list");
    return Next::error;
  } else if (first) {
    first = false;
  } else {
    fail("expected `,` or `]`");
    return Next::error;
  }
  if (c == ']') {
    fail("trailing comma");
    return Next::error;
  }
  if (c == END) {
    fail("EOF while parsing a value");
    return Next::error;
  }
  return Next::value;
}

bool JsonReader::end_array() {
  const int c = peek_token();
  if (c == ']') {
    ++pos_;
    --depth_;
    return true;
  }
  // Reached when a caller closes the array without asking for another element. The comma is
  // skipped to tell "[1,]" from an array with more elements than wanted.
  if (c == ',') {
    ++pos_;
    return fail(peek_token() == ']' ? "trailing comma" : "trailing characters");
  }
  if (c == END) return fail("EOF while parsing a list");
  return fail("trailing characters");
}

bool JsonReader::enter_object() {
  if (++depth_ >= MAX_DEPTH) return fail("recursion limit exceeded");
  ++pos_;
  return true;
}

// Works like next_element(), but also reads the key and leaves the reader before the colon. Keys
// are not compared with earlier ones; the caller gets each key before its value is read and can
// refuse a repeated one there.
JsonReader::Next JsonReader::next_key(bool& first, std::string& key) {
  if (failed()) return Next::error;
  int c = peek_token();
  if (c == '}') return Next::end;
  if (c == ',' && !first) {
    ++pos_;
    c = peek_token();
  } else if (c == END) {
    fail("EOF while parsing an object");
    return Next::error;
  } else if (first) {
    first = false;
  } else {
    fail("expected `,` or `}`");
    return Next::error;
  }
  if (c == '"') return parse_string(key) ? Next::value : Next::error;
  if (c == '}') fail("trailing comma");
  else if (c == END) fail("EOF while parsing a value");
  else fail("key must be a string");
  return Next::error;
}

bool JsonReader::object_colon() {
  const int c = peek_token();
  if (c == ':') {
    ++pos_;
    return true;
  }
  if (c == END) return fail("EOF while parsing an object");
  return fail("expected `:`");
}

bool JsonReader::end_object() {
  const int c = peek_token();
  if (c == '}') {
    ++pos_;
    --depth_;
    return true;
  }
  if (c == ',') return fail("trailing comma");
  if (c == END) return fail("EOF while parsing an object");
  return fail("trailing characters");
}

// Parses the value in full and drops it, so malformed content fails even where nobody wants it.
// Fractions are accepted here, unlike in the read_ methods. Nested containers recurse, and the
// depth limit in enter_array() and enter_object() bounds that recursion.
bool JsonReader::skip_value() {
  const int c = peek_token();
  switch (c) {
    case END: return fail("EOF while parsing a value");
    case 'n': return parse_ident("null");
    case 't': return parse_ident("true");
    case 'f': return parse_ident("false");
    case '"': {
      std::string ignored;
      return parse_string(ignored);
    }
    case '[': {
      if (!enter_array()) return false;
      bool first = true;
      for (;;) {
        const Next next = next_element(first);
        if (next == Next::error) return false;
        if (next == Next::end) break;
        if (!skip_value()) return false;
      }
      return end_array();
    }
    case '{': {
      if (!enter_object()) return false;
      bool first = true;
      std::string key;
      for (;;) {
        const Next next = next_key(first, key);
        if (next == Next::error) return false;
        if (next == Next::end) break;
        if (!object_colon() || !skip_value()) return false;
      }
      return end_object();
    }
    default:
      if (c == '-' || (c >= '0' && c <= '9')) {
        Number n;
        return parse_number(n);
      }
      return fail("expected value");
  }
}

// Call it after the outermost value; without it, text such as "{} x" would go unnoticed.
bool JsonReader::finish() {
  if (failed()) return false;
  if (peek_token() != END) return fail("trailing characters");
  return true;
}

}  // namespace kelpa::parser::detail
