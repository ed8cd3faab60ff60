/*
 * Merges the parsed files of one planning folder into a single snapshot. The roadmap in force is
 * chosen first, then a progress figure may be derived from it for the standing assessment, whose
 * results in turn place each plan under a phase. The pieces are moved into the snapshot last,
 * because the earlier steps still read them.
 */
#include "scan/snapshot.h"

#include "parser/progress.h"


namespace kelpa::scan {

namespace {

constexpr const char* DEFAULT_NEXT_COMMAND = "/kelpa-next";

}  // namespace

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
  // MILESTONES.md stands in for the roadmap's phases only when ROADMAP.md is missing or
  // unparsable; where the project stands is read from every file either way.
  parser::roadmap::RoadmapDocument in_force;
  if (files.roadmap) {
    in_force = std::move(*files.roadmap);
  } else {
    in_force.milestones = std::move(files.milestones);
    in_force.named_milestones = std::move(files.named_milestones);
  }

  // Plans supply the percentage only when the roadmap counts no checkboxes. It has to be set
  // before assess_standing, which takes files.standing as input.
  if (in_force.checkbox_total == 0 && !files.plans.empty()) {
    files.standing.derived_percent = parser::derive_progress(in_force, files.plans);
  }
  Standing standing = assess_standing(files.standing, files.plans);

  std::vector<parser::PhasePlan> phase_plans;
  // standing.plan_phases is indexed like files.plans, so i counts skipped plans too; phase_plans
  // can end up shorter.
  for (std::size_t i = 0; i < files.plans.size(); ++i) {
    const parser::PlanDocument& doc = files.plans[i];
    if (!doc.phase) continue;
    parser::PhasePlan p;
    // Plans name their phase by its folder slug ("02-core-domain"); they are stored under the
    // phase they belong to, so that the timeline and the phase panel meet them there.
    if (standing.plan_phases[i]) {
      p.phase = *standing.plan_phases[i];
    } else {
      // Without a match the raw value becomes the phase number with an empty name:
      // "02-core-domain" stays "02-core-domain", and the plan is kept.
      p.phase = resolve_phase(*doc.phase, in_force.phases).value_or(parser::PhaseIdentity{*doc.phase, ""});
    }
    p.plan = doc.plan.value_or("");
    p.plan_type = doc.plan_type.value_or("");
    p.plan_path = doc.plan_path.value_or("");
    p.completed = doc.completed;
    p.completed_at = doc.completed_at;
    p.checklist = doc.checklist;
    p.items = doc.items;
    phase_plans.push_back(std::move(p));
  }

  ProjectScan scan;
  parser::ProjectSnapshot& s = scan.snapshot;
  s.project_id = identity.id;
  s.project_name = identity.name;
  s.root_path = scan::stored_path_text(candidate.root_path);
  s.planning_path = scan::stored_path_text(candidate.planning_path);
  s.current_milestone = std::move(standing.current_milestone);
  s.current_phase = std::move(standing.current_phase);
  s.milestone_progress_pct = standing.progress_pct;
  // Safe to move only after the loop above, since resolve_phase searches these phases for each
  // plan the standing left unplaced.
  s.roadmap_phases = std::move(in_force.phases);
  s.phase_plans = std::move(phase_plans);
  s.state_excerpt = std::move(files.state_excerpt);
  s.next_command = standing.next_command.empty() ? DEFAULT_NEXT_COMMAND : std::move(standing.next_command);
  s.config = std::move(files.config);
  // Copied here because the same list is moved into scan.issues below; swapping the two would
  // leave the snapshot without its issues.
  s.parse_issues = files.issues;
  s.milestones = std::move(standing.milestones);
  scan.issues = std::move(files.issues);
  return scan;
}

}  // namespace kelpa::scan
