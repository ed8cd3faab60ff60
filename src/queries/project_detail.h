// The read side of one project's page: the phase panel, the milestone timeline and the
// project's session list. Every function takes a borrowed connection and runs on the calling
// thread (a blocking-pool job); none of them writes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/json.h"
#include "queries/session_rows.h"
#include "store/db.h"

namespace kelpa::queries::project_detail {

// One check-list line of a plan file of the current phase.
struct ProjectPlanItemDto {
  std::string plan_path;
  std::int64_t ord = 0;
  std::string text;
  bool checked = false;
  std::int64_t line_no = 0;

  Json to_json() const;
};

struct ProjectPhasePanelDto {
  std::optional<std::string> phase_number;
  std::optional<std::string> phase_name;
  std::optional<std::string> plan_path;
  std::string state_path;
  std::optional<std::string> state_excerpt;
  // The excerpt rendered from markdown for the page; raw HTML in it is text (parser/markdown_html.h).
  std::optional<std::string> state_excerpt_html;
  // Whether STATE.md and the plan file are regular files on disk at the time of the call, so
  // that the page offers to open only those; no plan path counts as none on disk.
  bool state_file_exists = false;
  bool plan_file_exists = false;
  // Checked and all items; when the phase's plans have no items, completed and all plans.
  std::int64_t completed_item_count = 0;
  std::int64_t total_item_count = 0;
  // The phase's plans with a summary, and all its plans: what the panel's badge counts.
  std::int64_t completed_plan_count = 0;
  std::int64_t total_plan_count = 0;
  std::vector<ProjectPlanItemDto> items;

  Json to_json() const;
};

// The overview panel of the project's current phase. "project not found" when no row has
// the id; a stored snapshot that cannot be read fails the whole call.
Result<ProjectPhasePanelDto> load_project_phase_panel(store::Connection& conn,
                                                      std::string_view project_id);

// The phase's first plan by plan number, then path; none without a phase or a plan.
Result<std::optional<std::string>> first_phase_plan_path(store::Connection& conn,
                                                         std::string_view project_id,
                                                         const std::optional<std::string>& phase);

struct ProjectMilestonePhaseDto {
  std::string number;
  std::optional<std::string> name;
  bool is_current = false;
  std::optional<std::int64_t> completed_at;  // ms; only when every plan is complete
  std::int64_t completed_plan_count = 0;
  std::int64_t total_plan_count = 0;
  std::string state;  // "done", "current" or "ahead"

  Json to_json() const;
};

// A milestone being assembled: phases in the order they were added.
struct MilestonePhaseGroup {
  std::optional<std::string> name;
  std::vector<ProjectMilestonePhaseDto> phases;
};

struct ProjectMilestoneDto {
  std::optional<std::string> name;
  double progress_pct = 0;  // 0..100, not rounded
  std::int64_t phase_count = 0;
  std::int64_t completed_phase_count = 0;
  bool is_current = false;  // the milestone the project is working on
  std::vector<ProjectMilestonePhaseDto> phases;

  Json to_json() const;
};

// Adds the phase to the first group whose name matches (milestone-name comparison; unnamed
// phases go to the first unnamed group), or opens a new group at the end.
void push_group_phase(std::vector<MilestonePhaseGroup>& groups, std::optional<std::string> name,
                      ProjectMilestonePhaseDto phase);

// The group's progress: done phases plus the first current phase's plan fraction, over the
// phase count. A current phase never counts as done.
ProjectMilestoneDto milestone_from_group(MilestonePhaseGroup group);

// The milestone timeline: the stored plans per phase merged with the roadmap's phases,
// grouped by milestone. "project not found" when no row has the id.
Result<std::vector<ProjectMilestoneDto>> load_project_milestones(store::Connection& conn,
                                                                 std::string_view project_id);

// One row of the project's session list: the shared session fields, without a project.
struct ProjectSessionRowDto : SessionRowFields {
  Json to_json() const { return session_row_json(*this, nullptr); }
};

inline constexpr std::int64_t DEFAULT_PAGE_SIZE = 50;

using ProjectSessionsPageDto = SessionsPageDto<ProjectSessionRowDto, DEFAULT_PAGE_SIZE>;

// One page of the project's sessions. Sort key and direction are checked (in that order)
// before the database is touched; an id that no session carries gives an empty page.
Result<ProjectSessionsPageDto> list_project_sessions(store::Connection& conn,
                                                     std::string_view project_id,
                                                     const std::optional<std::string>& sort,
                                                     const std::optional<std::string>& direction,
                                                     std::optional<std::int64_t> page,
                                                     std::optional<std::int64_t> page_size);

}  // namespace kelpa::queries::project_detail
