#include "sessions/logs/number_range.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace kelpa::sessions::logs {

namespace {

constexpr std::string_view UINT64_MAX_TEXT = "18446744073709551615";
constexpr std::string_view INT64_MIN_MAGNITUDE = "9223372036854775808";
constexpr std::string_view DOUBLE_MAX_TEXT = "1.7976931348623157e308";

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Whether the digits (no sign, no leading zero) name a value above `limit`, which has the
// same form.
bool above(std::string_view digits, std::string_view limit) {
  return digits.size() != limit.size() ? digits.size() > limit.size() : digits > limit;
}

// One number token in JSON's grammar, split into its parts.
struct NumberToken {
  std::size_t length = 0;  // 0: not a number in JSON's grammar
  bool negative = false;
  std::string_view integer;   // digits before the point
  std::string_view fraction;  // digits after it
  bool has_exponent = false;
  bool exponent_negative = false;
  std::string_view exponent;  // its digits
};

NumberToken read_number(std::string_view s, std::size_t at) {
  NumberToken t;
  std::size_t i = at;
  auto digits_from = [&](std::size_t from) {
    std::size_t j = from;
    while (j < s.size() && is_digit(s[j])) ++j;
    return j;
  };
  if (i < s.size() && s[i] == '-') {
    t.negative = true;
    ++i;
  }
  std::size_t end = digits_from(i);
  if (end == i || (s[i] == '0' && end - i > 1)) return {};
  t.integer = s.substr(i, end - i);
  i = end;
  if (i < s.size() && s[i] == '.') {
    end = digits_from(i + 1);
    if (end == i + 1) return {};
    t.fraction = s.substr(i + 1, end - i - 1);
    i = end;
  }
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    t.has_exponent = true;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) t.exponent_negative = s[i++] == '-';
    end = digits_from(i);
    if (end == i) return {};
    t.exponent = s.substr(i, end - i);
    i = end;
  }
  t.length = i - at;
  return t;
}

// The power of ten of the token's first significant digit, held within ±10^7 so that no
// exponent, however long, overflows; none for a zero.
bool leading_power(const NumberToken& t, std::int64_t& power) {
  std::int64_t p = 0;
  std::size_t first = t.integer.find_first_not_of('0');
  if (first != std::string_view::npos) {
    p = static_cast<std::int64_t>(t.integer.size() - first) - 1;
  } else {
    first = t.fraction.find_first_not_of('0');
    if (first == std::string_view::npos) return false;
    p = -static_cast<std::int64_t>(first) - 1;
  }
  std::int64_t e = 0;
  for (char c : t.exponent) {
    e = e * 10 + (c - '0');
    if (e > 10'000'000) break;
  }
  power = p + (t.exponent_negative ? -e : e);
  return true;
}

// The text that replaces the token, or empty when the parser holds it as it is.
std::string_view replacement(std::string_view token, const NumberToken& t) {
  if (t.fraction.empty() && !t.has_exponent) {
    if (!t.negative) return above(t.integer, UINT64_MAX_TEXT) ? UINT64_MAX_TEXT : std::string_view();
    return above(t.integer, INT64_MIN_MAGNITUDE) ? std::string_view("-9223372036854775808") : std::string_view();
  }
  std::int64_t power = 0;
  if (!leading_power(t, power) || power < 308) return {};
  if (power == 308) {
    // Close to the largest double: let the conversion decide.
    const std::string copy(token);
    if (std::isfinite(std::strtod(copy.c_str(), nullptr))) return {};
  }
  return t.negative ? std::string_view("-1.7976931348623157e308") : DOUBLE_MAX_TEXT;
}

}  // namespace

bool saturate_out_of_range_numbers(std::string_view text, std::string& out) {
  out.clear();
  out.reserve(text.size());
  bool replaced = false;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      out.push_back(c);
      if (c == '\\' && i + 1 < text.size()) {
        out.push_back(text[++i]);
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') in_string = true;
    if (c != '-' && !is_digit(c)) {
      out.push_back(c);
      continue;
    }
    const NumberToken t = read_number(text, i);
    if (t.length == 0) {
      out.push_back(c);
      continue;
    }
    const std::string_view token = text.substr(i, t.length);
    const std::string_view with = replacement(token, t);
    out.append(with.empty() ? token : with);
    replaced = replaced || !with.empty();
    i += t.length - 1;
  }
  return replaced;
}

}  // namespace kelpa::sessions::logs
