#include "scan/snapshot.h"

#include <algorithm>
#include <cstdint>

#include "app/app_state.h"
#include "core/text.h"
#include "parser/milestone_match.h"
#include "parser/progress.h"

namespace kelpa::scan {

namespace {

constexpr const char* DEFAULT_NEXT_COMMAND = "/kelpa-next";

bool status_means_complete(const std::string& status) {
  std::string s = text::ascii_lower(text::trim_white_space(status));
  return s == "complete" || s == "completed" || s.find("milestone achieved") != std::string::npos ||
         s.find("milestone archived") != std::string::npos || s.find("shipped") != std::string::npos;
}

}  // namespace

ProjectScan assemble_snapshot(const scan::PlanningProjectCandidate& candidate, const ProjectIdentity& identity,
                              PlanningFiles files) {
  const std::optional<parser::state::StateDocument>& state = files.state;

  // MILESTONES.md stands in only when ROADMAP.md is missing or unparsable.
  parser::roadmap::RoadmapDocument in_force;
  if (files.roadmap) in_force = std::move(*files.roadmap);
  else in_force.milestones = std::move(files.milestones);

  std::vector<parser::PhasePlan> phase_plans;
  for (const parser::PlanDocument& doc : files.plans) {
    if (!doc.phase) continue;
    parser::PhasePlan p;
    p.phase = parser::PhaseIdentity{*doc.phase, ""};
    p.plan = doc.plan.value_or("");
    p.plan_type = doc.plan_type.value_or("");
    p.plan_path = doc.plan_path.value_or("");
    p.completed = doc.completed;
    p.completed_at = doc.completed_at;
    p.checklist = doc.checklist;
    p.items = doc.items;
    phase_plans.push_back(std::move(p));
  }

  std::uint8_t derived;
  if (!phase_plans.empty()) {
    std::size_t done = 0;
    for (const auto& p : phase_plans) done += p.completed ? 1 : 0;
    derived = static_cast<std::uint8_t>(std::min<std::size_t>(100, done * 100 / phase_plans.size()));
  } else {
    derived = parser::derive_progress(in_force, files.plans);
  }

  bool complete = false;
  std::uint8_t progress = derived;
  if (state) {
    if (state->status && status_means_complete(*state->status)) {
      complete = true;
      progress = 100;
    } else if (state->progress && state->progress->percent) {
      progress = *state->progress->percent;
    }
  }

  std::optional<parser::MilestoneIdentity> current_milestone;
  if (state && state->milestone) {
    for (const auto& m : in_force.milestones) {
      if (parser::milestone_match::milestone_names_match(m.name, state->milestone->name)) {
        current_milestone = m;
        break;
      }
    }
    if (!current_milestone) current_milestone = state->milestone;
  } else if (!in_force.milestones.empty()) {
    current_milestone = in_force.milestones.front();
  }

  std::optional<parser::PhaseIdentity> current_phase;
  if (!complete) {
    if (state && state->current_phase) {
      current_phase = state->current_phase;
    } else {
      for (const auto& phase : in_force.phases) {
        if (!phase.completed) {
          current_phase = parser::PhaseIdentity{phase.number, phase.name};
          break;
        }
      }
    }
  }

  ProjectScan scan;
  parser::ProjectSnapshot& s = scan.snapshot;
  s.project_id = identity.id;
  s.project_name = identity.name;
  s.root_path = path_display(candidate.root_path);
  s.planning_path = path_display(candidate.planning_path);
  s.current_milestone = std::move(current_milestone);
  s.current_phase = std::move(current_phase);
  s.milestone_progress_pct = progress;
  s.roadmap_phases = std::move(in_force.phases);
  s.phase_plans = std::move(phase_plans);
  s.state_excerpt = std::move(files.state_excerpt);
  s.next_command = state ? state->next_command : DEFAULT_NEXT_COMMAND;
  s.config = std::move(files.config);
  s.parse_issues = files.issues;
  scan.issues = std::move(files.issues);
  return scan;
}

}  // namespace kelpa::scan
