#pragma once

// STATE.md: the milestone, phase and status the planning folder names, the command to run
// next, and a short excerpt for the project page. Both functions read raw text lines (not
// rendered Markdown), so emphasis markers and heading levels are seen as written.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "parser/parse_error.h"
#include "parser/records.h"

namespace kelpa::parser::state {

struct StateProgress {
  std::optional<std::int64_t> total_phases;
  std::optional<std::int64_t> completed_phases;
  std::optional<std::int64_t> total_plans;
  std::optional<std::int64_t> completed_plans;
  std::optional<std::uint8_t> percent;  // the integer's low eight bits, unchecked
  bool operator==(const StateProgress&) const = default;
};

struct StateDocument {
  std::optional<StateProgress> progress;       // the front matter's "progress" block
  std::string next_command;                    // never empty
  std::optional<MilestoneIdentity> milestone;  // index always 1
  std::optional<PhaseIdentity> current_phase;
  std::optional<std::string> status;
  // The percentage of the body's first "Progress:" line that gives one ("Progress: [███░] 52%").
  std::optional<std::uint8_t> body_percent;
  bool operator==(const StateDocument&) const = default;
};

// Fails with InvalidUtf8 on bytes that are not UTF-8, and with Frontmatter when a closed front
// matter is not YAML or its keys have the wrong types; nothing of the body is returned then.
[[nodiscard]] Parsed<StateDocument> parse_state(std::string_view bytes);

// The "Current Position" section (or the whole file) without fenced blocks: at most
// `max_lines` lines, trimmed, and cut to at most `max_bytes` bytes at a character boundary.
// Precondition: `text` is valid UTF-8.
[[nodiscard]] std::string extract_state_excerpt(std::string_view text, std::size_t max_lines, std::size_t max_bytes);

// The percentage of a progress line's rest ("[████░░] 52%", "52% (Phase 1-4 complete)"): the
// first whole number from 0 to 100 directly followed by "%".
[[nodiscard]] std::optional<std::uint8_t> percent_from_progress_text(std::string_view rest);

// The lines without fenced code blocks; a fence that never closes drops everything after it.
[[nodiscard]] std::vector<std::string_view> without_fenced_blocks(const std::vector<std::string_view>& lines);

}  // namespace kelpa::parser::state
