#pragma once

// The project snapshot: the parsed form of one planning folder, and the records nested in it.
// Its JSON form is a stored format (the cache keeps it per project and reads it back), so the
// writer and the reader are strict about key names, key order and nulls:
//  - serialize() writes compact JSON with every key, in declared order, null for absent values;
//  - deserialize() reads one whole text, accepting each record as an object (keys in any
//    order, unknown keys skipped, duplicates refused) or as an array of its values.
// A failed read returns a JsonError whose message ends with " at line L column C".

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "parser/config.h"
#include "parser/json_error.h"

namespace kelpa::parser {

struct MilestoneIdentity {
  std::uint64_t index = 0;  // 1-based position in the list it comes from
  std::string name;
  bool operator==(const MilestoneIdentity&) const = default;

  [[nodiscard]] std::string serialize() const;
  [[nodiscard]] static JsonResult<MilestoneIdentity> deserialize(std::string_view text);
};

struct PhaseIdentity {
  std::string number;  // as the planning file writes it: "3", "03", "2.1"
  std::string name;    // empty when the file gives none
  bool operator==(const PhaseIdentity&) const = default;

  [[nodiscard]] std::string serialize() const;
  [[nodiscard]] static JsonResult<PhaseIdentity> deserialize(std::string_view text);
};

namespace roadmap {

struct RoadmapPhase {
  std::string number;
  std::string name;
  bool completed = false;
  std::optional<std::string> milestone_name;
  std::optional<std::uint64_t> completed_plan_count;
  std::optional<std::uint64_t> total_plan_count;
  bool operator==(const RoadmapPhase&) const = default;

  [[nodiscard]] std::string serialize() const;
  [[nodiscard]] static JsonResult<RoadmapPhase> deserialize(std::string_view text);
};

}  // namespace roadmap

namespace plan {

struct PlanItem {
  std::uint64_t ord = 0;      // 0-based position among the plan's items
  std::string text;
  bool checked = false;
  std::uint64_t line_no = 0;  // 1-based line in the whole file, front matter included
  bool operator==(const PlanItem&) const = default;

  [[nodiscard]] std::string serialize() const;
  [[nodiscard]] static JsonResult<PlanItem> deserialize(std::string_view text);
};

}  // namespace plan

struct PlanChecklistItem {
  std::string label;
  bool completed = false;
  bool operator==(const PlanChecklistItem&) const = default;

  [[nodiscard]] std::string serialize() const;
  // A check-list written on its own: a JSON array of items.
  [[nodiscard]] static std::string serialize(const std::vector<PlanChecklistItem>& list);
  [[nodiscard]] static JsonResult<PlanChecklistItem> deserialize(std::string_view text);
};

struct PhasePlan {
  PhaseIdentity phase;
  std::string plan;
  std::string plan_type;
  std::string plan_path;
  bool completed = false;
  std::optional<std::int64_t> completed_at;  // ms since the Unix epoch
  std::vector<PlanChecklistItem> checklist;  // mirrors `items`
  std::vector<plan::PlanItem> items;
  bool operator==(const PhasePlan&) const = default;

  [[nodiscard]] std::string serialize() const;
  [[nodiscard]] static JsonResult<PhasePlan> deserialize(std::string_view text);
};

struct ParseIssue {
  std::string file_path;
  std::string kind;  // "io", "invalidUtf8", "frontmatter" or "json"
  std::string message;
  bool operator==(const ParseIssue&) const = default;

  [[nodiscard]] std::string serialize() const;
  // An issue list written on its own: a JSON array of issues, "[]" when empty.
  [[nodiscard]] static std::string serialize(const std::vector<ParseIssue>& list);
  [[nodiscard]] static JsonResult<ParseIssue> deserialize(std::string_view text);
};

// One phase of a milestone as the scan reads the whole folder: done, the one being worked on,
// or still ahead, with its plans.
struct PhaseStanding {
  std::string number;  // as the roadmap writes it, else as the plan folder does
  std::string name;
  std::string state;   // "done", "current" or "ahead"
  std::uint64_t completed_plan_count = 0;  // plans with a summary
  std::uint64_t total_plan_count = 0;
  std::optional<std::int64_t> completed_at;  // the latest summary's time, when every plan has one
  std::vector<std::string> plan_paths;
  bool operator==(const PhaseStanding&) const = default;

  [[nodiscard]] std::string serialize() const;
  [[nodiscard]] static JsonResult<PhaseStanding> deserialize(std::string_view text);
};

// One milestone with its phases. The current milestone's progress is the snapshot's own
// figure, so every view shows one number.
struct MilestoneStanding {
  std::optional<std::string> name;  // absent for the phases that belong to no milestone
  std::string status;               // "shipped", "inProgress" or "planned"
  bool current = false;
  std::uint64_t progress_basis_points = 0;  // 0 to 10000
  std::vector<PhaseStanding> phases;
  bool operator==(const MilestoneStanding&) const = default;

  [[nodiscard]] std::string serialize() const;
  [[nodiscard]] static JsonResult<MilestoneStanding> deserialize(std::string_view text);
};

struct ProjectSnapshot {
  std::string project_id;
  std::string project_name;
  std::string root_path;
  std::string planning_path;
  std::optional<MilestoneIdentity> current_milestone;
  std::optional<PhaseIdentity> current_phase;
  std::uint8_t milestone_progress_pct = 0;
  std::vector<roadmap::RoadmapPhase> roadmap_phases;
  std::vector<PhasePlan> phase_plans;
  std::optional<std::string> state_excerpt;
  std::string next_command;
  std::optional<ProjectConfig> config;
  std::vector<ParseIssue> parse_issues;
  // Where the project stands, milestone by milestone; empty in snapshots stored by earlier
  // builds, which the views then read the old way.
  std::vector<MilestoneStanding> milestones;
  bool operator==(const ProjectSnapshot&) const = default;

  [[nodiscard]] std::string serialize() const;
  [[nodiscard]] static JsonResult<ProjectSnapshot> deserialize(std::string_view text);
};

}  // namespace kelpa::parser
