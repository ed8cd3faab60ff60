#include "parser/frontmatter.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <vector>

#include "parser/text.h"

namespace kelpa::parser::frontmatter {

namespace {

std::string join_from(const std::vector<std::string_view>& lines, std::size_t first, std::size_t last) {
  std::string out;
  for (std::size_t i = first; i < last; ++i) {
    if (i > first) out.push_back('\n');
    out.append(lines[i]);
  }
  return out;
}

std::string without_leading_line_feeds(std::string s) {
  const std::size_t n = s.find_first_not_of('\n');
  s.erase(0, n == std::string::npos ? s.size() : n);
  return s;
}

bool is_delimiter(std::string_view line) { return text::trim_end(line) == "---"; }

bool all_of(std::string_view s, bool (*pred)(char)) {
  if (s.empty()) return false;
  for (const char c : s) {
    if (!pred(c)) return false;
  }
  return true;
}

bool is_octal(char c) { return c >= '0' && c <= '7'; }
bool is_hex(char c) { return text::is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool is_digit(char c) { return text::is_ascii_digit(c); }

// Whether `s` matches [-+]?(\.[0-9]+|[0-9]+(\.[0-9]*)?)([eE][-+]?[0-9]+)?
bool is_core_float(std::string_view s) {
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
  std::size_t int_digits = 0;
  while (i < s.size() && is_digit(s[i])) ++i, ++int_digits;
  std::size_t frac_digits = 0;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && is_digit(s[i])) ++i, ++frac_digits;
  }
  if (int_digits == 0 && frac_digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
    std::size_t exp_digits = 0;
    while (i < s.size() && is_digit(s[i])) ++i, ++exp_digits;
    if (exp_digits == 0) return false;
  }
  return i == s.size();
}

// Sets the integer fields of `out` from a magnitude and sign; false when it does not fit 64 bits.
bool set_integer(Scalar& out, std::uint64_t magnitude, bool negative) {
  if (negative) {
    constexpr std::uint64_t MIN_MAGNITUDE = std::uint64_t{1} << 63;
    if (magnitude > MIN_MAGNITUDE) return false;
    out.integer = magnitude == MIN_MAGNITUDE ? std::numeric_limits<std::int64_t>::min()
                                             : -static_cast<std::int64_t>(magnitude);
  } else if (magnitude > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    out.unsigned_integer = true;
    out.uinteger = magnitude;
  } else {
    out.integer = static_cast<std::int64_t>(magnitude);
  }
  out.type = Scalar::Type::integer;
  return true;
}

bool parse_integer(std::string_view s, Scalar& out) {
  bool negative = false;
  std::string_view digits = s;
  if (!digits.empty() && (digits[0] == '-' || digits[0] == '+')) {
    negative = digits[0] == '-';
    digits.remove_prefix(1);
  }
  int base = 10;
  if (digits.size() > 2 && digits[0] == '0' && digits[1] == 'o' && s.size() == digits.size()) {
    digits.remove_prefix(2);
    if (!all_of(digits, is_octal)) return false;
    base = 8;
  } else if (digits.size() > 2 && digits[0] == '0' && digits[1] == 'x' && s.size() == digits.size()) {
    digits.remove_prefix(2);
    if (!all_of(digits, is_hex)) return false;
    base = 16;
  } else if (!all_of(digits, is_digit)) {
    return false;
  }
  std::uint64_t magnitude = 0;
  const auto res = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude, base);
  if (res.ec != std::errc{} || res.ptr != digits.data() + digits.size()) return false;
  return set_integer(out, magnitude, negative);
}

bool parse_float(std::string_view s, Scalar& out) {
  std::string_view body = s;
  bool negative = false;
  if (!body.empty() && (body[0] == '-' || body[0] == '+')) {
    negative = body[0] == '-';
    body.remove_prefix(1);
  }
  if (body == ".inf" || body == ".Inf" || body == ".INF") {
    out.type = Scalar::Type::floating;
    out.floating = negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    return true;
  }
  if (s == ".nan" || s == ".NaN" || s == ".NAN") {
    out.type = Scalar::Type::floating;
    out.floating = std::numeric_limits<double>::quiet_NaN();
    return true;
  }
  if (!is_core_float(s)) return false;
  // from_chars takes neither a leading '+' nor a bare leading '.', so normalise first.
  std::string normal = negative ? "-" : "";
  if (!body.empty() && body[0] == '.') normal += '0';
  normal.append(body);
  double value = 0;
  const auto res = std::from_chars(normal.data(), normal.data() + normal.size(), value);
  if (res.ec == std::errc::result_out_of_range) {
    // Overflow gives infinity and underflow zero, as a YAML reader would.
    const bool tiny = normal.find("e-") != std::string::npos || normal.find("E-") != std::string::npos;
    value = tiny ? 0.0 : std::numeric_limits<double>::infinity();
    if (negative) value = -value;
  } else if (res.ec != std::errc{}) {
    return false;
  }
  out.type = Scalar::Type::floating;
  out.floating = value;
  return true;
}

}  // namespace

Split split(std::string_view text) {
  Split out;
  if (text.size() <= 3) return out;
  const std::vector<std::string_view> lines = text::lines(text);
  const bool opens = text.find('\n') != std::string_view::npos && is_delimiter(lines.front());
  if (!opens) {
    out.body = without_leading_line_feeds(join_from(lines, 0, lines.size()));
    return out;
  }
  std::size_t close = 1;
  while (close < lines.size() && !is_delimiter(lines[close])) ++close;
  if (close == lines.size()) {
    out.body = without_leading_line_feeds(join_from(lines, 1, lines.size()));
    return out;
  }
  out.closed = true;
  out.matter = std::string(text::trim(join_from(lines, 1, close)));
  out.body = without_leading_line_feeds(join_from(lines, close + 1, lines.size()));
  return out;
}

Expected<YAML::Node, std::string> load_yaml(const std::string& text) {
  try {
    return YAML::Load(text);
  } catch (const std::exception& e) {
    return std::string(e.what());
  } catch (...) {
    return std::string("unknown YAML error");
  }
}

Scalar resolve_scalar(const YAML::Node& node) {
  Scalar out;
  if (!node.IsDefined() || node.IsNull()) {
    // yaml-cpp reports quoted "null" as a scalar, so only real nulls arrive here.
    return out;
  }
  out.string = node.Scalar();
  const std::string& tag = node.Tag();
  if (tag == "!" || tag == "tag:yaml.org,2002:str") {
    out.type = Scalar::Type::string;
    return out;
  }
  const std::string& s = out.string;
  if (s.empty() || s == "~" || s == "null" || s == "Null" || s == "NULL") return out;
  if (s == "true" || s == "True" || s == "TRUE" || s == "false" || s == "False" || s == "FALSE") {
    out.type = Scalar::Type::boolean;
    out.boolean = s[0] == 't' || s[0] == 'T';
    return out;
  }
  if (parse_integer(s, out)) return out;
  // An integer beyond 64 bits still reads as a number, as floating point.
  if (parse_float(s, out)) return out;
  out.type = Scalar::Type::string;
  return out;
}

}  // namespace kelpa::parser::frontmatter
