#pragma once

// ROADMAP.md and MILESTONES.md: the milestone list, the phases with their completion,
// milestone and plan counts, and the check-box progress. Both parsers match prefixes on the
// rendered lines of raw_markdown_lines(), never on raw Markdown. Pure and thread-safe.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "parser/parse_error.h"
#include "parser/records.h"

namespace kelpa::parser::roadmap {

struct RoadmapDocument {
  std::vector<MilestoneIdentity> milestones;  // never empty
  std::vector<RoadmapPhase> phases;           // document order; one phase may appear twice
  std::uint64_t checkbox_total = 0;           // check-box phases
  std::uint64_t checkbox_completed = 0;       // ticked check-box phases
  std::uint8_t percent = 0;                   // 0 to 100
  // The check-box phases with the milestone each stands under, in document order.
  std::vector<RoadmapPhase> checkbox_phases;
  // The entries of `milestones` that name a milestone in their own right (label lines and
  // bullets under a milestones heading; no check-box item), with their indexes. May be empty.
  std::vector<MilestoneIdentity> named_milestones;
  bool operator==(const RoadmapDocument&) const = default;
};

// The numbered milestone names of the file's bullet and "Milestone:" lines, or the single
// milestone 1 "Milestone" when there are none. Fails only on bytes that are not UTF-8.
[[nodiscard]] Parsed<std::vector<MilestoneIdentity>> parse_milestones(std::string_view bytes);

// The entries of parse_milestones() that name a milestone in their own right, as
// RoadmapDocument::named_milestones; in MILESTONES.md bullets above every heading count too.
[[nodiscard]] Parsed<std::vector<MilestoneIdentity>> parse_named_milestones(std::string_view bytes);

// Fails only on bytes that are not UTF-8.
[[nodiscard]] Parsed<RoadmapDocument> parse_roadmap(std::string_view bytes);

// ---- Line readers behind the two parsers ----

struct PlanCount {
  std::optional<std::uint64_t> completed;
  std::uint64_t total = 0;
  bool operator==(const PlanCount&) const = default;
};

// "Phase <number>[: <name>]" in an already trimmed text. The number must hold an ASCII digit,
// so a heading such as "Phase Details" names no phase.
[[nodiscard]] std::optional<PhaseIdentity> parse_phase_identity(std::string_view text);
// "- [x] Phase 1: Setup": a phase with its box; no milestone name and no plan counts.
[[nodiscard]] std::optional<RoadmapPhase> parse_phase_checkbox(std::string_view line);
// The key under which "3", "03" and "P-03" meet: "3".
[[nodiscard]] std::string phase_key(std::string_view number);
[[nodiscard]] std::optional<PlanCount> parse_plan_count(std::string_view line);
[[nodiscard]] std::optional<std::string> milestone_name_from_line(std::string_view line);
// The decimal numbers of a line that fit 64 bits, in order.
[[nodiscard]] std::vector<std::uint64_t> number_runs(std::string_view line);

}  // namespace kelpa::parser::roadmap
