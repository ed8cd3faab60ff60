// The outline's table reading on its own: which headers make a phase table and which columns
// name or give a status, and what a cell says of its phase.

#include "parser/detail/outline_tables.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace kelpa::parser::outline::detail;

TEST(OutlineTables, WhatAHeaderSaysOfTheTableBelow) {
  struct Case {
    const char* header;
    bool phase_table;
    std::optional<std::size_t> name_column;
    std::vector<bool> status_columns;
  };
  // `status_columns` has one flag per header cell; "Plans Complete" and "Completed" are not status
  // columns despite their words. An unset `name_column` means the header has no separate column
  // for names. The "No." header shows that a name column can be found in a table that is not a
  // phase table.
  const Case cases[] = {
      {"| Phase | Milestone | Plans Complete | Status | Completed |",
       true,
       std::nullopt,
       {false, false, false, true, false}},
      {"| Phase | Name | Status | Plans |", true, 1, {false, false, true, false}},
      {"| # | Phase | State |", true, 1, {false, false, true}},
      {"| No. | Title | Status |", false, 1, {false, false, true}},  // numbered, but no phase column
      {"| Milestone | Phases | Status |", false, std::nullopt, {false, false, true}},
      {"| **Phase** | `Phase Name` |", true, 1, {false, false}},
  };
  for (const Case& c : cases) {
    const Table t = table_from_header(split_cells(c.header));
    EXPECT_EQ(t.phase_table, c.phase_table) << c.header;
    EXPECT_EQ(t.name_column, c.name_column) << c.header;
    EXPECT_EQ(t.status_columns, c.status_columns) << c.header;
  }
}

TEST(OutlineTables, CellsAndRows) {
  // The escaped pipe does not split the cell and loses its backslash; the code marks are removed
  // as well.
  EXPECT_EQ(split_cells("| a \\| b | `c` |"), (std::vector<std::string>{"a | b", "c"}));
  EXPECT_TRUE(is_delimiter_row(split_cells("|---|:---:|---:|")));
  // One dash cell is not enough: the "1" makes this a data row.
  EXPECT_FALSE(is_delimiter_row(split_cells("| 1 | - |")));
  struct Case {
    const char* cell;
    bool status_column;
    bool done;
    bool blocked;
  };
  // In a status column a done word may be followed by remarks; elsewhere the cell must be a bare
  // status. "Incomplete" contains "complete" but is not done. Blocked is judged without knowing
  // the column, so a remark after it does no harm.
  const Case cases[] = {
      {"Complete", false, true, false},
      {"✅", false, true, false},
      {"Verified — 2026-02-04", true, true, false},
      {"Verified — 2026-02-04", false, false, false},  // a shifted column: only a bare status counts
      {"Complete (02 skipped)", true, true, false},
      {"Completed.", false, true, false},
      {"Incomplete", true, false, false},
      {"In Progress (gap closure)", true, false, false},
      {"⚪ Blocked", true, false, true},
      {"Blocked (waits on 3)", false, false, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cell_says_done(c.cell, c.status_column), c.done) << c.cell;
    EXPECT_EQ(cell_says_blocked(c.cell), c.blocked) << c.cell;
  }
  const Table table = table_from_header(split_cells("| # | Phase | Status | Plans |"));
  // The number comes from the "#" column and the name from "Phase", without its "(INSERTED)"
  // remark. The 7 is passed in by the caller and comes back as the row's line; "1/2" is split into
  // completed and total.
  const std::optional<kelpa::parser::outline::PhaseMention> row =
      table_row(table, split_cells("| 2 | Search (INSERTED) | Done | 1/2 |"), 7);
  // The checks below dereference the row, so the test must stop here if none was read.
  ASSERT_TRUE(row);
  EXPECT_EQ(row->number, "2");
  EXPECT_EQ(row->name, "Search");
  EXPECT_TRUE(row->done);
  EXPECT_EQ(row->line, 7u);
  ASSERT_TRUE(row->plans);
  EXPECT_EQ(row->plans->completed, 1u);
  EXPECT_EQ(row->plans->total, 2u);
  EXPECT_FALSE(table_row(table, split_cells("| 1-8 | Everything | Done | |"), 8));  // a range, not one phase
}
