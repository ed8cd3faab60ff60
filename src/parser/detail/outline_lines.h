// The shapes of an outline's lines: headings and list items, and what a line's text says of a
// milestone (its version, name, status and phase range) or of a phase (its number, name and
// whether it is done). Internal to parser/.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "parser/outline.h"

namespace kelpa::parser::outline::detail {

// The separators between a name and what follows it (" — ", ": ", " - ") skipped.
[[nodiscard]] std::string_view skip_separators(std::string_view s);

// The milestone a line's text names, with the status its mark (`mark_status`) or words give.
[[nodiscard]] MilestoneMention milestone_from_text(std::string_view text, MilestoneMention::Kind kind, std::size_t line,
                                                   Status mark_status);

// "v1.2 Name", "Milestone 1: Name", "Milestone v2: Name".
[[nodiscard]] bool names_a_milestone(std::string_view text);

// The rest after a "Key:" label (emphasis already gone), trimmed; nothing when absent or empty.
[[nodiscard]] std::optional<std::string_view> label_value(std::string_view t, std::string_view key);

// The phase name without trailing remarks: "(3/3 plans)", "(INSERTED)", "(completed …)",
// "[IN PROGRESS]", "✅ COMPLETE".
[[nodiscard]] std::string clean_phase_name(std::string_view name);

// Whether the text after a phase's name marks it done: a done mark at the end, or a remark
// that says so ("— COMPLETE", "(completed 2026-03-02)"). The name itself says nothing of it
// ("Phase 2 - Complete Data Import").
[[nodiscard]] bool tail_says_done(std::string_view full, std::string_view name);

struct PhaseText {
  std::string number;
  std::string name;
};

// The phase a heading's or list item's text names: "Phase 3: Core", "Phase 2A — Plugin".
[[nodiscard]] std::optional<PhaseText> phase_from_line_text(std::string_view cleaned);

// A plan's own line under its phase: "03-01-PLAN.md — …", "05-01: README", "2A-01 …",
// "01.1.1-10: …"; not "TBD (run …)".
[[nodiscard]] bool names_a_plan(std::string_view text);

struct Heading {
  int level = 0;
  std::string text;
};

// "## Phase 3" at levels 1 to 6, its text without emphasis or closing hashes.
[[nodiscard]] std::optional<Heading> heading_of(std::string_view t);

struct Bullet {
  std::string_view content;  // after the marker and the box
  std::optional<bool> box;   // ticked or not, when the item has a task box
};

// "- …", "* …", "1. …", with a task box "[ ]", "[x]" (or "[-]", "[~]", "[/]", not ticked).
[[nodiscard]] std::optional<Bullet> bullet_of(std::string_view t);

}  // namespace kelpa::parser::outline::detail
