#include "scan/snapshot.h"

#include <algorithm>
#include <cstdint>

#include "core/text.h"
#include "parser/milestone_match.h"
#include "parser/progress.h"

namespace kelpa::scan {

namespace {

constexpr const char* DEFAULT_NEXT_COMMAND = "/kelpa-next";

bool has_ascii_digit(std::string_view s) {
  return std::any_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The milestone the project works on when STATE.md names none: the milestone of the first
// unticked check-box phase when it is one of the named milestones, else the first named
// milestone. Check-box items, task lists and the numbering legend are no milestones.
std::optional<parser::MilestoneIdentity> fallback_milestone(const std::vector<parser::roadmap::RoadmapPhase>& checkbox_phases,
                                                            const std::vector<parser::MilestoneIdentity>& named) {
  for (const parser::roadmap::RoadmapPhase& phase : checkbox_phases) {
    if (phase.completed) continue;
    if (phase.milestone_name) {
      for (const parser::MilestoneIdentity& m : named) {
        if (parser::milestone_match::milestone_names_match(m.name, *phase.milestone_name)) return m;
      }
    }
    break;
  }
  if (named.empty()) return std::nullopt;
  return named.front();
}

bool status_means_complete(const std::string& status) {
  std::string s = text::ascii_lower(text::trim(status));
  return s == "complete" || s == "completed" || s.find("milestone achieved") != std::string::npos ||
         s.find("milestone archived") != std::string::npos || s.find("shipped") != std::string::npos;
}

}  // namespace

std::optional<std::string> slug_phase_key(std::string_view value) {
  const std::string_view head = value.substr(0, value.find('-'));
  if (head.empty() || !(head.front() >= '0' && head.front() <= '9')) return std::nullopt;
  for (const char c : head) {
    const bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.';
    if (!ok) return std::nullopt;
  }
  return parser::roadmap::phase_key(head);
}

std::optional<parser::PhaseIdentity> resolve_phase(std::string_view value,
                                                   const std::vector<parser::roadmap::RoadmapPhase>& roadmap_phases) {
  const std::optional<std::string> key = slug_phase_key(value);
  if (!key) return std::nullopt;
  for (const parser::roadmap::RoadmapPhase& phase : roadmap_phases) {
    if (parser::roadmap::phase_key(phase.number) == *key) return parser::PhaseIdentity{phase.number, phase.name};
  }
  return std::nullopt;
}

ProjectScan assemble_snapshot(const scan::PlanningProjectCandidate& candidate, const ProjectIdentity& identity,
                              PlanningFiles files) {
  const std::optional<parser::state::StateDocument>& state = files.state;

  // MILESTONES.md stands in only when ROADMAP.md is missing or unparsable.
  parser::roadmap::RoadmapDocument in_force;
  if (files.roadmap) {
    in_force = std::move(*files.roadmap);
  } else {
    in_force.milestones = std::move(files.milestones);
    in_force.named_milestones = std::move(files.named_milestones);
  }

  std::vector<parser::PhasePlan> phase_plans;
  for (const parser::PlanDocument& doc : files.plans) {
    if (!doc.phase) continue;
    parser::PhasePlan p;
    // Plans name their phase by its folder slug ("02-core-domain"); they are stored under the
    // roadmap's phase, so that the timeline and the phase panel meet them there.
    p.phase = resolve_phase(*doc.phase, in_force.phases).value_or(parser::PhaseIdentity{*doc.phase, ""});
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
    } else if (state->body_percent) {
      progress = *state->body_percent;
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
  } else {
    current_milestone = fallback_milestone(in_force.checkbox_phases, in_force.named_milestones);
  }

  std::optional<parser::PhaseIdentity> current_phase;
  if (!complete) {
    if (state && state->current_phase) {
      // A phase "number" without a digit ("None (between milestones)", "Not started",
      // "complete (9 of 9)") says that no phase is in progress.
      if (has_ascii_digit(state->current_phase->number)) {
        current_phase = resolve_phase(state->current_phase->number, in_force.phases).value_or(*state->current_phase);
      }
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
  s.root_path = scan::stored_path_text(candidate.root_path);
  s.planning_path = scan::stored_path_text(candidate.planning_path);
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
