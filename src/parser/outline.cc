#include "parser/outline.h"

#include <charconv>

#include "parser/detail/outline_numbers.h"
#include "parser/text.h"

namespace kelpa::parser::outline {

namespace {

using detail::phase_number_length;
using detail::spans_of;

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

// Symbols that decorate a line rather than say something: check marks, construction signs,
// clipboards, coloured circles, arrows, and the joiners and selectors emoji are written with.
bool is_mark(char32_t c) {
  return (c >= 0x2000 && c <= 0x2BFF) || (c >= 0x1F000 && c <= 0x1FAFF) || c == 0xFE0F || c == 0x200D ||
         c == 0x20E3;
}

Status status_of_mark(char32_t c) {
  switch (c) {
    case 0x2705: case 0x2713: case 0x2714: case 0x2611: case 0x1F7E2: case 0x1F3C1: case 0x1F389:
      return Status::shipped;
    case 0x1F6A7: case 0x1F504: case 0x23F3: case 0x1F528: case 0x1F7E1: case 0x1F3D7: case 0x25B6:
      return Status::in_progress;
    case 0x1F4CB: case 0x2B1C: case 0x1F51C: case 0x1F532: case 0x23F8: case 0x1F4C5: case 0x1F5D3:
    case 0x1F52E: case 0x25CB: case 0x26AA: case 0x1F4DD: case 0x1F4A1:
      return Status::planned;
    default:
      return Status::unknown;
  }
}

// Skips a leading run of marks and white space; reports what the first meaningful mark says.
std::string_view skip_marks(std::string_view s, Status* status = nullptr) {
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t len = 0;
    const char32_t c = text::decode_at(s, i, len);
    if (text::is_unicode_space(c)) {
      i += len;
      continue;
    }
    if (!is_mark(c)) break;
    if (status && *status == Status::unknown) *status = status_of_mark(c);
    i += len;
  }
  return s.substr(i);
}

// Whether the text ends in a done mark ("Core Domain ✅", "Setup ✓").
bool ends_with_done_mark(std::string_view s) {
  s = text::trim_end(s);
  while (!s.empty()) {
    std::size_t start = s.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    std::size_t len = 0;
    const char32_t c = text::decode_at(s, start, len);
    if (c == 0xFE0F) {
      s = s.substr(0, start);
      continue;
    }
    return status_of_mark(c) == Status::shipped;
  }
  return false;
}

bool is_word_at(std::string_view lower_text, std::size_t at, std::size_t len) {
  const bool before = at == 0 || !is_alnum(lower_text[at - 1]);
  const bool after = at + len >= lower_text.size() || !is_alnum(lower_text[at + len]);
  return before && after;
}

// The position of `word` as a whole word in `lower_text`, or npos.
std::size_t find_word(std::string_view lower_text, std::string_view word, std::size_t from = 0) {
  for (std::size_t at = lower_text.find(word, from); at != std::string_view::npos;
       at = lower_text.find(word, at + 1)) {
    if (is_word_at(lower_text, at, word.size())) return at;
  }
  return std::string_view::npos;
}

std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = lower(c);
  return out;
}

// ---- Milestone names ----

// A mark that says how far something got rather than what it is called ("MVP ✅"): the
// planning tool's own marks, emoji, and the symbols and shapes they are drawn from. Dashes,
// quotes, arrows and mathematical signs belong to the text ("Import → Export").
bool is_status_mark(char32_t c) {
  return status_of_mark(c) != Status::unknown || (c >= 0x25A0 && c <= 0x27BF) || (c >= 0x2B00 && c <= 0x2BFF) ||
         (c >= 0x1F000 && c <= 0x1FAFF);
}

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

std::string_view skip_separators(std::string_view s) {
  while (true) {
    s = text::trim_start(s);
    if (starts_with(s, ":") || starts_with(s, "-")) s.remove_prefix(1);
    else if (starts_with(s, "\u2014") || starts_with(s, "\u2013")) s.remove_prefix(3);
    else return s;
  }
}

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

struct PhaseText {
  std::string number;
  std::string name;
};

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

// ---- Tables ----

std::vector<std::string> split_cells(std::string_view row) {
  std::string_view t = text::trim(row);
  if (starts_with(t, "|")) t.remove_prefix(1);
  if (!t.empty() && t.back() == '|') t.remove_suffix(1);
  std::vector<std::string> cells;
  std::string cell;
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (t[i] == '\\' && i + 1 < t.size() && t[i + 1] == '|') {
      cell.push_back('|');
      ++i;
    } else if (t[i] == '|') {
      cells.push_back(plain_inline(cell));
      cell.clear();
    } else {
      cell.push_back(t[i]);
    }
  }
  cells.push_back(plain_inline(cell));
  return cells;
}

bool is_delimiter_row(const std::vector<std::string>& cells) {
  for (const std::string& c : cells) {
    if (c.empty()) continue;
    for (const char ch : c) {
      if (ch != '-' && ch != ':' && ch != ' ') return false;
    }
  }
  return true;
}

// A status cell's text without marks, remarks in parentheses and trailing punctuation.
std::string bare_status(std::string_view cell) {
  std::string out;
  std::size_t i = 0;
  int depth = 0;
  while (i < cell.size()) {
    std::size_t len = 0;
    const char32_t c = text::decode_at(cell, i, len);
    if (c == '(') ++depth;
    else if (c == ')' && depth > 0) --depth;
    else if (depth == 0 && !is_mark(c)) out.append(cell.substr(i, len));
    i += len;
  }
  std::string_view t = text::trim(out);
  while (!t.empty() && (t.back() == '.' || t.back() == '!' || t.back() == ',')) t.remove_suffix(1);
  return lower_ascii(text::trim(t));
}

constexpr std::string_view DONE_WORDS[] = {"complete", "completed", "done", "shipped", "verified",
                                           "passed",   "finished",  "merged", "delivered"};

// Whether a table cell says its phase is done. In a status column the cell may go on after
// the word ("Complete (02 skipped)", "Verified — 2026-02-04"); elsewhere, in rows that shifted
// a column, it must be nothing but a status.
bool cell_says_done(std::string_view cell, bool status_column) {
  Status mark = Status::unknown;
  skip_marks(cell, &mark);
  if (mark == Status::shipped) return true;
  const std::string bare = bare_status(cell);
  for (const std::string_view w : DONE_WORDS) {
    if (bare == w) return true;
    if (status_column && starts_with(bare, w) && is_word_at(bare, 0, w.size())) return true;
  }
  return false;
}

bool cell_says_blocked(std::string_view cell) {
  const std::string bare = bare_status(cell);
  return starts_with(bare, "blocked");
}

struct Table {
  bool phase_table = false;
  std::optional<std::size_t> name_column;
  std::vector<bool> status_columns;
  bool header_seen = false;
};

// "3/3", "2 / 3", "1/4 plans": done of all, the cell's first words.
std::optional<roadmap::PlanCount> count_cell(std::string_view cell) {
  const std::size_t slash = cell.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const std::string_view left = text::trim(cell.substr(0, slash));
  const std::string_view right = text::trim_start(cell.substr(slash + 1));
  std::uint64_t done = 0, total = 0;
  if (left.empty() || right.empty() || !text::is_ascii_digit(left.front())) return std::nullopt;
  const auto a = std::from_chars(left.data(), left.data() + left.size(), done);
  const auto b = std::from_chars(right.data(), right.data() + right.size(), total);
  if (a.ptr != left.data() + left.size() || b.ec != std::errc{}) return std::nullopt;
  return roadmap::PlanCount{done, total};
}

std::optional<PhaseMention> table_row(const Table& table, const std::vector<std::string>& cells, std::size_t line) {
  if (cells.empty()) return std::nullopt;
  std::string_view first = cells[0];
  if (starts_with_ignoring_case(first, "phase ")) first = text::trim_start(first.substr(6));
  const std::size_t len = phase_number_length(first);
  if (len == 0) return std::nullopt;
  std::string_view rest = first.substr(len);
  if (!rest.empty()) {
    if ((rest[0] == '.' || rest[0] == ':' || rest[0] == ')') && (rest.size() == 1 || rest[1] == ' ')) {
      rest.remove_prefix(1);
    } else if (rest[0] != ' ') {
      return std::nullopt;  // "1-8", "14-foundation": a range or a folder, not one phase
    }
  }
  PhaseMention m;
  m.kind = PhaseMention::Kind::table_row;
  m.line = line;
  m.number = std::string(first.substr(0, len));
  m.name = clean_phase_name(skip_separators(rest));  // "01 - Foundation", "02 — Search"
  if (m.name.empty() && table.name_column && *table.name_column < cells.size()) {
    m.name = clean_phase_name(cells[*table.name_column]);
  }
  for (std::size_t i = 1; i < cells.size(); ++i) {
    if (table.name_column && i == *table.name_column) continue;
    const bool status_column = i < table.status_columns.size() && table.status_columns[i];
    m.done = m.done || cell_says_done(cells[i], status_column);
    m.blocked = m.blocked || cell_says_blocked(cells[i]);
    if (!m.version) {
      if (auto v = find_version(cells[i]); v && version_key(*v) == version_key(lower_ascii(cells[i]))) m.version = v;
    }
    if (!m.plans) m.plans = count_cell(cells[i]);
  }
  return m;
}

Table table_from_header(const std::vector<std::string>& cells) {
  Table t;
  t.header_seen = true;
  if (cells.empty()) return t;
  const std::string first = lower_ascii(cells[0]);
  t.phase_table = first.find("phase") != std::string::npos;
  const bool numbered = first == "#" || first == "no" || first == "no.";  // "| # | Phase | Status |"
  t.status_columns.assign(cells.size(), false);
  for (std::size_t i = 1; i < cells.size(); ++i) {
    const std::string h = lower_ascii(cells[i]);
    if (h == "name" || h == "phase name" || h == "title") t.name_column = i;
    if (numbered && !t.name_column && h.find("phase") != std::string::npos) {
      t.phase_table = true;
      t.name_column = i;
    }
    if (h.find("status") != std::string::npos || h == "state") t.status_columns[i] = true;
  }
  return t;
}

// ---- Line shapes ----

struct Heading {
  int level = 0;
  std::string text;
};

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

struct Bullet {
  std::string_view content;  // after the marker and the box
  std::optional<bool> box;   // ticked or not, when the item has a task box
};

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

}  // namespace

std::string plain_inline(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    const char c = s[i];
    // Dashes typed as hyphens, as a renderer's smart punctuation reads them: " -- " is an en
    // dash, " --- " an em dash.
    if (c == ' ' && s.substr(i, 5) == " --- ") {
      out.append(" \u2014 ");
      i += 5;
      continue;
    }
    if (c == ' ' && s.substr(i, 4) == " -- ") {
      out.append(" \u2013 ");
      i += 4;
      continue;
    }
    if (c == '*' || c == '`') {
      ++i;
      continue;
    }
    if ((c == '_' && i + 1 < s.size() && s[i + 1] == '_') || (c == '~' && i + 1 < s.size() && s[i + 1] == '~')) {
      i += 2;
      continue;
    }
    // "_v1.0 MVP_": an underscore that opens or closes a word is emphasis; one inside a word
    // ("milestone_complete") is text.
    if (c == '_') {
      const bool word_before = i > 0 && is_alnum(s[i - 1]);
      const bool word_after = i + 1 < s.size() && is_alnum(s[i + 1]);
      if (word_before != word_after) {
        ++i;
        continue;
      }
    }
    if (c == '<') {
      const std::size_t close = s.find('>', i);
      const bool tag = i + 1 < s.size() && (text::is_ascii_alpha(s[i + 1]) || s[i + 1] == '/' || s[i + 1] == '!');
      if (tag && close != std::string_view::npos) {
        i = close + 1;
        continue;
      }
    }
    if (c == '!' && i + 1 < s.size() && s[i + 1] == '[') {
      ++i;
      continue;
    }
    if (c == '[') {
      const std::size_t close = s.find(']', i + 1);
      if (close != std::string_view::npos && close + 1 < s.size() && (s[close + 1] == '(' || s[close + 1] == '[')) {
        const char end_char = s[close + 1] == '(' ? ')' : ']';
        const std::size_t end = s.find(end_char, close + 2);
        if (end != std::string_view::npos) {
          out.append(plain_inline(s.substr(i + 1, close - i - 1)));
          i = end + 1;
          continue;
        }
      }
    }
    out.push_back(c);
    ++i;
  }
  return std::string(text::trim(out));
}

Status status_of_words(std::string_view s) {
  const std::string low = lower_ascii(s);
  struct Word {
    std::string_view word;
    Status status;
  };
  static constexpr Word WORDS[] = {
      {"shipped", Status::shipped},          {"released", Status::shipped},
      {"complete", Status::shipped},         {"completed", Status::shipped},
      {"done", Status::shipped},             {"archived", Status::shipped},
      {"finished", Status::shipped},         {"delivered", Status::shipped},
      {"verified", Status::shipped},         {"in progress", Status::in_progress},
      {"in-progress", Status::in_progress},  {"in_progress", Status::in_progress},
      {"active", Status::in_progress},       {"current", Status::in_progress},
      {"executing", Status::in_progress},    {"ongoing", Status::in_progress},
      {"wip", Status::in_progress},          {"underway", Status::in_progress},
      {"planned", Status::planned},          {"planning", Status::planned},
      {"upcoming", Status::planned},         {"not started", Status::planned},
      {"next", Status::planned},             {"future", Status::planned},
      {"proposed", Status::planned},         {"defining", Status::planned},
      {"queued", Status::planned},           {"todo", Status::planned},
  };
  std::size_t best = std::string::npos;
  Status status = Status::unknown;
  for (const Word& w : WORDS) {
    for (std::size_t at = find_word(low, w.word); at != std::string::npos; at = find_word(low, w.word, at + 1)) {
      // "not shipped", "not complete" say the opposite.
      if (w.status == Status::shipped && at >= 4 && std::string_view(low).substr(at - 4, 4) == "not ") continue;
      if (at < best) {
        best = at;
        status = w.status;
      }
      break;
    }
  }
  return status;
}

Outline read_outline(std::string_view text) {
  Outline out;
  if (starts_with(text, "\xEF\xBB\xBF")) text.remove_prefix(3);  // an editor's byte-order mark

  struct Section {
    std::size_t milestone = 0;
    bool folded = false;  // a <details> block, closed by </details>
    int level = 0;        // a heading's level
    int details = 0;      // how many <details> blocks were open where it began
  };
  std::optional<Section> section;
  int details = 0;               // <details> blocks open
  int milestone_list_level = 0;  // inside a "Milestones" heading's list
  Status list_status = Status::unknown;  // what the list's heading says of its entries ("Completed Milestones")
  int backlog_level = 0;
  // The phase whose details follow, NO_PHASE when none. (A plain index: GCC 12 warns on an
  // optional one here.)
  constexpr std::size_t NO_PHASE = static_cast<std::size_t>(-1);
  std::size_t phase_heading = NO_PHASE;
  int phase_heading_level = 0;
  std::optional<Table> table;
  bool in_fence = false;

  const auto add_phase = [&](PhaseMention m) {
    if (section) m.milestone = section->milestone;
    m.backlog = backlog_level > 0;
    out.phases.push_back(std::move(m));
  };

  const std::vector<std::string_view> lines = text::lines(text);
  for (std::size_t n = 0; n < lines.size(); ++n) {
    const std::size_t line_no = n + 1;
    std::string_view t = text::trim(lines[n]);
    if (starts_with(t, "```") || starts_with(t, "~~~")) {
      in_fence = !in_fence;
      continue;
    }
    if (in_fence) continue;
    while (starts_with(t, ">")) t = text::trim(t.substr(1));
    if (t.empty()) {
      table.reset();
      continue;
    }

    if (starts_with(t, "|")) {
      const std::vector<std::string> cells = split_cells(t);
      if (!table) {
        table = table_from_header(cells);
      } else if (!is_delimiter_row(cells) && table->phase_table) {
        if (auto row = table_row(*table, cells, line_no)) add_phase(std::move(*row));
      }
      continue;
    }
    table.reset();

    if (auto h = heading_of(t)) {
      // What a heading opened ends at the next heading of its level or a higher one.
      if (backlog_level && h->level <= backlog_level) backlog_level = 0;
      if (milestone_list_level && h->level <= milestone_list_level) milestone_list_level = 0;
      if (phase_heading != NO_PHASE && h->level <= phase_heading_level) phase_heading = NO_PHASE;
      Status mark = Status::unknown;
      const std::string_view bare = skip_marks(h->text, &mark);
      if (auto phase = phase_from_line_text(h->text)) {
        PhaseMention m;
        m.kind = PhaseMention::Kind::heading;
        m.line = line_no;
        m.done = mark == Status::shipped || tail_says_done(h->text, phase->name);
        m.number = std::move(phase->number);
        m.name = std::move(phase->name);
        add_phase(std::move(m));
        phase_heading = out.phases.size() - 1;
        phase_heading_level = h->level;
        continue;
      }
      phase_heading = NO_PHASE;
      if (names_a_milestone(bare)) {
        MilestoneMention m = milestone_from_text(bare, MilestoneMention::Kind::heading, line_no, mark);
        // "### v1.2 Responsive UI" then "#### v1.2 Phase Summary": one milestone.
        const bool same = section && !section->folded && section->level < h->level && m.version &&
                          out.milestones[section->milestone].version &&
                          version_key(*m.version) == version_key(*out.milestones[section->milestone].version);
        if (!same) {
          out.milestones.push_back(std::move(m));
          section = Section{out.milestones.size() - 1, false, h->level, details};
        }
        continue;
      }
      if (section && !section->folded && h->level <= section->level) section.reset();
      const std::string low = lower_ascii(bare);
      if (low.find("backlog") != std::string::npos) backlog_level = h->level;
      // "Milestones", "Milestone History", and a heading that says how far its milestones got
      // ("Completed Milestones", "Current Milestone", "Upcoming").
      const Status heading_status = mark != Status::unknown ? mark : status_of_words(bare);
      const bool about_milestones = low.find("milestone") != std::string::npos;
      if (low.find("milestones") != std::string::npos || low == "milestone list" || low == "milestone history" ||
          (about_milestones && heading_status != Status::unknown && low.size() <= 32)) {
        milestone_list_level = h->level;
        list_status = heading_status;
      }
      continue;
    }

    if (starts_with(t, "<details")) ++details;
    if (t.find("<summary>") != std::string_view::npos) {
      Status mark = Status::unknown;
      const std::string cleaned = plain_inline(t);
      const std::string_view bare = skip_marks(cleaned, &mark);
      MilestoneMention m = milestone_from_text(bare, MilestoneMention::Kind::summary, line_no, mark);
      if (m.version || names_a_milestone(bare) || !m.spans.empty()) {
        out.milestones.push_back(std::move(m));
        section = Section{out.milestones.size() - 1, true, 0, details};
      }
      continue;
    }
    if (starts_with(t, "</details>")) {
      // The block ends what began inside it: its summary's milestone, and a heading's.
      if (details > 0) --details;
      if (section && (section->folded || section->details > details)) section.reset();
      phase_heading = NO_PHASE;
      continue;
    }
    if (starts_with(t, "<details")) continue;

    if (auto b = bullet_of(t)) {
      const std::string cleaned = plain_inline(b->content);
      Status mark = Status::unknown;
      const std::string_view bare = skip_marks(cleaned, &mark);
      if (auto phase = phase_from_line_text(cleaned)) {
        PhaseMention m;
        m.kind = b->box ? PhaseMention::Kind::checkbox : PhaseMention::Kind::bullet;
        m.line = line_no;
        m.done = b->box ? *b->box : mark == Status::shipped || tail_says_done(cleaned, phase->name);
        m.number = std::move(phase->number);
        m.name = std::move(phase->name);
        m.plans = roadmap::parse_plan_count(cleaned);
        if (m.plans && !m.plans->completed) m.plans.reset();  // "(3 plans)" says nothing done
        add_phase(std::move(m));
        continue;
      }
      if (phase_heading != NO_PHASE) {
        if (b->box && names_a_plan(bare)) {
          PhaseMention& p = out.phases[phase_heading];
          ++p.plan_bullets;
          if (*b->box) ++p.ticked_plan_bullets;
        }
        continue;
      }
      if (bare.empty()) continue;
      // "- **Phases:** 1-4 (12 plans)" under a milestone's heading.
      if (section && !section->folded && out.milestones[section->milestone].spans.empty() &&
          starts_with_ignoring_case(bare, "phases")) {
        out.milestones[section->milestone].spans = spans_of(bare);
        continue;
      }
      if (b->box && mark == Status::unknown) mark = *b->box ? Status::shipped : Status::unknown;
      MilestoneMention m = milestone_from_text(bare, MilestoneMention::Kind::listed, line_no, mark);
      if (m.status == Status::unknown && milestone_list_level && !section) m.status = list_status;
      // Under a "Milestones" heading an entry may go without a version, but then it says
      // which phases it covers or how far it got.
      const bool listed =
          names_a_milestone(bare) || (milestone_list_level > 0 && !section && !starts_with_ignoring_case(bare, "phase") &&
                                      (!m.spans.empty() || m.status != Status::unknown));
      if (listed) out.milestones.push_back(std::move(m));
      continue;
    }

    const std::string cleaned = plain_inline(t);
    if (auto rest = label_value(cleaned, "Milestone")) {
      Status mark = Status::unknown;
      const std::string_view bare = skip_marks(*rest, &mark);
      out.milestones.push_back(milestone_from_text(bare, MilestoneMention::Kind::label, line_no, mark));
      continue;
    }
    if (phase_heading != NO_PHASE) {
      PhaseMention& p = out.phases[phase_heading];
      if (auto status = label_value(cleaned, "Status")) {
        Status mark = Status::unknown;
        const std::string_view bare = skip_marks(*status, &mark);
        if (mark == Status::shipped || cell_says_done(bare, true)) p.done = true;
        if (cell_says_blocked(bare)) p.blocked = true;
      } else if (auto completed = label_value(cleaned, "Completed")) {
        for (const char c : *completed) {
          if (text::is_ascii_digit(c)) {
            p.done = true;
            break;
          }
        }
      } else if (auto plans = label_value(cleaned, "Plans")) {
        if (auto count = roadmap::parse_plan_count(cleaned); count && count->completed) p.plans = count;
      }
      continue;
    }
    if (section && !section->folded && out.milestones[section->milestone].spans.empty() &&
        starts_with_ignoring_case(cleaned, "phases")) {
      out.milestones[section->milestone].spans = spans_of(cleaned);
    }
    if (section) {
      MilestoneMention& m = out.milestones[section->milestone];
      if (auto status = label_value(cleaned, "Status"); status && m.status == Status::unknown) {
        Status mark = Status::unknown;
        const std::string_view bare = skip_marks(*status, &mark);
        m.status = mark != Status::unknown ? mark : status_of_words(bare);
      }
    }
  }
  return out;
}

}  // namespace kelpa::parser::outline
