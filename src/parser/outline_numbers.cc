/*
 * Finds phase numbers, phase ranges and versions in free text and compares them.
 * phase_number_length is the scanner that decides where a number ends; spans_of locates the word
 * "phase" and hands the text after it to read_span_list, which builds ranges with that scanner.
 * number_parts splits a number into comparable pieces, on which compare_phase_numbers and
 * span_contains rest. The functions share no state, and numbers stay text as written until they
 * are compared.
 */
#include "parser/detail/outline_numbers.h"

#include <charconv>
#include <string>

#include "parser/text.h"

namespace kelpa::parser::outline {

namespace detail {

namespace {

// substr clamps the length, so a text shorter than the prefix just compares unequal.
bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

bool is_alnum(char c) { return text::is_ascii_alpha(c) || text::is_ascii_digit(c); }

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool starts_with_ignoring_case(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (lower(s[i]) != lower(prefix[i])) return false;
  }
  return true;
}

// Changes ASCII letters only and keeps the length, so an offset found in the result is valid in
// the original text too.
std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = lower(c);
  return out;
}

// For i up to s.size() the result stays within s.size(), which matters because callers pass it to
// substr, and substr throws beyond the end.
std::size_t skip_spaces(std::string_view s, std::size_t i) {
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  return i;
}

// Reads a list of phase numbers and ranges at `i`. A number followed by the word "phase" or
// "plan" counts phases or plans ("7 phases, 18 plans") and gives no span at all.
std::vector<PhaseSpan> read_span_list(std::string_view s, std::size_t i) {
  // "1-3, 5 and 7A" gives the spans 1 to 3, 5 to 5 and 7A to 7A.
  std::vector<PhaseSpan> spans;
  const auto counts_things = [&](std::size_t at) {
    const std::size_t j = skip_spaces(s, at);
    return starts_with_ignoring_case(s.substr(j), "phase") || starts_with_ignoring_case(s.substr(j), "plan");
  };
  while (true) {
    i = skip_spaces(s, i);
    const std::size_t len = phase_number_length(s.substr(i));
    if (len == 0) break;
    PhaseSpan span{std::string(s.substr(i, len)), std::string(s.substr(i, len))};
    i += len;
    // Drops the spans already read as well: in "1-3, 12 plans" the 12 is a count, so the whole
    // list yields nothing.
    if (counts_things(i)) return {};
    std::size_t j = skip_spaces(s, i);
    std::size_t dash = 0;
    // The width is in bytes: 1 for a hyphen, 3 for an en or em dash in UTF-8, 2 for the word "to".
    if (starts_with(s.substr(j), "-")) dash = 1;
    else if (starts_with(s.substr(j), "\u2013") || starts_with(s.substr(j), "\u2014")) dash = 3;
    else if (starts_with(s.substr(j), "to ")) dash = 2;
    if (dash) {
      const std::size_t k = skip_spaces(s, j + dash);
      // A dash with no number behind it starts a remark, not a range: "3 - Search" stays the
      // single phase 3, and the list ends at the dash.
      if (const std::size_t end = phase_number_length(s.substr(k)); end > 0) {
        span.last = std::string(s.substr(k, end));
        i = k + end;
        if (counts_things(i)) return {};
      }
    }
    spans.push_back(std::move(span));
    j = skip_spaces(s, i);
    if (j < s.size() && (s[j] == ',' || s[j] == '+' || s[j] == '&')) {
      i = j + 1;
      continue;
    }
    if (starts_with(s.substr(j), "and ")) {
      i = j + 4;
      continue;
    }
    break;
  }
  return spans;
}

}  // namespace

// Reads "12", "2A", "4.1", "1.1.2", "03B" at the start of `s`; returns its length, 0 when none.
std::size_t phase_number_length(std::string_view s) {
  std::size_t i = 0;
  bool first = true;
  while (true) {
    const std::size_t start = i;
    while (i < s.size() && text::is_ascii_digit(s[i])) ++i;
    if (i == start) return first ? 0 : start - 1;  // a dot not followed by digits is not part of it
    // One letter belongs to the number only if no other letter follows: "2A" has length 2, but
    // "2nd" has length 1.
    if (i < s.size() && text::is_ascii_alpha(s[i]) && (i + 1 >= s.size() || !text::is_ascii_alpha(s[i + 1]))) ++i;
    first = false;
    // The dot is taken only before a digit, so "4.1" has length 3 while "3. Search" has length 1.
    if (i + 1 < s.size() && s[i] == '.' && text::is_ascii_digit(s[i + 1])) {
      ++i;
      continue;
    }
    return i;
  }
}

// "P-03B" loses its letter prefix and becomes one part, value 3 with letter b; "4.1" becomes two
// parts. In "2-3" the text before the hyphen is no letter, so nothing is cut and reading stops
// after 2. Only a text that is empty after the cut gives no parts.
std::vector<NumberPart> number_parts(std::string_view number) {
  if (const std::size_t hyphen = number.find('-'); hyphen != std::string_view::npos) {
    bool letters = true;
    for (std::size_t i = 0; i < hyphen; ++i) letters = letters && text::is_ascii_alpha(number[i]);
    if (letters) number = number.substr(hyphen + 1);
  }
  std::vector<NumberPart> parts;
  std::size_t i = 0;
  while (i < number.size()) {
    NumberPart part;
    const std::size_t start = i;
    while (i < number.size() && text::is_ascii_digit(number[i])) ++i;
    std::from_chars(number.data() + start, number.data() + i, part.value);
    if (i < number.size() && text::is_ascii_alpha(number[i])) part.letter = lower(number[i++]);
    parts.push_back(part);
    if (i < number.size() && number[i] == '.') {
      ++i;
      continue;
    }
    break;
  }
  return parts;
}

std::vector<PhaseSpan> spans_of(std::string_view s) {
  const std::string low = lower_ascii(s);
  for (std::size_t at = low.find("phase"); at != std::string::npos; at = low.find("phase", at + 1)) {
    // Skips the word inside a longer one, before it here and after it below, where "phased" is
    // refused.
    if (at > 0 && is_alnum(low[at - 1])) continue;
    std::size_t i = at + 5;
    if (i < low.size() && low[i] == 's') ++i;
    if (i < low.size() && is_alnum(low[i])) continue;
    i = skip_spaces(s, i);
    // Allows "Phases completed: 1-4", where a word and a colon stand between the label and the
    // list.
    if (starts_with(std::string_view(low).substr(i), "completed")) i += 9;
    if (i < s.size() && s[i] == ':') ++i;
    std::vector<PhaseSpan> spans = read_span_list(s, i);
    // An occurrence without numbers is passed over: "Phase Summary: phases 3-4" fails at the first
    // word and gives 3 to 4 at the second.
    if (!spans.empty()) return spans;
  }
  return {};
}

}  // namespace detail

namespace {

// Repeated here because the one above lives inside the detail namespace and is not visible to
// find_version.
bool is_alnum(char c) { return text::is_ascii_alpha(c) || text::is_ascii_digit(c); }

}  // namespace

using detail::NumberPart;
using detail::number_parts;

std::optional<std::string> find_version(std::string_view s) {
  for (std::size_t i = 0; i + 1 < s.size(); ++i) {
    if (s[i] != 'v' && s[i] != 'V') continue;
    if (i > 0 && (is_alnum(s[i - 1]) || s[i - 1] == '.')) continue;
    if (!text::is_ascii_digit(s[i + 1])) continue;
    std::size_t j = i + 1;
    while (true) {
      while (j < s.size() && text::is_ascii_digit(s[j])) ++j;
      if (j + 1 < s.size() && s[j] == '.' && text::is_ascii_digit(s[j + 1])) {
        ++j;
        continue;
      }
      break;
    }
    // A letter glued to the end disqualifies the match, so "v2beta" is passed over and the search
    // goes on.
    if (j < s.size() && text::is_ascii_alpha(s[j])) continue;
    // The digits stay as written, but the v must be lower case: milestone_from_text looks this
    // string up in a lower-cased copy of its text.
    return "v" + std::string(s.substr(i + 1, j - i - 1));
  }
  return std::nullopt;
}

// Leading zeros go from each part, then zero parts from the end, always leaving one: "v01.10.0"
// gives "1.10" and "v0" gives "0". The key serves equality, not ordering.
std::string version_key(std::string_view version) {
  if (!version.empty() && (version.front() == 'v' || version.front() == 'V')) version.remove_prefix(1);
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = version.find('.', start);
    std::string_view part = version.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    while (part.size() > 1 && part.front() == '0') part.remove_prefix(1);
    parts.push_back(part);
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  while (parts.size() > 1 && parts.back() == "0") parts.pop_back();
  std::string key;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) key.push_back('.');
    key.append(parts[i]);
  }
  return key;
}

int compare_phase_numbers(std::string_view a, std::string_view b) {
  const std::vector<NumberPart> x = number_parts(a), y = number_parts(b);
  for (std::size_t i = 0; i < x.size() && i < y.size(); ++i) {
    if (x[i].value != y[i].value) return x[i].value < y[i].value ? -1 : 1;
    // The letter decides before the number of parts does: "2.1" and "2A" tie on the value 2, then
    // differ in letter, so "2.1" comes first.
    if (x[i].letter != y[i].letter) return x[i].letter < y[i].letter ? -1 : 1;
  }
  // All shared parts are equal here, so the shorter number comes first, as "2" before "2.1".
  if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
  return 0;
}

bool span_contains(const PhaseSpan& span, std::string_view number) {
  if (compare_phase_numbers(number, span.first) < 0) return false;
  if (compare_phase_numbers(number, span.last) <= 0) return true;
  // "2A" lies in "1-2": the letter phases of a number belong with it.
  const std::vector<NumberPart> n = number_parts(number), last = number_parts(span.last);
  // Restricted to single-part numbers, so "2.1" stays outside "1-2" although "2A" is inside. The
  // empty checks protect the element access.
  return !n.empty() && !last.empty() && n.size() == 1 && last.size() == 1 && n[0].value == last[0].value;
}

}  // namespace kelpa::parser::outline
