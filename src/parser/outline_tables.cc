/*
 * Turns the rows of pipe-separated tables into phase mentions. split_cells cuts a row into
 * plain-text cells, and table_from_header reads the header's cells into a Table that tells where
 * names and statuses stand. table_row then reads a later row's cells against that Table, so the
 * header has to be handled first for the column hints to apply. Status, version and plan counts
 * are gathered from the cells after the first, whatever their order.
 */
#include "parser/detail/outline_tables.h"

#include <charconv>

#include "parser/detail/outline_lines.h"
#include "parser/detail/outline_numbers.h"
#include "parser/detail/outline_text.h"
#include "parser/text.h"

namespace kelpa::parser::outline::detail {

namespace {

// A status cell's text without marks, remarks in parentheses and trailing punctuation.
std::string bare_status(std::string_view cell) {
  // Parentheses are tracked by depth, so nested remarks vanish whole and an unclosed "(" drops the
  // rest of the cell. A ")" with no opener is kept as text. "✅ Complete (02 skipped)." becomes
  // "complete".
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

// "3/3", "2 / 3", "1/4 plans": done of all, the cell's first words.
std::optional<roadmap::PlanCount> count_cell(std::string_view cell) {
  // The left side must be a number and nothing else, while the right side need only begin with
  // one. "1/4 plans" gives 1 of 4, but "Plan 1/4" and "1a/4" give nothing.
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

}  // namespace

// ---- Tables ----

std::vector<std::string> split_cells(std::string_view row) {
  // The outer pipes are optional: "| a | b |" and "a | b" both give two cells.
  std::string_view t = text::trim(row);
  if (starts_with(t, "|")) t.remove_prefix(1);
  if (!t.empty() && t.back() == '|') t.remove_suffix(1);
  std::vector<std::string> cells;
  std::string cell;
  for (std::size_t i = 0; i < t.size(); ++i) {
    // An escaped pipe belongs to the cell's text, so it must be tested before the plain pipe that
    // ends a cell.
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
  // The last cell has no pipe after it and is added here, so the result has at least one cell, an
  // empty one for an empty row.
  cells.push_back(plain_inline(cell));
  return cells;
}

// Empty cells are passed over, so a row of blank cells counts as a delimiter row too.
bool is_delimiter_row(const std::vector<std::string>& cells) {
  for (const std::string& c : cells) {
    if (c.empty()) continue;
    for (const char ch : c) {
      if (ch != '-' && ch != ':' && ch != ' ') return false;
    }
  }
  return true;
}

// Whether a table cell says its phase is done. In a status column the cell may go on after
// the word ("Complete (02 skipped)", "Verified — 2026-02-04"); elsewhere, in rows that shifted
// a column, it must be nothing but a status.
bool cell_says_done(std::string_view cell, bool status_column) {
  Status mark = Status::unknown;
  // The remaining text is ignored here; the call is made for the status of the leading marks. A
  // leading done mark settles the answer in either kind of column.
  skip_marks(cell, &mark);
  if (mark == Status::shipped) return true;
  const std::string bare = bare_status(cell);
  for (const std::string_view w : DONE_WORDS) {
    if (bare == w) return true;
    // The word check stops "completely" from passing as "complete". Since bare_status drops the
    // dash, "Verified — 2026-02-04" arrives here as "verified", spaces and the date, and matches
    // by its first word.
    if (status_column && starts_with(bare, w) && is_word_at(bare, 0, w.size())) return true;
  }
  return false;
}

bool cell_says_blocked(std::string_view cell) {
  // A prefix is enough, so "Blocked by 03" counts, in a status column or not.
  const std::string bare = bare_status(cell);
  return starts_with(bare, "blocked");
}


std::optional<PhaseMention> table_row(const Table& table, const std::vector<std::string>& cells, std::size_t line) {
  if (cells.empty()) return std::nullopt;
  std::string_view first = cells[0];
  if (starts_with_ignoring_case(first, "phase ")) first = text::trim_start(first.substr(6));
  const std::size_t len = phase_number_length(first);
  if (len == 0) return std::nullopt;
  std::string_view rest = first.substr(len);
  if (!rest.empty()) {
    // The punctuation must end the cell or be followed by a space. "1. Setup" goes on with "
    // Setup", while "1:2" is turned away below.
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
  // The name column is a fallback for when the number's own cell holds no name. The bounds check
  // covers rows shorter than the header.
  if (m.name.empty() && table.name_column && *table.name_column < cells.size()) {
    m.name = clean_phase_name(cells[*table.name_column]);
  }
  for (std::size_t i = 1; i < cells.size(); ++i) {
    // The name column is skipped so that a phase whose name is "Done" or starts with "Blocked"
    // doesn't set its own status.
    if (table.name_column && i == *table.name_column) continue;
    // Rows may have more cells than the header; the extra ones are read as ordinary columns under
    // the stricter done test.
    const bool status_column = i < table.status_columns.size() && table.status_columns[i];
    m.done = m.done || cell_says_done(cells[i], status_column);
    m.blocked = m.blocked || cell_says_blocked(cells[i]);
    if (!m.version) {
      // The version's key must equal the key of the whole lowercased cell, so a version merely
      // mentioned in a cell is tested against all of that cell's text. The first cell that passes
      // is kept.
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
  // Sized like the header, so a cell's index in a row is also its column's index here.
  t.status_columns.assign(cells.size(), false);
  for (std::size_t i = 1; i < cells.size(); ++i) {
    const std::string h = lower_ascii(cells[i]);
    if (h == "name" || h == "phase name" || h == "title") t.name_column = i;
    // In "| # | Phase | Status |" the first cell says nothing about phases, so column 1 both marks
    // the table as a phase table and becomes the name column.
    if (numbered && !t.name_column && h.find("phase") != std::string::npos) {
      t.phase_table = true;
      t.name_column = i;
    }
    if (h.find("status") != std::string::npos || h == "state") t.status_columns[i] = true;
  }
  return t;
}

}  // namespace kelpa::parser::outline::detail
