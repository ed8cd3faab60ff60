// Tables in an outline: which are phase tables (by their header), and what a row says of its
// phase: number, name, milestone column, plan count, done or blocked. Internal to parser/.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "parser/outline.h"

namespace kelpa::parser::outline::detail {

// A row's cells, each as plain text; "\|" is a bar inside a cell.
[[nodiscard]] std::vector<std::string> split_cells(std::string_view row);

// "|---|:---:|": the row under a header.
[[nodiscard]] bool is_delimiter_row(const std::vector<std::string>& cells);

// Whether a table cell says its phase is done. In a status column the cell may go on after
// the word ("Complete (02 skipped)", "Verified — 2026-02-04"); elsewhere, in rows that shifted
// a column, it must be nothing but a status.
[[nodiscard]] bool cell_says_done(std::string_view cell, bool status_column);

// "Blocked", "🚫 Blocked (waits on 3)".
[[nodiscard]] bool cell_says_blocked(std::string_view cell);

struct Table {
  bool phase_table = false;
  std::optional<std::size_t> name_column;
  std::vector<bool> status_columns;
  bool header_seen = false;
};

// What a header row says of the table below it: whether it lists phases, which column names
// them and which give a status.
[[nodiscard]] Table table_from_header(const std::vector<std::string>& cells);

// The phase a row of a phase table gives, at `line`; nothing for a row that names no one phase.
[[nodiscard]] std::optional<PhaseMention> table_row(const Table& table, const std::vector<std::string>& cells,
                                                    std::size_t line);

}  // namespace kelpa::parser::outline::detail
