#include "parser/detail/outline_lines.h"

#include "parser/detail/outline_numbers.h"
#include "parser/detail/outline_text.h"
#include "parser/text.h"

namespace kelpa::parser::outline::detail {

// ---- Milestone names ----

namespace {

// A mark that says how far something got rather than what it is called ("MVP ✅"): the
// planning tool's own marks, emoji, and the symbols and shapes they are drawn from. Dashes,
// quotes, arrows and mathematical signs belong to the text ("Import → Export").
bool is_status_mark(char32_t c) {
  return status_of_mark(c) != Status::unknown || (c >= 0x25A0 && c <= 0x27BF) || (c >= 0x2B00 && c <= 0x2BFF) ||
         (c >= 0x1F000 && c <= 0x1FAFF);
}

}  // namespace

namespace {

// The length of the name at the start of `s`: up to the first separator that opens a remark
// (" — ", " – ", " - ", " (", " [", " |") or a mark after a space ("MVP ✅ shipped").
std::size_t name_length(std::string_view s) {
  std::size_t end = s.size();
  for (const std::string_view sep : {" \u2014", " \u2013", " - ", " (", " [", " |", "\u2014", " --"}) {
    if (const std::size_t at = s.find(sep); at != std::string_view::npos && at < end) end = at;
  }
  for (std::size_t i = 1; i < end;) {
    std::size_t len = 0;
    const char32_t c = text::decode_at(s, i, len);
    if (s[i - 1] == ' ' && is_status_mark(c)) {
      end = i - 1;
      break;
    }
    i += len == 0 ? 1 : len;
  }
  return end;
}

}  // namespace


std::string_view skip_separators(std::string_view s) {
  while (true) {
    s = text::trim_start(s);
    if (starts_with(s, ":") || starts_with(s, "-")) s.remove_prefix(1);
    else if (starts_with(s, "\u2014") || starts_with(s, "\u2013")) s.remove_prefix(3);
    else return s;
  }
}

namespace {

// "Phases 1-6", "Phase 27", "6 phases": what a list writes in place of a name.
bool says_only_phases(std::string_view name) {
  if (name.empty()) return true;
  if (text::is_ascii_digit(name.front())) return true;
  if (!starts_with_ignoring_case(name, "phase")) return false;
  for (const char c : name) {
    if (text::is_ascii_alpha(c)) continue;
    if (!(text::is_ascii_digit(c) || c == ' ' || c == '-' || c == ',' || c == '.' || c == '+' || c == '&')) return false;
  }
  std::size_t letters = 0;
  for (const char c : name) letters += text::is_ascii_alpha(c) ? 1u : 0u;
  return letters <= 6;  // "Phase" or "Phases" and nothing else worded
}

// "Milestone", "Current Milestone:", "Active milestone —": words that only announce the version after them.
bool label_before_version(std::string_view prefix) {
  std::string low = lower_ascii(text::trim(prefix));
  while (!low.empty() && (low.back() == ':' || low.back() == '-' || low.back() == ' ')) low.pop_back();
  for (const std::string_view dash : {"\u2014", "\u2013"}) {
    if (low.size() >= dash.size() && low.compare(low.size() - dash.size(), dash.size(), dash) == 0) {
      low.erase(low.size() - dash.size());
      while (!low.empty() && low.back() == ' ') low.pop_back();
    }
  }
  if (low == "milestone") return true;
  // "# Roadmap: v2.0 Polish": a roadmap's title that names the milestone it plans.
  for (const std::string_view w : {"current milestone", "active milestone", "next milestone", "milestone:", "roadmap"}) {
    if (low == w) return true;
  }
  return false;
}

}  // namespace


MilestoneMention milestone_from_text(std::string_view text, MilestoneMention::Kind kind, std::size_t line,
                                     Status mark_status) {
  MilestoneMention m;
  m.kind = kind;
  m.line = line;
  m.version = find_version(text);
  std::string_view rest = text;
  if (m.version) {
    // "v1.1 Polish", and "Milestone v1.1: Polish", "Current Milestone — v1.1 Polish": a label
    // before the version is no part of the name.
    const std::size_t at = lower_ascii(text).find(*m.version);
    if (at == 0 || label_before_version(text.substr(0, at))) {
      rest = skip_separators(text.substr(at + m.version->size()));
      // "v1.1 ✅ — Phases 3, 4": a mark right after the version says how far it got.
      rest = skip_separators(skip_marks(rest, &mark_status));
    }
  }
  const std::size_t len = name_length(rest);
  std::string_view name = text::trim(rest.substr(0, len));
  // "Phases 1-6" in place of a name, or the bare word the template puts there ("v1.0 milestone").
  if (says_only_phases(name) || lower_ascii(name) == "milestone") name = {};
  m.name = std::string(name);
  // A mark after the name says the same as one before it.
  if (mark_status == Status::unknown) skip_marks(rest.substr(len), &mark_status);
  m.status = mark_status != Status::unknown ? mark_status : status_of_words(rest.substr(len));
  if (m.status == Status::unknown && name.empty()) m.status = status_of_words(rest);
  // The phases a remark after the name covers: "Phase 2 Completion — Phases 12-17".
  m.spans = spans_of(rest.substr(len));
  if (m.spans.empty() && name.empty()) m.spans = spans_of(text);
  return m;
}

// "v1.2 Name", "Milestone 1: Name", "Milestone v2: Name".
bool names_a_milestone(std::string_view text) {
  if (auto v = find_version(text); v && starts_with_ignoring_case(text, *v)) return true;
  // "Current Milestone: v1.3 Search", "Active milestone — v2.0".
  if (auto v = find_version(text)) {
    if (label_before_version(text.substr(0, lower_ascii(text).find(*v)))) return true;
  }
  if (!starts_with(text, "Milestone")) return false;
  const std::string_view rest = text.substr(9);
  if (starts_with(rest, ":")) return true;
  const std::string_view word = text::trim_start(rest);
  if (word.size() == rest.size() || word.empty()) return false;  // "Milestones", "Milestone"
  return text::is_ascii_digit(word[0]) || (word.size() > 1 && (word[0] == 'v' || word[0] == 'V') &&
                                           text::is_ascii_digit(word[1]));
}

// The rest after a "Key:" label (emphasis already gone), trimmed; nothing when absent or empty.
std::optional<std::string_view> label_value(std::string_view t, std::string_view key) {
  if (!starts_with_ignoring_case(t, key)) return std::nullopt;
  std::string_view rest = t.substr(key.size());
  if (!starts_with(rest, ":")) return std::nullopt;
  rest = text::trim(rest.substr(1));
  if (rest.empty()) return std::nullopt;
  return rest;
}

// ---- Phase names ----
namespace {

bool remark_in_parentheses(std::string_view inner) {
  const std::string low = lower_ascii(inner);
  for (const char c : low) {
    if (text::is_ascii_digit(c)) return true;
  }
  for (const std::string_view w : {"plan", "inserted", "complete", "done", "skipped", "shipped", "verified"}) {
    if (low.find(w) != std::string::npos) return true;
  }
  return false;
}

// Where a mark after a space begins within a phase's name ("Search ✅ COMPLETE"), or npos.
std::size_t status_mark_at(std::string_view s) {
  for (std::size_t i = 1; i < s.size();) {
    std::size_t len = 0;
    const char32_t c = text::decode_at(s, i, len);
    if (s[i - 1] == ' ' && is_status_mark(c)) return i;
    i += len;
  }
  return std::string_view::npos;
}

}  // namespace


// The phase name without trailing remarks: "(3/3 plans)", "(INSERTED)", "(completed …)",
// "[IN PROGRESS]", "✅ COMPLETE".
std::string clean_phase_name(std::string_view name) {
  name = text::trim(name);
  if (const std::size_t mark = status_mark_at(name); mark != std::string_view::npos) name = text::trim(name.substr(0, mark));
  while (!name.empty() && name.back() == ']') {
    const std::size_t open = name.rfind('[');
    if (open == std::string_view::npos || status_of_words(name.substr(open + 1)) == Status::unknown) break;
    name = text::trim(name.substr(0, open));
  }
  // Trailing marks ("Setup ✓", "Auth ✅") say how far the phase got, not what it is called.
  while (!name.empty()) {
    std::size_t start = name.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(name[start]) & 0xC0) == 0x80) --start;
    std::size_t len = 0;
    if (!is_mark(text::decode_at(name, start, len))) break;
    name = text::trim_end(name.substr(0, start));
  }
  while (!name.empty() && name.back() == ')') {
    const std::size_t open = name.rfind('(');
    if (open == std::string_view::npos || !remark_in_parentheses(name.substr(open + 1, name.size() - open - 2))) break;
    name = text::trim(name.substr(0, open));
  }
  return std::string(name);
}

// Whether the text after a phase's name marks it done: a done mark at the end, or a remark
// that says so ("— COMPLETE", "(completed 2026-03-02)"). The name itself says nothing of it
// ("Phase 2 - Complete Data Import").
bool tail_says_done(std::string_view full, std::string_view name) {
  if (ends_with_done_mark(full)) return true;
  std::string_view t = text::trim_end(full);
  std::size_t name_end = 0;
  if (const std::size_t at = name.empty() ? std::string_view::npos : t.find(name); at != std::string_view::npos) {
    name_end = at + name.size();
  }
  for (const auto& [open_char, close_char] : {std::pair{'(', ')'}, std::pair{'[', ']'}}) {
    if (t.empty() || t.back() != close_char) continue;
    if (const std::size_t open = t.rfind(open_char); open != std::string_view::npos && open >= name_end &&
                                                     status_of_words(t.substr(open + 1)) == Status::shipped) {
      return true;
    }
  }
  // "Search ✅ COMPLETE": the first mark after the name.
  if (const std::size_t mark = status_mark_at(t.substr(name_end)); mark != std::string_view::npos) {
    Status status = Status::unknown;
    skip_marks(t.substr(name_end + mark), &status);
    if (status == Status::shipped) return true;
  }
  for (const std::string_view sep : {" \u2014 ", " \u2013 ", " - "}) {
    if (const std::size_t at = t.rfind(sep); at != std::string_view::npos && at >= name_end) {
      const std::string_view remark = text::trim(t.substr(at + sep.size()));
      if (remark.size() <= 24 && status_of_words(remark) == Status::shipped) return true;
    }
  }
  return false;
}

std::optional<PhaseText> phase_from_line_text(std::string_view cleaned) {
  const std::string_view t = text::trim(skip_marks(cleaned));
  auto id = roadmap::parse_phase_identity(t);
  if (!id) return std::nullopt;
  if (id->name.empty()) {
    // "Phase 3 — Search", "Phase 3 - Search", "Phase 3. Search": a dash or a full stop in place
    // of the colon.
    std::string_view after = text::trim_start(t.substr(6 + id->number.size()));
    for (const std::string_view sep : {"\u2014", "\u2013", "-", ".", ")"}) {
      if (starts_with(after, sep) && after.size() > sep.size() && after[sep.size()] == ' ') {
        const std::string_view rest = text::trim(after.substr(sep.size()));
        std::string name(rest.substr(0, name_length(rest)));
        return PhaseText{std::move(id->number), clean_phase_name(name)};
      }
    }
  }
  return PhaseText{std::move(id->number), clean_phase_name(id->name)};
}

// A plan's own line under its phase: "03-01-PLAN.md — …", "05-01: README", "2A-01 …",
// "01.1.1-10: …"; not "TBD (run …)".
bool names_a_plan(std::string_view text) {
  std::size_t i = phase_number_length(text);
  if (i == 0 || i >= text.size() || text[i] != '-') return false;
  const std::size_t start = ++i;
  while (i < text.size() && text::is_ascii_digit(text[i])) ++i;
  return i > start && (i == text.size() || text[i] == ':' || text[i] == ' ' || text[i] == '-' || text[i] == '.');
}

// ---- Line shapes ----

std::optional<Heading> heading_of(std::string_view t) {
  int level = 0;
  while (static_cast<std::size_t>(level) < t.size() && t[static_cast<std::size_t>(level)] == '#') ++level;
  if (level == 0 || level > 6) return std::nullopt;
  std::string_view rest = t.substr(static_cast<std::size_t>(level));
  if (!rest.empty() && rest.front() != ' ' && rest.front() != '\t') return std::nullopt;
  rest = text::trim(rest);
  while (!rest.empty() && rest.back() == '#') rest.remove_suffix(1);
  return Heading{level, plain_inline(rest)};
}

std::optional<Bullet> bullet_of(std::string_view t) {
  std::size_t i = 0;
  if (!t.empty() && (t[0] == '-' || t[0] == '*' || t[0] == '+')) {
    i = 1;
  } else {
    while (i < t.size() && text::is_ascii_digit(t[i])) ++i;
    if (i == 0 || i >= t.size() || (t[i] != '.' && t[i] != ')')) return std::nullopt;
    ++i;
  }
  if (i >= t.size() || (t[i] != ' ' && t[i] != '\t')) return std::nullopt;
  Bullet b;
  b.content = text::trim(t.substr(i));
  if (b.content.size() >= 3 && b.content[0] == '[' && b.content[2] == ']') {
    const char c = b.content[1];
    if (c == ' ' || c == 'x' || c == 'X' || c == '-' || c == '~' || c == '/') {
      b.box = c == 'x' || c == 'X';
      b.content = text::trim(b.content.substr(3));
    }
  }
  return b;
}

}  // namespace kelpa::parser::outline::detail
