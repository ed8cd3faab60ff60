// Assembling a project snapshot from the planning files already read and parsed: the values
// that no single file decides (progress, current milestone, current phase, next command).
// Pure: no file access.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "parser/plan.h"
#include "parser/records.h"
#include "parser/roadmap.h"
#include "parser/state.h"
#include "scan/discovery.h"
#include "scan/identity.h"
#include "scan/standing.h"

namespace kelpa::scan {

// One read planning folder: the snapshot and every problem met, in the order met (the
// snapshot's parseIssues holds the same list).
struct ProjectScan {
  parser::ProjectSnapshot snapshot;
  std::vector<parser::ParseIssue> issues;
};

// What the reads of one planning folder gave; a file that could not be read or parsed is
// absent here and has its issue in `issues`.
struct PlanningFiles {
  std::optional<parser::roadmap::RoadmapDocument> roadmap;
  std::vector<parser::MilestoneIdentity> milestones;  // MILESTONES.md, empty when missing
  std::vector<parser::MilestoneIdentity> named_milestones;  // those of them that name a milestone
  std::optional<parser::state::StateDocument> state;
  std::optional<std::string> state_excerpt;
  std::optional<parser::ProjectConfig> config;
  std::vector<parser::PlanDocument> plans;  // in walk order, completion already set
  std::vector<parser::ParseIssue> issues;   // in the order met
  StandingFiles standing;                   // the same files as read for where the project stands
};

// The roadmap phase (its number and name) that a phase value names by its slug key; the first
// one when the roadmap lists that key twice; nothing when none has the key.
std::optional<parser::PhaseIdentity> resolve_phase(std::string_view value,
                                                   const std::vector<parser::roadmap::RoadmapPhase>& roadmap_phases);

// The snapshot of the candidate from its read files.
ProjectScan assemble_snapshot(const scan::PlanningProjectCandidate& candidate, const ProjectIdentity& identity,
                              PlanningFiles files);

}  // namespace kelpa::scan
