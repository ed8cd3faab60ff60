/*
 * Turns a planning file's text into front matter, body and typed scalars in three stages, each
 * usable alone. `split` cuts the text by lines and records where the matter starts; `load_yaml`
 * parses the matter, trying a small hand-written reader before yaml-cpp, and adds that start line
 * to yaml-cpp's positions so errors point into the whole file. `resolve_scalar` then types one
 * node by testing its text in a fixed order: null, boolean, integer, float, and string as the
 * fallback. The functions share no mutable state.
 */
#include "parser/frontmatter.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <vector>

#include "parser/text.h"

namespace kelpa::parser::frontmatter {

namespace {

// Covers the half-open range [first, last) and puts line feeds only between lines, so an empty
// range, such as the body after a closing delimiter on the last line, gives "".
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
  // `npos` means the text is empty or holds nothing but line feeds, and then all of it goes.
  s.erase(0, n == std::string::npos ? s.size() : n);
  return s;
}

bool is_delimiter(std::string_view line) { return text::trim_end(line) == "---"; }

bool all_of(std::string_view s, bool (*pred)(char)) {
  // An empty run counts as no match; this is what makes a lone "-" or "+" fail as an integer once
  // its sign is removed.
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
  // Digits may be missing on one side of the point but not on both: "1." and ".5" pass, "." and
  // "+" do not.
  if (int_digits == 0 && frac_digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
    std::size_t exp_digits = 0;
    while (i < s.size() && is_digit(s[i])) ++i, ++exp_digits;
    if (exp_digits == 0) return false;
  }
  // Anything left over refuses the text, so "1.2.3" stops at the second point and ends up a
  // string.
  return i == s.size();
}

// Sets the integer fields of `out` from a magnitude and sign; false when it does not fit 64 bits.
bool set_integer(Scalar& out, std::uint64_t magnitude, bool negative) {
  // The negative range reaches one further than the positive one. A magnitude of 2^63 is mapped to
  // the minimum directly, because it has no positive int64 value to negate. Anything larger
  // returns false before `out` is touched, so the caller can still try the text as a float.
  if (negative) {
    constexpr std::uint64_t MIN_MAGNITUDE = std::uint64_t{1} << 63;
    if (magnitude > MIN_MAGNITUDE) return false;
    out.integer = magnitude == MIN_MAGNITUDE ? std::numeric_limits<std::int64_t>::min()
                                             : -static_cast<std::int64_t>(magnitude);
  } else if (magnitude > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    // Reached from 9223372036854775808 (2^63) up to 2^64 - 1. `integer` is not written on this
    // branch, so users of the result must check `unsigned_integer` first.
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
  // The size comparison holds only when no sign was removed, so "0o17" gives 15 but "+0o17" falls
  // through to the decimal test and fails at the 'o'. The same applies to "0x". A bare "0o" is too
  // short for this branch and fails there too.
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
  // The characters are already checked, so the failure to expect here is a magnitude beyond 64
  // unsigned bits, such as 18446744073709551616. It returns false and `resolve_scalar` goes on to
  // `parse_float`.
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
  // Compares the whole text rather than `body`, so a signed "-.nan" is not a number, while "-.inf"
  // above is.
  if (s == ".nan" || s == ".NaN" || s == ".NAN") {
    out.type = Scalar::Type::floating;
    out.floating = std::numeric_limits<double>::quiet_NaN();
    return true;
  }
  // Checking the grammar first keeps out spellings that from_chars would take by itself, such as
  // "inf" and "nan" without the leading point.
  if (!is_core_float(s)) return false;
  // from_chars takes neither a leading '+' nor a bare leading '.', so normalise first.
  std::string normal = negative ? "-" : "";
  // "+.5" becomes "0.5" and "-.5" becomes "-0.5"; the sign was put in `normal` above and is absent
  // from `body`.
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

bool is_key_start(char c) { return text::is_ascii_alpha(c) || c == '_'; }
bool is_key_char(char c) { return is_key_start(c) || text::is_ascii_digit(c); }
// Narrower than YAML allows: a value such as "-5" or ".5" is valid but is left to the full reader,
// since '-' and '.' can also begin other constructs.
bool is_value_start(char c) { return text::is_ascii_alpha(c) || text::is_ascii_digit(c); }
bool is_value_char(char c) {
  return is_value_start(c) || c == ' ' || c == '.' || c == '_' || c == '-' || c == '/' || c == '+';
}

YAML::Node plain_scalar(std::string_view text) {
  // The reader turns these plain scalars into null nodes, keys included.
  if (text == "null" || text == "Null" || text == "NULL") return YAML::Node(YAML::NodeType::Null);
  YAML::Node node{std::string(text)};
  node.SetTag("?");  // what the reader gives an untagged plain scalar
  return node;
}

// One "key: value" line of the simple form; `value` is empty for "key:" alone.
bool simple_entry(std::string_view line, std::string_view& key, std::string_view& value) {
  if (line.empty() || !is_key_start(line[0])) return false;
  std::size_t i = 1;
  while (i < line.size() && is_key_char(line[i])) ++i;
  if (i == line.size() || line[i] != ':') return false;
  key = line.substr(0, i);
  ++i;
  if (i == line.size()) {
    value = {};
    return true;
  }
  if (line[i] != ' ') return false;
  while (i < line.size() && line[i] == ' ') ++i;
  value = line.substr(i);
  if (value.empty() || !is_value_start(value.front()) || value.back() == ' ') return false;
  for (const char c : value) {
    if (!is_value_char(c)) return false;
  }
  return true;
}

bool has_key(const std::vector<std::string_view>& keys, std::string_view key) {
  for (const std::string_view k : keys) {
    if (k == key) return true;
  }
  return false;
}

// Most front matter is a block mapping of plain one-line scalars, sometimes with one level of
// nested mappings ("progress:" in STATE.md). This builds the node the YAML reader would build
// for exactly that form, without running the reader; anything else (comments, quotes, lists,
// flow style, blank lines, duplicate keys, any indicator character) gives nothing and the
// reader decides.
std::optional<YAML::Node> load_simple_mapping(std::string_view text) {
  if (text.empty()) return std::nullopt;
  YAML::Node root(YAML::NodeType::Map);
  std::vector<std::string_view> keys, child_keys;
  YAML::Node parent;           // the open "key:" whose children follow, when `parent_key` is set
  std::string_view parent_key;
  std::size_t child_indent = 0;
  // Inserting an open key waits until the next top-level key or the end of the text, because only
  // then is it known whether it had children; without any it maps to null. An empty `parent_key`
  // can stand for "none open" because `simple_entry` never yields an empty key.
  auto close_parent = [&] {
    if (parent_key.empty()) return;
    root.force_insert(plain_scalar(parent_key), child_keys.empty() ? YAML::Node(YAML::NodeType::Null) : parent);
    parent_key = {};
  };
  std::size_t pos = 0;
  // The `<=` also visits the empty line after a final line feed. `simple_entry` refuses that line,
  // so text ending in a line feed goes to the full reader.
  while (pos <= text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    std::size_t indent = 0;
    while (indent < line.size() && line[indent] == ' ') ++indent;
    std::string_view key, value;
    if (!simple_entry(line.substr(indent), key, value)) return std::nullopt;
    if (indent == 0) {
      close_parent();
      // `force_insert` appends without looking for an equal key, so duplicates have to be caught
      // here.
      if (has_key(keys, key)) return std::nullopt;
      keys.push_back(key);
      if (value.empty()) {
        parent = YAML::Node(YAML::NodeType::Map);
        parent_key = key;
        child_keys.clear();
        child_indent = 0;
      } else {
        root.force_insert(plain_scalar(key), plain_scalar(value));
      }
      continue;
    }
    // A nested entry: only directly under an open "key:", all at one indentation, scalar or
    // empty values (no deeper level).
    if (parent_key.empty()) return std::nullopt;
    // The first child fixes the indentation for its siblings: after a child at 2 spaces, one at 4
    // makes the whole text go to the full reader.
    if (child_keys.empty()) child_indent = indent;
    if (indent != child_indent || has_key(child_keys, key)) return std::nullopt;
    child_keys.push_back(key);
    parent.force_insert(plain_scalar(key),
                        value.empty() ? YAML::Node(YAML::NodeType::Null) : plain_scalar(value));
  }
  // No later key follows to close the last open one, so it would be lost without this call.
  close_parent();
  return root;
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
  // The search starts after the opening line, which would otherwise match as its own closing line.
  std::size_t close = 1;
  while (close < lines.size() && !is_delimiter(lines[close])) ++close;
  if (close == lines.size()) {
    out.body = without_leading_line_feeds(join_from(lines, 1, lines.size()));
    return out;
  }
  out.closed = true;
  out.matter = std::string(text::trim(join_from(lines, 1, close)));
  // The trim drops the block's blank first lines: the matter starts on its first other line.
  std::size_t first = 1;
  while (first < close && text::trim(lines[first]).empty()) ++first;
  out.matter_line = first + 1;
  out.body = without_leading_line_feeds(join_from(lines, close + 1, lines.size()));
  return out;
}

namespace {

// The reader's messages for the mistakes people make in front matter, and what to say instead.
struct PlainCause {
  std::string_view reader;
  std::string_view plain;
};
constexpr PlainCause PLAIN_CAUSES[] = {
    {"illegal map value", "a value holds ': ' or a key stands where a value should; put the value in quotes"},
    {"end of map not found", "a line is indented differently from the keys around it"},
    {"end of sequence not found", "a list item is indented differently from the items around it"},
    {"end of map flow not found", "a '{' is never closed by a '}'"},
    {"end of sequence flow not found", "a '[' is never closed by a ']'"},
    {"illegal tab when looking for indentation", "a tab indents the line; indent with spaces"},
    {"block sequence entries are not allowed in this context", "a list item ('- ') stands where a value should"},
    {"unknown escape character", "a quoted value holds an unknown escape ('\\' followed by a letter YAML does not know)"},
    {"end of string not found", "a quoted value is never closed"},
    {"unknown token", "a line starts with a character YAML does not allow there"},
    {"invalid node; this may result from using a map iterator as a sequence iterator, or vice-versa",
     "a value is not of the kind expected"},
};

// Matches by prefix, so text that follows the known wording does not matter. A message without an
// entry comes back unchanged, as a view into `reader`, which must therefore outlive the result.
std::string_view plain_cause(std::string_view reader) {
  for (const PlainCause& cause : PLAIN_CAUSES) {
    if (reader.starts_with(cause.reader)) return cause.plain;
  }
  return reader;
}

}  // namespace

std::string yaml_error_text(const YAML::Exception& error, std::size_t first_line) {
  std::string cause(plain_cause(error.msg));
  if (cause.empty()) cause = "the front matter is not valid YAML";
  if (error.mark.is_null()) return cause;
  return "line " + std::to_string(first_line + static_cast<std::size_t>(error.mark.line)) + ": " + cause;
}

Expected<YAML::Node, std::string> load_yaml(const std::string& text, std::size_t first_line) {
  try {
    if (auto simple = load_simple_mapping(text)) return std::move(*simple);
    return YAML::Load(text);
  } catch (const YAML::Exception& e) {
    return yaml_error_text(e, first_line);
  } catch (const std::exception& e) {
    return std::string(e.what());
  } catch (...) {
    return std::string("the front matter could not be read as YAML");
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
  // yaml-cpp gives quoted scalars the tag "!". Testing it before the text is what keeps "3",
  // "true" and "" in quotes as strings.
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
  // Integers must be tried before floats, because `is_core_float` also accepts plain digits and
  // would turn "3" into 3.0.
  if (parse_integer(s, out)) return out;
  // An integer beyond 64 bits still reads as a number, as floating point.
  if (parse_float(s, out)) return out;
  out.type = Scalar::Type::string;
  return out;
}

}  // namespace kelpa::parser::frontmatter
